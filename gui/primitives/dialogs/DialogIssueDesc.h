// The notice box of the forms: an exclamation icon in the error or warning
// colour and a text wrapped to the box.
#pragma once

#include <QWidget>

namespace Primitives {

class ColoredSvg;
class Label;

class DialogIssueDesc : public QWidget {
public:
    explicit DialogIssueDesc(QWidget* parent = nullptr);

    void showError(const QString& text);
    void showWarning(const QString& text);
    void setText(const QString& text);
    const QString& text() const { return text_; }

    const ColoredSvg& icon() const { return *icon_; }
    const Label& label() const { return *label_; }
    // Room for the text: the box's maximum width less margins, icon and gap.
    static int textWidth();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    ColoredSvg* icon_;
    Label* label_;
    QString text_;
};

} // namespace Primitives
