// One token's state file as the module sees it: read afresh on every use (other
// processes change it), parsed again only when its text changed, and changed
// under the token's lock with the newest text.
#pragma once

#include <functional>
#include <string>

#include "testtoken/state/StateLayout.h"
#include "testtoken/state/TokenState.h"

namespace TestToken {

class TokenStore {
public:
    TokenStore(StateLayout layout, std::string name);

    const std::string& name() const { return name_; }

    // The current state; valid until the next call of read or modify.
    const TokenState& read();
    // Applies the change to the newest state and writes it, unless the change
    // throws, which leaves the file as it was.
    void modify(const std::function<void(TokenState&)>& change);
    // Appends the call to the token's call log.
    void recordCall(const RecordedCall& call);

private:
    void load();

    StateLayout layout_;
    std::string name_;
    std::string text_;
    TokenState state_;
};

} // namespace TestToken
