/*
 * Lays out and paints text with simple bold, underline and colour tags, optional wrapping, eliding
 * and mouse selection. Setters only mark the layout dirty; the work happens in layoutPass, which
 * size queries and painting call. A pass cuts the text into paragraphs, lines and fragments of one
 * style, then places the lines once the block height is settled. Hit testing and selection
 * painting count fragments through all lines in the same order, so a selection holds only for the
 * layout it was made in.
 */
#include "primitives/text/Label.h"

#include <algorithm>

#include <QFocusEvent>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>

#include "primitives/look/GuiParams.h"

namespace Primitives {

namespace {

// A colour tag such as <colorId=5> captures 5; closing tags capture an empty value. The pattern
// would take <br> for a b tag as well, so the layout splits the text at line breaks before it
// looks for tags.
const QRegularExpression& tagPattern()
{
    static const QRegularExpression pattern(QStringLiteral("</?(?:[bu]|colorId)=?(.*?)>"));
    return pattern;
}

const QRegularExpression& paragraphPattern()
{
    static const QRegularExpression pattern(QStringLiteral("\n|<br ?/?>"));
    return pattern;
}

const QRegularExpression& whitespacePattern()
{
    static const QRegularExpression pattern(QStringLiteral("\\s+"));
    return pattern;
}

const QRegularExpression& wordPattern()
{
    static const QRegularExpression pattern(QStringLiteral("\\s+|<br ?/?>"));
    return pattern;
}

const QString kEllipsis = QStringLiteral("...");
const QColor kSelectionColor(179, 215, 255);

int textWidth(const QString& text, const QFont& font) { return QFontMetrics(font).horizontalAdvance(text); }

// Painting must never end the program: a colour that cannot be resolved
// (an id outside the table) falls back, in the end to plain black.
QColor safeResolve(const VdColor& color, const VdColor& fallback)
{
    for (const VdColor* candidate : {&color, &fallback}) {
        try {
            if (candidate->isValid()) {
                return candidate->resolve();
            }
        } catch (...) {
        }
    }
    return QColor(Qt::black);
}

// Calls the function for each run between tags and each tag after a run.
template <typename OnRun, typename OnTag>
void forEachRun(const QString& text, bool markup, OnRun onRun, OnTag onTag)
{
    if (!markup) {
        onRun(text);
        return;
    }
    // For a<b>c</b> the calls are run a, tag, run c, tag, and a last empty run, so the run
    // callback must cope with empty text.
    qsizetype position = 0;
    auto matches = tagPattern().globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch tag = matches.next();
        onRun(text.mid(position, tag.capturedStart() - position));
        onTag(tag.captured(0), tag.captured(1));
        position = tag.capturedEnd();
    }
    onRun(text.mid(position));
}

} // namespace

Label::Label(QWidget* parent) : Label(QString(), parent) {}

Label::Label(const QString& text, QWidget* parent)
    : QWidget(parent), text_(text), font_(font()), textColor_(0), disabledTextColor_(14)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setContentsMargins(0, 0, 0, 0);
    setFocusPolicy(Qt::NoFocus);
    // The text came in through the initialiser and not through setText, so the flag has to be
    // worked out here.
    updateHasMarkup();
}

void Label::setText(const QString& text)
{
    text_ = text;
    updateHasMarkup();
    invalidate();
}

void Label::setTextColor(const VdColor& color)
{
    // Colours change no measurements, so a repaint is enough and the layout stays valid.
    textColor_ = color;
    update();
}

void Label::setDisabledTextColor(const VdColor& color)
{
    disabledTextColor_ = color;
    update();
}

void Label::setAlignment(Qt::Alignment alignment)
{
    // Line positions are set only by a layout pass, so even a change that affects no widths has to
    // mark the content dirty.
    alignment_ = alignment;
    invalidate();
}

void Label::setWordWrap(bool on)
{
    wordWrap_ = on;
    invalidate();
}

