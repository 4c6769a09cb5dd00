// The registry stand-in against the Windows contract the settings store
// relies on, and its store file: REGEDIT4 text, written whole or not at all,
// a damaged file set aside and never overwritten.
#include <fstream>
#include <sstream>

#include "radio_panel.h"

namespace {

using radios::kKey;

// The Win32 values of KEY_CREATE_SUB_KEY, ERROR_INVALID_HANDLE and ERROR_KEY_DELETED.
constexpr DWORD kKeyCreateSubKey = 0x0004;
constexpr LONG kErrorInvalidHandle = 6;
constexpr LONG kErrorKeyDeleted = 1018;

// These tests call the registry functions directly, with no gauge loaded. The base fixture gives
// each one an empty state directory and fails it at the end if a key handle is still open, so
// every handle obtained here must be closed.
class Registry : public radios::RadioPanel {
protected:
    // Opens the key if it exists and creates it otherwise; the caller closes the handle. A failure
    // is reported with EXPECT because ASSERT cannot be used in a function that returns a value,
    // and the handle then stays null.
    HKEY create(const char* path = kKey, REGSAM access = KEY_ALL_ACCESS, DWORD* disposition = nullptr) {
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, nullptr, REG_OPTION_NON_VOLATILE, access, nullptr, &key,
                                  disposition),
                  ERROR_SUCCESS);
        return key;
    }
    std::string store_text() {
        // Binary mode keeps the line endings as they are in the file, which the export test
        // compares exactly. A missing file gives an empty string.
        std::ifstream in(platform_registry_store_path(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    void write_store(const std::string& text) {
        // The stream is a temporary, so the file is flushed and closed by the end of this
        // statement, before any registry call can read it. Whatever the store held is replaced.
        std::ofstream(platform_registry_store_path(), std::ios::binary) << text;
    }
};

TEST_F(Registry, CreateOpensAnExistingKeyAndOpenDoesNotCreate) {
    HKEY missing = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kKey, 0, KEY_SET_VALUE, &missing), ERROR_FILE_NOT_FOUND);
    EXPECT_FALSE(platform_registry_key_exists(kKey));
    DWORD disposition = 0;
    HKEY first = create(kKey, KEY_ALL_ACCESS, &disposition);
    EXPECT_EQ(disposition, 1u) << "created";
    // Same key in another spelling: lower case and with a trailing backslash.
    HKEY second = create("software\\wexa\\", KEY_ALL_ACCESS, &disposition);
    EXPECT_EQ(disposition, 2u) << "opened: key names ignore case and outer backslashes";
    HKEY opened = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kKey, 0, KEY_SET_VALUE, &opened), ERROR_SUCCESS);
    HKEY parent = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "SOFTWARE", 0, KEY_ALL_ACCESS, &parent), ERROR_SUCCESS)
        << "creating a key creates its path";
    // Every successful open gives a handle of its own, even for a key already open, while the
    // failed open at the start gave none.
    EXPECT_EQ(platform_registry_open_handles(), 4u);
    for (HKEY key : {first, second, opened, parent}) EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    EXPECT_EQ(platform_registry_open_handles(), 0u);
    EXPECT_EQ(RegCloseKey(first), kErrorInvalidHandle) << "a closed handle is gone";
}

