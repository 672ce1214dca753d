// The lock screen's keyboard manager on a private Xvfb with the real
// setxkbmap, read back with "setxkbmap -query". localectl is a script in
// its place (it needs systemd), here silent unless a case gives it text.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "QtWait.h"
#include "SandboxSystem.h"
#include "Shell.h"
#include "managers/CommonKeyboardManager.h"
#include "managers/GroupSwitchOptions.h"
#include "managers/KeyboardLayouts.h"
#include "managers/LayoutSwitchKeys.h"
#include "managers/SavedKeyboardState.h"
#include "primitives/actionbar/KeyboardLayoutWidget.h"
#include "primitives/text/Label.h"

namespace {

using KestrixTest::ReplacedProgram;

constexpr const char* kSetXkbMap = "/usr/bin/setxkbmap";
constexpr const char* kLocaleCtl = "/usr/bin/localectl";

void setServerLayouts(const std::string& layouts, const std::string& options = "")
{
    ASSERT_EQ(KestrixTest::shell(std::string(kSetXkbMap) + " -option '' -layout " + layouts +
                                 (options.empty() ? "" : " -option " + options))
                  .status,
              0);
}

// The server's layout list, from the real tool.
std::string serverLayouts()
{
    const std::string query = KestrixTest::shell(std::string(kSetXkbMap) + " -query").output;
    const std::size_t at = query.find("layout:");
    if (at == std::string::npos) {
        return "";
    }
    const std::size_t start = query.find_first_not_of(' ', at + 7);
    return query.substr(start, query.find('\n', start) - start);
}

class KeyboardManager : public ::testing::Test {
protected:
    void SetUp() override
    {
        KESTRIX_REQUIRE_SANDBOX();
        localeCtl_.emplace(kLocaleCtl, ReplacedProgram::printing("", 1));
    }

    void localeCtlSays(const std::string& layout, const std::string& options)
    {
        localeCtl_.reset();
        localeCtl_.emplace(kLocaleCtl, ReplacedProgram::printing("      X11 Layout: " + layout +
                                                                     "\n     X11 Options: " + options + "\n",
                                                                 0));
    }

    // Each switch: the layout it emitted and the one the server then had.
    static std::vector<std::pair<std::string, std::string>> switchTimes(Managers::CommonKeyboardManager& manager,
                                                                        int times)
    {
        QSignalSpy changed(&manager, &Managers::KeyBoardManager::layoutChanged);
        std::vector<std::pair<std::string, std::string>> seen;
        for (int i = 0; i < times; ++i) {
            manager.switchLayout();
            seen.emplace_back(changed.size() == i + 1 ? changed.at(i).at(0).toString().toStdString() : "<none>",
                              serverLayouts());
        }
        return seen;
    }