void Label::setElide(bool on)
{
    elide_ = on;
    invalidate();
}

void Label::setLineHeight(int pixels)
{
    lineHeight_ = pixels;
    invalidate();
}

void Label::setRichText(bool on)
{
    richText_ = on;
    updateHasMarkup();
    invalidate();
}

void Label::setSelectable(bool on)
{
    selectable_ = on;
    // Without click focus the label would get no focus-out event from a click elsewhere, and that
    // event is what clears the selection.
    setFocusPolicy(on ? Qt::ClickFocus : Qt::NoFocus);
    update();
}

// Measures nothing itself: it marks the content dirty, asks for a repaint and tells the parent
// layout that the size hints may have changed. Several setters in a row therefore cost one layout.
void Label::invalidate()
{
    contentDirty_ = true;
    update();
    updateGeometry();
}

// Must be refreshed whenever text_ or richText_ changes; when false, tags are laid out as ordinary
// text.
void Label::updateHasMarkup() { hasMarkup_ = richText_ && tagPattern().match(text_).hasMatch(); }

int Label::effectiveLineHeight() const
{
    // Before any font change the pitch is not fixed yet; the font's own
    // height stands in, so lines never collapse to nothing.
    return lineHeight_ != 0 ? lineHeight_ : QFontMetrics(font_).height();
}

const std::vector<Label::Line>& Label::lines()
{
    // A pass that found a new block height leaves the lines unplaced; the
    // second places them, as the layout system's next size query would.
    layoutPass();
    layoutPass();
    return lines_;
}

// Finds the longest prefix that fits together with the ellipsis, by an estimate that is then
// corrected. With width 100 and an ellipsis of 9 the room is 91; an average character of 7 gives
// 13 characters to start with. The prefix grows by 5 until it fills the room, then loses one
// character at a time until it fits.
QString Label::elided(const QString& text, int width, const QFont& font)
{
    const QFontMetrics metrics(font);
    if (metrics.horizontalAdvance(text) <= width) {
        return text;
    }
    const int room = width - metrics.horizontalAdvance(kEllipsis);
    // The ellipsis is returned even where it is itself wider than the width.
    if (room < 1) {
        return kEllipsis;
    }
    const int average = metrics.averageCharWidth();
    // A font reporting an average width of 0 would divide by zero; the search then starts from
    // nothing.
    qsizetype count = average == 0 ? 0 : room / average;
    while (count < text.size() && metrics.horizontalAdvance(text.left(count)) < room) {
        count += 5;
    }
    QString cut = text.left(count);
    while (!cut.isEmpty() && metrics.horizontalAdvance(cut) > room) {
        cut.chop(1);
    }
    return cut + kEllipsis;
}

// Changes the running style for the text that follows. There is no stack: a closing tag resets
// instead of restoring, so after a colour tag nested in another, the closing tag goes straight
// back to the invalid VdColor, which paintEvent reads as the label's own colour.
void Label::applyTag(const QString& tag, const QString& value, RunningStyle& style) const
{
    if (tag.startsWith(QLatin1String("<b"))) {
        style.font.setWeight(QFont::Bold);
    } else if (tag.startsWith(QLatin1String("</b"))) {
        style.font.setWeight(QFont::Normal);
    } else if (tag.startsWith(QLatin1String("<u"))) {
        style.font.setUnderline(true);
    } else if (tag.startsWith(QLatin1String("</u"))) {
        style.font.setUnderline(false);
    } else if (tag.startsWith(QLatin1String("<c"))) {
        bool number = false;
        int id = value.toInt(&number);
        // A value that is no number selects theme colour 0.
        if (!number) {
            id = 0;
        }
        // An id the palette lacks would throw at every paint: the text keeps
        // the label's own colour instead.
        style.color = GuiParams::instance().colors().contains(id) ? VdColor(id) : VdColor();
    } else if (tag.startsWith(QLatin1String("</c"))) {
        style.color = VdColor();
    }
}

