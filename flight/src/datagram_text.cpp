/*
 * Trims and splits text without copying, and makes text printable for messages. The trimmed views
 * point into the caller's text, which must outlive them.
 */
#include "flight/datagram_text.h"

namespace flight {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

}  // namespace

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return text;
}

// Keeps 40 bytes at most; '...' marks a cut.
std::string shown(std::string_view text) {
    std::string kept(text.substr(0, 40));
    for (char& c : kept) {
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) c = '?';
    }
    return "'" + kept + (text.size() > 40 ? "...'" : "'");
}

std::optional<NameValue> split_name_value(std::string_view pair) {
    // Only the first '=' splits: a=b=c gives a and b=c.
    const size_t equals = pair.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    return NameValue{trimmed(pair.substr(0, equals)), trimmed(pair.substr(equals + 1))};
}

}  // namespace flight