    std::optional<ReplacedProgram> localeCtl_;
};

using Seen = std::vector<std::pair<std::string, std::string>>;

TEST_F(KeyboardManager, StartsOnUsSwitchesInTurnAndGivesTheListBack)
{
    setServerLayouts("ru,us", "grp:alt_shift_toggle");
    {
        Managers::CommonKeyboardManager manager;
        EXPECT_EQ(manager.currentLayout(), "us");
        EXPECT_EQ(serverLayouts(), "us");
        EXPECT_EQ(manager.switchCombinations(), std::set<QString>{"Alt+Shift"});
        EXPECT_EQ(switchTimes(manager, 2), (Seen{{"ru", "ru"}, {"us", "us"}}));
    }
    EXPECT_EQ(serverLayouts(), "ru,us");
}

TEST_F(KeyboardManager, WithoutUsStartsOnTheFirst)
{
    setServerLayouts("fr,de");
    Managers::CommonKeyboardManager manager;
    EXPECT_EQ(manager.currentLayout(), "de");
    EXPECT_EQ(serverLayouts(), "de");
    EXPECT_EQ(switchTimes(manager, 3), (Seen{{"fr", "fr"}, {"de", "de"}, {"fr", "fr"}}));
}

TEST_F(KeyboardManager, OneLayoutActivatesItselfAgain)
{
    setServerLayouts("de");
    Managers::CommonKeyboardManager manager;
    EXPECT_EQ(switchTimes(manager, 2), (Seen{{"de", "de"}, {"de", "de"}}));
}

TEST_F(KeyboardManager, LocaleCtlNamesTheLayoutsAndKeysSwitchThem)
{
    setServerLayouts("us");
    localeCtlSays("ru,us", "grp:alt_shift_toggle");
    Managers::CommonKeyboardManager manager;
    EXPECT_EQ(serverLayouts(), "us");
    Primitives::KeyboardLayoutWidget widget(manager.currentLayout());
    QObject::connect(&manager, &Managers::KeyBoardManager::layoutChanged, &widget,
                     &Primitives::KeyboardLayoutWidget::changeLayout);
    EXPECT_EQ(widget.label().text(), "EN");

    Managers::switchLayoutOnKey(QKeyEvent(QEvent::KeyPress, Qt::Key_Shift, Qt::AltModifier), manager);
    EXPECT_EQ(serverLayouts(), "ru");
    EXPECT_EQ(widget.label().text(), "RU");
    Managers::switchLayoutOnKey(QKeyEvent(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier), manager);
    EXPECT_EQ(widget.label().text(), "RU");
}

TEST_F(KeyboardManager, NothingFoundMeansUsAndNoCombinations)
{
    setServerLayouts("de,fr");
    {
        const ReplacedProgram failing(kSetXkbMap, ReplacedProgram::printing("", 1));
        Managers::CommonKeyboardManager manager;
        EXPECT_EQ(manager.currentLayout(), "us");
        EXPECT_TRUE(manager.switchCombinations().empty());
        EXPECT_EQ(switchTimes(manager, 1), (Seen{{"us", ""}}));
    }
    // The failing tool changed nothing on the server.
    EXPECT_EQ(serverLayouts(), "de,fr");
}

// setxkbmap accepts an empty layout and only blanks the rule names, which
// would leave the desktop with the one layout set last.
TEST_F(KeyboardManager, AnUnreadableServerListGetsTheSystemsLayoutsBack)
{
    setServerLayouts("us");
    localeCtlSays("fr,de", "");
    {
        // Queries fail; layouts are set by the real tool.
        const ReplacedProgram queryFails(
            kSetXkbMap, "#!/bin/sh\n[ \"$1\" = -query ] && exit 1\nexec /usr/bin/setxkbmap.kestrix-saved \"$@\"\n");
        Managers::CommonKeyboardManager manager;
        EXPECT_EQ(manager.currentLayout(), "de");
        manager.switchLayout();
    }
    EXPECT_EQ(serverLayouts(), "de,fr");
}

// The X server's keyboard setting in full, byte for byte as the tool says it.
std::string serverState()
{
    return KestrixTest::shell(std::string(kSetXkbMap) + " -query").output;
}

// Physical keys by their evdev key codes: AD01 AD06 AB01 AC10 AE01 TLDE and
// the space bar, "qyz;1` " on a US keyboard.
constexpr const char* kProbeKeys = "24 29 52 47 10 49 65";

struct TypedLayout {
    std::string label;
    std::string typed;
};

struct SessionCase {
    const char* name;
    // setxkbmap arguments of the session's setting, after "-option ''"; the
    // model is pc105 unless they name one.
    std::string setting;
    // Each layout the lock offers, from the one it starts with, in switch
    // order: the code it shows and what the probe keys type in it.
    std::vector<TypedLayout> offered;
    // What localectl says (X11 Layout, X11 Variant); empty: it fails.
    std::string localeCtlLayouts = "";
    std::string localeCtlVariants = "";
};

const SessionCase kSessionCases[] = {
    {"Us", "-model pc105 -layout us", {{"us", "qyz;1` "}}},
    {"UsRuAltShift", "-model pc105 -layout us,ru -option grp:alt_shift_toggle", {{"us", "qyz;1` "}, {"ru", "йняж1ё "}}},
    {"UsRuPhonetic", "-model pc105 -layout us,ru -variant ,phonetic", {{"us", "qyz;1` "}, {"ru", "яыз;1ю "}}},
    {"RuTypewriter", "-model pc104 -layout ru,us -variant typewriter, -option grp:ctrl_shift_toggle",
     {{"us", "qyz;1` "}, {"ru", "йняж№| "}}},
    {"Dvorak", "-model pc105 -layout 'us(dvorak)'", {{"us", "'f;s1` "}}},
    {"DeNodeadkeysUs", "-model pc105 -layout de,us -variant nodeadkeys, -option grp:alt_shift_toggle,ctrl:nocaps",
     {{"us", "qyz;1` "}, {"de", "qzyö1^ "}}},
    {"FrUs", "-model pc105 -layout fr,us", {{"us", "qyz;1` "}, {"fr", "aywm&² "}}},
    // The host's list lacks the session's fr; the session's variant of us
    // is the one offered.
    {"SessionLayoutMissingOnTheHost",
     "-model pc105 -layout 'us(dvorak),fr'",
     {{"us", "'f;s1` "}, {"fr", "aywm&² "}, {"ru", "яыз;1ю "}},
     "us,ru",
     ",phonetic"},
};

void PrintTo(const SessionCase& c, std::ostream* out) { *out << c.name; }

class SessionKeyboard : public KeyboardManager, public ::testing::WithParamInterface<SessionCase> {};

TEST_P(SessionKeyboard, KeysTypeInTheShownLayoutAndTheSettingComesBackWhole)
{
    const SessionCase& c = GetParam();
    if (!c.localeCtlLayouts.empty()) {
        localeCtl_.reset();
        localeCtl_.emplace(kLocaleCtl, ReplacedProgram::printing("      X11 Layout: " + c.localeCtlLayouts +
                                                                     "\n     X11 Variant: " + c.localeCtlVariants +
                                                                     "\n",
                                                                 0));
    }
    ASSERT_EQ(KestrixTest::shell(std::string(kSetXkbMap) + " -rules evdev -option '' " + c.setting).status,
              0);
    const std::string before = serverState();
    {
        Managers::CommonKeyboardManager manager;
        QLineEdit field;
        field.show();
        field.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&field));
        std::vector<TypedLayout> seen;
        for (std::size_t i = 0; i < c.offered.size() + 1; ++i) {
            field.clear();
            KestrixTest::shell(std::string("xdotool key ") + kProbeKeys);
            const int keys = 7;
            KestrixTest::waitWithEvents([&] { return field.text().size() >= keys; }, 3000);
            // The dead keys of a layout type less; what came is what counts.
            QTest::qWait(50);
            seen.push_back({manager.currentLayout().toStdString(), field.text().toStdString()});
            manager.switchLayout();
        }
        std::vector<TypedLayout> expected = c.offered;
        expected.push_back(c.offered.front());
        ASSERT_EQ(seen.size(), expected.size());
        for (std::size_t i = 0; i < seen.size(); ++i) {
            EXPECT_EQ(seen[i].label, expected[i].label) << "layout " << i;
            EXPECT_EQ(seen[i].typed, expected[i].typed) << "layout " << i << " (" << seen[i].label << ")";
        }
    }
    EXPECT_EQ(serverState(), before);
}

