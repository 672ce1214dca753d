// The GUI font at work and the drawing helpers: a wrapped paragraph
// ("wrapped"), an elided line ("elided"), a rounded panel cut by its mask
// ("panel") and a bordered field ("frame").
#include <QFontMetrics>
#include <QPainter>
#include <QVBoxLayout>

#include "GalleryPage.h"
#include "primitives/look/DrawingUtils.h"
#include "primitives/look/GuiParams.h"
#include "primitives/look/TrToQString.h"

namespace Gallery {

namespace {

// Gives the text widgets their common font, sized in scaled pixels so that the layout does not
// depend on the screen's DPI. Each widget below fixes its size in its constructor from the scale
// factor of that moment, but resolves its colours in paintEvent, so a theme switch needs a repaint
// while a new scale needs a new page. makeTextPage stacks them in one column.
QFont galleryFont()
{
    QFont font(GuiParams::instance().fontFamily());
    font.setPixelSize(GuiParams::scaled(16));
    return font;
}

class WrappedText : public QWidget {
public:
    WrappedText(const QString& text, int width, QWidget* parent) : QWidget(parent)
    {
        // Has to come before the wrapping, which measures with font(), and before the height is
        // computed from the same font.
        setFont(galleryFont());
        lines_ = Primitives::Utils::wrapText(text, font(), width).split(QLatin1Char('\n'));
        // Splitting an empty string still yields one empty line, so the height is never less than
        // one line.
        setFixedSize(width, QFontMetrics(font()).height() * static_cast<int>(lines_.size()));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(VdColor(0).resolve());
        // The same line height as in the constructor, so the last line ends exactly at the
        // widget's lower edge.
        const int lineHeight = QFontMetrics(font()).height();
        for (int i = 0; i < lines_.size(); ++i) {
            painter.drawText(QRect(0, i * lineHeight, width(), lineHeight), Qt::AlignLeft | Qt::AlignTop, lines_[i]);
        }
    }

private:
    QStringList lines_;
};

class ElidedText : public QWidget {
public:
    ElidedText(const QString& text, int width, QWidget* parent) : QWidget(parent), text_(text)
    {
        setFont(galleryFont());
        // The width is fixed without looking at the text. The full text is kept, and the
        // shortening happens against rect() at each paint.
        setFixedSize(width, QFontMetrics(font()).height());
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(VdColor(1).resolve());
        Primitives::Utils::drawElidedText(painter, text_, rect());
    }

private:
    QString text_;
};

class RoundedPanel : public QWidget {
public:
    explicit RoundedPanel(QWidget* parent) : QWidget(parent)
    {
        setFixedSize(GuiParams::scaled(120), GuiParams::scaled(48));
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        Primitives::Utils::paintRoundedBackground(painter, GuiParams::scaled(8), *this, VdColor(5).resolve());
    }
};

class Frame : public QWidget {
public:
    explicit Frame(QWidget* parent) : QWidget(parent) { setFixedSize(GuiParams::scaled(120), GuiParams::scaled(48)); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const int border = GuiParams::scaled(1);
        const QColor edge = VdColor(4).resolve();
        // The field colour is translucent, so the fill stays inside the border and does not mix
        // with the edge colour.
        painter.fillRect(rect().adjusted(border, border, -border, -border), VdColor(2).resolve());
        painter.fillRect(0, 0, width(), border, edge);
        painter.fillRect(0, height() - border, width(), border, edge);
        // The side strips leave out the corners, which the top and bottom strips have already
        // covered; the edge is not quite opaque and would come out darker there. At scale 1 the
        // strips are 120 x 1 and 1 x 46.
        painter.fillRect(0, border, border, height() - 2 * border, edge);
        painter.fillRect(width() - border, border, border, height() - 2 * border, edge);
    }
};

} // namespace

std::unique_ptr<Page> makeTextPage()
{
    auto page = std::make_unique<Page>();
    auto* column = new QVBoxLayout(page.get());
    const int margin = GuiParams::scaled(16);
    column->setContentsMargins(margin, margin, margin, margin);
    column->setSpacing(GuiParams::scaled(12));
    const auto add = [column](QWidget* widget, const char* name) {
        widget->setObjectName(QLatin1String(name));
        column->addWidget(widget, 0, Qt::AlignLeft);
    };
    add(new WrappedText(Kestrix::trToQString("Authentication with a token is required to access this account"),
                        GuiParams::scaled(200), page.get()),
        "wrapped");
    add(new ElidedText(Kestrix::trToQString("Couldn't parse the account records on the token"), GuiParams::scaled(180),
                       page.get()),
        "elided");
    add(new RoundedPanel(page.get()), "panel");
    add(new Frame(page.get()), "frame");
    // The stretch takes up the spare height and keeps the samples together at the top.
    column->addStretch();
    return page;
}

} // namespace Gallery