// Finds the preferred and the smallest width for labels that wrap or elide; sizeHint and
// minimumSizeHint use them in place of the widest line, which depends on the current width and so
// cannot guide the layout.
void Label::computeWidths()
{
    naturalWidth_ = 0;
    RunningStyle style{font_, VdColor()};
    const auto measure = [this, &style](const QString& run) {
        naturalWidth_ = std::max(naturalWidth_, textWidth(run, style.font));
    };
    const auto tag = [this, &style](const QString& whole, const QString& value) { applyTag(whole, value, style); };
    for (const QString& paragraph : text_.split(paragraphPattern(), Qt::KeepEmptyParts)) {
        forEachRun(paragraph, hasMarkup_, measure, tag);
    }

    if (elide_) {
        // An elided label can shrink to the bare ellipsis, so no word needs measuring.
        minimumWidth_ = textWidth(kEllipsis, font_);
        return;
    }
    minimumWidth_ = 0;
    // The tag callback shares this variable, and the first walk may have left a tag open; the
    // words must start from the plain style again.
    style = RunningStyle{font_, VdColor()};
    const auto piece = [this, &style](const QString& run) {
        minimumWidth_ = std::max(minimumWidth_, textWidth(run, style.font));
    };
    for (const QString& word : text_.split(wordPattern(), Qt::KeepEmptyParts)) {
        forEachRun(word, hasMarkup_, piece, tag);
    }
}

// Appends the lines of one paragraph to lines_. The style is passed by reference, so a tag left
// open carries on into the next paragraph.
void Label::layoutParagraph(const QString& paragraph, RunningStyle& style, int availableWidth)
{
    Line line;
    bool droppedRest = false;
    const auto finishLine = [this, &line] {
        lines_.push_back(std::move(line));
        line = Line();
    };
    const auto addFragment = [&line](const QString& text, const RunningStyle& runStyle) {
        line.fragments.push_back(Fragment{text, runStyle.font, runStyle.color, textWidth(text, runStyle.font)});
    };
    const auto onRun = [&](const QString& run) {
        // Adjacent tags produce empty runs, which get no fragment. A paragraph of nothing else
        // ends as one line without fragments, and layoutPass replaces it.
        if (droppedRest || run.isEmpty()) {
            return;
        }
        const RunningStyle runStyle = style;
        if (wordWrap_) {
            QString rest = run;
            // Each turn moves the text before one whitespace gap to its own line. The rest gets
            // shorter every time, so the loop ends when it fits or has no gap left.
            while (textWidth(rest, runStyle.font) > availableWidth) {
                qsizetype breakStart = -1;
                qsizetype breakEnd = -1;
                auto stretches = whitespacePattern().globalMatch(rest);
                while (stretches.hasNext()) {
                    const QRegularExpressionMatch stretch = stretches.next();
                    const bool fits = textWidth(rest.left(stretch.capturedStart()), runStyle.font) <= availableWidth;
                    // Keeps the last gap whose preceding text fits, or the first gap if none does.
                    // For "aaa bbb ccc" with room for seven characters the gap after bbb wins,
                    // leaving ccc for the next line.
                    if (fits || breakStart == -1) {
                        breakStart = stretch.capturedStart();
                        breakEnd = stretch.capturedEnd();
                    }
                    if (!fits) {
                        break;
                    }
                }
                if (breakStart == -1) {
                    break; // one word, wider than the line: kept whole
                }
                const QString before = rest.left(breakStart);
                // The text before the gap is too wide only when its first word alone exceeds the
                // line, so eliding shortens just that case.
                addFragment(elide_ ? elided(before, availableWidth, runStyle.font) : before, runStyle);
                finishLine();
                // Skips the whole gap, so neither line carries the whitespace at the break.
                rest = rest.mid(breakEnd);
            }
            addFragment(elide_ ? elided(rest, availableWidth, runStyle.font) : rest, runStyle);
        } else if (elide_) {
            const QString shown = elided(run, availableWidth, runStyle.font);
            addFragment(shown, runStyle);
            // A changed text means the run was cut: the ellipsis closes the line, and the later
            // runs of the paragraph are left out.
            if (shown != run) {
                finishLine();
                droppedRest = true;
            }
        } else {
            addFragment(run, runStyle);
        }
    };
    const auto onTag = [&](const QString& whole, const QString& value) {
        if (!droppedRest) {
            applyTag(whole, value, style);
        }
    };
    forEachRun(paragraph, hasMarkup_, onRun, onTag);
    // The cut already finished the line; finishing again would add an empty one.
    if (droppedRest) {
        return;
    }
    finishLine();
}

