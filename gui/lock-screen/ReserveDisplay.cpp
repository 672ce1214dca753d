#include "lock-screen/ReserveDisplay.h"

#include "utils/Command.h"

namespace LockScreen {

bool isReserveAnswer(const std::string& output) noexcept
{
    return output == "ok";
}

bool isReserveOk() noexcept
{
    try {
        // A fixed command line: nothing from outside goes into it.
        return isReserveAnswer(Utils::runCommand("LANG=C fly-dmctl reserve").output);
    } catch (...) {
        return false;
    }
}

} // namespace LockScreen