TEST_F(Registry, QueryReportsTheSizeThenCopiesTheData) {
    HKEY key = create();
    const uint8_t data[] = {1, 2, 3, 4, 5};
    ASSERT_EQ(RegSetValueExA(key, "V", 0, REG_BINARY, data, sizeof data), ERROR_SUCCESS);
    // The size is both input and output: capacity going in, the value's length coming out. That is
    // why it is set again before each call that passes a buffer.
    DWORD type = 99, size = 0;
    EXPECT_EQ(RegQueryValueExA(key, "v", nullptr, &type, nullptr, &size), ERROR_SUCCESS) << "value names ignore case";
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
    EXPECT_EQ(size, 5u);
    uint8_t small[3] = {};
    size = sizeof small;
    // A buffer of 3 bytes for 5 bytes of data is refused, but the size still reports the 5 needed,
    // so a caller can allocate and ask again.
    EXPECT_EQ(RegQueryValueExA(key, "V", nullptr, &type, small, &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 5u);
    uint8_t buffer[8] = {};
    size = sizeof buffer;
    EXPECT_EQ(RegQueryValueExA(key, "V", nullptr, nullptr, buffer, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + 5), std::vector<uint8_t>(data, data + 5));
    EXPECT_EQ(RegQueryValueExA(key, "NONE", nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);
    // One byte stored as REG_DWORD is accepted: the type is a label and is not checked against the
    // length.
    const uint8_t replacement[] = {9};
    ASSERT_EQ(RegSetValueExA(key, "V", 0, REG_DWORD, replacement, 1), ERROR_SUCCESS);
    EXPECT_EQ(RegQueryValueExA(key, "V", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(size, 1u) << "a value is replaced whole, type and all";
    RegCloseKey(key);
}

TEST_F(Registry, HandlesAllowOnlyWhatTheyWereOpenedFor) {
    // Only leaves the key in place, since opening does not create it.
    RegCloseKey(create());
    HKEY writer = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kKey, 0, KEY_SET_VALUE, &writer), ERROR_SUCCESS);
    const uint8_t data[] = {1};
    EXPECT_EQ(RegSetValueExA(writer, "V", 0, REG_BINARY, data, 1), ERROR_SUCCESS);
    DWORD size = 0;
    // Even asking for the size counts as a query, so a handle opened only for writing is refused.
    EXPECT_EQ(RegQueryValueExA(writer, "V", nullptr, nullptr, nullptr, &size), ERROR_ACCESS_DENIED);
    HKEY reader = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kKey, 0, 0x0001 /* KEY_QUERY_VALUE */, &reader), ERROR_SUCCESS);
    EXPECT_EQ(RegSetValueExA(reader, "V", 0, REG_BINARY, data, 1), ERROR_ACCESS_DENIED);
    EXPECT_EQ(RegQueryValueExA(reader, "V", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
    // A number that was never handed out as a handle must give an error code like any other bad
    // handle.
    HKEY bogus = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x1234));
    EXPECT_EQ(RegSetValueExA(bogus, "V", 0, REG_BINARY, data, 1), kErrorInvalidHandle);
    RegCloseKey(writer);
    RegCloseKey(reader);
}

TEST_F(Registry, DeniedRightsMakeTheKeyUnopenable) {
    struct Case {
        DWORD denied;
        LONG create_result;
        LONG write_open_result;
    };
    // Creating with KEY_ALL_ACCESS asks for every right, so denying any one of these refuses it,
    // even though the key exists. Opening for KEY_SET_VALUE fails only when that very right is
    // denied.
    const Case cases[] = {
        {kKeyCreateSubKey, ERROR_ACCESS_DENIED, ERROR_SUCCESS},
        {KEY_SET_VALUE, ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED},
        {0x0001, ERROR_ACCESS_DENIED, ERROR_SUCCESS},
    };
    RegCloseKey(create());
    for (const Case& c : cases) {
        // Lifts the previous denial. Otherwise the KEY_SET_VALUE denial of the second case would
        // also refuse the write open that the third expects to succeed.
        platform_registry_reset_controls();
        platform_registry_deny_access(kKey, c.denied);
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
                  c.create_result)
            << c.denied;
        // A refused call leaves the handle null, and then there is nothing to close.
        if (key) RegCloseKey(key);
        key = nullptr;
        EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kKey, 0, KEY_SET_VALUE, &key), c.write_open_result) << c.denied;
        if (key) RegCloseKey(key);
    }
    // A missing key reports that it is missing, denied or not.
    platform_registry_delete_key(kKey);
    HKEY key = nullptr;
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, kKey, 0, KEY_SET_VALUE, &key), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(platform_registry_open_handles(), 0u);
}

