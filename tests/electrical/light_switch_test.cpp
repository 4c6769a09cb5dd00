// The navigation-light and landing-light switches: the events each update
// and each click sends as power, switch and the simulator's lights change.
// Power is written straight into the switch's bus variable, as the master
// switch would write it.
#include "electrical_panel.h"

namespace {

using namespace electrical;

struct SwitchModule {
    const char* module;
    const char* gauge_name;
    const char* power_name;
    uint32_t lights_variable;
    uint32_t on_event;
    uint32_t off_event;
};

void PrintTo(const SwitchModule& module, std::ostream* out) { *out << module.module; }

const SwitchModule kSwitches[] = {
    {"pellun", "Nav Lights Switch", "nav_on", 10, 0x10208, 0x10209},
    {"ravolt", "Landing Lights Switch", "land_on", 14, 0x1020B, 0x1020C},
};

enum class Do { Update, Click, PowerOn, PowerOff, LightsOn, LightsOff };

struct Step {
    Do action;
    // After the action: what was sent ('+' on, '-' off), whether the switch
    // shows on, and whether a click was heard.
    const char* sent;
    bool shows_on;
    bool clicked;
};

struct Scenario {
    const char* what;
    std::vector<Step> steps;
};

// Steps that only set power or the simulator's lights send nothing and
// change nothing until the next update.
const Scenario kScenarios[] = {
    {"click with power off, then power comes",
     {{Do::Update, "-", false, false},
      {Do::Click, "", true, true},
      {Do::Update, "-", true, false},
      {Do::Update, "-", true, false},
      {Do::PowerOn, "", true, false},
      {Do::Update, "+", true, false},
      {Do::Update, "", true, false}}},
    {"click with power on: lights-on from the click and again from the next update",
     {{Do::PowerOn, "", false, false},
      {Do::Update, "-", false, false},
      {Do::Click, "+", true, true},
      {Do::Update, "+", true, false},
      {Do::Update, "", true, false}}},
    {"click off: lights-off on every update after",
     {{Do::PowerOn, "", false, false},
      {Do::Update, "-", false, false},
      {Do::Click, "+", true, true},
      {Do::Update, "+", true, false},
      {Do::Click, "", false, true},
      {Do::Update, "-", false, false},
      {Do::Update, "-", false, false}}},
    {"power drops and returns",
     {{Do::PowerOn, "", false, false},
      {Do::Update, "-", false, false},
      {Do::Click, "+", true, true},
      {Do::Update, "+", true, false},
      {Do::PowerOff, "", true, false},
      {Do::Update, "-", true, false},
      {Do::Update, "-", true, false},
      {Do::PowerOn, "", true, false},
      {Do::Update, "+", true, false},
      {Do::Update, "", true, false}}},
    {"lights already on before power: the switch follows once power comes",
     {{Do::LightsOn, "", false, false},
      {Do::Update, "-", false, false},
      {Do::Update, "-", false, false},
      {Do::PowerOn, "", false, false},
      {Do::Update, "+", true, false},  // jumps to on without a click, lights-on in the same update
      {Do::Update, "", true, false},
      // The match is made once: clicked off, it stays off.
      {Do::Click, "", false, true},
      {Do::Update, "-", false, false},
      {Do::Update, "-", false, false}}},
    {"lights on with power on and the switch already on: nothing visible changes",
     {{Do::PowerOn, "", false, false},
      {Do::Update, "-", false, false},
      {Do::Click, "+", true, true},
      {Do::Update, "+", true, false},
      {Do::LightsOn, "", true, false},
      {Do::Update, "", true, false},
      {Do::Click, "", false, true},
      {Do::Update, "-", false, false},
      // The match was made: the simulator's lights going off and on again
      // move the switch no more.
      {Do::LightsOff, "", false, false},
      {Do::Update, "-", false, false},
      {Do::LightsOn, "", false, false},
      {Do::Update, "-", false, false}}},
    {"power and lights on at the very first update: on, and nothing sent",
     {{Do::PowerOn, "", false, false},
      {Do::LightsOn, "", false, false},
      {Do::Update, "", true, false},
      {Do::Update, "", true, false},
      {Do::PowerOff, "", true, false},
      {Do::Update, "-", true, false},
      {Do::PowerOn, "", true, false},
      {Do::Update, "+", true, false}}},
};

class LightSwitch : public Panel, public ::testing::WithParamInterface<SwitchModule> {
protected:
    void SetUp() override {
        Panel::SetUp();
        light = &load(GetParam().module);
        panel.start();
    }

    bool switch_shows_on() { return shows_on(*light, 2, 1); }

    std::string sent() {
        std::string out;
        for (uint32_t event : new_events()) {
            out += event == GetParam().on_event ? "+" : event == GetParam().off_event ? "-" : "?";
        }
        return out;
    }

