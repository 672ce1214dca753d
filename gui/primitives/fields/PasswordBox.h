// A secret field with a message line under it: a hint, or an error that
// also marks the field.
#pragma once

#include <QString>
#include <QWidget>

#include "utils/SecureString.h"

namespace Primitives {

class DialogPasswordEdit;
class Label;

class PasswordBox : public QWidget {
    Q_OBJECT

public:
    explicit PasswordBox(const QString& placeholder, QWidget* parent = nullptr);

    // The typed secret, copied straight into wiped storage.
    ::Utils::SecureString secret() const;
    QString text() const;
    void clear();

    void showHint(const QString& message);
    void showError(const QString& message);
    // Leaves a hint alone.
    void hideError();
    bool hasError() const { return error_; }

    DialogPasswordEdit& edit() const { return *edit_; }
    Label& messageLine() const { return *message_; }

    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void showMessage(const QString& message, int colorId);

    Label* message_;
    QString lastMessage_;
    DialogPasswordEdit* edit_;
    bool error_ = false;
};

} // namespace Primitives
