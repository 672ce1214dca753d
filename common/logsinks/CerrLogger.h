// Log lines on standard error, without colours.
#pragma once

#include "core/Logger.h"

namespace Kestrix {

class CerrLogger : public StandardLogger {
public:
    using StandardLogger::StandardLogger;

protected:
    void write(const std::string& line) override;
};

} // namespace Kestrix
