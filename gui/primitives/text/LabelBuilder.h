// Makes labels in the GUI font family, settings applied in a chain:
//   Label* title = LabelBuilder().text(...).pixelSize(20).weight(QFont::Medium).build();
#pragma once

#include <QFont>
#include <QSizePolicy>

#include "primitives/text/Label.h"

namespace Primitives {

class LabelBuilder {
public:
    LabelBuilder();

    LabelBuilder& text(const QString& text);
    LabelBuilder& color(const VdColor& color);
    LabelBuilder& disabledColor(const VdColor& color);
    LabelBuilder& alignment(Qt::Alignment alignment);
    LabelBuilder& wordWrap(bool on);
    LabelBuilder& elide(bool on);
    LabelBuilder& richText(bool on);
    LabelBuilder& lineHeight(int pixels);
    LabelBuilder& selectable(bool on);
    LabelBuilder& parent(QWidget* parent);
    LabelBuilder& sizePolicy(QSizePolicy::Policy horizontal, QSizePolicy::Policy vertical,
                             QSizePolicy::ControlType type = QSizePolicy::DefaultType);
    LabelBuilder& pixelSize(int pixels);
    LabelBuilder& weight(int weight);
    LabelBuilder& style(QFont::Style style);

    // Sets the font (which fixes the label's line pitch unless one was
    // given). The caller owns the label until it has a parent.
    Label* build();

private:
    Label* label_;
    QFont font_;
};

} // namespace Primitives
