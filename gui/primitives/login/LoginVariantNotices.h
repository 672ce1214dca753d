// The caption of the login variants column and the notices below its
// entries.
#pragma once

#include <QWidget>

namespace Primitives {

class LoginVariantsLabel : public QWidget {
public:
    explicit LoginVariantsLabel(QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

class Pkcs11NotFound : public QWidget {
    Q_OBJECT
public:
    explicit Pkcs11NotFound(QWidget* parent = nullptr);
};

class TokenNotInserted : public QWidget {
    Q_OBJECT
public:
    explicit TokenNotInserted(QWidget* parent = nullptr);
};

} // namespace Primitives
