#include "Transaction.h"

#include "CallerAccount.h"

namespace LockPam {

void runTransaction(const Pam::ConversationHandlers& handlers)
{
    Pam::PamClient client(kPamService, "", handlers);
    client.authenticate();
    requireCallerAccount(client.handle());
    client.acctMgmt();
    if (client.isNewAuthTokRequired()) {
        client.chauthtok(0);
    }
    // The later steps' modules may have changed the user too.
    requireCallerAccount(client.handle());
}

} // namespace LockPam