// The setting saved in the session's runtime directory, which the test
// makes for the user it runs as.
class SavedSetting : public KeyboardManager {
protected:
    void SetUp() override
    {
        KeyboardManager::SetUp();
        std::filesystem::create_directories(runtime());
        ::chmod(runtime().c_str(), 0700);
        std::filesystem::remove(Managers::savedKeyboardStatePath());
    }
    void TearDown() override { std::filesystem::remove_all(runtime()); }

    static std::filesystem::path runtime() { return Managers::savedKeyboardStatePath().parent_path(); }

    static void set(const std::string& setting)
    {
        ASSERT_EQ(KestrixTest::shell(std::string(kSetXkbMap) + " -rules evdev -model pc105 -option '' " + setting).status,
                  0);
    }
};

TEST_F(SavedSetting, ARunThatNeverEndsLeavesTheUsersSettingToTheNextRun)
{
    set("-layout de,ru -variant nodeadkeys,phonetic -option grp:alt_shift_toggle");
    const std::string before = serverState();
    // A run killed after it set the lock's layout: its manager is never
    // destroyed.
    const pid_t run = ::fork();
    if (run == 0) {
        new Managers::CommonKeyboardManager;
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(run, &status, 0), run);
    ASSERT_EQ(serverLayouts(), "de");
    EXPECT_TRUE(std::filesystem::exists(Managers::savedKeyboardStatePath()));
    {
        Managers::CommonKeyboardManager next;
        EXPECT_EQ(serverLayouts(), "de");
        EXPECT_EQ(next.currentLayout(), "de");
        next.switchLayout();
        EXPECT_EQ(next.currentLayout(), "ru");
        EXPECT_EQ(serverLayouts(), "ru");
    }
    EXPECT_EQ(serverState(), before);
    EXPECT_FALSE(std::filesystem::exists(Managers::savedKeyboardStatePath()));
}

