// The login-name field of the forms: a plain entry field, or a combo box
// when names to choose from are given, with an error line below.
#pragma once

#include <QStringList>
#include <QWidget>

namespace Primitives {

class CustomLineEdit;
class Label;

class PromptedDialogLineEdit : public QWidget {
    Q_OBJECT

public:
    PromptedDialogLineEdit(const QString& placeholder, const QStringList& choices, bool readOnly,
                           QWidget* parent = nullptr);

    // An empty text marks the error without a line.
    void showError(const QString& text);
    void hideError();
    QString text() const;
    void setText(const QString& text);
    void clear();
    bool hasError() const;

    CustomLineEdit& field() const { return *field_; }
    Label& errorLine() const { return *errorLine_; }

signals:
    void itemChanged();

private:
    CustomLineEdit* field_;
    Label* errorLine_;
};

} // namespace Primitives
