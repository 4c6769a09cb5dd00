// The settings store's file on its own: the text form that Windows' registry
// editor exports (REGEDIT4), read into keys and values and written back. The
// registry stand-in keeps the current user's keys this way; tools and tests
// read and write such files with the same two routines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace registry_file {

struct Value {
    std::string name;  // "" is the key's default value
    uint32_t type;     // REG_BINARY, REG_DWORD, REG_SZ, ...
    std::vector<uint8_t> data;
    bool operator==(const Value&) const = default;
};

struct Key {
    std::string path;  // below HKEY_CURRENT_USER, as first written
    std::vector<Value> values;
    bool operator==(const Key&) const = default;
};

struct Store {
    std::vector<Key> keys;  // in the order first met; names compare without case
    bool operator==(const Store&) const = default;
};

struct ParseError {
    int line;
    std::string what;
};

// Reads a store file's text. False, with the line and what is wrong, when the
// text is not a store of the current user's keys; `store` is then partly
// filled and of no use.
bool parse(const std::string& text, Store& store, ParseError& error);

// The text of a store, as the registry editor would export it: CRLF lines,
// binary values as hex: bytes wrapped at the editor's width, four-byte DWORDs
// as dword:, any other type as hex(<type>):. parse() reads it back as the
// same store.
std::string format(const Store& store);

// A key's path as the store keeps it: "\\SOFTWARE\\WEXA\\" is "SOFTWARE\\WEXA".
std::string key_path(const std::string& path);

}  // namespace registry_file
