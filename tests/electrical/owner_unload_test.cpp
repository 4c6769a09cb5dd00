// An owner of bus variables that is killed and unloaded while the master
// switch keeps running: the master switch must never write into the storage
// that went away with it. Run under AddressSanitizer (the asan preset) a
// stray write is reported; without it, it hits unmapped memory.
//
// The owner (the generator light) is driven by hand here, outside the panel,
// because the host unloads modules only all together; its registrations
// still go through the host's PANELS table.
#include <dlfcn.h>

#include "electrical_panel.h"

namespace {

using namespace electrical;

TEST(OwnerUnload, MasterSwitchWritesNothingIntoAnOwnerThatIsGone) {
    sound_log::let_sounds_finish();
    flight::AircraftPanel panel{flight::PanelOptions{.aircraft_dynamics = false}};
    host::Gauge& master = panel.add_gauge(gauge_file("brannoc"));

    const std::string owner_path = gauge_file("finrow").string();
    void* owner = dlopen(owner_path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(owner, nullptr) << dlerror();
    auto* imports = static_cast<IMPORT_TABLE*>(dlsym(owner, "ImportTable"));
    auto* linkage = static_cast<LINKAGE*>(dlsym(owner, "Linkage"));
    ASSERT_TRUE(imports && linkage);
    imports->table = host::panels_table();
    GAUGEHDR* lamp = linkage->gauges[0];
    lamp->install_routine(nullptr);
    ASSERT_NE(panel.named_variable("gen_on"), nullptr);
    ASSERT_NE(panel.named_variable("aclamp_off"), nullptr);

    panel.start();  // the master switch binds while the lamp's names are registered
    ASSERT_TRUE(panel.click(master, kBothOn.x, kBothOn.y));
    panel.cycle();
    EXPECT_EQ(*static_cast<uint32_t*>(panel.named_variable("gen_on")->storage), 1u) << "bound and written";
    EXPECT_EQ(*static_cast<uint32_t*>(panel.named_variable("aclamp_off")->storage), 1u);

    lamp->kill_routine();
    EXPECT_EQ(panel.named_variable("gen_on"), nullptr);
    imports->table = nullptr;
    ASSERT_EQ(dlclose(owner), 0);
    ASSERT_EQ(dlopen(owner_path.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "the lamp's storage is gone";

    panel.run(5);
    ASSERT_TRUE(panel.click(master, kBatteryHalf.x, kBatteryHalf.y));
    panel.run(5);
    EXPECT_EQ(master.calls(SLOT_ELEMENTS_UPDATE), 11u) << "the master switch ran on";
    EXPECT_FALSE(master.failed);
}

}  // namespace
