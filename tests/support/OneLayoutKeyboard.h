// A screen's keyboard with one layout and nothing to switch, for logon
// widgets tested without an X server.
#pragma once

#include <set>

#include <QString>

#include "managers/KeyBoardManager.h"

namespace KestrixTest {

class OneLayoutKeyboard final : public Managers::KeyBoardManager {
public:
    QString currentLayout() override { return QStringLiteral("us"); }
    void switchLayout() override {}
    const std::set<QString>& switchCombinations() override { return combinations_; }

private:
    std::set<QString> combinations_;
};

} // namespace KestrixTest
