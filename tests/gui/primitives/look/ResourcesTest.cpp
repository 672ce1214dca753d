// The embedded images and fonts, and the translation of widget texts.
#include <libintl.h>

#include <QFontDatabase>
#include <QRawFont>
#include <QResource>
#include <QSvgRenderer>
#include <gtest/gtest.h>

#include "RussianLocale.h"
#include "primitives/look/GuiParams.h"
#include "primitives/look/TrToQString.h"

namespace {

// Pairs a resource name with the size its SVG must report. The image tests check this list and one
// name that must be absent, the font test follows the GUI family from GuiParams down to single
// glyphs, and the last test runs texts through the catalogue under a Russian locale.
struct Image {
    const char* name;
    int width;
    int height;
};

constexpr Image kImages[] = {
    {"background_light", 1440, 1024}, {"background_dark", 1440, 1024}, {"vondrel-logo", 148, 24},
    {"token_icon_vd", 65, 65},         {"token_icon_touch", 240, 240},   {"token_icon_jc", 54, 53},
    {"token_icon_yk", 430, 408},       {"token_status_blocked", 24, 24}, {"token_status_cant_login", 24, 24},
    {"success", 68, 68},               {"failed", 68, 68},               {"no_tokens", 22, 22},
    {"exclamation_icon", 24, 24},      {"eye", 24, 24},                  {"eye_crossed", 24, 24},
    {"moon_icon", 24, 24},             {"sun_icon", 24, 24},             {"settings_icon", 24, 24},
    {"shutdown_button", 24, 24},       {"reboot_button", 24, 24},        {"net_manager", 24, 24},
    {"net_ethernet", 24, 24},          {"net_wifi", 24, 24},             {"net_wifi_new", 24, 24},
    {"net_disabled", 24, 24},          {"net_retry", 24, 24},            {"empty", 24, 24},
    {"checked_arrow", 24, 24},         {"combobox_arrow", 24, 24},       {"drop_down_arrow", 24, 24},
    {"drop_down_arrow_open", 24, 24},  {"drop_down_arrow_grey", 24, 24}, {"key_outline", 24, 24},
    {"user_scripts_icon", 24, 22},     {"status_success", 24, 24},       {"status_warning", 24, 24},
    {"status_fail", 24, 24},
};

TEST(EmbeddedImages, EveryImageLoadsAtItsSizeUnderBothSpellings)
{
    for (const Image& image : kImages) {
        // Paths occur both with and without the slash after the colon, so each image has to load
        // through either form.
        for (const QString& path : {QStringLiteral(":/images/") + image.name, QStringLiteral(":images/") + image.name}) {
            QSvgRenderer renderer(path);
            EXPECT_TRUE(renderer.isValid()) << path.toStdString();
            EXPECT_EQ(renderer.defaultSize(), QSize(image.width, image.height)) << path.toStdString();
        }
    }
}

TEST(EmbeddedImages, TheNetworkListsUnknownIconIsNotThere)
{
    QSvgRenderer renderer(QStringLiteral(":images/net_unknown"));
    EXPECT_FALSE(renderer.isValid());
    // An invalid renderer could also mean a damaged picture. Asking QResource shows that nothing
    // is stored under this name.
    EXPECT_FALSE(QResource(QStringLiteral(":/images/net_unknown")).isValid());
    // The big token picture is stored compressed.
    EXPECT_NE(QResource(QStringLiteral(":/images/token_icon_yk")).compressionAlgorithm(),
              QResource::NoCompression);
}

TEST(EmbeddedFonts, OneFamilyInEightStylesWithCyrillic)
{
    const QString family = GuiParams::instance().fontFamily();
    ASSERT_FALSE(family.isEmpty());
    // If loading the embedded fonts had failed and the default family had been used instead, the
    // family would not be empty but would equal this one.
    EXPECT_NE(family, QFont().family());
    const QFontDatabase database;
    for (const char* style : {"Regular", "Bold", "Bold Italic", "Italic", "Light", "Light Italic", "Medium",
                              "Medium Italic"}) {
        EXPECT_TRUE(database.styles(family).contains(QLatin1String(style))) << style;
    }
    // Each resource adds the same family again, nothing else.
    for (int i = 0; i < 8; ++i) {
        const int id = QFontDatabase::addApplicationFont(QStringLiteral(":fonts/Ubuntu-Bold"));
        EXPECT_EQ(QFontDatabase::applicationFontFamilies(id), QStringList{family});
        // Each round removes what it added, so the font database is left as it was for the tests
        // that follow.
        QFontDatabase::removeApplicationFont(id);
    }
    QFont font(family);
    font.setPixelSize(16);
    const QRawFont raw = QRawFont::fromFont(font, QFontDatabase::Cyrillic);
    ASSERT_TRUE(raw.isValid());
    // Font matching may silently substitute another family for the requested script. The name
    // check makes sure that the glyphs tested below come from the embedded font.
    EXPECT_EQ(raw.familyName(), family);
    // Ё and ё lie outside the contiguous Unicode block from А to я, so a font can cover the
    // alphabet and still lack them.
    for (const QChar letter : QStringLiteral("ЖжЁёЩщЯя")) {
        EXPECT_TRUE(raw.supportsCharacter(letter)) << letter.unicode();
    }
}

TEST(TrToQString, TranslatesInTheSuitesDomain)
{
    const RussianLocale russian;
    // Without the Russian locale gettext returns its input, and the first comparison would fail
    // for a reason that has nothing to do with the code.
    ASSERT_TRUE(russian.available());
    EXPECT_EQ(Kestrix::trToQString("PIN-codes don't match"), QStringLiteral("ПИН-коды не совпадают"));
    EXPECT_EQ(Kestrix::trToQString("No such text in the catalogue"), QStringLiteral("No such text in the catalogue"));
    EXPECT_TRUE(Kestrix::trToQString(nullptr).isEmpty());
    // gettext answers an empty msgid with the header of the catalogue, so an empty text has to be
    // kept from reaching the user as that header.
    EXPECT_TRUE(Kestrix::trToQString("").isEmpty());
}

} // namespace
