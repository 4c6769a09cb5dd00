// The built .gau files as the simulator's loader reads them: a 32-bit DLL
// exporting exactly the data records ImportTable and Linkage, named after the
// module, importing only system DLLs, with a Linkage that leads to exactly one
// gauge header.
#include <gtest/gtest.h>

#include <set>

#include "gau_records.h"

namespace {

using namespace gau::layout;

class EveryGauFile : public ::testing::TestWithParam<const char*> {};

TEST_P(EveryGauFile, ExportsOnlyItsTwoRecordsUnderItsOwnName) {
    gau::Module gau(GetParam());
    EXPECT_EQ(gau.image.machine(), 0x14C);
    EXPECT_EQ(gau.image.optional_magic(), 0x10B);
    EXPECT_TRUE(gau.image.is_dll());
    EXPECT_EQ(gau.image.export_dll_name(), std::string(GetParam()) + ".gau");
    std::set<std::string> names;
    for (const auto& e : gau.image.exports()) names.insert(e.name);
    EXPECT_EQ(names, (std::set<std::string>{"ImportTable", "Linkage"}));
    EXPECT_EQ(gau.image.export_functions(), 2u);
    for (const auto& imp : gau.image.imports()) EXPECT_TRUE(gau::is_system_dll(imp.dll)) << imp.dll;
}

TEST_P(EveryGauFile, LinkageLeadsToExactlyOneHeader) {
    gau::Module gau(GetParam());
    const uint32_t imports = gau.import_table();
    EXPECT_EQ(gau.word(imports, import_table::module_id), 0x0Fu);
    EXPECT_EQ(gau.word(imports, import_table::table), 0u);  // the host fills it
    EXPECT_EQ(gau.word(imports, import_table::end_marker), 0u);
    EXPECT_EQ(gau.word(imports, import_table::end_marker + 4), 0u);

    const uint32_t link = gau.linkage();
    EXPECT_EQ(gau.word(link, linkage::module_id), 0x13u);
    EXPECT_NE(gau.word(link, linkage::module_init), 0u);
    EXPECT_NE(gau.word(link, linkage::module_deinit), 0u);
    for (uint32_t word = 0; word < 3; ++word) EXPECT_EQ(gau.word(link, linkage::reserved + 4 * word), 0u);
    EXPECT_NE(gau.word(link, linkage::gauges), 0u);
    EXPECT_EQ(gau.word(link, linkage::gauges + 4), 0u);  // one header, then null

    const gau::Header header = gau.header();
    EXPECT_EQ(header.version, 610u);
    for (uint32_t routine : header.routines) EXPECT_NE(routine, 0u);
    EXPECT_EQ(header.reserved, 0u);
    for (uint32_t word : header.host) EXPECT_EQ(word, 0u);
    EXPECT_EQ(gau.pointer_list(header.element_list).size(), 1u);
    EXPECT_EQ(gau.word(gau.background(), element_head::kind), uint32_t(gau::kStaticImage));
    EXPECT_EQ(gau.word(gau.background(), static_image_element::image), 0u);  // its picture is the host's to fill
}

// Every module the win32 build ships; the list grows with the panel.
INSTANTIATE_TEST_SUITE_P(Modules, EveryGauFile, ::testing::Values(WEXA_GAU_MODULES));

}  // namespace
