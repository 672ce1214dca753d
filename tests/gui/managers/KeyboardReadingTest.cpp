// Reading the system's keyboard layouts and switch combinations from what
// localectl and setxkbmap print (both replaced by scripts at their real
// paths inside the sandbox), and the key presses that switch the layout.
#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <QKeyEvent>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "SandboxSystem.h"
#include "Shell.h"
#include "managers/GroupSwitchOptions.h"
#include "managers/KeyBoardManager.h"
#include "managers/KeyboardLayouts.h"
#include "managers/KeyboardState.h"
#include "managers/LayoutSwitchKeys.h"

namespace {

using ::testing::ElementsAreArray;

struct ToolOutput {
    std::string text;
    int status = 0;
};

struct ReadingCase {
    const char* name;
    ToolOutput localeCtl;
    ToolOutput xkb;
    std::vector<std::string> layouts;
    std::set<QString> combinations;
};

std::string localeCtlStatus(const std::string& layout, const std::string& options)
{
    std::string text = "   System Locale: LANG=en_US.UTF-8\n       VC Keymap: us\n      X11 Layout: " + layout +
                       "\n       X11 Model: pc105\n";
    if (!options.empty()) {
        text += "     X11 Options: " + options + "\n";
    }
    return text;
}

std::string xkbQuery(const std::string& layout, const std::string& options)
{
    std::string text = "rules:      evdev\nmodel:      pc105\nlayout:     " + layout + "\n";
    if (!options.empty()) {
        text += "options:    " + options + "\n";
    }
    return text;
}

const std::string kFailed = "System has not been booted with systemd as init system (PID 1). Can't operate.\n";

const ReadingCase kReadingCases[] = {
    {"LocaleCtlDecides", {localeCtlStatus("ru,us", "grp:alt_shift_toggle")}, {xkbQuery("de", "grp:win_space_toggle")},
     {"ru", "us"}, {"Alt+Shift"}},
    // A failing localectl counts as silent even when it printed a layout.
    {"FailingLocaleCtlFallsToXkb",
     {localeCtlStatus("fr", "grp:ctrl_shift_toggle"), 1},
     {xkbQuery("us,de", "grp:win_space_toggle,grp_led:scroll")},
     {"de", "us"},
     {"Meta+Space"}},
    // Options come from the source that gave the layouts, or not at all.
    {"NoOptionsInTheDecidingSource", {localeCtlStatus("us", "")}, {xkbQuery("de", "grp:alt_shift_toggle")}, {"us"}, {}},
    {"BothFail", {kFailed, 1}, {"", 1}, {"us"}, {}},
    // setxkbmap is read even when it ends with an error.
    {"FailingXkbStillRead", {kFailed, 1}, {xkbQuery("fr", "grp:alt_shift_toggle"), 1}, {"fr"}, {"Alt+Shift"}},
    {"DuplicatesGoOnce", {localeCtlStatus("us,us,ru", "")}, {""}, {"ru", "us"}, {}},
    // Names are kept whole: "lat" and "am" would be two layouts nobody has.
    {"LongCodesKeptWhole", {localeCtlStatus("latam,brai", "")}, {""}, {"brai", "latam"}, {}},
    // Variants go with their layouts, from the list's own parentheses or
    // from the variant list of the same source.
    {"VariantInTheList", {localeCtlStatus("us(intl),de(T3)", "")}, {xkbQuery("fr", "")}, {"de(T3)", "us(intl)"}, {}},
    {"VariantListOfLocaleCtl",
     {localeCtlStatus("us,ru", "grp:alt_shift_toggle") + "     X11 Variant: ,phonetic\n"},
     {xkbQuery("de", "")},
     {"ru(phonetic)", "us"},
     {"Alt+Shift"}},
    {"VariantListOfXkb", {kFailed, 1}, {xkbQuery("de,us,ru", "") + "variant:    nodeadkeys,,typewriter\n"},
     {"de(nodeadkeys)", "ru(typewriter)", "us"}, {}},
    // A name that no keyboard setting has is left out, never passed on.
    {"OddNamesLeftOut", {localeCtlStatus("us,-print,ru(a b),de(x;y)", "")}, {""}, {"us"}, {}},
    // The list must run to the end of its line.
    {"ListMustEndTheLine", {localeCtlStatus("us;ru", "")}, {xkbQuery("de", "")}, {"de"}, {}},
    {"CapitalsAreNoLayout", {localeCtlStatus("US", "")}, {xkbQuery("US", "")}, {"us"}, {}},
    {"OptionNames",
     {localeCtlStatus("ru,us", "grp:ctrl_shift_toggle,grp:shift_caps_toggle,grp:lwin_toggle,lv3:ralt_switch")},
     {""},
     {"ru", "us"},
     {"Ctrl+Shift", "Lwin", "Shift+Caps"}},
    // One mark alone names no combination and breaks nothing else; the
    // right-Alt toggle has its own name.
    {"OneMarkAloneIsDropped",
     {localeCtlStatus("ru,us", "grp:toggle,grp:alt_shift_toggle,caps:ctrl_toggle,grp:switch")},
     {""},
     {"ru", "us"},
     {"Alt+Shift", "Ralt"}},
    // Only the first "grp:" and "_toggle" go; "Win" anywhere becomes Meta.
    {"FirstMarksOnly",
     {localeCtlStatus("us", "grp:win_grp:toggle_toggle,grp:rwin_toggle")},
     {""},
     {"us"},
     {"Meta+Grp:toggle", "Rwin"}},
    {"ZeroEndsTheOptions", {localeCtlStatus("us", "grp:alt_shift_toggle0,grp:win_space_toggle")}, {""}, {"us"},
     {"Alt+Shift"}},
};

void PrintTo(const ReadingCase& c, std::ostream* out) { *out << c.name; }

class KeyboardReading : public ::testing::TestWithParam<ReadingCase> {
protected:
    void SetUp() override { KESTRIX_REQUIRE_SANDBOX(); }
};

TEST_P(KeyboardReading, LayoutsAndCombinations)
{
    const ReadingCase& c = GetParam();
    const KestrixTest::ReplacedProgram localeCtl("/usr/bin/localectl",
                                                 KestrixTest::ReplacedProgram::printing(c.localeCtl.text,
                                                                                        c.localeCtl.status));
    const KestrixTest::ReplacedProgram xkb("/usr/bin/setxkbmap",
                                           KestrixTest::ReplacedProgram::printing(c.xkb.text, c.xkb.status));
    const Managers::KeyboardInfo info = Managers::readKeyboardInfo();
    EXPECT_THAT(info.layouts, ElementsAreArray(c.layouts));
    EXPECT_EQ(info.switchCombinations, c.combinations);
}

INSTANTIATE_TEST_SUITE_P(Texts, KeyboardReading, ::testing::ValuesIn(kReadingCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(KeyboardTools, MissingToolsGiveTheUsLayoutAndAnEmptyServerList)
{
    KESTRIX_REQUIRE_SANDBOX();
    KestrixTest::removeSystemProgram("localectl");
    const KestrixTest::ReplacedProgram xkb("/usr/bin/setxkbmap", "#!/bin/sh\nexit 1\n");
    std::filesystem::remove("/usr/bin/setxkbmap");
    const Managers::KeyboardInfo info = Managers::readKeyboardInfo();
    EXPECT_THAT(info.layouts, ElementsAreArray({"us"}));
    EXPECT_TRUE(info.switchCombinations.empty());
    EXPECT_EQ(Managers::queryCurrentLayout(), "");
}

TEST(KeyboardTools, ServerListAsTheQueryGivesIt)
{
    KESTRIX_REQUIRE_SANDBOX();
    for (const auto& [text, expected] : std::vector<std::pair<std::string, std::string>>{
             {xkbQuery("us,ru", "grp:alt_shift_toggle"), "us,ru"},
             {xkbQuery("de(nodeadkeys)", ""), "de"},
             {"rules: evdev\n", ""},
         }) {
        const KestrixTest::ReplacedProgram xkb("/usr/bin/setxkbmap", KestrixTest::ReplacedProgram::printing(text, 0));
        EXPECT_EQ(Managers::queryCurrentLayout(), expected) << text;
    }
}

// Every layout toggle that xkeyboard-config documents has its row: the
// options of its rules file that switch to the next layout, not those that
// switch only while a key is held or to the first or last layout.
TEST(GroupSwitchOptions, EveryToggleOfTheRulesFileHasItsRow)
{
    std::ifstream rules("/usr/share/X11/xkb/rules/evdev.lst");
    ASSERT_TRUE(rules.is_open());
    const std::regex groupOption(R"(^\s+(grp:\S+)\s+(.*)$)");
    std::vector<std::string> toggles;
    bool inOptions = false;
    for (std::string line; std::getline(rules, line);) {
        inOptions = line.rfind("! ", 0) == 0 ? line == "! option" : inOptions;
        std::smatch match;
        if (!inOptions || !std::regex_match(line, match, groupOption)) {
            continue;
        }
        const std::string text = match[2].str();
        if (text.find("while pressed") == std::string::npos && text.find(" layout") == std::string::npos) {
            toggles.push_back(match[1].str());
        }
    }
    EXPECT_GE(toggles.size(), 20u);
    for (const std::string& option : toggles) {
        const Managers::GroupSwitchOption* row = Managers::findGroupSwitchOption(QString::fromStdString(option));
        EXPECT_NE(row, nullptr) << option;
        if (row != nullptr) {
            // The combination that the options line gives is the row's.
            EXPECT_EQ(Managers::findGroupSwitchCombination(QLatin1String(row->combination)), row) << option;
        }
    }
    EXPECT_EQ(toggles.size(), Managers::groupSwitchOptions().size());
}

// A lock keeps every option of the session's but the grab group's.
TEST(LockOptions, AllButTheGrabGroup)
{
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"grab:break_actions", ""},
        {"grp:alt_shift_toggle,grab:break_actions,ctrl:nocaps", "grp:alt_shift_toggle,ctrl:nocaps"},
        {"grab:debug,terminate:ctrl_alt_bksp", "terminate:ctrl_alt_bksp"},
        {"grp:alt_shift_toggle,,grab:break_actions", "grp:alt_shift_toggle"},
        {"keypad:grab", "keypad:grab"},
    };
    for (const auto& [session, kept] : cases) {
        EXPECT_EQ(Managers::lockOptions(session), kept) << session;
    }
}

TEST(Combinations, CanonicalForm)
{
    for (const auto& [name, canonical] : std::vector<std::pair<const char*, const char*>>{
             {"Shift+Alt", "Alt+Shift"},
             {"Space+Meta", "Meta+Space"},
             {"Shift+Alt+Ctrl+Meta", "Meta+Ctrl+Alt+Shift"},
             {"Caps+Shift+Caps", "Shift+Caps"},
             {"Lwin", "Lwin"},
             {"Z+A+Alt", "Alt+A+Z"},
         }) {
        EXPECT_EQ(Managers::normalizeCombination(QString::fromLatin1(name)), QString::fromLatin1(canonical)) << name;
    }
}

// Counts the switches that key presses cause.
class CountingManager : public Managers::KeyBoardManager {
public:
    explicit CountingManager(std::set<QString> combinations) : combinations_(std::move(combinations)) {}

