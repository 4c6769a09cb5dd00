// A small reader for 32-bit Windows DLLs, so tests can check a built .gau file
// as the simulator's loader would see it: its exports, imports, resources,
// its sections, and the bytes of the records the exports point to.
// Deliberately independent of the project's own headers and of the host's
// loader, so that a fault in either shows against it. It reads any file it is
// given and takes every size (the resource section's too) from the file.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace pe {

// Where the fields of a PE file lie, in bytes from the start of their header
// or table.
namespace layout {
namespace dos_header {
// size is the whole DOS header. A file must be at least that long before the word at 0x3C can be
// read.
inline constexpr uint32_t pe_header = 0x3C, size = 0x40;  // e_lfanew: where the PE header starts
}
namespace file_header {  // from the "PE\0\0" signature on
// These offsets count the 4 signature bytes, so the optional header starts at 4 + 20 = 24.
inline constexpr uint32_t machine = 4, section_count = 6, optional_header_size = 20, characteristics = 22,
                          optional_header = 24;
}
namespace optional_header {
// The image base and directory offsets are those of PE32. A 64-bit PE32+ file has them elsewhere,
// and magic tells the two apart.
inline constexpr uint32_t magic = 0, entry_point = 16, image_base = 28, data_directories = 96, directory_size = 8;
}
namespace section_header {
// The first 8 bytes of a section header are its name, so the fields start at 8.
inline constexpr uint32_t virtual_size = 8, virtual_address = 12, raw_size = 16, raw_pointer = 20,
                          characteristics = 36, size = 40;
}
namespace export_directory {
inline constexpr uint32_t dll_name = 12, function_count = 20, name_count = 24, functions = 28, names = 32,
                          ordinals = 36;
}
namespace import_descriptor {
inline constexpr uint32_t lookup_table = 0, dll_name = 12, address_table = 16, size = 20;
}
namespace resource_directory {
inline constexpr uint32_t named_entries = 12, numbered_entries = 14, entries = 16, entry_size = 8;
}
}  // namespace layout

// Data directories by index.
enum Directory : int { kExports = 0, kImports = 1, kResources = 2, kRelocations = 5 };

struct Export {
    std::string name;
    uint32_t rva;
};

struct Import {
    std::string dll;
    std::vector<std::string> names;    // imported by name
    std::vector<uint32_t> ordinals;    // imported by ordinal
};

// The language level of the resource tree is not kept, so one resource in two languages gives two
// entries with equal type and name.
struct Resource {
    std::string type;  // "#2" for a numbered type, else its name
    std::string name;  // "#101" for a numbered resource, else its name
    std::vector<uint8_t> bytes;
};

// virtual_size is the extent in memory and raw_size the extent in the file. Either may be the
// larger, and code that maps addresses must allow for both.
struct Section {
    std::string name;
    uint32_t virtual_size, virtual_address, raw_size, raw_pointer, characteristics;
    bool is_code() const { return (characteristics & 0x20) != 0; }  // IMAGE_SCN_CNT_CODE
};

// A word of a pattern searched for in the file's data: a value, or anything.
struct Word {
    // Ignored when any is true.
    uint32_t value;
    bool any = false;
};
inline constexpr Word kAnyWord{0, true};

