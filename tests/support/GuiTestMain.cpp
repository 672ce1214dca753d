// main() of the widget tests: one QApplication for all tests, with the
// embedded resources and fonts registered and the catalogues of the test
// build bound. Built with KESTRIX_GUI_XVFB the program runs on a private
// Xvfb of its own (focus, pop-ups, the X selection and keymaps need a real
// server); otherwise on Qt's offscreen platform.
#include <libintl.h>

#include <optional>

#include <QApplication>
#include <gtest/gtest.h>

#include "GuiTestStart.h"
#include "XvfbServer.h"
#include "primitives/look/GuiParams.h"
#include "primitives/look/Resources.h"
#include "token/Translation.h"

// Weak: only the programs that need it define it.
extern void beforeGuiParamsStart() __attribute__((weak));

int main(int argc, char** argv)
{
    std::optional<KestrixTest::XvfbServer> xvfb;
#ifdef KESTRIX_GUI_XVFB
    xvfb.emplace();
    qputenv("QT_QPA_PLATFORM", "xcb");
#else
    qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    bindtextdomain(Kestrix::kTextDomain, KESTRIX_TEST_CATALOGUES);
    bind_textdomain_codeset(Kestrix::kTextDomain, "UTF-8");
    QApplication application(argc, argv);
    Primitives::registerResources();
    if (beforeGuiParamsStart != nullptr) {
        beforeGuiParamsStart();
    }
    GuiParams::instance();
    // After the application: tables of cases may measure text.
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
