// Layouts in a ring: changeLayout moves to the next one and announces it.
#pragma once

#include <QStringList>
#include <KeyboardManager.h>

#include "CallLog.h"

namespace GreeterHost {

class ScriptedKeyboardManager final : public KeyboardManager {
public:
    // At least one layout; the first is active.
    ScriptedKeyboardManager(const QStringList& layouts, CallLog& log);

    QString getCurrentLayout() const override;
    void changeLayout() override;

private:
    QStringList layouts_;
    int current_ = 0;
    CallLog& log_;
};

} // namespace GreeterHost
