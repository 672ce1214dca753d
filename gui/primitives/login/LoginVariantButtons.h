// The entries of the login variants column: a password way and a token.
#pragma once

#include <QAbstractButton>
#include <QList>

#include "primitives/records/TokenDesc.h"

namespace Primitives {

class Label;

class PasswordLoginButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit PasswordLoginButton(const QString& text, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void showState(bool hovered);

    Label* label_;
};

class TokenLoginButton : public QAbstractButton {
public:
    TokenLoginButton(int model, const TokenDesc& token, const QList<int>& statusIcons, QWidget* parent = nullptr);

    // The identifier as shown: a JaCarta identifier on two lines.
    static QString identifierText(int model, const QString& id);

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
};

} // namespace Primitives