// Holds the whole file in memory and reads it by three kinds of position: a file offset, an RVA
// (relative to the image base) and a VA (with the base added). Calls taking a VA subtract the
// base, offset_of_rva turns the RVA into an offset through the section table, and the u16_at and
// u32_at readers check it against the file's end. Malformed input throws std::runtime_error.
class Image {
public:
    explicit Image(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        if (!in) throw std::runtime_error("cannot open " + path);
        bytes_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        namespace file = layout::file_header;
        namespace section = layout::section_header;
        // The length is tested first, so the two bytes and the header's offset field are known to
        // exist.
        if (bytes_.size() < layout::dos_header::size || bytes_[0] != 'M' || bytes_[1] != 'Z') {
            throw std::runtime_error(path + ": no MZ header");
        }
        pe_ = u32_at(layout::dos_header::pe_header);
        // The order matters: subtracting a pe_ larger than the file would wrap to a huge unsigned
        // number and pass the length test.
        if (pe_ > bytes_.size() || bytes_.size() - pe_ < file::optional_header || std::memcmp(&bytes_[pe_], "PE\0\0", 4) != 0) {
            throw std::runtime_error(path + ": no PE header");
        }
        machine_ = u16_at(pe_ + file::machine);
        const uint16_t sections = u16_at(pe_ + file::section_count);
        const uint16_t optional_size = u16_at(pe_ + file::optional_header_size);
        characteristics_ = u16_at(pe_ + file::characteristics);
        optional_ = pe_ + file::optional_header;
        magic_ = u16_at(optional_ + layout::optional_header::magic);
        image_base_ = u32_at(optional_ + layout::optional_header::image_base);
        // The section table follows the optional header, whose length comes from the file and is
        // not assumed.
        const size_t table = optional_ + optional_size;
        for (uint16_t i = 0; i < sections; ++i) {
            // The full 40 bytes are checked before a pointer to the name is formed.
            const size_t s = checked(table + section::size * i, section::size);
            // A section name of exactly 8 characters has no terminating NUL, hence the bounded
            // length.
            sections_.push_back(Section{std::string(reinterpret_cast<const char*>(&bytes_[s]), strnlen(reinterpret_cast<const char*>(&bytes_[s]), 8)),
                                        u32_at(s + section::virtual_size), u32_at(s + section::virtual_address),
                                        u32_at(s + section::raw_size), u32_at(s + section::raw_pointer),
                                        u32_at(s + section::characteristics)});
        }
    }

    uint16_t machine() const { return machine_; }              // 0x14C: i386
    uint16_t optional_magic() const { return magic_; }          // 0x10B: PE32
    bool is_dll() const { return (characteristics_ & 0x2000) != 0; }
    uint32_t image_base() const { return image_base_; }

    // An RVA of 0 means that the directory is absent; exports, imports and resources then come
    // back empty.
    uint32_t directory_rva(int index) const { return u32_at(directory_entry(index)); }
    uint32_t directory_size(int index) const { return u32_at(directory_entry(index) + 4); }

    // Example: a section at RVA 0x1000 with virtual size 0x300, raw size 0x200 and raw pointer
    // 0x400. RVA 0x1010 gives offset 0x410. RVA 0x1250 lies in the section but past its file data,
    // where memory is merely zero-filled, so it throws.
    size_t offset_of_rva(uint32_t rva) const {
        for (const auto& s : sections_) {
            // The larger size is used because raw data is padded for file alignment, while memory
            // may extend past the raw data.
            if (rva >= s.virtual_address && rva < s.virtual_address + std::max(s.virtual_size, s.raw_size)) {
                const uint32_t delta = rva - s.virtual_address;
                if (delta >= s.raw_size) throw std::runtime_error("rva in uninitialised data");
                return s.raw_pointer + delta;
            }
        }
        throw std::runtime_error("rva outside every section");
    }
    uint32_t rva_of_va(uint32_t va) const { return va - image_base_; }

