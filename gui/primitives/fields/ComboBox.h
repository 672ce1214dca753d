// The choice field: an entry field with a drop-down arrow and a pop-up
// list of texts. Read-only by default; a press in it opens the list.
#pragma once

#include <QStringList>

#include "primitives/fields/CustomLineEdit.h"

namespace Primitives {

class ArrowButton;
class BoxMenu;

class ComboBox : public CustomLineEdit {
    Q_OBJECT

public:
    ComboBox(const QStringList& choices, const QString& placeholder, QWidget* parent = nullptr);

    void toggleBox();
    BoxMenu& menu() const { return *menu_; }
    ArrowButton& arrow() const { return *arrow_; }

signals:
    void textChanged(QString text);
    void boxAppear(bool appeared);

public slots:
    // Always reports the text, also one that is not among the choices.
    void setCurrentText(const QString& currentText);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private slots:
    void onBoxDisappear();
    void onBoxAppear();

private:
    QStringList choices_;
    BoxMenu* menu_;
    ArrowButton* arrow_;
};

} // namespace Primitives
