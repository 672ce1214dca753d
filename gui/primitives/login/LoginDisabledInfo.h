// The notice shown in place of a form's secret field: why this login
// cannot go ahead, one line per reason under a heading.
#pragma once

#include <QStringList>
#include <QWidget>

namespace Primitives {

class LoginDisabledInfo : public QWidget {
public:
    explicit LoginDisabledInfo(const QStringList& reasons, QWidget* parent = nullptr);

    const QStringList& reasons() const { return reasons_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QStringList reasons_;
};

} // namespace Primitives