    uint32_t u32_rva(uint32_t rva) const { return u32_at(offset_of_rva(rva)); }
    uint32_t u32_va(uint32_t va) const { return u32_rva(rva_of_va(va)); }
    double f64_va(uint32_t va) const {
        double d;
        // Copied rather than read through a double pointer, since the bytes may not be aligned for
        // a double.
        std::memcpy(&d, &bytes_[checked(offset_of_rva(rva_of_va(va)), 8)], 8);
        return d;
    }
    std::string string_rva(uint32_t rva) const {
        const size_t at = offset_of_rva(rva);
        const char* text = reinterpret_cast<const char*>(&bytes_[at]);
        // The search for the NUL stops at the file's end; reaching that end means there was none,
        // which the next line refuses.
        const size_t length = strnlen(text, bytes_.size() - at);
        if (at + length == bytes_.size()) throw std::runtime_error("a string runs past the end of the file");
        return std::string(text, length);
    }
    std::string string_va(uint32_t va) const { return string_rva(rva_of_va(va)); }
    std::vector<uint8_t> bytes_va(uint32_t va, size_t count) const {
        const size_t at = offset_of_rva(rva_of_va(va));
        if (count > bytes_.size() - at) throw std::runtime_error("read past the end of the file");
        return std::vector<uint8_t>(bytes_.begin() + at, bytes_.begin() + at + count);
    }

    std::string export_dll_name() const {
        return string_rva(u32_rva(directory_rva(kExports) + layout::export_directory::dll_name));
    }

    // Lists only exports that have a name. Entry i of the name table pairs with entry i of the
    // ordinal table, and that ordinal indexes the function table: ordinal 3 reads the RVA at
    // functions + 12.
    std::vector<Export> exports() const {
        std::vector<Export> out;
        namespace at = layout::export_directory;
        const uint32_t dir = directory_rva(kExports);
        if (dir == 0) return out;
        const uint32_t names = u32_rva(dir + at::name_count);
        const uint32_t functions = u32_rva(dir + at::functions);
        const uint32_t name_table = u32_rva(dir + at::names);
        const uint32_t ordinal_table = u32_rva(dir + at::ordinals);
        for (uint32_t i = 0; i < names; ++i) {
            // Ordinal entries are 2 bytes wide, names and functions 4. The stored value is already
            // a zero-based index, so the directory's ordinal base is not added.
            const uint16_t ordinal = u16_at(offset_of_rva(ordinal_table + 2 * i));
            out.push_back(Export{string_rva(u32_rva(name_table + 4 * i)), u32_rva(functions + 4u * ordinal)});
        }
        return out;
    }
    // Counts function table slots, so it can exceed the number of named exports.
    uint32_t export_functions() const {
        const uint32_t dir = directory_rva(kExports);
        return dir ? u32_rva(dir + layout::export_directory::function_count) : 0;
    }

    // Walks the export table again on each call and returns the address with the image base added.
    std::optional<uint32_t> export_va(const std::string& name) const {
        for (const auto& e : exports()) {
            if (e.name == name) return e.rva + image_base_;
        }
        return std::nullopt;
    }

    std::vector<Import> imports() const {
        std::vector<Import> out;
        namespace at = layout::import_descriptor;
        const uint32_t dir = directory_rva(kImports);
        if (dir == 0) return out;
        for (uint32_t d = dir;; d += at::size) {
            // A DLL may leave the lookup table at 0; the address table in the file then lists the
            // same entries.
            const uint32_t lookup = u32_rva(d + at::lookup_table) ? u32_rva(d + at::lookup_table) : u32_rva(d + at::address_table);
            const uint32_t name = u32_rva(d + at::dll_name);
            // A descriptor without a DLL name ends the list.
            if (name == 0) break;
            Import imp{string_rva(name), {}, {}};
            for (uint32_t t = lookup;; t += 4) {
                const uint32_t entry = u32_rva(t);
                if (entry == 0) break;
                // The top bit marks an import by ordinal, held in the low 16 bits: 0x80000010 is
                // ordinal 16. Otherwise the entry is the RVA of a name.
                if (entry & 0x80000000u) {
                    imp.ordinals.push_back(entry & 0xFFFF);
                } else {
                    // Skips the 2-byte hint stored before the name.
                    imp.names.push_back(string_rva(entry + 2));
                }
            }
            out.push_back(imp);
        }
        return out;
    }

    const std::vector<Section>& sections() const { return sections_; }

