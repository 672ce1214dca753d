// One page of the gallery and the small widgets that show the drawing
// helpers at work.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <QGridLayout>
#include <QString>
#include <QSvgRenderer>
#include <QWidget>

#include "primitives/look/VdColor.h"

namespace Gallery {

// Filled with the theme's opaque page colour (white or black), so every
// image is seen on both backgrounds across the two themes.
class Page : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override;
};

// A page on the theme's wallpaper, for the widgets that the screens show
// over it (their panels are translucent or the page colour).
class WallpaperPage : public Page {
public:
    WallpaperPage();

protected:
    void paintEvent(QPaintEvent*) override {}
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* background_;
};

// A square of one theme colour.
class Swatch : public QWidget {
public:
    Swatch(int colorId, QWidget* parent);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    VdColor color_;
};

// One embedded image drawn with renderSvg at the given logical size.
class ImageCell : public QWidget {
public:
    ImageCell(const QString& resource, const QSize& size, QWidget* parent);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QSvgRenderer renderer_;
};

struct PageMaker {
    const char* name;
    std::function<std::unique_ptr<Page>()> make;
};

// The page's grid with the gallery's margin and the given spacing, both
// scaled.
QGridLayout* pageGrid(Page& page, int spacing);

std::unique_ptr<Page> makePalettePage();
std::unique_ptr<Page> makeImagesPage();
std::unique_ptr<Page> makeTextPage();
std::unique_ptr<Page> makeWidgetsPage();
std::unique_ptr<Page> makeFieldsPage();
std::unique_ptr<Page> makeVariantsPage();
std::unique_ptr<Page> makeFormsPage();
std::unique_ptr<Page> makeStatusPage();
std::unique_ptr<Page> makeChangeDialogPage();
std::unique_ptr<Page> makeUnblockDialogPage();
std::unique_ptr<Page> makeWallpapersPage();
std::unique_ptr<Page> makeActionBarPage();
std::unique_ptr<Page> makeNetworkPanelPage();
std::unique_ptr<Page> makeGreeterListsPage();

const std::vector<PageMaker>& pages();

} // namespace Gallery
