// One run of `pamtester <service> <user> authenticate`, as an administrator
// types it: the answers to the prompts on its standard input, one a line.
#pragma once

#include <string>

namespace bench {

struct PamtesterResult {
    // The exit status, -1 when it ended by a signal.
    int status = -1;
    // Standard output and error together.
    std::string output;
};

PamtesterResult authenticateWithPamtester(const std::string& service, const std::string& user,
                                          const std::string& answers);

} // namespace bench