// Rebuilds all lines when something is dirty, else returns at once, which makes it cheap to call
// from every query. If the block height changed, it stops before placing the lines and stays
// dirty; the next call rebuilds them, finds the height unchanged and places them.
void Label::layoutPass()
{
    if (!contentDirty_ && !geometryDirty_) {
        return;
    }
    lines_.clear();
    // These widths do not depend on the label's own width, so a mere resize does not measure them
    // again.
    if ((wordWrap_ || elide_) && contentDirty_) {
        computeWidths();
    }
    // Cleared before the work, because a changed height sets geometryDirty_ again further down.
    contentDirty_ = false;
    geometryDirty_ = false;

    const QMargins margins = contentsMargins();
    const int availableWidth = width() - margins.left() - margins.right();
    RunningStyle style{font_, VdColor()};
    for (const QString& paragraph : text_.split(paragraphPattern(), Qt::KeepEmptyParts)) {
        // Marks where this paragraph's lines begin, so that the emptiness test and the resize
        // leave earlier paragraphs alone.
        const std::size_t before = lines_.size();
        layoutParagraph(paragraph, style, availableWidth);
        bool empty = true;
        for (std::size_t i = before; i < lines_.size(); ++i) {
            empty = empty && lines_[i].fragments.empty();
        }
        if (empty) {
            // An empty paragraph keeps its line's height.
            lines_.resize(before);
            Line line;
            // The zero-width fragment also gives the line something to index: hitTest takes the
            // last fragment of the last line without checking.
            line.fragments.push_back(Fragment{QString(), style.font, style.color, 0});
            lines_.push_back(std::move(line));
        }
    }

    widestLine_ = 0;
    for (Line& line : lines_) {
        line.width = 0;
        for (const Fragment& fragment : line.fragments) {
            line.width += fragment.width;
        }
        widestLine_ = std::max(widestLine_, line.width);
    }
    const int height = static_cast<int>(lines_.size()) * effectiveLineHeight();
    if (height != blockHeight_) {
        // The layout must hear of the new height first; the lines are
        // placed by the pass its size query runs.
        blockHeight_ = height;
        geometryDirty_ = true;
        updateGeometry();
        return;
    }
    positionLines();
}

// Places the block by its widest line, then each line within the block. Centred in 200 pixels with
// a widest line of 120, the block starts 40 from the left margin; a line of 80 moves 20 further,
// to 60, which is its own centre position.
void Label::positionLines()
{
    const QMargins margins = contentsMargins();
    const int availableWidth = width() - margins.left() - margins.right();
    int blockX = margins.left();
    if (alignment_ & Qt::AlignRight) {
        blockX = margins.left() + (availableWidth - widestLine_);
    } else if (alignment_ & Qt::AlignHCenter) {
        blockX = margins.left() + (availableWidth - widestLine_) / 2;
    }
    int blockY = margins.top();
    // Negative when the block is taller than the space; bottom and centre alignment then start
    // above the top margin.
    const int freeHeight = height() - margins.top() - margins.bottom() - blockHeight_;
    if (alignment_ & Qt::AlignBottom) {
        blockY = margins.top() + freeHeight;
    } else if (alignment_ & Qt::AlignVCenter) {
        blockY = margins.top() + freeHeight / 2;
    }
    const int pitch = effectiveLineHeight();
    // Splits the spare pitch above and below the text: a pitch of 24 and a font height of 18 put
    // the text 3 pixels down.
    int y = blockY + (pitch - QFontMetrics(font_).height()) / 2;
    for (Line& line : lines_) {
        line.x = blockX;
        if (alignment_ & Qt::AlignRight) {
            line.x = blockX + (widestLine_ - line.width);
        } else if (alignment_ & Qt::AlignHCenter) {
            line.x = blockX + (widestLine_ - line.width) / 2;
        }
        line.y = y;
        y += pitch;
    }
    // Selection ends are fragment numbers and character indexes, which mean nothing once the lines
    // have been rebuilt.
    selectionStart_.reset();
    selectionEnd_.reset();
}

