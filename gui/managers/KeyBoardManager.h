// Shows and switches the keyboard layout of a logon screen.
#pragma once

#include <set>

#include <QObject>
#include <QString>

namespace Managers {

class KeyBoardManager : public QObject {
    Q_OBJECT

public:
    ~KeyBoardManager() override;

    // As the layout button shows it.
    virtual QString currentLayout() = 0;
    // Makes the next layout active and emits layoutChanged.
    virtual void switchLayout() = 0;
    // Key sequences (portable text) that switch the layout.
    virtual const std::set<QString>& switchCombinations() = 0;

signals:
    void layoutChanged(QString layout);
};

} // namespace Managers
