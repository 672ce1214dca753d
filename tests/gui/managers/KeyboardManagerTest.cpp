// The lock screen's keyboard manager on a private Xvfb with the real
// setxkbmap, read back with "setxkbmap -query". localectl is a script in
// its place (it needs systemd), here silent unless a case gives it text.
#include <optional>
#include <string>
#include <vector>

#include <QKeyEvent>
#include <QSignalSpy>
#include <gtest/gtest.h>

#include "SandboxSystem.h"
#include "Shell.h"
#include "managers/CommonKeyboardManager.h"
#include "managers/LayoutSwitchKeys.h"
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

} // namespace