QSize Label::sizeHint() const
{
    // The query is const to Qt, but the lazy layout has to run first. One pass is enough here,
    // since the block height is stored even when the lines are not yet placed.
    auto* self = const_cast<Label*>(this);
    self->layoutPass();
    const QMargins margins = contentsMargins();
    const int width = (wordWrap_ || elide_) ? naturalWidth_ : widestLine_;
    return {width + margins.left() + margins.right(), blockHeight_ + margins.top() + margins.bottom()};
}

QSize Label::minimumSizeHint() const
{
    auto* self = const_cast<Label*>(this);
    self->layoutPass();
    const QMargins margins = contentsMargins();
    // Without wrapping or eliding nothing can give way, so the minimum equals the preferred width.
    const int width = (wordWrap_ || elide_) ? minimumWidth_ : widestLine_;
    return {width + margins.left() + margins.right(), blockHeight_ + margins.top() + margins.bottom()};
}

// Turns a point into a fragment number, counted through all lines, and a character index. Points
// above the text give its start, points right of a line that line's end, and points below
// everything the end of the text.
std::optional<Label::Position> Label::hitTest(const QPoint& point) const
{
    if (lines_.empty()) {
        return std::nullopt;
    }
    if (point.y() < lines_.front().y) {
        return Position{0, 0};
    }
    const int pitch = effectiveLineHeight();
    int firstFragment = 0;
    for (const Line& line : lines_) {
        if (line.y + pitch >= point.y() && !line.fragments.empty()) {
            int x = line.x;
            for (std::size_t i = 0; i < line.fragments.size(); ++i) {
                const Fragment& fragment = line.fragments[i];
                if (x + fragment.width >= point.x()) {
                    qsizetype index = fragment.text.size();
                    // Walks back until the prefix ends left of the point. With characters 10 wide,
                    // a fragment starting at 0 and the point at 25, the index drops from 4 to 2,
                    // just before the character under the pointer.
                    while (index > 0 && x + textWidth(fragment.text.left(index), fragment.font) >= point.x()) {
                        --index;
                    }
                    return Position{firstFragment + static_cast<int>(i), static_cast<int>(index)};
                }
                x += fragment.width;
            }
            const int last = firstFragment + static_cast<int>(line.fragments.size()) - 1;
            return Position{last, static_cast<int>(line.fragments.back().text.size())};
        }
        firstFragment += static_cast<int>(line.fragments.size());
    }
    return Position{firstFragment - 1, static_cast<int>(lines_.back().fragments.back().text.size())};
}

void Label::mousePressEvent(QMouseEvent* event)
{
    if (selectable_) {
        selectionStart_ = hitTest(event->pos());
        // Hides the old selection, as paintSelection needs both ends.
        selectionEnd_.reset();
        pressPoint_ = event->pos();
        update();
    }
    QWidget::mousePressEvent(event);
}

void Label::mouseMoveEvent(QMouseEvent* event)
{
    if (selectable_) {
        // Measured from the press, so a slight tremble during a click selects nothing.
        if ((event->pos() - pressPoint_).manhattanLength() < 4) {
            return;
        }
        selectionEnd_ = hitTest(event->pos());
        update();
    }
    QWidget::mouseMoveEvent(event);
}

