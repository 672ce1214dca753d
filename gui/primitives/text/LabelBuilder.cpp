/*
 * Creates the label at construction and returns it from build(). Most setters write straight to
 * that label, while size, weight and slant gather in a separate font that reaches it only in
 * build(), so a chain has to end there. One builder makes one label: a second build() returns the
 * same pointer.
 */
#include "primitives/text/LabelBuilder.h"

#include "primitives/look/GuiParams.h"

namespace Primitives {

LabelBuilder::LabelBuilder() : label_(new Label), font_(GuiParams::instance().fontFamily())
{
    font_.setItalic(false);
}

LabelBuilder& LabelBuilder::text(const QString& text)
{
    label_->setText(text);
    return *this;
}

LabelBuilder& LabelBuilder::color(const VdColor& color)
{
    label_->setTextColor(color);
    return *this;
}

LabelBuilder& LabelBuilder::disabledColor(const VdColor& color)
{
    label_->setDisabledTextColor(color);
    return *this;
}

LabelBuilder& LabelBuilder::alignment(Qt::Alignment alignment)
{
    label_->setAlignment(alignment);
    return *this;
}

LabelBuilder& LabelBuilder::wordWrap(bool on)
{
    label_->setWordWrap(on);
    return *this;
}

LabelBuilder& LabelBuilder::elide(bool on)
{
    label_->setElide(on);
    return *this;
}

LabelBuilder& LabelBuilder::richText(bool on)
{
    label_->setRichText(on);
    return *this;
}

LabelBuilder& LabelBuilder::lineHeight(int pixels)
{
    label_->setLineHeight(pixels);
    return *this;
}

LabelBuilder& LabelBuilder::selectable(bool on)
{
    label_->setSelectable(on);
    return *this;
}

// QWidget::setParent() hides the widget, so a label placed under a parent already on screen needs
// show().
LabelBuilder& LabelBuilder::parent(QWidget* parent)
{
    label_->setParent(parent);
    return *this;
}

LabelBuilder& LabelBuilder::sizePolicy(QSizePolicy::Policy horizontal, QSizePolicy::Policy vertical,
                                       QSizePolicy::ControlType type)
{
    label_->setSizePolicy(QSizePolicy(horizontal, vertical, type));
    return *this;
}

// Changes only the pending font, so after build() it takes another build() to show.
LabelBuilder& LabelBuilder::pixelSize(int pixels)
{
    font_.setPixelSize(pixels);
    return *this;
}

LabelBuilder& LabelBuilder::weight(int weight)
{
    font_.setWeight(weight);
    return *this;
}

LabelBuilder& LabelBuilder::style(QFont::Style style)
{
    font_.setStyle(style);
    return *this;
}

// The font is set even when the chain named no font setting, which is how a plain label gets the
// GUI family.
Label* LabelBuilder::build()
{
    label_->setFont(font_);
    return label_;
}

} // namespace Primitives