    void act(Do action) {
        switch (action) {
            case Do::Update:
                if (lights_held) panel.variables().set_number(GetParam().lights_variable, 1.0);
                panel.cycle();
                break;
            case Do::Click: click(*light, kLightSwitch); break;
            case Do::PowerOn: named(GetParam().power_name) = 1; break;
            case Do::PowerOff: named(GetParam().power_name) = 0; break;
            // The simulator's lights are held on at every update, whatever the
            // lights-off events the switch sends to the aircraft model meanwhile.
            case Do::LightsOn: lights_held = true; break;
            case Do::LightsOff: lights_held = false; break;
        }
    }

    host::Gauge* light = nullptr;
    bool lights_held = false;
};

TEST_P(LightSwitch, SendsTheEventsOfEachSequence) {
    for (const Scenario& scenario : kScenarios) {
        // Each scenario starts from a freshly loaded module.
        panel.unload_all();
        panel.aircraft().reset();  // the lights the last run turned on are off again
        lights_held = false;
        events_seen = panel.events().total();
        light = &load(GetParam().module);
        panel.start();
        for (size_t i = 0; i < scenario.steps.size(); ++i) {
            const Step& step = scenario.steps[i];
            SCOPED_TRACE(std::string(scenario.what) + ", step " + std::to_string(i + 1));
            const int plays = sound_log::successful_plays();
            act(step.action);
            EXPECT_EQ(sent(), step.sent);
            EXPECT_EQ(switch_shows_on(), step.shows_on);
            EXPECT_EQ(sound_log::successful_plays() - plays, step.clicked ? 1 : 0);
        }
    }
}

TEST_P(LightSwitch, RegistersItsPowerFromInstallToKill) {
    const host::NamedVariable* power = panel.named_variable(GetParam().power_name);
    ASSERT_NE(power, nullptr);
    EXPECT_EQ(power->type, kNamedVarType32);
    EXPECT_EQ(light->header->gauge_name, std::string(GetParam().gauge_name));
    EXPECT_EQ(platform_sound_live_devices(), 1) << "a device of its own from install";
    panel.kill_all();
    EXPECT_EQ(panel.named_variable(GetParam().power_name), nullptr);
    EXPECT_EQ(platform_sound_live_devices(), 0);
    EXPECT_EQ(light->calls(SLOT_MOUSE_UNREGISTER), 1u);
}

TEST_P(LightSwitch, WorksOnSilentlyWhenTheSoundCannotBeMade) {
    const SoundCall failing[] = {SoundCall::DirectSoundCreate, SoundCall::SetCooperativeLevel,
                                 SoundCall::CreateSoundBuffer, SoundCall::Lock, SoundCall::QueryInterface};
    for (SoundCall call : failing) {
        SCOPED_TRACE(sound_call_name(call));
        panel.unload_all();
        panel.aircraft().reset();  // the lights the last run turned on are off again
        events_seen = panel.events().total();
        platform_sound_reset();
        platform_sound_fail(call, DSERR_GENERIC);
        light = &load(GetParam().module);
        panel.start();
        named(GetParam().power_name) = 1;
        panel.cycle();
        click(*light, kLightSwitch);
        EXPECT_TRUE(switch_shows_on());
        EXPECT_EQ(sent(), "-+") << "lights-off from the update, lights-on from the click";
        EXPECT_EQ(sound_log::successful_plays(), 0);
        EXPECT_EQ(platform_sound_live_buffers(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Modules, LightSwitch, ::testing::ValuesIn(kSwitches),
                         [](const auto& info) { return std::string(info.param.module); });

// Through the master switch and the aircraft model.
TEST_F(Panel, MasterSwitchPowersTheLightsThroughTheBus) {
    host::Gauge& master = load("brannoc");
    host::Gauge& nav = load("pellun");
    host::Gauge& landing = load("ravolt");
    panel.start();
    click(nav, kLightSwitch);
    click(landing, kLightSwitch);
    panel.run(2);
    EXPECT_EQ(panel.variables().number(host::kVarNavLights), 0.0) << "no power: held off";
    EXPECT_EQ(panel.variables().number(host::kVarLandingLights), 0.0);

    click(master, kBatteryHalf);
    panel.cycle();
    EXPECT_EQ(panel.variables().number(host::kVarNavLights), 1.0);
    EXPECT_EQ(panel.variables().number(host::kVarLandingLights), 1.0);

    click(master, kBatteryHalf);
    panel.cycle();
    EXPECT_EQ(panel.variables().number(host::kVarNavLights), 0.0);
    EXPECT_EQ(panel.variables().number(host::kVarLandingLights), 0.0);
    EXPECT_EQ(platform_sound_live_devices(), 3) << "one device per switch module";
}

}  // namespace
