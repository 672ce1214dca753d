// The combo box's pop-up list of choices, opened under its field.
#pragma once

#include <QStringList>
#include <QWidget>

class QVBoxLayout;

namespace Primitives {

class BoxMenuEntry;
class ScrollArea;

class BoxMenu : public QWidget {
    Q_OBJECT

public:
    BoxMenu(const QStringList& choices, QWidget* parent);

    // Hides the menu; selects the first entry with the text and reports it,
    // unless it is current already. An unknown or empty text leaves no
    // entry current and reports nothing.
    void selectEntry(const QString& text);
    BoxMenuEntry* findEntry(const QString& text) const;
    const QString& currentText() const { return currentText_; }
    ScrollArea& scrollArea() const { return *scrollArea_; }

    // Under the parent's lower left corner, as wide as the parent.
    void placeUnderParent();
    void popup();

signals:
    void entryChoosen(QString text);
    void disappeared();

protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QString currentText_;
    ScrollArea* scrollArea_;
    QVBoxLayout* entries_;
};

} // namespace Primitives
