// The radios' settings store: what each head loads at initialize and stores
// at kill, through the real host and the registry stand-in, and what the
// pilot sees when the registry lets the store down.
#include <cstring>

#include "radio/settings.h"
#include "radio_panel.h"

namespace {

using radios::kKey;
using radios::kNavAdf;
using radios::kNavCom;
using radios::words;

// Positions the tests hand to shown(). Both radios keep the nav standby at 2, while 4 is the COM
// standby in morvane and the ADF standby in sardel, so one loop can check either radio.
enum Display { kNavStandby = 2, kSecondStandby = 4 };

// What a test needs to run one radio and recognise its record, so the same checks can loop over
// both. The defaults and tuned records differ in every word, which tells a loaded record from a
// fallback.
struct Radio {
    const char* module;
    const char* value_name;
    std::vector<uint8_t> defaults;
    std::vector<uint8_t> tuned;  // a stored record that is not the defaults
    const char* default_text;    // its second standby display, defaults loaded
    const char* tuned_text;      // and with `tuned` loaded
};

// Words are stored low byte first and hold decimal digits: morvane's bytes 00 80 11 00 are
// 0x00118000, shown as 118.00, and 0x23525 is shown as 123.52 with its last digit dropped. Nav
// 0x0800 reads 108.00 and 0x1080 reads 110.80. Sardel's third word appears in neither display
// checked here, so the byte comparisons after a kill are what cover it.
const Radio kRadios[] = {
    {"morvane", kNavCom, {0x00, 0x08, 0x00, 0x00, 0x00, 0x80, 0x11, 0x00}, words({0x1080, 0x23525}), "118.00",
     "123.52"},
    {"sardel", kNavAdf, words({0x0800, 0x0200, 0x0001}), words({0x1080, 0x0350, 0x0005}), " 200", " 350"},
};

class SettingsStore : public radios::RadioPanel {};

TEST_F(SettingsStore, FirstRunCreatesTheKeyUsesTheDefaultsAndKillStoresThem) {
    for (const Radio& r : kRadios) {
        open_panel();
        // Stored values survive open_panel(), so without this the second pass would find the key
        // that the first pass's kill left behind.
        platform_registry_delete_key(kKey);
        host::Gauge& radio = start(r.module);
        EXPECT_TRUE(platform_registry_key_exists(kKey)) << r.module;
        EXPECT_TRUE(stored(r.value_name).empty()) << "nothing is written before the kill";
        EXPECT_EQ(shown(radio, kNavStandby), "108.00");
        EXPECT_EQ(shown(radio, kSecondStandby), r.default_text);
        EXPECT_EQ(platform_registry_open_handles(), 0u) << "the key is never held between load and save";
        // The kill is what writes the record. Nothing was tuned, so the bytes stored must be
        // exactly the defaults that were loaded.
        panel->kill_all();
        uint32_t type = 0;
        EXPECT_EQ(stored(r.value_name, &type), r.defaults) << r.module;
        EXPECT_EQ(type, static_cast<uint32_t>(REG_BINARY));
        EXPECT_EQ(platform_registry_open_handles(), 0u);
    }
    EXPECT_TRUE(message_boxes().empty());
}

TEST_F(SettingsStore, StoredRecordIsLoadedAndTheOtherRadiosValueLeftAlone) {
    for (size_t i = 0; i < 2; ++i) {
        const Radio& r = kRadios[i];
        // With two radios, 1 - i picks the one not under test: 1 for i = 0, 0 for i = 1.
        const Radio& other = kRadios[1 - i];
        open_panel();
        // Both values are seeded, so a radio that reads or overwrites its neighbour's value shows
        // up in the displays or in the final comparison.
        seed(other.value_name, other.tuned);
        seed(r.value_name, r.tuned);
        host::Gauge& radio = start(r.module);
        EXPECT_EQ(shown(radio, kNavStandby), "110.80");
        EXPECT_EQ(shown(radio, kSecondStandby), r.tuned_text);
        close_panel();
        EXPECT_EQ(stored(r.value_name), r.tuned);
        EXPECT_EQ(stored(other.value_name), other.tuned) << r.module << " touched " << other.value_name;
    }
}

TEST_F(SettingsStore, OneRadioRunAloneAddsOnlyItsValue) {
    start("morvane");
    close_panel();
    EXPECT_FALSE(stored(kNavCom).empty());
    EXPECT_TRUE(stored(kNavAdf).empty());
    // The second bench runs on the same registry, so the first radio's value must still be there
    // after the second radio's kill.
    open_panel();
    start("sardel");
    close_panel();
    EXPECT_EQ(stored(kNavCom), kRadios[0].defaults);
    EXPECT_EQ(stored(kNavAdf), kRadios[1].defaults);
}

TEST_F(SettingsStore, KeyDeletedWhileRunningIsReportedAtKillAndRecreatedNextTime) {
    for (const Radio& r : kRadios) {
        open_panel();
        seed(r.value_name, r.tuned);
        start(r.module);
        // Empties the list so that box 0 further down is the one raised by the kill.
        platform_message_box_clear();
        // Deleting after the load leaves the save with no key to open. The save does not create
        // one: it reports the failure and drops the record, and the key comes back at the next
        // initialize.
        ASSERT_TRUE(platform_registry_delete_key(kKey));
        panel->kill_all();
        EXPECT_EQ(message_boxes(), std::vector<std::string>{"WEXA Gauge Error: Open Registry Write"}) << r.module;
        EXPECT_EQ(platform_message_box_type(0), static_cast<uint32_t>(MB_OK));
        EXPECT_FALSE(platform_registry_key_exists(kKey)) << "nothing is stored";

        open_panel();
        platform_message_box_clear();
        host::Gauge& radio = start(r.module);
        EXPECT_TRUE(platform_registry_key_exists(kKey));
        EXPECT_EQ(shown(radio, kSecondStandby), r.default_text);
        EXPECT_TRUE(message_boxes().empty());
    }
}

TEST_F(SettingsStore, KeyThatCannotBeOpenedAtLoadGivesTheDefaults) {
    for (const Radio& r : kRadios) {
        open_panel();
        // Lifts the refusal set in the previous pass, so that seeding and the panel start from
        // normal access.
        platform_registry_reset_controls();
        platform_message_box_clear();
        seed(r.value_name, r.tuned);
        // Full access is refused; setting values still works.
        platform_registry_deny_access(kKey, 0x0004 /* KEY_CREATE_SUB_KEY */);
        // Load asks for more access than save does. Refusing subkey creation therefore stops the
        // load, with a message box, but not the later write.
        host::Gauge& radio = start(r.module);
        EXPECT_EQ(message_boxes(), std::vector<std::string>{"WEXA Gauge Error: Open Registry Create"}) << r.module;
        EXPECT_EQ(shown(radio, kSecondStandby), r.default_text);
        EXPECT_EQ(platform_registry_open_handles(), 0u);
        // The gauge works normally, and its kill stores what it had.
        panel->kill_all();
        // The tuned record seeded above is replaced by the defaults, because the kill stores what
        // the gauge holds, not what the load failed to read.
        EXPECT_EQ(stored(r.value_name), r.defaults);
        // Still the one box from the load: the save opened its key without complaint.
        EXPECT_EQ(message_boxes().size(), 1u);
    }
}

TEST_F(SettingsStore, KeyThatCannotBeOpenedForWritingKeepsTheStoredValue) {
    seed(kNavCom, kRadios[0].tuned);
    host::Gauge& radio = start("morvane");
    EXPECT_TRUE(message_boxes().empty());
    panel->click(radio, 160, 20);  // COM standby +1 MHz
    // Set after start, so the load has already succeeded and the refusal hits the save alone. The
    // click before it makes the record in memory differ from the stored one; otherwise a save that
    // went through would look the same as one that did not.
    platform_registry_deny_access(kKey, KEY_SET_VALUE);
    panel->kill_all();
    EXPECT_EQ(message_boxes(), std::vector<std::string>{"WEXA Gauge Error: Open Registry Write"});
    EXPECT_EQ(stored(kNavCom), kRadios[0].tuned);
}

TEST_F(SettingsStore, FailedWriteAfterTheKeyOpenedIsSilent) {
    seed(kNavCom, kRadios[0].tuned);
    host::Gauge& radio = start("morvane");
    panel->click(radio, 160, 20);
    // Here the key opens and the write itself fails. That path shows no box, unlike a failed open,
    // and must still close the key.
    platform_registry_fail_value_writes(true);
    panel->kill_all();
    EXPECT_TRUE(message_boxes().empty());
    EXPECT_EQ(stored(kNavCom), kRadios[0].tuned) << "the change since the last save is lost";
    EXPECT_EQ(platform_registry_open_handles(), 0u);
}

TEST_F(SettingsStore, ValueOfTheWrongSizeIsNotUsedAndIsReplacedAtKill) {
    struct Case {
        const Radio* radio;
        size_t size;
    };
    // The record is 8 bytes for morvane and 12 for sardel, so the sizes sit on both sides of each.
    // The 12 and 8 entries give each radio the other's size, and 0 is a value that exists but is
    // empty.
    const Case cases[] = {{&kRadios[0], 0}, {&kRadios[0], 4},  {&kRadios[0], 7},  {&kRadios[0], 9},
                          {&kRadios[0], 12}, {&kRadios[1], 8}, {&kRadios[1], 11}, {&kRadios[1], 13},
                          {&kRadios[1], 64}};
    for (const Case& c : cases) {
        open_panel();
        // The tuned record cut short or run on with more bytes.
        std::vector<uint8_t> value = c.radio->tuned;
        // Growing keeps the whole tuned record in front of the 0x77 filler. At 9 bytes the first 8
        // are a good record, so this shows the size must match exactly, not merely be large
        // enough.
        value.resize(c.size, 0x77);
        seed(c.radio->value_name, value);
        host::Gauge& radio = start(c.radio->module);
        EXPECT_EQ(shown(radio, kNavStandby), "108.00") << c.radio->module << " " << c.size << " bytes";
        EXPECT_EQ(shown(radio, kSecondStandby), c.radio->default_text) << c.radio->module << " " << c.size;
        close_panel();
        EXPECT_EQ(stored(c.radio->value_name), c.radio->defaults) << c.radio->module << " " << c.size;
    }
    EXPECT_TRUE(message_boxes().empty());
}

// Loading goes by size and ignores the stored type, while saving writes REG_BINARY whatever type
// was there before.
TEST_F(SettingsStore, ValueOfAnotherTypeButTheRightSizeIsTheRecord) {
    for (uint32_t type : {uint32_t{REG_NONE}, uint32_t{REG_SZ}, uint32_t{REG_DWORD}, uint32_t{11}}) {
        for (const Radio& r : kRadios) {
            open_panel();
            seed(r.value_name, r.tuned, type);
            host::Gauge& radio = start(r.module);
            EXPECT_EQ(shown(radio, kSecondStandby), r.tuned_text) << r.module << " type " << type;
            close_panel();
            uint32_t stored_type = 0;
            EXPECT_EQ(stored(r.value_name, &stored_type), r.tuned);
            EXPECT_EQ(stored_type, static_cast<uint32_t>(REG_BINARY)) << "the kill stores it as binary again";
        }
    }
}

TEST_F(SettingsStore, FailedSecondReadGivesTheDefaults) {
    for (const Radio& r : kRadios) {
        open_panel();
        seed(r.value_name, r.tuned);
        // Makes reading the data fail although the value exists with the right size, so the size
        // check cannot be what brings the defaults in.
        platform_registry_fail_data_reads(true);
        host::Gauge& radio = start(r.module);
        // The switch stays on until cleared, and the next pass needs a working registry again.
        platform_registry_fail_data_reads(false);
        EXPECT_EQ(shown(radio, kNavStandby), "108.00") << r.module;
        EXPECT_EQ(shown(radio, kSecondStandby), r.default_text) << r.module;
        EXPECT_TRUE(message_boxes().empty());
    }
}

TEST_F(SettingsStore, SecondInitializeReloadsTheStoredRecord) {
    seed(kNavCom, words({0x1080, 0x23525}));
    host::Gauge& radio = start("morvane");
    // One click adds 1 MHz to the COM standby: 123.525 becomes 124.525, shown as 124.52. The
    // change lives in memory until a kill stores it.
    panel->click(radio, 160, 20);
    EXPECT_EQ(shown(radio, kSecondStandby), "124.52");
    // Initialize again without a kill: the change since the last save goes.
    for (int i = 0; i < 3; ++i) {
        // Calls the gauge's own routine directly, with no kill before it, so the registry still
        // holds the seeded record.
        radio.header->initialize_routine();
        EXPECT_EQ(shown(radio, kSecondStandby), "123.52");
        // Steps the nav standby from 110.80 to 111.80. Every pass must show 111.80 again; if
        // initialize kept the old state, the second pass would reach 112.80.
        panel->click(radio, 410, 20);
        EXPECT_EQ(shown(radio, kNavStandby), "111.80");
    }
    EXPECT_EQ(platform_registry_open_handles(), 0u);
}

// The store routines themselves, on a key the test opens.
TEST_F(SettingsStore, ReadTakesOnlyAValueOfTheRecordsSize) {
    HKEY key = settings_open_create();
    ASSERT_NE(key, nullptr);
    struct Case {
        std::vector<uint8_t> value;
        bool used;
    };
    const Case cases[] = {
        {words({1, 2}), true}, {words({1}), false}, {words({1, 2, 3}), false}, {{}, false},
    };
    for (const Case& c : cases) {
        // Each case overwrites the same value name, so the sizes tried in turn are 8, 4, 12 and 0
        // bytes against an 8-byte record.
        settings_write(key, "TEST", c.value.data(), static_cast<DWORD>(c.value.size()));
        // The fill pattern reveals whether settings_read wrote to the record: a refused value must
        // leave it as it was.
        NAV_COM_SETTINGS record{0xAAAAAAAA, 0xAAAAAAAA};
        EXPECT_EQ(settings_read(key, "TEST", &record, sizeof record), c.used) << c.value.size();
        if (c.used) EXPECT_EQ(std::memcmp(&record, c.value.data(), sizeof record), 0);
        if (!c.used) EXPECT_EQ(record.nav_standby, 0xAAAAAAAAu) << "a value not used is not read";
    }
    NAV_COM_SETTINGS record{};
    EXPECT_FALSE(settings_read(key, "MISSING", &record, sizeof record));
    settings_close(key);
    EXPECT_EQ(platform_registry_open_handles(), 0u);
    EXPECT_TRUE(message_boxes().empty());
}

TEST_F(SettingsStore, LoadAfterAFailedReadStartsFromTheDefaults) {
    // Stored value, previous contents and defaults are three different sets of numbers, so the
    // result shows which one settings_load ended with.
    seed("TEST", words({0x1111, 0x2222}));
    platform_registry_fail_data_reads(true);
    const NAV_COM_SETTINGS defaults{0x0800, 0x00118000};
    NAV_COM_SETTINGS record{0x5555, 0x5555};
    settings_load("TEST", &record, &defaults, sizeof record);
    EXPECT_EQ(record.nav_standby, 0x0800u);
    EXPECT_EQ(record.com_standby, 0x00118000u);
    // settings_load opens and closes the key itself and must leave the shared handle null, even
    // when the read fails.
    EXPECT_EQ(hSettingsKey, nullptr);
}

}  // namespace
