// What another program sends the panel as text datagrams (the live feed, a
// flight simulator through its bridge): lines of fields separated by commas,
// most of them name=value pairs, with blanks around anything. One reading of
// that shape, so both receivers cut lines, trim and quote alike.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace flight {

// Without the blanks (spaces, tabs, a carriage return) around it.
std::string_view trimmed(std::string_view text);

// A name or value as it may be shown on a terminal: quoted, at most 40
// characters, anything unprintable as '?'.
std::string shown(std::string_view text);

// Calls `on_line` with each line of `datagram` that holds more than blanks,
// trimmed.
template <class OnLine>
void for_each_line(std::string_view datagram, OnLine&& on_line) {
    size_t start = 0;
    while (start <= datagram.size()) {
        const size_t end = datagram.find('\n', start);
        const std::string_view line = trimmed(
            datagram.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (!line.empty()) on_line(line);
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
}

struct NameValue {
    std::string_view name;   // trimmed
    std::string_view value;  // trimmed
};

// "name = value" cut at its first '='; nothing when there is none.
std::optional<NameValue> split_name_value(std::string_view pair);

}  // namespace flight