    // Addresses of every 4-aligned place in the initialised data (neither
    // code nor the resource section) where the words match.
    std::vector<uint32_t> find(const std::vector<Word>& pattern) const {
        std::vector<uint32_t> out;
        for (const Section* s : data_sections()) {
            // Cuts the section to what the file really holds. With a file of 0x1000 bytes, raw
            // pointer 0xE00 and raw size 0x400, only 0x200 bytes are searched. The inner minimum
            // keeps the subtraction from wrapping.
            const size_t length = std::min<size_t>(s->raw_size, bytes_.size() - std::min<size_t>(s->raw_pointer, bytes_.size()));
            // Adding the pattern's length to at, instead of subtracting it from length, keeps the
            // test right when the pattern is longer than the section.
            for (uint32_t at = 0; at + 4 * pattern.size() <= length; at += 4) {
                bool match = true;
                for (size_t i = 0; i < pattern.size() && match; ++i) {
                    match = pattern[i].any || u32_at(s->raw_pointer + at + 4 * i) == pattern[i].value;
                }
                // The position in the section is the same in the file and in memory, so only the
                // starting address changes.
                if (match) out.push_back(image_base_ + s->virtual_address + at);
            }
        }
        return out;
    }

    // Address of a NUL-terminated string in the initialised data.
    std::optional<uint32_t> find_string(const std::string& text) const {
        for (const Section* s : data_sections()) {
            const size_t begin = std::min<size_t>(s->raw_pointer, bytes_.size());
            const size_t end = std::min<size_t>(begin + s->raw_size, bytes_.size());
            // The strict comparison leaves room for the NUL after the text.
            for (size_t at = begin; at + text.size() < end; ++at) {
                // Only the end of the string is anchored, so "bar" is also found inside "foobar".
                if (std::equal(text.begin(), text.end(), bytes_.begin() + at) && bytes_[at + text.size()] == 0) {
                    return image_base_ + s->virtual_address + uint32_t(at - begin);
                }
            }
        }
        return std::nullopt;
    }

    // Whether an address lies in a code section.
    bool is_code(uint32_t va) const {
        for (const Section& s : sections_) {
            const uint32_t start = image_base_ + s.virtual_address;
            // Measured by the raw size, so a zero-filled tail of a code section does not count.
            if (s.is_code() && va >= start && va < start + s.raw_size) return true;
        }
        return false;
    }

    // Every resource, read once; the references stay valid while the image lives.
    const std::vector<Resource>& resources() const {
        // The first call fills the cache. If reading throws, nothing is stored and the next call
        // tries again.
        if (!resources_) resources_ = read_resources();
        return *resources_;
    }

    // Returns the first match, or null if there is none. The pointer refers to the cached list, so
    // it must not outlive the image.
    const Resource* resource(const std::string& type, const std::string& name) const {
        for (const auto& r : resources()) {
            if (r.type == type && r.name == name) return &r;
        }
        return nullptr;
    }

private:
    // Walks the tree's three levels: type, name, language. Offsets inside the tree count from its
    // root, while a data entry gives its bytes as an ordinary RVA.
    std::vector<Resource> read_resources() const {
        std::vector<Resource> out;
        const uint32_t root = directory_rva(kResources);
        if (root == 0) return out;
        for (const auto& type : directory_entries(root, root)) {
            // The top bit of a target marks a subdirectory and is cleared to get the offset.
            for (const auto& name : directory_entries(root, root + (type.target & 0x7FFFFFFF))) {
                for (const auto& language : directory_entries(root, root + (name.target & 0x7FFFFFFF))) {
                    // A language entry leads to data, not to a further directory, so there is no
                    // flag to clear.
                    const uint32_t data = root + language.target;
                    const uint32_t rva = u32_rva(data);
                    const uint32_t size = u32_rva(data + 4);
                    const size_t at = offset_of_rva(rva);
                    if (size > bytes_.size() - at) throw std::runtime_error("resource " + name.label + " runs past the end of the file");
                    out.push_back(Resource{type.label, name.label,
                                           std::vector<uint8_t>(bytes_.begin() + at, bytes_.begin() + at + size)});
                }
            }
        }
        return out;
    }

