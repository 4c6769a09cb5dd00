// The PE loader's reading and laying out of the shipped .gau files, checked
// against the independent byte reader the .gau tests use, and its refusal of
// damaged files. Running the files is the conformance test's part
// (scripts/test-conformance.sh): this build cannot execute 32-bit code.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>

#include "flight/aircraft_panel.h"
#include "host/host.h"
#include "host/pe_image.h"
#include "gau_records.h"
#include "pe_image.h"

namespace {

// WEXA_GAU_MODULES must expand to a comma-separated list of string literals. Each entry becomes
// one parameter of the ShippedFile suite below.
const char* const kModules[] = {WEXA_GAU_MODULES};

std::string gau_path(const std::string& module) { return gau::module_file(module).string(); }

// A file that cannot be opened gives an empty vector rather than an error, so the caller sees a
// missing module only as a file of zero bytes.
std::vector<uint8_t> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Copies the bytes instead of casting the pointer, because words in a module file need not be
// aligned. The value is taken in the byte order of the machine running the test.
uint32_t u32(const uint8_t* p) { uint32_t v; std::memcpy(&v, p, 4); return v; }

struct Laid {
    // Index i of the image is the byte at rva i, so an rva read from the headers can be used as an
    // index directly.
    host::pe::Headers headers;
    std::vector<uint8_t> image;
};

// Lays the file out in an ordinary buffer. The base only decides what is written into relocated
// words; nothing is mapped at that address.
Laid lay_out(const std::vector<uint8_t>& file, uint32_t base) {
    Laid l;
    l.headers = host::pe::read_headers(file.data(), file.size());
    // Zero filling gives the gaps between sections a fixed value, which lets two layouts of one
    // file be compared byte by byte.
    l.image.assign(l.headers.image_size, 0);
    host::pe::lay_out(l.headers, file.data(), file.size(), l.image.data(), base);
    return l;
}

// Walks the relocation directory by itself, so the loader's own idea of what it moved is not used
// to check it. Each block has an 8-byte head, page rva and block size, followed by 16-bit entries.
std::set<uint32_t> relocated_words(const Laid& l) {
    std::set<uint32_t> rvas;
    const auto& dir = l.headers.relocations;
    for (uint32_t at = dir.rva; at + 8 <= dir.rva + dir.size;) {
        const uint32_t page = u32(&l.image[at]), size = u32(&l.image[at + 4]);
        // The block size counts the head as well, so the entries end at at + size, which is also
        // where the next head begins.
        for (uint32_t e = at + 8; e < at + size; e += 2) {
            const uint16_t entry = static_cast<uint16_t>(l.image[e] | l.image[e + 1] << 8);
            // The top four bits are the type and the low twelve the offset in the page. With page
            // 0x1000, entry 0x3010 has type 3, a 32-bit address, and names the word at 0x1010.
            // Other types, such as the zero entries used as padding, add nothing.
            if (entry >> 12 == 3) rvas.insert(page + (entry & 0xFFF));
        }
        at += size;
    }
    return rvas;
}

class ShippedFile : public testing::TestWithParam<const char*> {};

// Moved to another base, exactly the words the relocations name move by the
// distance; every other byte of the image stays as at the preferred base.
TEST_P(ShippedFile, RelocatesExactlyTheNamedWords) {
    const auto file = read_bytes(gau_path(GetParam()));
    // The headers are read once beforehand because the preferred base must be known before the
    // layout. At that base the distance is zero, so the words keep the values stored in the file.
    const Laid home = lay_out(file, host::pe::read_headers(file.data(), file.size()).preferred_base);
    const uint32_t moved_base = 0x10000000;
    const Laid moved = lay_out(file, moved_base);
    // Unsigned arithmetic makes this right for a move downwards too: from 0x20000000 the distance
    // is 0xF0000000, and adding it wraps round to the lower address.
    const uint32_t delta = moved_base - home.headers.preferred_base;
    const auto words = relocated_words(home);
    // With an empty set the loop below would check nothing and the test would pass without having
    // seen a relocation.
    ASSERT_FALSE(words.empty());
    for (uint32_t rva : words) {
        ASSERT_EQ(u32(&moved.image[rva]), u32(&home.image[rva]) + delta) << "at rva " << rva;
    }
    for (uint32_t i = 0; i < home.image.size(); ++i) {
        // A word named at rva 0x1010 covers bytes 0x1010 to 0x1013, so a byte belongs to a word
        // that starts at it or up to three bytes before it. For the first bytes of the image the
        // subtraction wraps to a huge number, which is no rva in the set.
        const bool in_word = words.count(i) || words.count(i - 1) || words.count(i - 2) || words.count(i - 3);
        if (!in_word) ASSERT_EQ(moved.image[i], home.image[i]) << "byte at rva " << i;
    }
}

// Exports, imports and resources as the independent reader sees them.
TEST_P(ShippedFile, ReadsWhatTheByteReaderReads) {
    const std::string module = GetParam();
    const auto file = read_bytes(gau_path(module));
    const Laid l = lay_out(file, 0x20000000);
    const pe::Image reference(gau_path(module));

    const auto exports = host::pe::read_exports(l.headers, l.image.data());
    EXPECT_EQ(exports.dll_name, module + ".gau");
    for (const char* name : {"ImportTable", "Linkage"}) {
        ASSERT_TRUE(exports.find(name)) << name;
        // The loader gives an rva and the reference reader an absolute address at the file's own
        // base, so that base is added before comparing. The 0x20000000 used for the layout plays
        // no part.
        EXPECT_EQ(*exports.find(name) + reference.image_base(), *reference.export_va(name)) << name;
    }

    std::vector<std::string> ours, theirs;
    // Both lists use one spelling, "dll!name" for an import by name and "dll#ordinal" for one by
    // number.
    for (const auto& i : host::pe::read_imports(l.headers, l.image.data())) ours.push_back(i.describe());
    for (const auto& dll : reference.imports()) {
        for (const auto& name : dll.names) theirs.push_back(dll.dll + "!" + name);
        for (uint32_t ordinal : dll.ordinals) theirs.push_back(dll.dll + "#" + std::to_string(ordinal));
    }
    // The reference groups names before ordinals within each DLL, so the order may differ from the
    // loader's. Sorted vectors ignore the order but, unlike sets, still notice an import listed
    // twice.
    std::sort(ours.begin(), ours.end());
    std::sort(theirs.begin(), theirs.end());
    EXPECT_EQ(ours, theirs);

    const auto resources = host::pe::read_resources(l.headers, l.image.data());
    const auto reference_resources = reference.resources();
    ASSERT_EQ(resources.size(), reference_resources.size());
    for (const auto& r : resources) {
        // The reference writes numeric types and names as "#" and the number, so a bitmap is "#2".
        // The loader keeps the number apart and leaves the name empty, hence the conversion.
        const std::string type = "#" + std::to_string(r.type);
        const std::string name = r.name.empty() ? "#" + std::to_string(r.number) : r.name;
        bool found = false;
        for (const auto& ref : reference_resources) {
            if (ref.type != type || ref.name != name) continue;
            found = true;
            // The sizes must agree before the bytes are compared, or memcmp could read past the
            // end of the reference's copy.
            ASSERT_EQ(r.size, ref.bytes.size()) << name;
            EXPECT_EQ(0, std::memcmp(&l.image[r.rva], ref.bytes.data(), r.size)) << name;
        }
        EXPECT_TRUE(found) << type << " " << name;
    }
}

// Every TEST_P of ShippedFile runs once for each module in kModules.
INSTANTIATE_TEST_SUITE_P(Gauges, ShippedFile, testing::ValuesIn(kModules));

// A damaged copy of a shipped file is refused with a message that says what
// is wrong, before anything of it could run.
struct Damage {
    const char* what;
    // Edits the copy in place. A plain function pointer is enough because the lambdas in the table
    // capture nothing.
    void (*apply)(std::vector<uint8_t>& file);
    // Only a part of the expected message, so offsets and section names around it may vary.
    const char* message;
};

namespace pe_at = pe::layout;
// The helpers from here on find their places by reading the file itself, so they have to run while
// the headers they follow are still intact.
uint32_t pe_offset(const std::vector<uint8_t>& file) { return u32(&file[pe_at::dos_header::pe_header]); }
uint32_t optional_header(const std::vector<uint8_t>& file) { return pe_offset(file) + pe_at::file_header::optional_header; }
uint32_t first_section_header(const std::vector<uint8_t>& file) {
    const uint32_t size_at = pe_offset(file) + pe_at::file_header::optional_header_size;
    // The section headers start right after the optional header, whose length is a 16-bit field of
    // the file header and is therefore read, not assumed.
    return optional_header(file) + uint32_t(file[size_at] | file[size_at + 1] << 8);
}
// Turns an rva into a place in the file. In a section at rva 0x3000 stored at offset 0x1800, rva
// 0x3010 gives 0x1810. An rva that no section stores gives 0.
uint32_t file_offset_of(const std::vector<uint8_t>& file, uint32_t rva) {
    for (const auto& s : host::pe::read_headers(file.data(), file.size()).sections) {
        if (rva >= s.rva && rva < s.rva + s.raw_size) return s.raw_offset + (rva - s.rva);
    }
    return 0;
}
uint32_t directory_entry(const std::vector<uint8_t>& file, int index) {
    return optional_header(file) + pe_at::optional_header::data_directories + pe_at::optional_header::directory_size * index;
}
// The first word of a directory entry is the rva of the table; the size after it is not read here.
uint32_t directory(const std::vector<uint8_t>& file, int index) { return u32(&file[directory_entry(file, index)]); }
void put32(std::vector<uint8_t>& file, uint32_t at, uint32_t value) { std::memcpy(&file[at], &value, 4); }

const Damage kDamages[] = {
    {"cut short", [](std::vector<uint8_t>& f) { f.resize(3000); }, "the file is truncated: section "},
    {"cut inside the headers", [](std::vector<uint8_t>& f) { f.resize(100); }, "the file is truncated: the PE header"},
    {"no MZ", [](std::vector<uint8_t>& f) { f[0] = 'X'; }, "no MZ signature"},
    {"bad PE signature", [](std::vector<uint8_t>& f) { f[pe_offset(f) + 1] = 'X'; }, "bad PE signature at byte"},
    {"PE header beyond the file", [](std::vector<uint8_t>& f) { put32(f, 0x3C, 0x7FFFFFF0); }, "the file is truncated"},
    {"another machine",
     [](std::vector<uint8_t>& f) { f[pe_offset(f) + pe_at::file_header::machine] = 0x64; f[pe_offset(f) + pe_at::file_header::machine + 1] = 0x86; },
     "not 32-bit x86"},
    {"section outside the image",
     [](std::vector<uint8_t>& f) { put32(f, first_section_header(f) + pe_at::section_header::virtual_address, 0x7FFF0000); },
     "lies outside the image"},
    {"relocation block of a bad size",
     [](std::vector<uint8_t>& f) { put32(f, file_offset_of(f, directory(f, pe::kRelocations)) + 4, 3); }, "bad relocation block"},
    {"relocation of a 64-bit type",
     [](std::vector<uint8_t>& f) { f[file_offset_of(f, directory(f, pe::kRelocations)) + 9] = 0xA0; }, "relocation of type 10"},
    {"export directory outside the image",
     [](std::vector<uint8_t>& f) { put32(f, directory_entry(f, pe::kExports), 0x7FFFFF00); }, "the export directory at rva"},
    {"second section laid over the first",
     [](std::vector<uint8_t>& f) {
         const uint32_t first = first_section_header(f);
         const uint32_t second = first + pe_at::section_header::size;
         // Moves the second section to 16 bytes past the start of the first, so their address
         // ranges meet while each still has its own bytes in the file.
         put32(f, second + pe_at::section_header::virtual_address,
               u32(&f[first + pe_at::section_header::virtual_address]) + 0x10);
     },
     ") overlap"},
    {"entry routine outside the code",
     [](std::vector<uint8_t>& f) { put32(f, optional_header(f) + pe_at::optional_header::entry_point, 0x10); },
     "entry routine at rva 0x10 is not in a section of code"},
    {"escape byte in an imported name",
     [](std::vector<uint8_t>& f) {
         const std::string name = "LocalAlloc";
         const auto at = std::search(f.begin(), f.end(), name.begin(), name.end());
         // Replaces the L of the first match. Were the name absent, the file would stay whole and
         // the test would fail with "(loaded)".
         if (at != f.end()) *at = 0x1B;
     },
     "holds byte 0x1B, which no name in a module holds"},
};

TEST(DamagedFile, IsRefusedSayingWhatIsWrong) {
    const auto original = read_bytes(gau_path("pellun"));
    for (const auto& damage : kDamages) {
        // Each damage gets a fresh copy, so the message can only come from that one change.
        auto file = original;
        damage.apply(file);
        // Stays in place if no step throws, and then shows in the failure text that the damaged
        // file was accepted.
        std::string message = "(loaded)";
        try {
            // The steps depend on each other: the headers give the image size, the layout fills
            // the image, and the three readers work on the filled image. The first one to throw
            // decides the message.
            auto headers = host::pe::read_headers(file.data(), file.size());
            std::vector<uint8_t> image(headers.image_size, 0);
            host::pe::lay_out(headers, file.data(), file.size(), image.data(), 0x30000000);
            host::pe::read_exports(headers, image.data());
            host::pe::read_imports(headers, image.data());
            host::pe::read_resources(headers, image.data());
        } catch (const host::pe::LoadError& e) {
            message = e.what();
        }
        EXPECT_NE(message.find(damage.message), std::string::npos) << damage.what << ": " << message;
    }
}

// A module file far larger than any gauge (a sparse file of gigabytes, a
// device without end) is refused before it is read into memory.
TEST(DamagedFile, AFileLargerThanAnyModuleIsRefusedUnread) {
    // A writable array, since mkstemp puts the real name over the X characters.
    char pattern[] = "/tmp/wexa-pe-huge-XXXXXX";
    const int fd = mkstemp(pattern);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, off_t{3} << 30), 0);  // 3 GB, sparse: no disk used
    close(fd);
    // The temporary file has a huge size on record, while /dev/zero reports none and simply never
    // ends, so a check of the recorded size alone would not stop the second.
    for (const char* path : {static_cast<const char*>(pattern), "/dev/zero"}) {
        std::string message;
        try {
            host::pe::read_module_file(path);
        } catch (const host::pe::LoadError& e) {
            message = e.what();
        }
        EXPECT_NE(message.find("is larger than 64 MiB"), std::string::npos) << path << ": " << message;
    }
    unlink(pattern);
}

