// The logon flow's PAM conversation over the display manager's, which runs
// PAM itself; the greeter only answers its prompts. Everything happens on
// the display manager's GUI thread.
#pragma once

#include "managers/PamManager.h"

class LocalAuthManager;

namespace Managers {

class PamManagerGreeter final : public PamManager {
    Q_OBJECT

public:
    // Does not own the display manager's manager, which outlives it.
    explicit PamManagerGreeter(LocalAuthManager* localAuth);

    void answer(const Utils::SecureString& answer) override;
    // The display manager's generic mode starts a fresh conversation,
    // abandoning a running one: so it both starts and aborts.
    void startAuth() override;
    void abortAuth() override;
    void rejectAuthTokChange() override;
    // The display manager is not told: the chosen session never reaches it.
    void setSessionHint(const QString& session) override;

private:
    LocalAuthManager* localAuth_;
};

} // namespace Managers
