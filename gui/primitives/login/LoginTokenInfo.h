// The rows above a form's fields: the token (model and identifier) and the
// user (name and "User is logged in"), each hidden until filled, on a
// rounded panel with a separator while both show.
#pragma once

#include <QWidget>

namespace Primitives {

class Label;
struct TokenDesc;

class LoginTokenInfo : public QWidget {
public:
    // One row: a text on the left, another on the right.
    class Item : public QWidget {
    public:
        explicit Item(QWidget* parent = nullptr);
        void setTexts(const QString& left, const QString& right);
        Label& left() const { return *left_; }
        Label& right() const { return *right_; }

    private:
        Label* left_;
        Label* right_;
    };

    explicit LoginTokenInfo(QWidget* parent = nullptr);

    void setToken(const QString& modelName, const TokenDesc& token);
    void setUser(const QString& user);
    // Empty while the user row is not filled.
    const QString& user() const { return user_; }

    Item& tokenRow() const { return *tokenRow_; }
    Item& userRow() const { return *userRow_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Item* tokenRow_;
    Item* userRow_;
    QString user_;
};

} // namespace Primitives