TEST_F(Registry, DeletedKeyFailsItsOpenHandles) {
    HKEY key = create();
    const uint8_t data[] = {1, 2};
    ASSERT_EQ(RegSetValueExA(key, "V", 0, REG_BINARY, data, 2), ERROR_SUCCESS);
    // Deletes the parent while a handle to the subkey is still open.
    ASSERT_TRUE(platform_registry_delete_key("SOFTWARE"));
    EXPECT_FALSE(platform_registry_key_exists(kKey)) << "subkeys go with their key";
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExA(key, "V", nullptr, nullptr, nullptr, &size), kErrorKeyDeleted);
    EXPECT_EQ(RegSetValueExA(key, "V", 0, REG_BINARY, data, 2), kErrorKeyDeleted);
    EXPECT_FALSE(platform_registry_key_exists(kKey)) << "a write does not bring it back";
    // The handle outlives its key: it is good for nothing but closing, yet still has to be closed.
    EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
    EXPECT_FALSE(platform_registry_delete_key(kKey));
}

TEST_F(Registry, StoreFileIsARegistryEditorExport) {
    HKEY key = create();
    // The head's default record, 0x0800 and 0x00118000, as little-endian words.
    const uint8_t record[] = {0x00, 0x08, 0x00, 0x00, 0x00, 0x80, 0x11, 0x00};
    ASSERT_EQ(RegSetValueExA(key, "WXRAD001", 0, REG_BINARY, record, sizeof record), ERROR_SUCCESS);
    const uint8_t dword[] = {0x78, 0x56, 0x34, 0x12};
    ASSERT_EQ(RegSetValueExA(key, "Count", 0, REG_DWORD, dword, 4), ERROR_SUCCESS);
    const uint8_t text[] = {'h', 'i', 0};
    ASSERT_EQ(RegSetValueExA(key, "Say \"hi\"\\", 0, REG_SZ, text, 3), ERROR_SUCCESS);
    RegCloseKey(key);
    // Values appear in the order they were set. The four DWORD bytes 78 56 34 12 are written as
    // the number 12345678, the string as hex(1) with its final zero, and quotes and backslashes in
    // a name get a backslash in front.
    EXPECT_EQ(store_text(),
              "REGEDIT4\r\n"
              "\r\n"
              "[HKEY_CURRENT_USER\\SOFTWARE\\WEXA]\r\n"
              "\"WXRAD001\"=hex:00,08,00,00,00,80,11,00\r\n"
              "\"Count\"=dword:12345678\r\n"
              "\"Say \\\"hi\\\"\\\\\"=hex(1):68,69,00\r\n"
              "\r\n");
}

TEST_F(Registry, ValuesOfAnyTypeAndSizeComeBackAsStored) {
    struct Case {
        const char* name;
        uint32_t type;
        size_t size;
    };
    // The odd ones matter most: no data at all, a REG_DWORD of only 2 bytes, a type number without
    // a name, and 300 bytes, which do not fit on one line of the file.
    const Case cases[] = {
        {"empty", REG_BINARY, 0}, {"one", REG_BINARY, 1},  {"long", REG_BINARY, 300}, {"none", REG_NONE, 5},
        {"dword", REG_DWORD, 4},  {"short dword", REG_DWORD, 2}, {"text", REG_SZ, 40}, {"odd", 0x7FFF, 17},
        {"", REG_BINARY, 3},  // the key's default value
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> data(c.size);
        // 37 is odd, so the low byte runs through all 256 values before it repeats, and the
        // 300-byte value therefore contains every possible byte. Adding the type makes values of
        // different types start differently.
        for (size_t i = 0; i < c.size; ++i) data[i] = static_cast<uint8_t>(i * 37 + c.type);
        ASSERT_TRUE(platform_registry_set_value(kKey, c.name, c.type, data.data(), data.size()));
    }
    // Read back through the file, as the next flight would.
    HKEY key = create();
    for (const Case& c : cases) {
        std::vector<uint8_t> expected(c.size);
        for (size_t i = 0; i < c.size; ++i) expected[i] = static_cast<uint8_t>(i * 37 + c.type);
        DWORD type = 0, size = 400;
        std::vector<uint8_t> buffer(400);
        ASSERT_EQ(RegQueryValueExA(key, c.name, nullptr, &type, buffer.data(), &size), ERROR_SUCCESS) << c.name;
        EXPECT_EQ(type, c.type) << c.name;
        // Cut to the reported size, so the comparison checks the length as well as the bytes.
        buffer.resize(size);
        EXPECT_EQ(buffer, expected) << c.name;
    }
    RegCloseKey(key);
    EXPECT_NE(store_text().find("\"long\"=hex:"), std::string::npos);
    EXPECT_NE(store_text().find(",\\\r\n  "), std::string::npos) << "long values wrap as the editor wraps them";
}