// An import the host does not give is named, and everything the file
// imports is listed with it.
TEST(Imports, OneMissingIsNamedWithAllTheFileImports) {
    const auto file = read_bytes(gau_path("pellun"));
    Laid l = lay_out(file, 0x30000000);
    const auto imports = host::pe::read_imports(l.headers, l.image.data());
    std::string message;
    try {
        host::pe::bind_imports(imports, l.image.data(), l.headers.image_size,
                               [](const host::pe::Import& i) -> std::optional<uint32_t> {
                                   if (i.name == "LocalAlloc") return std::nullopt;
                                   // Gives every slot a value of its own, so a value written to
                                   // the wrong slot would be noticed: the slot at 0x2040 receives
                                   // 0x3040.
                                   return i.slot_rva + 0x1000;
                               });
    } catch (const host::pe::LoadError& e) {
        message = e.what();
    }
    // The full stop after LocalAlloc is part of the check: it shows that no other import is listed
    // as missing.
    EXPECT_NE(message.find("does not provide: KERNEL32.dll!LocalAlloc."), std::string::npos) << message;
    EXPECT_NE(message.find("USER32.dll (GetActiveWindow)"), std::string::npos) << message;
    EXPECT_NE(message.find("DSOUND.dll (#1)"), std::string::npos) << message;
    // The slots that could be filled were, with what the resolver gave.
    for (const auto& i : imports) {
        if (i.name != "LocalAlloc") EXPECT_EQ(u32(&l.image[i.slot_rva]), i.slot_rva + 0x1000) << i.describe();
    }
}

}  // namespace

namespace {

// The native host cannot run 32-bit code: a shipped file handed to it is
// refused with where it can fly instead of a dlopen error.
TEST(NativeHost, SendsAShippedFileToThe32BitBench) {
    flight::AircraftPanel panel;
    try {
        panel.load_module(gau_path("pellun"));
        // FAIL returns from the test instead of throwing, so the handler below cannot swallow it.
        FAIL() << "a native host loaded a .gau file";
    } catch (const host::HostError& e) {
        EXPECT_NE(std::string(e.what()).find("pellun.gau: is a 32-bit Windows module: it flies on the 32-bit bench"),
                  std::string::npos)
            << e.what();
    }
}

}  // namespace