void Label::focusOutEvent(QFocusEvent* event)
{
    selectionStart_.reset();
    selectionEnd_.reset();
    update();
    QWidget::focusOutEvent(event);
}

// Walks the fragments in layout order and toggles at each end it meets, so the direction of the
// drag does not matter. Dragged from fragment 3 back to 1, it fills 1 from the end's index onward,
// all of 2, and 3 up to the start's index.
void Label::paintSelection(QPainter& painter) const
{
    if (!selectionStart_ || !selectionEnd_) {
        return;
    }
    const int pitch = effectiveLineHeight();
    bool inside = false;
    int number = 0;
    for (const Line& line : lines_) {
        int x = line.x;
        for (const Fragment& fragment : line.fragments) {
            const bool holdsStart = selectionStart_->fragment == number;
            const bool holdsEnd = selectionEnd_->fragment == number;
            qsizetype from = -1;
            qsizetype to = -1;
            // Both ends in one fragment would toggle twice, so this case sorts the two indexes
            // instead.
            if (holdsStart && holdsEnd) {
                from = std::min(selectionStart_->index, selectionEnd_->index);
                to = std::max(selectionStart_->index, selectionEnd_->index);
            } else if (holdsStart || holdsEnd) {
                const int index = holdsStart ? selectionStart_->index : selectionEnd_->index;
                if (!inside) {
                    from = index;
                    to = fragment.text.size();
                } else {
                    from = 0;
                    to = index;
                }
                inside = !inside;
            } else if (inside) {
                from = 0;
                to = fragment.text.size();
            }
            if (from >= 0 && to > from) {
                const int left = x + textWidth(fragment.text.left(from), fragment.font);
                const int span = textWidth(fragment.text.mid(from, to - from), fragment.font);
                painter.fillRect(QRect(left, line.y, span, pitch), kSelectionColor);
            }
            x += fragment.width;
            ++number;
        }
    }
}

void Label::paintEvent(QPaintEvent*)
{
    // A pass that found a new height has asked the layout for room and left
    // the lines unplaced: place them now rather than paint them stacked.
    layoutPass();
    layoutPass();
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // Painted before the text, which would otherwise be covered by the opaque fill.
    paintSelection(painter);
    const bool enabled = isEnabled();
    const QColor textColor = safeResolve(enabled ? textColor_ : disabledTextColor_, VdColor(0));
    // A disabled label uses this one pen throughout, so colour tags have no effect on it.
    if (!enabled) {
        painter.setPen(textColor);
    }
    const int fontHeight = QFontMetrics(font_).height();
    for (const Line& line : lines_) {
        int x = line.x;
        for (const Fragment& fragment : line.fragments) {
            painter.setFont(fragment.font);
            if (enabled) {
                painter.setPen(fragment.color.isValid() ? safeResolve(fragment.color, textColor_) : textColor);
            }
            painter.drawText(QRect(x, line.y, fragment.width, fontHeight), Qt::AlignLeft | Qt::AlignTop,
                             fragment.text);
            x += fragment.width;
        }
    }
}

void Label::resizeEvent(QResizeEvent* event)
{
    // The text is unchanged, so only the line breaks and positions need a new pass.
    geometryDirty_ = true;
    update();
    QWidget::resizeEvent(event);
}

void Label::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange && font() != font_) {
        font_ = font();
        // Zero means no height was set. The first font change fixes the pitch at that font's
        // height, and later font changes keep it.
        if (lineHeight_ == 0) {
            lineHeight_ = QFontMetrics(font_).height();
        }
        invalidate();
    } else if (event->type() == QEvent::ContentsRectChange) {
        // New margins alter both the width available for wrapping and the size hints.
        invalidate();
    }
    QWidget::changeEvent(event);
}

} // namespace Primitives