TEST_F(Registry, HandWrittenStoreIsRead) {
    // Accepts what a person might type: plain line feeds, a comment line, another case in the key
    // name, a hex list continued on an indented line, and @ for the default value.
    write_store(
        "REGEDIT4\n\n; kept by hand\n[HKEY_CURRENT_USER\\Software\\Wexa]\n"
        "\"WXRAD001\"=hex:80,10,00,00,\\\n   00,29,02,00\n\"N\"=dword:00000010\n@=\"x\"\n");
    // 80,10,00,00 is 0x1080 and 00,29,02,00 is 0x22900, joined across the continued line.
    EXPECT_EQ(stored(radios::kNavCom), radios::words({0x1080, 0x22900}));
    uint32_t type = 0;
    EXPECT_EQ(stored("N", &type), radios::words({0x10}));
    EXPECT_EQ(type, static_cast<uint32_t>(REG_DWORD));
    // A quoted string is stored with its terminating zero.
    EXPECT_EQ(stored("", &type), (std::vector<uint8_t>{'x', 0}));
    EXPECT_STREQ(platform_registry_load_error(), "");
}

TEST_F(Registry, DamagedStoreIsSetAsideAndNeverOverwritten) {
    // After the valid first text, each has one defect: no header, a value before any key, a root
    // other than the current user, three digits in one byte, a name without its closing quote, and
    // a dword of two digits where eight belong.
    const std::string damaged[] = {
        "REGEDIT4\n[HKEY_CURRENT_USER\\SOFTWARE\\WEXA]\n\"WXRAD001\"=hex:80,1",  // cut off mid-byte is still bytes
        "garbage\n",
        "REGEDIT4\n\"WXRAD001\"=hex:00\n",
        "REGEDIT4\n[HKEY_LOCAL_MACHINE\\SOFTWARE]\n",
        "REGEDIT4\n[HKEY_CURRENT_USER\\SOFTWARE\\WEXA]\n\"WXRAD001\"=hex:800,10\n",
        "REGEDIT4\n[HKEY_CURRENT_USER\\SOFTWARE\\WEXA]\n\"WXRAD001=hex:00\n",
        "REGEDIT4\n[HKEY_CURRENT_USER\\SOFTWARE\\WEXA]\n\"WXRAD001\"=dword:12\n",
    };
    const std::filesystem::path store = platform_registry_store_path();
    int set_aside = 0;
    for (const std::string& text : damaged) {
        platform_registry_reset_controls();
        write_store(text);
        // With a damaged store this still succeeds, but in a fresh store, so the value looked up
        // next is not there.
        HKEY key = create();
        DWORD size = 0;
        const LONG found = RegQueryValueExA(key, radios::kNavCom, nullptr, nullptr, nullptr, &size);
        RegCloseKey(key);
        if (text == damaged[0]) {
            // A short last byte is one hex digit: a valid, if odd, value.
            EXPECT_EQ(found, ERROR_SUCCESS);
            continue;
        }
        // Counts only the texts that are set aside, because the file names follow that count:
        // .damaged first, then .damaged-2 up to .damaged-6.
        ++set_aside;
        EXPECT_EQ(found, ERROR_FILE_NOT_FOUND) << text;
        EXPECT_STRNE(platform_registry_load_error(), "") << text;
        std::filesystem::path aside = store;
        aside += set_aside == 1 ? ".damaged" : ".damaged-" + std::to_string(set_aside);
        std::ifstream kept(aside, std::ios::binary);
        std::stringstream bytes;
        bytes << kept.rdbuf();
        EXPECT_EQ(bytes.str(), text) << "kept aside as " << aside;
        // The damaged texts use bare line feeds, so a header ending in CR LF shows the file was
        // written anew.
        EXPECT_EQ(store_text().rfind("REGEDIT4\r\n", 0), 0u) << "a fresh store in its place";
    }
    // Makes sure that all the texts but the first really went through the checks above.
    EXPECT_EQ(set_aside, 6);
}

