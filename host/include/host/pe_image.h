// Reading a 32-bit Windows DLL (a shipped .gau file) and laying it out in
// memory as Windows' loader would: headers and sections at their addresses,
// base relocations applied for where the image really lies, the import
// address table filled from a resolver, and the export, resource and
// thread-local-storage directories read back out of the laid-out image.
//
// Everything here is bytes in, bytes or errors out: no code of the file runs,
// so it builds and is tested (and fuzzed) on every machine. The 32-bit host
// (host/pe_module.h) maps the result into executable memory and runs it.
//
// Every read is checked against the file or the image: a truncated or
// malformed file is a LoadError that says what is wrong, never a read
// outside the bytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace host::pe {

class LoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Section {
    std::string name;
    uint32_t rva = 0;
    uint32_t virtual_size = 0;
    uint32_t raw_offset = 0;
    uint32_t raw_size = 0;
    uint32_t characteristics = 0;

    bool executable() const { return (characteristics & 0x20000000u) != 0; }
    bool writable() const { return (characteristics & 0x80000000u) != 0; }
    // Its bytes in memory: the size in memory, or the file's when that is not given.
    uint32_t extent() const { return virtual_size ? virtual_size : raw_size; }
};

// What the headers say; checked against the file's size.
struct Headers {
    uint32_t preferred_base = 0;
    uint32_t image_size = 0;
    uint32_t headers_size = 0;
    uint32_t entry_rva = 0;  // 0: no entry routine
    uint32_t section_alignment = 0;
    bool movable = false;  // DYNAMIC_BASE: Windows loads it wherever it likes
    std::vector<Section> sections;
    struct Directory {
        uint32_t rva = 0;
        uint32_t size = 0;
    };
    Directory exports, imports, resources, relocations, tls;
};

// One thing the file imports, and the slot of the import address table the
// loader fills with its address.
struct Import {
    std::string dll;
    std::string name;       // empty when imported by ordinal
    uint16_t ordinal = 0;   // when imported by ordinal
    uint32_t slot_rva = 0;
    std::string describe() const;  // "KERNEL32.dll!Sleep", "DSOUND.dll#1"
};

struct Export {
    std::string name;
    uint32_t rva = 0;
};

struct Exports {
    std::string dll_name;  // the name the file gives itself: "yorlen.gau"
    std::vector<Export> named;
    std::optional<uint32_t> find(const std::string& name) const;
};

// A resource as FindResourceA looks it up: by type and by number or name.
struct Resource {
    uint32_t type = 0;         // numbered type (2 bitmap, 10 raw data); 0 for a named type
    std::string type_name;     // a named type, upper case
    uint32_t number = 0;       // numbered resource
    std::string name;          // named resource ("CLICK"), upper case; empty when numbered
    uint32_t rva = 0;
    uint32_t size = 0;
};

// The thread-local-storage directory, addresses as rvas of the laid-out image.
struct ThreadStorage {
    uint32_t data_start_rva = 0;
    uint32_t data_end_rva = 0;
    uint32_t index_rva = 0;
    uint32_t zero_fill = 0;
    std::vector<uint32_t> callback_rvas;
};

// Checks the DOS and PE headers and the section table.
Headers read_headers(const uint8_t* file, size_t file_size);

// The largest module file read: far beyond any gauge, far below what would
// exhaust memory.
inline constexpr size_t kMaxModuleFileSize = size_t{64} << 20;
// The whole file, refused with a LoadError when it cannot be read to its end
// or is larger than kMaxModuleFileSize.
std::vector<uint8_t> read_module_file(const std::filesystem::path& path);

// The section that holds `bytes` bytes at `rva`; nullptr when none does.
const Section* section_at(const Headers& headers, uint64_t rva, uint64_t bytes);

// Copies headers and sections into `image` (headers.image_size bytes, zeroed
// by the caller) and applies the base relocations for an image lying at
// `base` (a 32-bit address; on a 64-bit machine any number stands in).
void lay_out(const Headers& headers, const uint8_t* file, size_t file_size, uint8_t* image, uint32_t base);

// What the laid-out image imports, in import-table order.
std::vector<Import> read_imports(const Headers& headers, const uint8_t* image);
// Writes each import's address into its slot. `resolve` gives the address or
// nothing; every import it cannot give is named in the error, followed by all
// the file imports.
void bind_imports(const std::vector<Import>& imports, uint8_t* image, uint32_t image_size,
                  const std::function<std::optional<uint32_t>(const Import&)>& resolve);

Exports read_exports(const Headers& headers, const uint8_t* image);
std::vector<Resource> read_resources(const Headers& headers, const uint8_t* image);
// Reads the directory of a laid-out image at `base`; nothing when it has none.
std::optional<ThreadStorage> read_thread_storage(const Headers& headers, const uint8_t* image, uint32_t base);

// Lists imports grouped by DLL: "ADVAPI32.dll (RegCloseKey, ...), DSOUND.dll (#1)".
std::string describe_imports(const std::vector<Import>& imports);

}  // namespace host::pe