// What a lock left behind counts only while the server still shows a lock
// layout; a session that has its own list again keeps it.
TEST_F(SavedSetting, AnOldSavedSettingGivesWayToTheSessionsOwn)
{
    set("-layout fr");
    KestrixTest::writeText(Managers::savedKeyboardStatePath(),
                           "rules:      evdev\nmodel:      pc105\nlayout:     de,ru\n");
    set("-layout us,fr -variant dvorak,");
    const std::string before = serverState();
    { Managers::CommonKeyboardManager manager; }
    EXPECT_EQ(serverState(), before);
    // Someone else's file, or a link, is not the session's.
    set("-layout us");
    std::filesystem::create_symlink("/dev/null", Managers::savedKeyboardStatePath());
    { Managers::CommonKeyboardManager manager; }
    EXPECT_EQ(serverLayouts(), "us");
}

// A window that hands its key presses to the switch, as the lock screen's
// main window does, and notes the group keys the server gave.
class SwitchingWindow : public QWidget {
public:
    class Counter : public Managers::KeyBoardManager {
    public:
        QString currentLayout() override { return QStringLiteral("us"); }
        void switchLayout() override { ++switches; }
        const std::set<QString>& switchCombinations() override { return combinations; }

        std::set<QString> combinations;
        int switches = 0;
    };

    Counter counter;
    int groupKeys = 0;

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        // ISO_Next_Group, ISO_Prev_Group, ISO_First_Group, ISO_Last_Group.
        const quint32 keySym = event->nativeVirtualKey();
        groupKeys += keySym == 0xfe08 || keySym == 0xfe0a || keySym == 0xfe0c || keySym == 0xfe0e ? 1 : 0;
        Managers::switchLayoutOnKey(*event, counter);
    }
};

// The modifier keys' codes, for the held part of a press: the left key,
// or the right one when the left is the key pressed.
std::vector<quint32> heldKeys(const Managers::SwitchPress& press)
{
    const std::pair<Qt::KeyboardModifier, std::pair<quint32, quint32>> modifiers[] = {
        {Qt::ShiftModifier, {50, 62}}, {Qt::ControlModifier, {37, 105}}, {Qt::AltModifier, {64, 108}},
        {Qt::MetaModifier, {133, 134}}};
    std::vector<quint32> keys;
    for (const auto& [modifier, codes] : modifiers) {
        if (press.held.testFlag(modifier)) {
            keys.push_back(press.keyCode == codes.first ? codes.second : codes.first);
        }
    }
    return keys;
}

// Each layout toggle in the server's keymap, as the lock keeps it with one
// layout: the server makes the row's presses group keys, and each switches
// the layout once; the same key without the held modifiers does not.
TEST_F(KeyboardManager, EveryLayoutToggleSwitchesOnItsKeys)
{
    SwitchingWindow window;
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    for (const Managers::GroupSwitchOption& option : Managers::groupSwitchOptions()) {
        setServerLayouts("us", option.option);
        window.counter.combinations = Managers::readKeyboardInfo().switchCombinations;
        EXPECT_EQ(window.counter.combinations, std::set<QString>{QLatin1String(option.combination)}) << option.option;
        for (const Managers::SwitchPress& press : option.presses) {
            const std::vector<quint32> held = heldKeys(press);
            std::string keys;
            for (const quint32 key : held) {
                keys += " keydown " + std::to_string(key);
            }
            keys += " key " + std::to_string(press.keyCode);
            for (auto key = held.rbegin(); key != held.rend(); ++key) {
                keys += " keyup " + std::to_string(*key);
            }
            window.counter.switches = 0;
            window.groupKeys = 0;
            KestrixTest::shell("xdotool" + keys);
            KestrixTest::waitWithEvents([&] { return window.counter.switches > 0; }, 2000);
            QTest::qWait(50);
            // xkeyboard-config's "Both Alt together" reaches its second
            // level through modifiers that this keymap leaves unbound: the
            // server makes no group key of it, the lock still switches.
            if (std::string(option.option) != "grp:alts_toggle") {
                EXPECT_EQ(window.groupKeys, 1) << option.option << ":" << keys;
            }
            EXPECT_EQ(window.counter.switches, 1) << option.option << ":" << keys;
            if (!held.empty()) {
                window.counter.switches = 0;
                KestrixTest::shell("xdotool key " + std::to_string(press.keyCode));
                QTest::qWait(100);
                EXPECT_EQ(window.counter.switches, 0) << option.option << ": the key alone";
            }
        }
    }
    setServerLayouts("us");
}

INSTANTIATE_TEST_SUITE_P(States, SessionKeyboard, ::testing::ValuesIn(kSessionCases),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

} // namespace