TEST_F(Registry, StoreIsReplacedWholeAndLeavesNoTemporaryFile) {
    RegCloseKey(create());
    // What a crash in the middle of a write would leave: ignored.
    std::ofstream(std::string(platform_registry_store_path()) + ".tmp-1", std::ios::binary) << "REGEDIT4\n[HKEY_CU";
    ASSERT_TRUE(platform_registry_set_value(kKey, "V", REG_BINARY, "ab", 2));
    EXPECT_EQ(stored("V"), (std::vector<uint8_t>{'a', 'b'}));
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(state)) {
        const std::string name = entry.path().filename().string();
        // The planted leftover is the one temporary file allowed; another would mean that a write
        // had not cleaned up after itself.
        if (name.find(".tmp-") != std::string::npos && name != "registry.reg.tmp-1") ADD_FAILURE() << name;
        ++files;
    }
    // The store itself and the planted leftover.
    EXPECT_EQ(files, 2);
}

TEST_F(Registry, StoreFollowsTheStateDirectory) {
    ASSERT_TRUE(platform_registry_set_value(kKey, "V", REG_BINARY, "a", 1));
    // Placed inside the test's own directory, so the fixture's cleanup removes it too.
    const std::filesystem::path other = state / "other";
    std::filesystem::create_directory(other);
    platform_set_state_directory(other.c_str());
    // The other directory has no store yet, so the key from the first one must not be visible
    // here.
    EXPECT_FALSE(platform_registry_key_exists(kKey));
    platform_set_state_directory(state.c_str());
    EXPECT_EQ(stored("V"), std::vector<uint8_t>{'a'});
}

// Uses no fixture, so it clears the recorded boxes itself, before and after, to keep them apart
// from those of other tests in the same process.
TEST(MessageBox, IsRecordedAndAnsweredAtOnce) {
    platform_message_box_clear();
    EXPECT_EQ(MessageBoxA(nullptr, "Open Registry Create", "WEXA Gauge Error", MB_OK), IDOK);
    EXPECT_EQ(MessageBoxA(nullptr, "second", nullptr, 0x30), IDOK);
    ASSERT_EQ(platform_message_box_count(), 2u);
    EXPECT_STREQ(platform_message_box_caption(0), "WEXA Gauge Error");
    EXPECT_STREQ(platform_message_box_text(0), "Open Registry Create");
    EXPECT_EQ(platform_message_box_type(0), 0u);
    // A null caption becomes "Error", as in Windows.
    EXPECT_STREQ(platform_message_box_caption(1), "Error");
    EXPECT_EQ(platform_message_box_type(1), 0x30u);
    // Only indices 0 and 1 exist; one past the end gives an empty string, not a null pointer.
    EXPECT_STREQ(platform_message_box_text(2), "");
    platform_message_box_clear();
    EXPECT_EQ(platform_message_box_count(), 0u);
}

}  // namespace