    // Sections with initialised data the module's records may live in: not
    // code, and not the one holding the resource directory.
    std::vector<const Section*> data_sections() const {
        const uint32_t resource_rva = directory_rva(kResources);
        std::vector<const Section*> out;
        for (const Section& s : sections_) {
            // Compared by the resource directory's address rather than by section name, so the
            // section may have any name.
            const bool holds_resources = resource_rva != 0 && resource_rva >= s.virtual_address &&
                                         resource_rva < s.virtual_address + std::max(s.virtual_size, s.raw_size);
            // A section with no raw data has nothing in the file to search.
            if (!s.is_code() && !holds_resources && s.raw_size != 0) out.push_back(&s);
        }
        return out;
    }

    struct Entry {
        std::string label;
        // Kept as read from the file, flag bit included; the caller decides how to use it.
        uint32_t target;
    };

    std::vector<uint8_t> bytes_;
    std::vector<Section> sections_;
    size_t pe_ = 0, optional_ = 0;
    uint16_t machine_ = 0, magic_ = 0, characteristics_ = 0;
    uint32_t image_base_ = 0;
    // Empty means not read yet, which differs from a list that was read and holds nothing. It is
    // mutable so that const calls can fill it.
    mutable std::optional<std::vector<Resource>> resources_;

    size_t directory_entry(int index) const {
        return optional_ + layout::optional_header::data_directories + layout::optional_header::directory_size * index;
    }
    size_t checked(size_t at, size_t count) const {
        // Written as a subtraction because at + count could overflow; the first test keeps the
        // subtraction from wrapping. The offset is returned so the call can stand inside an index.
        if (at > bytes_.size() || count > bytes_.size() - at) throw std::runtime_error("read past the end of the file");
        return at;
    }
    uint16_t u16_at(size_t at) const {
        if (at + 2 > bytes_.size()) throw std::runtime_error("read past the end of the file");
        return static_cast<uint16_t>(bytes_[at] | (bytes_[at + 1] << 8));
    }
    uint32_t u32_at(size_t at) const {
        if (at + 4 > bytes_.size()) throw std::runtime_error("read past the end of the file");
        // Little-endian, lowest byte first. The top byte is made unsigned before the shift because
        // 0x80 or more moved up 24 bits does not fit a signed int.
        return bytes_[at] | (bytes_[at + 1] << 8) | (bytes_[at + 2] << 16) | (uint32_t(bytes_[at + 3]) << 24);
    }

    std::vector<Entry> directory_entries(uint32_t root, uint32_t dir) const {
        std::vector<Entry> out;
        namespace at = layout::resource_directory;
        const uint16_t named = u16_at(offset_of_rva(dir + at::named_entries));
        const uint16_t numbered = u16_at(offset_of_rva(dir + at::numbered_entries));
        for (uint32_t i = 0; i < uint32_t(named) + numbered; ++i) {
            const uint32_t e = dir + at::entries + at::entry_size * i;
            const uint32_t id = u32_rva(e);
            std::string label;
            // The top bit means the entry has a name, stored at an offset from the root as a
            // 16-bit length followed by that many UTF-16 units without a NUL.
            if (id & 0x80000000u) {
                const size_t at = offset_of_rva(root + (id & 0x7FFFFFFF));
                const uint16_t length = u16_at(at);
                // Keeps the low byte of each unit, so 0x0041 becomes 'A'.
                for (uint16_t c = 0; c < length; ++c) label += static_cast<char>(u16_at(at + 2 + 2 * c));
            } else {
                label = "#" + std::to_string(id);
            }
            out.push_back(Entry{label, u32_rva(e + 4)});
        }
        return out;
    }
};

}  // namespace pe
