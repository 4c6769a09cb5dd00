// The resource embedder: what it takes from an .rc file, what it refuses
// with the line and the reason, and the files it reads.
#include "rc_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>

namespace {

TEST(RcFile, ReadsNumberedBitmapsAndNamedDataAndSkipsComments) {
    std::vector<rcembed::Resource> resources;
    std::string error;
    ASSERT_TRUE(rcembed::parse_rc("// art\n\n4096 BITMAP \"dial.bmp\"\r\n  click RCDATA \"click.wav\"\n65535 BITMAP \"x\"\n",
                                  resources, error))
        << error;
    ASSERT_EQ(resources.size(), 3u);
    EXPECT_EQ(resources[0].number, 4096u);
    EXPECT_EQ(resources[0].type, 2u);
    EXPECT_EQ(resources[0].file, "dial.bmp");
    EXPECT_EQ(resources[0].line, 3);
    EXPECT_EQ(resources[1].name, "CLICK");
    EXPECT_EQ(resources[1].type, 10u);
    EXPECT_EQ(resources[2].number, 65535u);
}

TEST(RcFile, BadLinesAreRefusedWithTheirLineAndReason) {
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"18446744073709551616 BITMAP \"a.bmp\"\n", "1: resource number 18446744073709551616 is not a whole number"},
        {"\n65536 BITMAP \"a.bmp\"\n", "2: resource number 65536 is not"},
        {"0 BITMAP \"a.bmp\"\n", "1: resource number 0 is not"},
        {"12ab BITMAP \"a.bmp\"\n", "1: resource number 12ab is not"},
        {"1 ICON \"a.ico\"\n", "1: unknown resource type ICON"},
        {"1 BITMAP a.bmp\n", "1: expected <name> BITMAP|RCDATA"},
        {"1 BITMAP \"a.bmp\" extra\n", "1: expected"},
        {"1 BITMAP \"\"\n", "1: expected"},
    };
    for (const Case& c : cases) {
        std::vector<rcembed::Resource> resources;
        std::string error;
        EXPECT_FALSE(rcembed::parse_rc(c.text, resources, error)) << c.text;
        // rfind with position 0 matches at the start of the string only, so the table can give
        // just the beginning of a message.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.text << " gave " << error;
    }
}

TEST(RcFile, NamedFilesMustBeReadableFilesOfTheirKind) {
    char pattern[] = "/tmp/wexa-rcembed-XXXXXX";
    // mkdtemp writes the final name into pattern, which is why it is an array and not a pointer to
    // a literal.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::filesystem::path dir = pattern;
    std::filesystem::create_directory(dir / "folder.bmp");
    std::ofstream(dir / "plain.bmp", std::ios::binary) << "not a bitmap at all";
    // "BM" and 12 zero bytes make up the 14-byte BMP file header; the three letters after it stand
    // for the picture data.
    std::ofstream(dir / "good.bmp", std::ios::binary) << "BM" << std::string(12, '\0') << "DIB";
    struct Case {
        const char* text;
        const char* error;  // "" when it loads
    };
    // plain.bmp appears twice: refused as a BITMAP, accepted as RCDATA, because the content check
    // depends on the resource type and not on the file name.
    const Case cases[] = {
        {"1 BITMAP \"folder.bmp\"\n", "1: " /* then the path */},
        {"1 BITMAP \"missing.bmp\"\n", "1: cannot read"},
        {"1 BITMAP \"plain.bmp\"\n", "1: "},
        {"1 RCDATA \"plain.bmp\"\n", ""},
        {"1 BITMAP \"good.bmp\"\n", ""},
    };
    for (const Case& c : cases) {
        std::vector<rcembed::Resource> resources;
        std::string error;
        // Parsing never looks at the files, so it succeeds even for the missing one; the failure
        // has to come from load_files.
        ASSERT_TRUE(rcembed::parse_rc(c.text, resources, error));
        const bool loaded = rcembed::load_files(dir, resources, error);
        EXPECT_EQ(loaded, *c.error == '\0') << c.text << " gave " << error;
        if (!loaded) EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    }
    std::vector<rcembed::Resource> resources;
    std::string error;
    // The bad entries come first. Erasing the front one after each failure exposes the next error,
    // until good.bmp is left alone and loads.
    rcembed::parse_rc("1 BITMAP \"folder.bmp\"\n2 BITMAP \"plain.bmp\"\n3 BITMAP \"good.bmp\"\n", resources, error);
    EXPECT_FALSE(rcembed::load_files(dir, resources, error));
    EXPECT_NE(error.find("is a directory"), std::string::npos) << error;
    resources.erase(resources.begin());
    EXPECT_FALSE(rcembed::load_files(dir, resources, error));
    EXPECT_NE(error.find("is not a BMP file"), std::string::npos) << error;
    resources.erase(resources.begin());
    ASSERT_TRUE(rcembed::load_files(dir, resources, error));
    // The 14 header bytes are dropped on loading, so a 17-byte file leaves 3 bytes.
    EXPECT_EQ(resources[0].bytes, (std::vector<unsigned char>{'D', 'I', 'B'})) << "stored without the file header";
    std::filesystem::remove_all(dir);
}

}  // namespace
