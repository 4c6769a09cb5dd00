// The settings store's file: REGEDIT4 text read into keys and values and
// written back (see platform/registry_file.h).
#include "platform/registry_file.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <unordered_map>

#include "platform/win32.h"

namespace registry_file {

namespace {

// Turns settings text into a Store and back again. On the way out, each key becomes a bracketed
// line under the root name, followed by its values. On the way in, physical lines are joined,
// checked and merged into the store the caller passes, so keys already there stay and a value of
// the same name is replaced. Names compare without case, by way of folded copies used only for
// lookup. A parse that fails leaves the entries read before the bad line in the store.
constexpr const char* kRootName = "HKEY_CURRENT_USER";

std::string folded(const std::string& name) {
    std::string out = name;
    // The cast matters: tolower on a negative char is undefined, and bytes above 127 may be
    // negative.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        // Exactly the two characters that parse_quoted takes back out: a\b is written as "a\\b".
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out + "\"";
}

// Values as the registry editor exports them: binary as hex:, a four-byte
// DWORD as dword:, every other type as hex(<type>):, long lines wrapped.
std::string format_value(const Value& value) {
    // An empty name is the key's default value, written as @ and read back as an empty name.
    std::string line = value.name.empty() ? "@=" : quoted(value.name) + "=";
    // The data is least significant byte first and the text most significant first, so 10 00 00 00
    // gives dword:00000010. A DWORD of another length falls through to the hex form, which keeps
    // its bytes as they are.
    if (value.type == REG_DWORD && value.data.size() == 4) {
        char text[16];
        std::snprintf(text, sizeof text, "dword:%02x%02x%02x%02x", value.data[3], value.data[2], value.data[1],
                      value.data[0]);
        return line + text;
    }
    if (value.type == REG_BINARY) {
        line += "hex:";
    } else {
        char type[24];
        std::snprintf(type, sizeof type, "hex(%x):", value.type);
        line += type;
    }
    // Finished physical lines collect here, while `line` holds the one being built.
    std::string out;
    for (size_t i = 0; i < value.data.size(); ++i) {
        char byte[4];
        std::snprintf(byte, sizeof byte, "%02x", value.data[i]);
        line += byte;
        if (i + 1 < value.data.size()) {
            line += ",";
            // The break comes only after a comma, so no byte is split and the last byte gets no
            // backslash. A continuation line holds 25 bytes: 2 blanks + 25 * 3 = 77, the first
            // length above 76.
            if (line.size() > 76) {
                out += line + "\\\r\n";
                line = "  ";
            }
        }
    }
    return out + line;
}

}  // namespace

std::string format(const Store& store) {
    std::string text = "REGEDIT4\r\n";
    for (const auto& key : store.keys) {
        // The empty path is the root key itself and gets no backslash after the root name.
        text += "\r\n[" + std::string(kRootName) + (key.path.empty() ? "" : "\\" + key.path) + "]\r\n";
        for (const auto& value : key.values) text += format_value(value) + "\r\n";
    }
    return text + "\r\n";
}

namespace {

// "00,08,..." with one or two hex digits a byte; nothing at all is no bytes.
bool parse_hex_bytes(const std::string& text, std::vector<uint8_t>& out) {
    std::string bytes;
    for (char c : text) {
        if (c != ' ' && c != '\t') bytes += c;
    }
    // Also guards the back() at the end, which is undefined on an empty string.
    if (bytes.empty()) return true;
    std::istringstream in(bytes);
    std::string token;
    while (std::getline(in, token, ',')) {
        // An empty token means a leading or doubled comma.
        if (token.empty() || token.size() > 2) return false;
        for (char c : token) {
            if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
        }
        out.push_back(static_cast<uint8_t>(std::stoul(token, nullptr, 16)));
    }
    // getline yields no empty token after a final comma, so "00," would pass the loop and has to
    // be caught here.
    return bytes.back() != ',';
}

// A quoted name at text[at]; leaves `at` after the closing quote.
bool parse_quoted(const std::string& text, size_t& at, std::string& out) {
    if (at >= text.size() || text[at] != '"') return false;
    for (++at; at < text.size(); ++at) {
        // The character after a backslash is taken as it is, so \" does not close the name.
        if (text[at] == '\\' && at + 1 < text.size()) {
            out += text[++at];
        } else if (text[at] == '"') {
            ++at;
            return true;
        } else {
            out += text[at];
        }
    }
    return false;
}

// The line must not be empty and `value` must come in blank, since names and bytes are appended to
// it. Every failure sets `why`.
bool parse_value(const std::string& line, Value& value, std::string& why) {
    size_t at = 0;
    if (line[0] == '@') {
        at = 1;
    } else if (!parse_quoted(line, at, value.name)) {
        why = "a value name is not closed by a quote";
        return false;
    }
    if (at >= line.size() || line[at] != '=') {
        why = "a value name is not followed by '='";
        return false;
    }
    const std::string data = line.substr(at + 1);
    if (data.rfind("hex:", 0) == 0) {
        value.type = REG_BINARY;
        if (!parse_hex_bytes(data.substr(4), value.data)) {
            why = "bad hex bytes";
            return false;
        }
    } else if (data.rfind("hex(", 0) == 0) {
        const size_t close = data.find("):");
        char* end = nullptr;
        const unsigned long type = close == std::string::npos ? 0 : std::strtoul(data.c_str() + 4, &end, 16);
        // The order of the tests matters: without "):" the first one stops the rest from using
        // `close`. The number must end right at the bracket, so hex(2): gives type 2 and hex(2x):
        // fails.
        if (close == std::string::npos || end != data.c_str() + close || !parse_hex_bytes(data.substr(close + 2), value.data)) {
            why = "bad hex(<type>) value";
            return false;
        }
        value.type = static_cast<uint32_t>(type);
    } else if (data.rfind("dword:", 0) == 0) {
        const std::string digits = data.substr(6);
        char* end = nullptr;
        const unsigned long number = std::strtoul(digits.c_str(), &end, 16);
        if (digits.size() != 8 || *end != '\0') {
            why = "a dword needs eight hex digits";
            return false;
        }
        value.type = REG_DWORD;
        // Least significant byte first, the reverse of format_value: 00000010 becomes 10 00 00 00.
        for (int i = 0; i < 4; ++i) value.data.push_back(static_cast<uint8_t>(number >> (8 * i)));
    } else if (!data.empty() && data[0] == '"') {
        size_t start = 0;
        std::string text;
        // Text after the closing quote fails too, because `start` must reach the end.
        if (!parse_quoted(data, start, text) || start != data.size()) {
            why = "a string value is not closed by a quote";
            return false;
        }
        value.type = REG_SZ;
        value.data.assign(text.begin(), text.end());
        // The closing zero is part of the stored data: "ab" is kept as 61 62 00.
        value.data.push_back(0);
    } else {
        why = "unknown value data \"" + data + "\"";
        return false;
    }
    return true;
}

}  // namespace

bool parse(const std::string& text, Store& store, ParseError& error) {
    // Keys by their name without case, so that a file of many keys is read
    // in one pass and not one search of all keys per key.
    std::unordered_map<std::string, size_t> key_index;
    for (size_t i = 0; i < store.keys.size(); ++i) key_index.emplace(folded(store.keys[i].path), i);
    // And each key's values by their name without case, for the same reason:
    // a key of many values is read in one pass, not one search per value.
    // Built for a key when the file first names it.
    std::unordered_map<size_t, std::unordered_map<std::string, size_t>> value_index;
    size_t current_index = 0;
    std::istringstream in(text);
    std::string raw;
    int number = 0;
    bool header_seen = false;
    Key* current = nullptr;
    while (std::getline(in, raw)) {
        ++number;
        // Errors name the first physical line of an entry, while `number` moves on over the joined
        // ones.
        const int line_number = number;
        auto strip = [](std::string& s) {
            while (!s.empty() && (s.back() == '\r' || s.back() == ' ' || s.back() == '\t')) s.pop_back();
        };
        strip(raw);
        // A line ending in a backslash goes on in the next one.
        while (!raw.empty() && raw.back() == '\\') {
            raw.pop_back();
            std::string next;
            if (!std::getline(in, next)) break;
            ++number;
            strip(next);
            // For a blank line the search gives npos, which substr would throw on; min turns that
            // into an empty rest.
            raw += next.substr(std::min(next.find_first_not_of(" \t"), next.size()));
        }
        const std::string line = raw.substr(std::min(raw.find_first_not_of(" \t"), raw.size()));
        if (line.empty() || line[0] == ';') continue;
        if (!header_seen) {
            if (line != "REGEDIT4") {
                error = {line_number, "the file does not start with REGEDIT4"};
                return false;
            }
            header_seen = true;
            continue;
        }
        if (line[0] == '[') {
            // Refuses the empty [] and the [-...] form, which in such files asks for a key's
            // removal.
            if (line.back() != ']' || line.size() < 3 || line[1] == '-') {
                error = {line_number, "bad key line " + line};
                return false;
            }
            const std::string full = line.substr(1, line.size() - 2);
            const size_t root_length = std::strlen(kRootName);
            // The root name must end there or be followed by a backslash, so HKEY_CURRENT_USERS
            // does not pass as the root.
            if (strncasecmp(full.c_str(), kRootName, root_length) != 0 ||
                (full.size() > root_length && full[root_length] != '\\')) {
                error = {line_number, "only keys of HKEY_CURRENT_USER are kept, not " + full};
                return false;
            }
            const std::string path = key_path(full.substr(root_length));
            // The index offered is the place a new key will take, so it must be pushed right
            // after.
            const auto [at, added] = key_index.emplace(folded(path), store.keys.size());
            if (added) store.keys.push_back(Key{path, {}});
            current_index = at->second;
            if (!value_index.count(current_index)) {
                auto& names = value_index[current_index];
                const auto& values = store.keys[current_index].values;
                for (size_t v = 0; v < values.size(); ++v) names.emplace(folded(values[v].name), v);
            }
            // Taken afresh at each key line, since adding a key may move the whole vector.
            current = &store.keys[current_index];
            continue;
        }
        if (current == nullptr) {
            error = {line_number, "a value stands before any key"};
            return false;
        }
        Value value{};
        std::string why;
        if (!parse_value(line, value, why)) {
            error = {line_number, why};
            return false;
        }
        auto& names = value_index[current_index];
        const auto [at, added] = names.emplace(folded(value.name), current->values.size());
        if (added) {
            current->values.push_back(std::move(value));
        } else {
            // The later value wins but keeps the earlier one's place in the order.
            current->values[at->second] = std::move(value);
        }
    }
    // Text of no bytes is accepted and adds nothing; text with only blank lines or comments fails.
    if (!header_seen && !text.empty()) {
        error = {number, "the file does not start with REGEDIT4"};
        return false;
    }
    return true;
}

std::string key_path(const std::string& path) {
    size_t first = path.find_first_not_of('\\');
    if (first == std::string::npos) return "";
    size_t last = path.find_last_not_of('\\');
    return path.substr(first, last - first + 1);
}

}  // namespace registry_file
