/*
 * Reads and writes the files that hold a test module's state, with StateLayout naming the paths
 * and StateJson turning values into text and back. The object keeps the layout and no cached
 * state, so a read shows what other processes have written. Changes that read a file and write it
 * back hold a file lock from the read to the write: the token's own lock for its state, the root
 * lock for the fault rules. Reads take no lock, since the writes here go through
 * writeFileAtomically. The four ways to set a fault differ in the FaultRule they build and share
 * changeFaults to store it.
 */
#include "testtoken/control/ModuleDirectory.h"

#include <stdexcept>

#include "testtoken/state/Insertions.h"
#include "testtoken/state/StateFiles.h"
#include "testtoken/state/StateJson.h"

namespace TestToken {

ModuleDirectory ModuleDirectory::create(const std::filesystem::path& root, const LibraryConfig& library)
{
    ModuleDirectory directory{root};
    // The directories come before setLibrary, which writes its file into this tree. Those that
    // exist are accepted, so create can run again on a root in use, and it then replaces the
    // library identity alone.
    std::filesystem::create_directories(directory.layout_.slotsDir());
    std::filesystem::create_directories(directory.layout_.tokensDir());
    directory.setLibrary(library);
    return directory;
}

ModuleDirectory::ModuleDirectory(std::filesystem::path root) : layout_(std::move(root)) {}

LibraryConfig ModuleDirectory::library() const
{
    return StateJson::readLibrary(readFile(layout_.libraryFile()));
}

void ModuleDirectory::setLibrary(const LibraryConfig& library)
{
    writeFileAtomically(layout_.libraryFile(), StateJson::write(library));
}

void ModuleDirectory::addToken(const std::string& name, const TokenState& token)
{
    std::filesystem::create_directories(layout_.tokenDir(name));
    FileLock lock(layout_.tokenLock(name));
    writeFileAtomically(layout_.tokenFile(name), StateJson::write(token));
}

TokenState ModuleDirectory::token(const std::string& name) const
{
    return StateJson::readToken(readFile(layout_.tokenFile(name)));
}

void ModuleDirectory::updateToken(const std::string& name, const std::function<void(TokenState&)>& change)
{
    // Held from the read to the write, so that a change made under the same lock by another
    // process is not lost in between. If change throws, the file keeps its old content, because
    // the write comes last.
    FileLock lock(layout_.tokenLock(name));
    TokenState token = StateJson::readToken(readFile(layout_.tokenFile(name)));
    change(token);
    writeFileAtomically(layout_.tokenFile(name), StateJson::write(token));
}

std::vector<RecordedCall> ModuleDirectory::recordedCalls(const std::string& name) const
{
    // A missing log is no error: it is the state after clearRecordedCalls, and it gives an empty
    // list.
    auto text = readFileIfExists(layout_.callLogFile(name));
    return text ? StateJson::readCalls(*text) : std::vector<RecordedCall>{};
}

void ModuleDirectory::clearRecordedCalls(const std::string& name)
{
    FileLock lock(layout_.tokenLock(name));
    removeFile(layout_.callLogFile(name));
}

void ModuleDirectory::insert(CK_SLOT_ID slot, const std::string& name)
{
    insertToken(layout_, slot, name);
}

void ModuleDirectory::remove(CK_SLOT_ID slot)
{
    FileLock lock(layout_.rootLock());
    removeFile(layout_.slotFile(slot));
}

std::optional<std::string> ModuleDirectory::tokenInSlot(CK_SLOT_ID slot) const
{
    // The slot's file is the sole record of what it holds, so no file means an empty slot; remove
    // empties a slot by deleting it.
    auto text = readFileIfExists(layout_.slotFile(slot));
    if (!text)
        return std::nullopt;
    return StateJson::readInsertion(*text).token;
}

void ModuleDirectory::changeFaults(const std::function<void(std::vector<FaultRule>&)>& change)
{
    // faults() takes no lock itself, so it can be called while this one is held.
    FileLock lock(layout_.rootLock());
    std::vector<FaultRule> current = faults();
    change(current);
    writeFileAtomically(layout_.faultsFile(), StateJson::write(current));
}

std::string ModuleDirectory::addFault(const std::string& function, CK_RV rv, unsigned long nth, unsigned long times)
{
    if (nth == 0)
        throw std::invalid_argument("calls are counted from 1");
    // The rule covers times calls from nth on: nth 3 with times 2 makes calls 3 and 4 return rv.
    // The empty optionals and the false leave out the insertion, removal and blocking that the
    // methods below set.
    FaultRule fault{randomId(), function, nth, rv, times, std::nullopt, std::nullopt, false};
    changeFaults([&](std::vector<FaultRule>& faults) { faults.push_back(fault); });
    return fault.id;
}

std::string ModuleDirectory::insertDuringCall(const std::string& function, CK_SLOT_ID slot, const std::string& name,
                                              unsigned long nth)
{
    if (nth == 0)
        throw std::invalid_argument("calls are counted from 1");
    // Checked when the rule is set, so that a misspelt name fails here in the test and not later
    // inside a module call. The slot number is not checked.
    if (!std::filesystem::exists(layout_.tokenFile(name)))
        throw std::runtime_error("no test token \"" + name + "\"");
    FaultRule fault{randomId(), function, nth, CKR_OK, 1, SlotInsertion{slot, name}, std::nullopt, false};
    changeFaults([&](std::vector<FaultRule>& faults) { faults.push_back(fault); });
    return fault.id;
}

std::string ModuleDirectory::removeAfterCall(const std::string& function, CK_SLOT_ID slot, unsigned long nth,
                                             unsigned long pauseMs)
{
    if (nth == 0)
        throw std::invalid_argument("calls are counted from 1");
    FaultRule fault{randomId(), function, nth, CKR_OK, 1, std::nullopt, SlotRemoval{slot, pauseMs}, false};
    changeFaults([&](std::vector<FaultRule>& faults) { faults.push_back(fault); });
    return fault.id;
}

std::string ModuleDirectory::blockCall(const std::string& function, unsigned long nth, unsigned long times)
{
    if (nth == 0)
        throw std::invalid_argument("calls are counted from 1");
    // The final true makes the rule a blocking one. The blocked call waits until removeFault or
    // clearFaults takes the rule away, so a test must keep the id or clear all rules to let the
    // thread go on.
    FaultRule fault{randomId(), function, nth, CKR_OK, times, std::nullopt, std::nullopt, true};
    changeFaults([&](std::vector<FaultRule>& faults) { faults.push_back(fault); });
    return fault.id;
}

void ModuleDirectory::removeFault(const std::string& id)
{
    // An id that is not in the list leaves the rules as they are; the file is written again all
    // the same.
    changeFaults([&](std::vector<FaultRule>& faults) {
        std::erase_if(faults, [&](const FaultRule& fault) { return fault.id == id; });
    });
}

void ModuleDirectory::clearFaults()
{
    changeFaults([](std::vector<FaultRule>& faults) { faults.clear(); });
}

std::vector<FaultRule> ModuleDirectory::faults() const
{
    auto text = readFileIfExists(layout_.faultsFile());
    return text ? StateJson::readFaults(*text) : std::vector<FaultRule>{};
}

} // namespace TestToken