    QString currentLayout() override { return QStringLiteral("us"); }
    void switchLayout() override { ++switches; }
    const std::set<QString>& switchCombinations() override { return combinations_; }

    int switches = 0;

private:
    std::set<QString> combinations_;
};

struct KeyCase {
    const char* name;
    std::set<QString> combinations;
    int key;
    Qt::KeyboardModifiers modifiers;
    int switches;
    bool autoRepeat = false;
    // The X key code, for the layout toggles' own keys.
    quint32 keyCode = 0;
};

// Modifiers as the X server reports a press: those held before it (the
// event adds the pressed modifier key itself).
const KeyCase kKeyCases[] = {
    {"ShiftWithAltHeld", {"Alt+Shift"}, Qt::Key_Shift, Qt::AltModifier, 1},
    {"AltWithShiftHeld", {"Alt+Shift"}, Qt::Key_Alt, Qt::ShiftModifier, 1},
    {"BareAltModifier", {"Alt+Shift"}, 0, Qt::AltModifier, 1},
    {"BareShiftModifier", {"Alt+Shift"}, 0, Qt::ShiftModifier, 1},
    {"MetaKeyWithShift", {"Alt+Shift"}, Qt::Key_Meta, Qt::ShiftModifier, 1},
    {"ShiftWithCtrlHeldIsNot", {"Alt+Shift"}, Qt::Key_Shift, Qt::ControlModifier, 0},
    {"PlainLetterIsNot", {"Alt+Shift"}, Qt::Key_A, Qt::NoModifier, 0},
    {"TwoCombinationsSwitchTwice", {"Alt+Shift", "Shift"}, Qt::Key_Shift, Qt::AltModifier, 2},
    {"MetaSpace", {"Meta+Space"}, Qt::Key_Space, Qt::MetaModifier, 1},
    {"BareMetaModifier", {"Meta+Space"}, 0, Qt::MetaModifier, 1},
    // Return submits the PIN: it must never change the layout under it.
    {"ReturnNeverSwitches", {"Meta+Space", "Alt+Shift"}, Qt::Key_Return, Qt::NoModifier, 0},
    {"NoCombinationsNoSwitch", {}, Qt::Key_Shift, Qt::AltModifier, 0},
    // Holding the combination: the repeats of its last key switch nothing.
    {"RepeatedSpaceWithMeta", {"Meta+Space"}, Qt::Key_Space, Qt::MetaModifier, 0, true},
    {"RepeatedGroupKeyWithMeta", {"Meta+Space"}, 0, Qt::MetaModifier, 0, true},
    {"RepeatedShiftWithAlt", {"Alt+Shift"}, Qt::Key_Shift, Qt::AltModifier, 0, true},
    // The toggles' own keys, as Qt reports them while the option is in the
    // keymap: the key that completes the toggle gives a group key (no Qt
    // key) with the modifiers held before it. Left Alt: 64, right Alt: 108,
    // left Shift: 50, right Shift: 62, left Win: 133, Scroll Lock: 78.
    {"LeftAltToggle", {"Lalt"}, 0, Qt::NoModifier, 1, false, 64},
    {"LeftAltToggleNotWithCtrl", {"Lalt"}, 0, Qt::ControlModifier, 0, false, 64},
    {"RightAltIsNotLeftAlt", {"Lalt"}, 0, Qt::NoModifier, 0, false, 108},
    {"RightAltToggle", {"Ralt"}, 0, Qt::NoModifier, 1, false, 108},
    {"LeftShiftToggle", {"Lshift"}, 0, Qt::NoModifier, 1, false, 50},
    {"RightShiftToggle", {"Rshift"}, 0, Qt::NoModifier, 1, false, 62},
    {"BothShifts", {"Shifts"}, 0, Qt::ShiftModifier, 1, false, 50},
    // The first Shift of the two: Qt counts its own modifier.
    {"OneShiftOfBoth", {"Shifts"}, Qt::Key_Shift, Qt::ShiftModifier, 0, false, 62},
    // Right Alt is the third-level key beside this option.
    {"BothAlts", {"Alts"}, Qt::Key_AltGr, Qt::AltModifier, 1, false, 108},
    {"BothCtrls", {"Ctrls"}, 0, Qt::ControlModifier, 1, false, 105},
    {"LeftWinToggle", {"Lwin"}, 0, Qt::NoModifier, 1, false, 133},
    {"RightWinToggle", {"Rwin"}, 0, Qt::NoModifier, 1, false, 134},
    {"ScrollLockToggle", {"Sclk"}, 0, Qt::NoModifier, 1, false, 78},
    {"AltShiftByKeyCodes", {"Alt+Shift"}, 0, Qt::ShiftModifier, 1, false, 64},
    {"RepeatedLeftAltToggle", {"Lalt"}, 0, Qt::NoModifier, 0, true, 64},
};

void PrintTo(const KeyCase& c, std::ostream* out) { *out << c.name; }

class LayoutSwitchKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(LayoutSwitchKeys, SwitchesOncePerCompletedCombination)
{
    const KeyCase& c = GetParam();
    CountingManager manager(c.combinations);
    const QKeyEvent press(QEvent::KeyPress, c.key, c.modifiers, c.keyCode, 0, 0, QString(), c.autoRepeat);
    Managers::switchLayoutOnKey(press, manager);
    EXPECT_EQ(manager.switches, c.switches);
}

INSTANTIATE_TEST_SUITE_P(Presses, LayoutSwitchKeys, ::testing::ValuesIn(kKeyCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
