/*
 * Holds one table that ties each command word to its description and to a function that makes the
 * command. The usage list and the lookup by word both read it, so they cannot disagree about which
 * commands exist.
 */
#include "commands/CommandTable.h"

#include <array>

#include "commands/ChangePin.h"
#include "commands/CollectLog.h"
#include "commands/Configure.h"
#include "commands/CreateCert.h"
#include "commands/Info.h"
#include "commands/Reconfigure.h"
#include "commands/SetupAuth.h"
#include "commands/Unconfigure.h"
#include "commands/UnsetupAuth.h"

namespace Kestrix {

namespace {

// The function pointer delays construction: a command object is made only when its word is asked
// for.
struct CommandRow {
    std::string_view word;
    std::string_view description;
    std::unique_ptr<Command> (*make)();
};

// Each instance has the same signature whatever the class, so its address fits the make field of a
// row.
template <typename CommandClass>
std::unique_ptr<Command> makeOne()
{
    return std::make_unique<CommandClass>();
}

// The order of the rows is the order of the usage list. A new command needs a row here to be
// listed and to be found.
const std::array kCommands = {
    CommandRow{Configure::kName, Configure::kDescription, makeOne<Configure>},
    CommandRow{Reconfigure::kName, Reconfigure::kDescription, makeOne<Reconfigure>},
    CommandRow{Unconfigure::kName, Unconfigure::kDescription, makeOne<Unconfigure>},
    CommandRow{SetupAuth::kName, SetupAuth::kDescription, makeOne<SetupAuth>},
    CommandRow{CreateCert::kName, CreateCert::kDescription, makeOne<CreateCert>},
    CommandRow{UnsetupAuth::kName, UnsetupAuth::kDescription, makeOne<UnsetupAuth>},
    CommandRow{ChangePin::kName, ChangePin::kDescription, makeOne<ChangePin>},
    CommandRow{CollectLog::kName, CollectLog::kDescription, makeOne<CollectLog>},
    CommandRow{Info::kName, Info::kDescription, makeOne<Info>},
};

} // namespace

std::vector<std::pair<std::string_view, std::string_view>> commandList()
{
    std::vector<std::pair<std::string_view, std::string_view>> list;
    for (const auto& row : kCommands) {
        list.emplace_back(row.word, row.description);
    }
    return list;
}

std::unique_ptr<Command> makeCommand(std::string_view word)
{
    for (const auto& row : kCommands) {
        if (row.word == word) {
            return row.make();
        }
    }
    // Neither a shortened word such as "change" nor other letter case matches; runCommandLine
    // answers the null with its "Unsupported" message and the usage.
    return nullptr;
}

} // namespace Kestrix
