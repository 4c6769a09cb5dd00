/*
 * Turns the bytes of a 32-bit Windows DLL into a relocated image and lists its imports, exports,
 * resources and thread storage. read_module_file gives the bytes, read_headers checks them and
 * fills a Headers, and lay_out uses that to copy the sections into an image and fit it to a base.
 * The other readers then work on that image by rva, not on the file. bind_imports must follow
 * read_imports, because it writes over slots that read_imports may have to read. Nothing is kept
 * between calls, so the caller must pass a Headers and an image that belong together.
 */
#include "host/pe_image.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <map>
#include <set>

namespace host::pe {

namespace {

constexpr uint16_t kMachineI386 = 0x14C;
constexpr uint16_t kOptionalMagicPe32 = 0x10B;
constexpr uint16_t kCharacteristicDll = 0x2000;
constexpr uint32_t kMaxImageSize = 16u << 20;  // a gauge is a few hundred kilobytes
constexpr uint16_t kMaxSections = 96;          // as Windows allows
// These caps stop a damaged table, such as one whose closing zero entry is gone, before it fills
// memory with entries.
constexpr size_t kMaxImports = 4096;
constexpr size_t kMaxResources = 4096;
constexpr size_t kMaxCallbacks = 64;
constexpr uint16_t kRelocationAbsolute = 0;
constexpr uint16_t kRelocationHighLow = 3;

std::string hex(uint64_t value) {
    // The longest result is "0x", 16 digits and the terminator, 19 characters, so it fits.
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

// Reading byte by byte, low byte first, works at odd addresses and gives the same value whatever
// the byte order of the machine the host runs on.
uint16_t u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t u32(const uint8_t* p) {
    // Each byte is widened to unsigned before the shift: as a plain int, a top byte of 0x80 or
    // more shifted by 24 would run into the sign bit.
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}
void put32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// Reads of the laid-out image by rva, each checked against its size.
class ImageView {
public:
    ImageView(const uint8_t* image, uint32_t size) : image_(image), size_(size) {}
    // Written as a subtraction so that a huge rva or length cannot wrap round and pass; the first
    // test keeps size_ - rva from going below zero. With a size of 0x1000, 4 bytes at 0xFFC fit
    // and 4 bytes at 0xFFD do not.
    bool holds(uint64_t rva, uint64_t bytes) const { return rva <= size_ && bytes <= size_ - rva; }
    void need(uint64_t rva, uint64_t bytes, const char* what) const {
        if (!holds(rva, bytes)) {
            throw LoadError(std::string(what) + " at rva " + hex(rva) + " lies outside the image (" + hex(size_) +
                            " bytes)");
        }
    }
    uint16_t u16_at(uint64_t rva, const char* what) const {
        need(rva, 2, what);
        return u16(image_ + rva);
    }
    uint32_t u32_at(uint64_t rva, const char* what) const {
        need(rva, 4, what);
        return u32(image_ + rva);
    }
    // A zero-terminated name that must end inside the image and be short.
    std::string string_at(uint64_t rva, const char* what) const {
        need(rva, 1, what);
        // The need() above guarantees at least one byte of room. The 512 includes the terminator,
        // so the longest accepted name has 511 characters. An empty name is returned as such, and
        // the caller decides whether it is allowed.
        const size_t room = std::min<size_t>(size_ - rva, 512);
        const void* end = std::memchr(image_ + rva, 0, room);
        if (end == nullptr) throw LoadError(std::string(what) + " at rva " + hex(rva) + " has no end");
        std::string text(reinterpret_cast<const char*>(image_ + rva), static_cast<const uint8_t*>(end) - (image_ + rva));
        // Names in a module are plain ASCII; anything else (an escape byte
        // that would reach the user's terminal in a message) is refused, and
        // shown only as its number.
        for (const char c : text) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte < 0x20 || byte >= 0x7F) {
                throw LoadError(std::string(what) + " at rva " + hex(rva) + " holds byte " + hex(byte) +
                                ", which no name in a module holds");
            }
        }
        return text;
    }

private:
    const uint8_t* image_;
    uint32_t size_;
};

std::string upper(std::string text) {
    // toupper is defined only for unsigned char values and EOF, so a negative char has to be
    // converted first.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

// An empty name marks an import by ordinal, giving "X.dll#12" rather than "X.dll!Name".
// read_imports refuses empty names, so the two kinds cannot be confused.
std::string Import::describe() const {
    return name.empty() ? dll + "#" + std::to_string(ordinal) : dll + "!" + name;
}

// Exact, case-sensitive search in table order; the first match wins. Only exports with a name are
// in the list, so one exported by ordinal alone is not found.
std::optional<uint32_t> Exports::find(const std::string& wanted) const {
    for (const auto& e : named) {
        if (e.name == wanted) return e.rva;
    }
    return std::nullopt;
}

// Finds the section that holds the whole range, or null if the range leaves its section or falls
// in a gap or the headers. The tests run in this order so that neither subtraction can go below
// zero. The result points into headers.sections and is valid only while that vector lives
// unchanged.
const Section* section_at(const Headers& headers, uint64_t rva, uint64_t bytes) {
    for (const auto& s : headers.sections) {
        if (rva >= s.rva && rva - s.rva <= s.extent() && bytes <= s.extent() - (rva - s.rva)) return &s;
    }
    return nullptr;
}

std::vector<uint8_t> read_module_file(const std::filesystem::path& path) {
    std::error_code ec;
    // Tested first because on some systems a directory opens as a stream and fails only when read,
    // which would give a less useful message.
    if (std::filesystem::is_directory(path, ec)) throw LoadError("is a directory, not a module file");
    // Only a regular file has a size worth asking for. Anything else counts as 0 here and is held
    // to the limit by the read loop; a path that does not exist is reported by the open below.
    const auto size = std::filesystem::is_regular_file(path, ec) ? std::filesystem::file_size(path, ec) : 0;
    if (!ec && size > kMaxModuleFileSize) {
        throw LoadError("is larger than " + std::to_string(kMaxModuleFileSize >> 20) +
                        " MiB; a gauge module is a few hundred kilobytes");
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) throw LoadError(std::string("cannot be read: ") + std::strerror(errno));
    // Read up to one byte past the limit: a larger file (a sparse one of
    // gigabytes, a device that never ends) is refused without being read.
    std::vector<uint8_t> bytes;
    char buffer[65536];
    while (in) {
        in.read(buffer, sizeof buffer);
        // The last read usually comes up short and sets the stream's fail state, but gcount still
        // tells how many bytes arrived, so they are added before the loop tests the stream again.
        const auto got = static_cast<size_t>(in.gcount());
        // Tested before the insert, so the vector never grows past the limit; a file of exactly
        // the limit is accepted.
        if (bytes.size() + got > kMaxModuleFileSize) {
            throw LoadError("is larger than " + std::to_string(kMaxModuleFileSize >> 20) +
                            " MiB; a gauge module is a few hundred kilobytes");
        }
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    if (in.bad()) throw LoadError("cannot be read to its end");
    return bytes;
}

// Works on file offsets, not rvas. A need() comes before the raw reads of each range, and that
// order must be kept when fields are added. The section ranges checked here, in the file and in
// the image, are what lets lay_out copy without checks of its own.
Headers read_headers(const uint8_t* file, size_t file_size) {
    auto need = [&](uint64_t offset, uint64_t bytes, const std::string& what) {
        if (offset > file_size || bytes > file_size - offset) {
            throw LoadError("the file is truncated: " + what + " ends at byte " + std::to_string(offset + bytes) +
                            ", the file has " + std::to_string(file_size));
        }
    };
    need(0, 0x40, "the DOS header");
    if (file[0] != 'M' || file[1] != 'Z') throw LoadError("not a Windows module: no MZ signature");
    // This field fills bytes 0x3C to 0x3F, the last four of the 0x40 required above.
    const uint32_t pe = u32(file + 0x3C);
    // 24 bytes are the 4-byte signature and the 20-byte COFF header, so the optional header starts
    // at pe + 24.
    need(pe, 24, "the PE header");
    if (std::memcmp(file + pe, "PE\0\0", 4) != 0) throw LoadError("bad PE signature at byte " + std::to_string(pe));
    const uint8_t* coff = file + pe + 4;
    if (u16(coff) != kMachineI386) throw LoadError("made for machine " + hex(u16(coff)) + ", not 32-bit x86 (0x14C)");
    const uint16_t section_count = u16(coff + 2);
    const uint16_t optional_size = u16(coff + 16);
    if ((u16(coff + 18) & kCharacteristicDll) == 0) throw LoadError("is not a DLL");
    if (section_count == 0 || section_count > kMaxSections) {
        throw LoadError("has " + std::to_string(section_count) + " sections");
    }
    const uint64_t optional = pe + 24ull;
    need(optional, optional_size, "the optional header");
    // 96 bytes is the fixed part of the 32-bit header: the last field read from it, the directory
    // count at 92, ends there. The directories follow.
    if (optional_size < 96 || u16(file + optional) != kOptionalMagicPe32) {
        throw LoadError("has no 32-bit optional header");
    }
    const uint8_t* opt = file + optional;
    Headers h;
    h.entry_rva = u32(opt + 16);
    h.preferred_base = u32(opt + 28);
    h.section_alignment = u32(opt + 32);
    h.image_size = u32(opt + 56);
    h.headers_size = u32(opt + 60);
    // Only recorded here. lay_out does not look at it and goes by whether there are relocations.
    h.movable = (u16(opt + 70) & 0x0040) != 0;
    const uint32_t directory_count = u32(opt + 92);
    // This cap also bounds the later work, since rvas and sizes are checked against image_size.
    if (h.image_size == 0 || h.image_size > kMaxImageSize) throw LoadError("image size " + hex(h.image_size) + " is unreasonable");
    if (h.headers_size > h.image_size) throw LoadError("headers size " + hex(h.headers_size) + " is larger than the image");
    need(0, h.headers_size, "the headers");
    // Subtracting one flips the lowest set bit and those below it, so only a power of two gives
    // zero: 0x1000 & 0xFFF is 0, while 0x1800 & 0x17FF leaves 0x1000.
    if (h.section_alignment == 0 || (h.section_alignment & (h.section_alignment - 1)) != 0) {
        throw LoadError("section alignment " + hex(h.section_alignment) + " is not a power of two");
    }
    if (h.preferred_base & 0xFFFF) throw LoadError("preferred base " + hex(h.preferred_base) + " is not 64K-aligned");
    auto directory = [&](uint32_t index) {
        Headers::Directory d;
        // A directory must be within the declared count and also fit in the optional header, since
        // the count alone may promise more than is there. Index 9 needs a header of at least 96 +
        // 72 + 8 = 176 bytes. One that is absent keeps Directory's default values.
        if (index < directory_count && 96u + 8u * index + 8u <= optional_size) {
            d.rva = u32(opt + 96 + 8 * index);
            d.size = u32(opt + 96 + 8 * index + 4);
        }
        return d;
    };
    h.exports = directory(0);
    h.imports = directory(1);
    h.resources = directory(2);
    h.relocations = directory(5);
    h.tls = directory(9);

    // The section table starts where the optional header ends by its declared size, not after the
    // last directory.
    const uint64_t table = optional + optional_size;
    need(table, 40ull * section_count, "the section table");
    for (uint16_t i = 0; i < section_count; ++i) {
        const uint8_t* s = file + table + 40u * i;
        Section section;
        // The name field is 8 bytes, padded with zeros, and has no terminator when all 8 are used.
        section.name.assign(reinterpret_cast<const char*>(s), strnlen(reinterpret_cast<const char*>(s), 8));
        section.virtual_size = u32(s + 8);
        section.rva = u32(s + 12);
        section.raw_size = u32(s + 16);
        section.raw_offset = u32(s + 20);
        section.characteristics = u32(s + 36);
        // The larger size must fit, whichever of the two is used later. span is 64-bit, so rva +
        // span cannot wrap. A section may not start inside the headers either, as lay_out would
        // copy it over them.
        const uint64_t span = std::max(section.virtual_size, section.raw_size);
        if (section.rva < h.headers_size || section.rva + span > h.image_size) {
            throw LoadError("section " + section.name + " (rva " + hex(section.rva) + ", " + hex(span) +
                            " bytes) lies outside the image");
        }
        // A section without raw data may carry any file offset, because nothing is read from it.
        if (section.raw_size > 0) need(section.raw_offset, section.raw_size, "section " + section.name);
        h.sections.push_back(section);
    }
    if (h.entry_rva >= h.image_size) throw LoadError("entry routine at rva " + hex(h.entry_rva) + " lies outside the image");
    // Each section has its own part of the image, as in memory: two that
    // overlap would lay one's bytes over the other's and give code and data
    // the wrong protection.
    std::vector<const Section*> by_address;
    // Pointers are taken only now that the vector is complete, as a push_back could move its
    // elements. Sorting pointers leaves h.sections in file order.
    for (const auto& s : h.sections) by_address.push_back(&s);
    std::sort(by_address.begin(), by_address.end(), [](const Section* a, const Section* b) { return a->rva < b->rva; });
    // In address order, comparing neighbours is enough to find an overlap. A section at 0x1000
    // with extent 0x1000 may touch one at 0x2000, but an extent of 0x1001 is refused. Writing i +
    // 1 < size avoids an unsigned size - 1.
    for (size_t i = 0; i + 1 < by_address.size(); ++i) {
        const Section& a = *by_address[i];
        const Section& b = *by_address[i + 1];
        if (uint64_t(a.rva) + a.extent() > b.rva) {
            throw LoadError("sections " + a.name + " (rva " + hex(a.rva) + ", " + hex(a.extent()) + " bytes) and " +
                            b.name + " (rva " + hex(b.rva) + ") overlap");
        }
    }
    // An entry rva of 0 means the module has no entry routine, so there is nothing to check.
    if (h.entry_rva != 0) {
        const Section* entry = section_at(h, h.entry_rva, 1);
        if (entry == nullptr || !entry->executable()) {
            throw LoadError("entry routine at rva " + hex(h.entry_rva) + " is not in a section of code");
        }
    }
    return h;
}

// Needs Headers that read_headers made from this same file, and an image buffer of image_size
// bytes. Bytes that no copy covers are left as they were, so the buffer should start zeroed for
// uninitialized data to read as zero. base is the address the module is fitted to; it need not be
// where the buffer itself lies.
void lay_out(const Headers& headers, const uint8_t* file, size_t file_size, uint8_t* image, uint32_t base) {
    std::memcpy(image, file, std::min<size_t>(headers.headers_size, file_size));
    for (const auto& s : headers.sections) {
        // Raw data past the section's size in memory is file padding.
        const uint32_t bytes = s.virtual_size ? std::min(s.raw_size, s.virtual_size) : s.raw_size;
        if (bytes) std::memcpy(image + s.rva, file + s.raw_offset, bytes);
    }

    // Unsigned wrap-round makes moves downwards work too. From 0x10000000 to 0x00400000 the delta
    // is 0xF0400000, and adding it to a stored 0x10001234 gives 0x00401234.
    const uint32_t delta = base - headers.preferred_base;
    const auto& dir = headers.relocations;
    // Without relocations the module can still be used at its preferred base. With them the walk
    // below runs even for a delta of 0: it changes no value but still checks the table.
    if (dir.rva == 0 || dir.size == 0) {
        if (delta != 0) throw LoadError("cannot move from its preferred base: it has no relocations");
        return;
    }
    ImageView view(image, headers.image_size);
    view.need(dir.rva, dir.size, "the relocation directory");
    uint64_t at = dir.rva;
    const uint64_t end = uint64_t(dir.rva) + dir.size;
    // Each block is an 8-byte head, page rva and total size, followed by 2-byte entries. Fewer
    // than 8 bytes left at the end are ignored.
    while (at + 8 <= end) {
        const uint32_t page = u32(image + at);
        const uint32_t block_size = u32(image + at + 4);
        // A size below 8 must be refused because it could not cover its own head, and a size of 0
        // would keep the loop at the same block for ever.
        if (block_size < 8 || block_size > end - at || block_size % 2) {
            throw LoadError("bad relocation block at rva " + hex(at) + ": size " + hex(block_size));
        }
        for (uint64_t e = at + 8; e + 2 <= at + block_size; e += 2) {
            const uint16_t entry = u16(image + e);
            // The top 4 bits are the type and the low 12 the offset in the page: entry 0x3A10 on
            // page 0x2000 is type 3 with target 0x2A10.
            const uint16_t type = entry >> 12;
            const uint64_t target = uint64_t(page) + (entry & 0xFFF);
            // Entries of this type are padding that rounds a block up to a 4-byte boundary.
            if (type == kRelocationAbsolute) continue;
            if (type != kRelocationHighLow) {
                throw LoadError("relocation of type " + std::to_string(type) + " at rva " + hex(target) +
                                " is not one a 32-bit DLL uses");
            }
            if (!view.holds(target, 4)) throw LoadError("relocation at rva " + hex(target) + " lies outside the image");
            put32(image + target, u32(image + target) + delta);
        }
        at += block_size;
    }
}

// Gives one Import for each routine, in table order, or an empty list if there is no import
// directory. Run it before bind_imports: a module without a lookup table keeps its names in the
// address slots, and binding replaces them with addresses.
std::vector<Import> read_imports(const Headers& headers, const uint8_t* image) {
    std::vector<Import> imports;
    const auto& dir = headers.imports;
    if (dir.rva == 0) return imports;
    ImageView view(image, headers.image_size);
    for (uint64_t d = dir.rva;; d += 20) {
        if (d - dir.rva > 20ull * 256) throw LoadError("imports from more than 256 DLLs");
        view.need(d, 20, "an import descriptor");
        const uint32_t lookup = u32(image + d);
        const uint32_t name_rva = u32(image + d + 12);
        const uint32_t slots = u32(image + d + 16);
        // The list ends at this empty descriptor; the size in the directory is not used.
        if (name_rva == 0 && slots == 0) break;
        const std::string dll = view.string_at(name_rva, "an imported DLL's name");
        // The lookup table and the slots run in parallel, so entry i of either describes the
        // routine whose address belongs in slot i.
        const uint32_t table = lookup ? lookup : slots;
        for (uint64_t i = 0;; ++i) {
            const uint32_t entry = view.u32_at(table + 4 * i, "an import lookup entry");
            if (entry == 0) break;
            if (imports.size() >= kMaxImports) throw LoadError("imports more than " + std::to_string(kMaxImports) + " routines");
            Import import;
            import.dll = dll;
            import.slot_rva = slots + 4 * static_cast<uint32_t>(i);
            view.need(import.slot_rva, 4, "an import address slot");
            // The top bit marks an import by ordinal: 0x80000011 is ordinal 17. Otherwise the
            // entry is the rva of a 2-byte hint followed by the name, hence the + 2.
            if (entry & 0x80000000u) {
                import.ordinal = static_cast<uint16_t>(entry & 0xFFFF);
            } else {
                import.name = view.string_at(uint64_t(entry) + 2, "an imported routine's name");
                if (import.name.empty()) throw LoadError("imports a routine without a name from " + dll);
            }
            imports.push_back(std::move(import));
        }
    }
    return imports;
}

// Groups routines by DLL for a message: A!f, B#3 and A!g become "A (f, g); B (#3)". The map would
// sort the DLLs, so order keeps them as they first appear.
std::string describe_imports(const std::vector<Import>& imports) {
    std::map<std::string, std::vector<std::string>> by_dll;
    std::vector<std::string> order;
    for (const auto& i : imports) {
        // Must come before the next line, which creates the map entry.
        if (!by_dll.count(i.dll)) order.push_back(i.dll);
        by_dll[i.dll].push_back(i.name.empty() ? "#" + std::to_string(i.ordinal) : i.name);
    }
    std::string text;
    for (const auto& dll : order) {
        if (!text.empty()) text += "; ";
        text += dll + " (";
        for (size_t k = 0; k < by_dll[dll].size(); ++k) text += (k ? ", " : "") + by_dll[dll][k];
        text += ")";
    }
    return text;
}

void bind_imports(const std::vector<Import>& imports, uint8_t* image, uint32_t image_size,
                  const std::function<std::optional<uint32_t>(const Import&)>& resolve) {
    // Missing routines are gathered rather than thrown at once, so one message names them all.
    // Slots resolved along the way stay written, so after a failure the image is only partly
    // bound.
    std::string missing;
    for (const auto& i : imports) {
        const auto address = resolve(i);
        if (!address) {
            missing += (missing.empty() ? "" : ", ") + i.describe();
            continue;
        }
        ImageView(image, image_size).need(i.slot_rva, 4, "an import address slot");
        put32(image + i.slot_rva, *address);
    }
    if (!missing.empty()) {
        throw LoadError("imports what this host does not provide: " + missing + ". It imports: " + describe_imports(imports));
    }
}

// A name is resolved in two steps: name i gives an index in the ordinal table, and that index
// picks the address. A missing directory is an error here, while the readers of imports, resources
// and thread storage return nothing.
Exports read_exports(const Headers& headers, const uint8_t* image) {
    Exports out;
    const auto& dir = headers.exports;
    if (dir.rva == 0) throw LoadError("has no export directory");
    ImageView view(image, headers.image_size);
    view.need(dir.rva, 40, "the export directory");
    const uint8_t* d = image + dir.rva;
    out.dll_name = view.string_at(u32(d + 12), "the DLL's own name");
    const uint32_t function_count = u32(d + 20);
    const uint32_t name_count = u32(d + 24);
    const uint32_t functions = u32(d + 28);
    const uint32_t names = u32(d + 32);
    const uint32_t ordinals = u32(d + 36);
    if (name_count > 4096 || function_count > 65536) throw LoadError("export directory lists too many exports");
    // With the three tables known to lie inside the image, the 32-bit sums in the loop cannot
    // wrap.
    view.need(functions, 4ull * function_count, "the export address table");
    view.need(names, 4ull * name_count, "the export name table");
    view.need(ordinals, 2ull * name_count, "the export ordinal table");
    for (uint32_t i = 0; i < name_count; ++i) {
        // This is a zero-based index into the address table, not the public ordinal, so no ordinal
        // base is applied.
        const uint16_t index = u16(image + ordinals + 2 * i);
        if (index >= function_count) throw LoadError("export " + std::to_string(i) + " names no address");
        Export e;
        e.name = view.string_at(u32(image + names + 4 * i), "an export's name");
        e.rva = u32(image + functions + 4 * index);
        if (e.rva >= headers.image_size) {
            throw LoadError("export " + e.name + " at rva " + hex(e.rva) + " lies outside the image");
        }
        out.named.push_back(std::move(e));
    }
    return out;
}

// Flattens a tree of three levels, type, name and language, into one Resource for each type and
// name.
std::vector<Resource> read_resources(const Headers& headers, const uint8_t* image) {
    std::vector<Resource> out;
    const auto& dir = headers.resources;
    if (dir.rva == 0) return out;
    ImageView view(image, headers.image_size);
    view.need(dir.rva, dir.size, "the resource directory");
    const uint64_t root = dir.rva;
    const uint64_t limit = dir.size;
    // Offsets inside the resource directory are from its start and stay in it.
    auto at = [&](uint32_t offset, uint64_t bytes, const char* what) {
        if (offset > limit || bytes > limit - offset) {
            throw LoadError(std::string(what) + " at offset " + hex(offset) + " lies outside the resource directory");
        }
        // Turns the offset into an rva. The whole directory was checked against the image above,
        // so reads within the requested bytes need no second check.
        return root + offset;
    };
    auto name_of = [&](uint32_t offset) {
        const uint64_t p = at(offset, 2, "a resource name");
        // A name is a 16-bit count followed by that many 16-bit characters, with no terminator. It
        // comes out in upper case, so it has to be compared with upper-case text.
        const uint16_t length = u16(image + p);
        const uint64_t chars = at(offset + 2, 2ull * length, "a resource name");
        std::string name;
        for (uint16_t k = 0; k < length; ++k) {
            const uint16_t c = u16(image + chars + 2 * k);
            name += c < 0x80 ? static_cast<char>(c) : '?';
        }
        return upper(name);
    };
    struct Entry {
        bool named;
        uint32_t id;
        std::string name;
        uint32_t target;  // offset of a subdirectory or a data entry
        bool subdirectory;
    };
    // Holds the offsets of tables already read, at all three levels, so no table is read twice
    // however the entries point.
    std::set<uint32_t> visited;
    auto entries = [&](uint32_t offset) {
        if (!visited.insert(offset).second) throw LoadError("the resource directory loops back on itself");
        const uint64_t table = at(offset, 16, "a resource table");
        // Named entries and numbered entries are counted separately but stored in one run.
        const uint32_t count = uint32_t(u16(image + table + 12)) + u16(image + table + 14);
        const uint64_t first = at(offset + 16, 8ull * count, "a resource table's entries");
        std::vector<Entry> list;
        for (uint32_t k = 0; k < count; ++k) {
            const uint32_t id = u32(image + first + 8 * k);
            const uint32_t target = u32(image + first + 8 * k + 4);
            // The top bits are flags. An id of 0x80000123 means a name at offset 0x123, and a
            // target of 0x80000030 means a subdirectory at offset 0x30. For a named entry the id
            // field carries no number of use.
            Entry e{(id & 0x80000000u) != 0, id & 0xFFFF, "", target & 0x7FFFFFFFu, (target & 0x80000000u) != 0};
            if (e.named) e.name = name_of(id & 0x7FFFFFFFu);
            list.push_back(std::move(e));
        }
        return list;
    };
    for (const auto& type : entries(0)) {
        if (!type.subdirectory) throw LoadError("a resource type is not a directory");
        for (const auto& name : entries(type.target)) {
            if (!name.subdirectory) throw LoadError("a resource name is not a directory");
            // The first language is the one FindResourceA gives.
            const auto languages = entries(name.target);
            // A name without any language has no data and is skipped, not refused.
            if (languages.empty()) continue;
            const auto& language = languages.front();
            if (language.subdirectory) throw LoadError("a resource language is a directory, not data");
            const uint64_t data = at(language.target, 16, "a resource data entry");
            Resource r;
            // A named type or resource has number 0, and a numbered one has an empty name.
            r.type = type.named ? 0 : type.id;
            r.type_name = type.named ? type.name : "";
            r.number = name.named ? 0 : name.id;
            r.name = name.named ? name.name : "";
            // Unlike the offsets in the tree, this one counts from the start of the image, so it
            // is checked with view and not with at().
            r.rva = u32(image + data);
            r.size = u32(image + data + 4);
            view.need(r.rva, r.size, "a resource's bytes");
            if (out.size() >= kMaxResources) throw LoadError("has more than " + std::to_string(kMaxResources) + " resources");
            out.push_back(std::move(r));
        }
    }
    return out;
}

// The directory holds full addresses that lay_out has already relocated, so base must be the one
// given to lay_out.
std::optional<ThreadStorage> read_thread_storage(const Headers& headers, const uint8_t* image, uint32_t base) {
    const auto& dir = headers.tls;
    if (dir.rva == 0) return std::nullopt;
    ImageView view(image, headers.image_size);
    view.need(dir.rva, 24, "the thread storage directory");
    const uint8_t* d = image + dir.rva;
    auto rva_of = [&](uint32_t va, const char* what) {
        // An address below base wraps to a large number and fails the same test. With base
        // 0x10000000, 0x10003000 gives 0x3000, while 0x0FFFF000 gives 0xFFFFF000 and is refused.
        const uint32_t rva = va - base;
        if (rva >= headers.image_size) throw LoadError(std::string(what) + " at " + hex(va) + " lies outside the image");
        return rva;
    };
    ThreadStorage t;
    const uint32_t start = u32(d), end = u32(d + 4);
    // Both zero means there is no template; the index below is still required.
    if (start != 0 || end != 0) {
        t.data_start_rva = rva_of(start, "the thread storage template");
        // The end is one past the last byte, so it may equal the end of the image, which rva_of
        // would refuse.
        t.data_end_rva = end == base + headers.image_size ? headers.image_size : rva_of(end, "the thread storage template's end");
        if (t.data_end_rva < t.data_start_rva) throw LoadError("the thread storage template ends before it starts");
    }
    t.index_rva = rva_of(u32(d + 8), "the thread storage index");
    view.need(t.index_rva, 4, "the thread storage index");
    t.zero_fill = u32(d + 16);
    if (t.zero_fill > (1u << 20)) throw LoadError("asks for " + hex(t.zero_fill) + " bytes of zeroed thread storage");
    if (const uint32_t callbacks = u32(d + 12)) {
        // The list is a run of addresses closed by a zero. Each read is checked, so a list without
        // its zero ends in an error at the cap or at the image's edge.
        for (uint32_t at = rva_of(callbacks, "the thread storage callbacks");; at += 4) {
            const uint32_t va = view.u32_at(at, "a thread storage callback");
            if (va == 0) break;
            if (t.callback_rvas.size() >= kMaxCallbacks) throw LoadError("has too many thread storage callbacks");
            t.callback_rvas.push_back(rva_of(va, "a thread storage callback"));
        }
    }
    return t;
}

}  // namespace host::pe
