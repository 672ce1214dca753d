// The blocks of every screen: labels (markup, wrap, elision, a selection,
// disabled), a coloured icon, the spinner, the arrow both ways, and a
// scroll area without and with its bar.
#include <QApplication>
#include <QGridLayout>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "GalleryPage.h"
#include "primitives/actionbar/MiniLoaderWidget.h"
#include "primitives/buttons/ArrowButton.h"
#include "primitives/buttons/ColoredSvg.h"
#include "primitives/containers/ScrollArea.h"
#include "primitives/containers/ScrollBar.h"
#include "primitives/look/GuiParams.h"
#include "primitives/look/TrToQString.h"
#include "primitives/text/LabelBuilder.h"

namespace Gallery {

namespace {

using Primitives::LabelBuilder;

// Builds the widgets page of the gallery from small helpers. Labels start from one shared builder
// with a scaled font size and top left alignment, and callers add markup, wrapping or elision
// before building. The widgets are named and put into a grid, and the gallery test finds them by
// those names. The text selection comes last, since it needs a finished layout.
LabelBuilder sample(const QString& text)
{
    LabelBuilder builder;
    builder.text(text).pixelSize(GuiParams::scaled(16)).alignment(Qt::AlignLeft | Qt::AlignTop);
    return builder;
}

// What a user's drag does: press, move, release.
void selectByDrag(QWidget& label, QPoint from, QPoint to)
{
    for (const auto& [type, at, button, held] :
         {std::tuple{QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::MouseButtons(Qt::LeftButton)},
          std::tuple{QEvent::MouseMove, to, Qt::NoButton, Qt::MouseButtons(Qt::LeftButton)},
          std::tuple{QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::MouseButtons(Qt::NoButton)}}) {
        // Takes the position in the label's own coordinates and on the screen. The move has no
        // button of its own but reports the left one as held, which makes it a drag; by the
        // release none is held. sendEvent delivers at once, so an event on the stack is enough.
        QMouseEvent event(type, at, label.mapToGlobal(at), button, held, Qt::NoModifier);
        QApplication::sendEvent(&label, &event);
    }
}

// The number of rows decides whether the bar is needed: the area is 80 scaled pixels high, so two
// rows of 16 pixel text fit, while eight need at least 128.
Primitives::ScrollArea* scrollArea(int rows, QWidget* parent)
{
    auto* area = new Primitives::ScrollArea(false, parent);
    area->setFixedSize(GuiParams::scaled(180), GuiParams::scaled(80));
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    for (int row = 0; row < rows; ++row) {
        column->addWidget(sample(QStringLiteral("%1. %2").arg(row + 1).arg(Kestrix::trToQString("PIN-codes don't match")))
                              .elide(true)
                              .build());
    }
    // Takes up spare height below the rows, so that they stay together at the top.
    column->addStretch();
    area->setContentWidget(content);
    return area;
}

} // namespace

std::unique_ptr<Page> makeWidgetsPage()
{
    auto page = std::make_unique<Page>();
    QGridLayout* grid = pageGrid(*page, 12);
    const auto add = [grid](QWidget* widget, const char* name, int row, int column) {
        widget->setObjectName(QLatin1String(name));
        grid->addWidget(widget, row, column, Qt::AlignLeft | Qt::AlignTop);
    };

    const QString match = Kestrix::trToQString("PIN-codes don't match");
    add(sample(QStringLiteral("<b>%1</b> <colorId=5>%2</colorId> <u>%3</u>")
                   .arg(Kestrix::trToQString("PIN-code change has been aborted"), match, QStringLiteral("OK")))
            .richText(true)
            .build(),
        "labelMarkup", 0, 0);
    Primitives::Label* wrapped =
        sample(Kestrix::trToQString("Authentication with a token is required to access this account")).wordWrap(true).build();
    wrapped->setFixedWidth(GuiParams::scaled(200));
    add(wrapped, "labelWrap", 1, 0);
    Primitives::Label* elided = sample(Kestrix::trToQString("Couldn't parse the account records on the token")).elide(true).build();
    elided->setFixedWidth(GuiParams::scaled(160));
    add(elided, "labelElide", 2, 0);
    Primitives::Label* selectable = sample(match).selectable(true).build();
    add(selectable, "labelSelection", 3, 0);
    // The same accent markup as in the first label, so the test can tell that disabling the label
    // removes the colour.
    Primitives::Label* disabled = sample(QStringLiteral("<colorId=5>%1</colorId>").arg(match)).richText(true).build();
    disabled->setEnabled(false);
    add(disabled, "labelDisabled", 4, 0);

    add(new Primitives::ColoredSvg(QStringLiteral(":images/settings_icon"), VdColor(5)), "icon", 0, 1);
    add(new Primitives::MiniLoaderWidget, "spinner", 1, 1);
    // Found again by name, which works only after add has named it and the grid has made it a
    // child of the page.
    page->findChild<QWidget*>(QStringLiteral("spinner"))->setFixedSize(GuiParams::scaled(24), GuiParams::scaled(24));
    auto* arrowDown = new Primitives::ArrowButton(QStringLiteral(":images/combobox_arrow"));
    add(arrowDown, "arrowDown", 2, 1);
    auto* arrowUp = new Primitives::ArrowButton(QStringLiteral(":images/combobox_arrow"));
    arrowUp->setChecked(true);
    add(arrowUp, "arrowUp", 3, 1);

    add(scrollArea(2, page.get()), "scrollFits", 0, 2);
    Primitives::ScrollArea* scrolling = scrollArea(8, page.get());
    scrolling->scrollBar()->setObjectName(QStringLiteral("scrollBarBar"));
    // Spans three rows of the grid, beside the labels and arrows in rows 2 to 4.
    grid->addWidget(scrolling, 2, 2, 3, 1, Qt::AlignLeft | Qt::AlignTop);
    scrolling->setObjectName(QStringLiteral("scrollBar"));

    // Lay out now, so the selection lands on placed text.
    page->adjustSize();
    page->grab();
    // Half the height is right only once the layout has run; the drag then goes along the middle
    // of the single line of text.
    const int line = selectable->height() / 2;
    selectByDrag(*selectable, QPoint(GuiParams::scaled(10), line), QPoint(selectable->width() * 2 / 3, line));
    return page;
}

} // namespace Gallery
