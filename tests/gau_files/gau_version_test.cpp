// Every .gau carries the version resource Windows shows in the file's
// properties: the release's version as numbers and as text, a description
// that names the gauge the module holds, the copyright, and a translation
// entry that leads to the string table (without it the Details tab is empty).
#include <gtest/gtest.h>

#include <cstdio>

#include "gau_records.h"
#include "version_resource.h"

namespace {

struct VersionNumbers {
    uint32_t major, minor, patch;
};

VersionNumbers release_version() {
    VersionNumbers v{};
    char rest = 0;
    if (std::sscanf(WEXA_VERSION, "%u.%u.%u%c", &v.major, &v.minor, &v.patch, &rest) != 3) {
        ADD_FAILURE() << "the build's version \"" << WEXA_VERSION << "\" is not three numbers";
    }
    return v;
}

class GauVersion : public ::testing::TestWithParam<const char*> {
protected:
    gau::Module gau{GetParam()};
    version_resource::Block root() {
        const pe::Resource* resource = gau.image.resource("#16", "#1");
        if (resource == nullptr) throw std::runtime_error("no version resource (type 16, number 1)");
        return version_resource::Reader(resource->bytes).root();
    }
};

TEST_P(GauVersion, FixedPartReadsTheReleaseVersionWithoutADate) {
    const version_resource::Block info = root();
    ASSERT_EQ(info.key, "VS_VERSION_INFO");
    ASSERT_FALSE(info.text);
    using namespace version_resource;
    EXPECT_EQ(info.word(kSignature), 0xFEEF04BDu);
    const VersionNumbers v = release_version();
    EXPECT_EQ(info.word(kFileVersionHigh), v.major << 16 | v.minor);
    EXPECT_EQ(info.word(kFileVersionLow), v.patch << 16);
    EXPECT_EQ(info.word(kProductVersionHigh), v.major << 16 | v.minor);
    EXPECT_EQ(info.word(kProductVersionLow), v.patch << 16);
    EXPECT_EQ(info.word(kFileOs), 0x40004u);  // Windows NT, 32-bit
    EXPECT_EQ(info.word(kFileType), 2u);      // a DLL
    EXPECT_EQ(info.word(kFileDateHigh), 0u);  // no build date: the same bytes from every build
    EXPECT_EQ(info.word(kFileDateLow), 0u);
}

TEST_P(GauVersion, StringsNameTheVersionTheGaugeAndTheCopyright) {
    const version_resource::Block info = root();
    const version_resource::Strings strings = version_resource::strings(info);
    const std::string module = GetParam();
    auto value = [&](const char* name) {
        const auto found = strings.values.find(name);
        return found == strings.values.end() ? std::string("<missing>") : found->second;
    };
    EXPECT_EQ(value("FileVersion"), WEXA_VERSION);
    EXPECT_EQ(value("ProductVersion"), WEXA_VERSION);
    EXPECT_EQ(value("OriginalFilename"), module + ".gau");
    EXPECT_EQ(value("ProductName"), "WEXA panel gauges");
    EXPECT_NE(value("LegalCopyright").find("the WEXA gauges developers"), std::string::npos) << value("LegalCopyright");
    // The description names the gauge by the name a panel asks for.
    const std::string gauge_name = gau.header().gauge_name;
    EXPECT_NE(value("FileDescription").find("gauge " + gauge_name), std::string::npos)
        << value("FileDescription") << " does not name \"" << gauge_name << "\"";

    // Windows finds the string table through the translation list: language
    // and code page of each entry must spell the table's key.
    const version_resource::Block* var_info = info.child("VarFileInfo");
    ASSERT_NE(var_info, nullptr);
    const version_resource::Block* translation = var_info->child("Translation");
    ASSERT_NE(translation, nullptr);
    ASSERT_EQ(translation->value.size(), 4u);
    const uint32_t pair = translation->word(0);
    char key[9];
    std::snprintf(key, sizeof key, "%04X%04X", pair & 0xFFFF, pair >> 16);
    EXPECT_EQ(strings.table, key);
}

INSTANTIATE_TEST_SUITE_P(Modules, GauVersion, ::testing::Values(WEXA_GAU_MODULES));

// The reader itself, on a block built by hand: a key, a text value and a
// child, each aligned, and a length that runs past the data refused.
TEST(VersionResourceReader, ReadsNestedBlocksAndRefusesABadLength) {
    auto utf16 = [](const std::string& s, std::vector<uint8_t>& out) {
        for (char c : s) out.insert(out.end(), {static_cast<uint8_t>(c), 0});
        out.insert(out.end(), {0, 0});
    };
    auto pad = [](std::vector<uint8_t>& out) {
        while (out.size() % 4) out.push_back(0);
    };
    auto put16 = [](std::vector<uint8_t>& out, size_t at, uint16_t v) {
        out[at] = static_cast<uint8_t>(v);
        out[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    // child "Ab" = "xy" (text), inside parent "P" with no value
    std::vector<uint8_t> bytes = {0, 0, 0, 0, 0, 0};
    utf16("P", bytes);
    pad(bytes);
    const size_t child = bytes.size();
    bytes.insert(bytes.end(), {0, 0, 3, 0, 1, 0});
    utf16("Ab", bytes);
    pad(bytes);
    utf16("xy", bytes);
    put16(bytes, child, static_cast<uint16_t>(bytes.size() - child));
    pad(bytes);
    put16(bytes, 0, static_cast<uint16_t>(bytes.size()));

    const version_resource::Block parent = version_resource::Reader(bytes).root();
    EXPECT_EQ(parent.key, "P");
    EXPECT_TRUE(parent.value.empty());
    ASSERT_EQ(parent.children.size(), 1u);
    EXPECT_EQ(parent.children[0].key, "Ab");
    EXPECT_TRUE(parent.children[0].text);
    EXPECT_EQ(parent.children[0].text_value(), "xy");

    put16(bytes, 0, static_cast<uint16_t>(bytes.size() + 4));
    EXPECT_THROW(version_resource::Reader(bytes).root(), std::runtime_error);
}

}  // namespace
