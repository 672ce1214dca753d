// The product logo over the forms and on the dialogs: the administrator's
// SVG for the theme, or the built-in one, always at the built-in logo's
// size.
#pragma once

#include <QSvgWidget>

namespace Primitives {

class VondrelLogo : public QSvgWidget {
public:
    explicit VondrelLogo(QWidget* parent = nullptr);

    void loadLogo();

    // Not scaled: the logo is drawn at its own size.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
};

} // namespace Primitives
