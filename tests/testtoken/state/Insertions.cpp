/*
 * Places a token in a slot by writing one slot file, once the checks made under the root lock have
 * passed.
 */
#include "testtoken/state/Insertions.h"

#include <cstdio>
#include <filesystem>
#include <random>
#include <stdexcept>

#include "testtoken/state/StateFiles.h"
#include "testtoken/state/StateJson.h"

namespace TestToken {

void insertToken(const StateLayout& layout, CK_SLOT_ID slot, const std::string& name)
{
    if (!std::filesystem::exists(layout.tokenFile(name)))
        throw std::runtime_error("no test token \"" + name + "\"");
    // Held until the function returns, so two callers cannot both pass the checks and then both
    // write.
    FileLock lock(layout.rootLock());
    if (std::filesystem::exists(layout.slotFile(slot)))
        throw std::logic_error("slot " + std::to_string(slot) + " holds a token already");
    for (const auto& entry : std::filesystem::directory_iterator(layout.slotsDir())) {
        // Dot names are the temporary files of writeFileAtomically, which may still be incomplete.
        if (entry.path().filename().string().front() == '.')
            continue;
        // A slot file removed since the listing reads as nothing and is passed over.
        if (auto text = readFileIfExists(entry.path()); text && StateJson::readInsertion(*text).token == name)
            throw std::logic_error("test token \"" + name + "\" sits in slot " + entry.path().filename().string());
    }
    writeFileAtomically(layout.slotFile(slot), StateJson::write(Insertion{name, randomId()}));
}

std::string randomId()
{
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    // Sixteen digits and the terminator.
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(generator()));
    return text;
}

} // namespace TestToken
