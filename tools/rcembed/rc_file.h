// A module's .rc file as the resource embedder reads it, and the table it
// writes for a native module (see platform/resources.h).
//
// Understands the statements our .rc files use:
//   <number> BITMAP "<file>"     stored as windres does: without the 14-byte
//                                BITMAPFILEHEADER
//   <NAME>   RCDATA "<file>"     stored as it stands
// Comment lines (// ...) and blank lines are skipped; anything else is an
// error naming the line.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace rcembed {

struct Resource {
    std::string name;  // upper case; empty for a numbered resource
    uint32_t number = 0;
    uint32_t type = 0;  // 2 bitmap, 10 raw data
    std::string file;   // as the .rc names it
    int line = 0;
    std::vector<unsigned char> bytes;
};

// Reads the statements of an .rc file's text. False with "<line>: what is
// wrong" in `error` for the first line it cannot take.
bool parse_rc(const std::string& text, std::vector<Resource>& resources, std::string& error);

// Fills each resource's bytes from its file in `search_dir`, a bitmap
// without its file header. False with "<line>: what is wrong" when a file is
// missing, is a directory, cannot be read or is not the kind the line says.
bool load_files(const std::filesystem::path& search_dir, std::vector<Resource>& resources, std::string& error);

// The C++ source of the table; `source_name` is named in its first line.
std::string table_source(const std::vector<Resource>& resources, const std::string& source_name);

}  // namespace rcembed
