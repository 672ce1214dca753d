// One row of the combo box's pop-up list.
#pragma once

#include <QAbstractButton>

namespace Primitives {

class Label;

class BoxMenuEntry : public QAbstractButton {
    Q_OBJECT

public:
    BoxMenuEntry(const QString& text, QWidget* parent = nullptr);

    void setSelected(bool selected);
    QString text() const;

signals:
    void chosen(QString text);

protected:
    // The label and the menu's background make its look.
    void paintEvent(QPaintEvent*) override {}

private:
    QString text_;
    Label* label_;
};

} // namespace Primitives
