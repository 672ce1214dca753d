/*
 * Keeps one process-wide record of slots and sessions in step with the slot files on disk. A
 * lookup through slot() rereads that slot's file, and a changed insertion drops the login, the
 * session objects and the token store. Sessions carry the nonce of the insertion they were opened
 * on, which is how session() notices that the token has gone. initialize() must come first;
 * finalize() empties the state again and waits for blocked event waiters.
 */
#include "testtoken/module/Module.h"

#include <algorithm>

#include "testtoken/module/Failure.h"
#include "testtoken/module/Locator.h"
#include "testtoken/state/StateFiles.h"
#include "testtoken/state/StateJson.h"

namespace TestToken {

Module& Module::instance()
{
    // Constructed on the first call; the language makes that safe when several threads arrive at
    // once.
    static Module module;
    return module;
}

void Module::requireInitialized() const
{
    require(initialized_, CKR_CRYPTOKI_NOT_INITIALIZED);
}

// The library file and the slots directory are dealt with before any member is assigned, so a
// failure there leaves the module as it was.
void Module::initialize(const CK_C_INITIALIZE_ARGS* args)
{
    require(!initialized_, CKR_CRYPTOKI_ALREADY_INITIALIZED);
    if (args) {
        require(args->pReserved == nullptr, CKR_ARGUMENTS_BAD);
        // The four mutex callbacks come all together or not at all: three of four give
        // CKR_ARGUMENTS_BAD, while all four without CKF_OS_LOCKING_OK give CKR_CANT_LOCK.
        const int callbacks = (args->CreateMutex != nullptr) + (args->DestroyMutex != nullptr)
            + (args->LockMutex != nullptr) + (args->UnlockMutex != nullptr);
        require(callbacks == 0 || callbacks == 4, CKR_ARGUMENTS_BAD);
        // The module locks with the operating system's primitives only.
        require(callbacks == 0 || (args->flags & CKF_OS_LOCKING_OK), CKR_CANT_LOCK);
    }
    const auto root = locateStateRoot();
    require(root.has_value(), CKR_GENERAL_ERROR);
    StateLayout layout(*root);
    LibraryConfig library;
    try {
        if (auto text = readFileIfExists(layout.libraryFile()))
            library = StateJson::readLibrary(*text);
        std::filesystem::create_directories(layout.slotsDir());
    } catch (const std::exception&) {
        fail(CKR_GENERAL_ERROR);
    }
    auto wake = std::make_shared<WakeSignal>();

    layout_ = std::move(layout);
    library_ = std::move(library);
    slots_.clear();
    for (const auto& config : library_.slots) {
        Slot& slot = slots_.emplace_back();
        slot.config = config;
        refresh(slot);
        // What a slot holds at start-up is no event.
        slot.reported = slot.current;
    }
    wake_ = std::move(wake);
    // Set last, so an exception while the slots are being read leaves the module uninitialised.
    initialized_ = true;
}

// The flag falls before the waiters wake, so each of them finds the module finalised once it gets
// the lock back.
void Module::finalize(std::unique_lock<std::mutex>& lock)
{
    requireInitialized();
    initialized_ = false;
    sessions_.clear();
    slots_.clear();
    layout_.reset();
    // Moving the pointer out leaves this local as the only holder besides the waiters. With two of
    // them blocked the count falls from 3 to 1 as they leave, and the wait releases the lock so
    // that they can.
    const std::shared_ptr<WakeSignal> wake = std::move(wake_);
    wake->raise();
    waiterLeft_.wait(lock, [&wake] { return wake.use_count() == 1; });
}

// A missing file, unreadable JSON and an invalid token name all count as an empty slot. The file
// read itself stands outside the try, so its exceptions reach the caller.
std::optional<Insertion> Module::readInsertion(const Slot& slot) const
{
    auto text = readFileIfExists(layout_->slotFile(slot.config.id));
    if (!text)
        return std::nullopt;
    try {
        Insertion insertion = StateJson::readInsertion(*text);
        if (StateLayout::isValidTokenName(insertion.token))
            return insertion;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

// Sessions stay in the map on purpose of the lookup: session() can then answer CKR_DEVICE_REMOVED
// instead of calling the handle unknown.
void Module::forgetInsertion(Slot& slot)
{
    slot.login = Login::none;
    slot.sessionObjects.clear();
    slot.token.reset();
}

void Module::refresh(Slot& slot)
{
    auto now = readInsertion(slot);
    // An equal insertion keeps the login and the session objects; without this return every call
    // would log the user out.
    if (now == slot.current)
        return;
    forgetInsertion(slot);
    slot.current = std::move(now);
    if (slot.current)
        slot.token.emplace(*layout_, slot.current->token);
}

Slot& Module::slot(CK_SLOT_ID id)
{
    auto found = std::find_if(slots_.begin(), slots_.end(), [id](const Slot& s) { return s.config.id == id; });
    require(found != slots_.end(), CKR_SLOT_ID_INVALID);
    refresh(*found);
    return *found;
}

Slot& Module::slotWithToken(CK_SLOT_ID id)
{
    Slot& found = slot(id);
    require(found.current.has_value(), CKR_TOKEN_NOT_PRESENT);
    return found;
}

// Looking up the holder refreshes its slot first, so a token swapped since the last call is
// noticed here even though the slot is occupied again.
Session& Module::session(CK_SESSION_HANDLE handle)
{
    auto found = sessions_.find(handle);
    require(found != sessions_.end(), CKR_SESSION_HANDLE_INVALID);
    const Slot& holder = slot(found->second.slot);
    require(holder.current && holder.current->nonce == found->second.insertion, CKR_DEVICE_REMOVED);
    return found->second;
}

Slot& Module::slotOf(const Session& session)
{
    return slot(session.slot);
}

// The slot must hold a token, since its nonce is read unchecked. Handles count on across finalize
// and initialize, so an old handle does not match a newer session.
CK_SESSION_HANDLE Module::openSession(Slot& slot, CK_FLAGS flags)
{
    const CK_SESSION_HANDLE handle = nextSession_++;
    sessions_[handle] = Session{handle, slot.config.id, slot.current->nonce, flags, std::nullopt, nullptr, std::nullopt};
    return handle;
}

void Module::closeSession(CK_SESSION_HANDLE handle)
{
    auto found = sessions_.find(handle);
    require(found != sessions_.end(), CKR_SESSION_HANDLE_INVALID);
    // Copied because erasing the entry destroys the session it is read from.
    const CK_SLOT_ID slotId = found->second.slot;
    sessions_.erase(found);
    // A session of a token that is gone closes without a word.
    auto holder = std::find_if(slots_.begin(), slots_.end(), [slotId](const Slot& s) { return s.config.id == slotId; });
    if (holder == slots_.end())
        return;
    std::erase_if(holder->sessionObjects, [handle](const SessionObject& o) { return o.owner == handle; });
    // Closing the application's last session logs it out.
    if (sessionCount(*holder, false) == 0)
        holder->login = Login::none;
}

void Module::closeAllSessions(Slot& slot)
{
    // Matches by slot alone, so sessions left over from an earlier insertion go too.
    std::erase_if(sessions_, [&](const auto& entry) { return entry.second.slot == slot.config.id; });
    slot.sessionObjects.clear();
    slot.login = Login::none;
}

// Sessions of an earlier insertion are not counted, so they cannot keep a login alive on the
// current token.
CK_ULONG Module::sessionCount(const Slot& slot, bool readWriteOnly) const
{
    if (!slot.current)
        return 0;
    return static_cast<CK_ULONG>(std::count_if(sessions_.begin(), sessions_.end(), [&](const auto& entry) {
        const Session& s = entry.second;
        return s.slot == slot.config.id && s.insertion == slot.current->nonce && (!readWriteOnly || s.readWrite());
    }));
}

CK_RV Module::waitForSlotEvent(std::unique_lock<std::mutex>& lock, CK_FLAGS flags, CK_SLOT_ID& slotId)
{
    requireInitialized();
    const bool blocking = (flags & CKF_DONT_BLOCK) == 0;
    // Watching starts before the first look, so no change slips in between.
    std::optional<SlotWatch> watch;
    if (blocking)
        watch.emplace(layout_->slotsDir());
    std::shared_ptr<WakeSignal> wake = wake_;
    // Runs with the lock held, as C_Finalize counts the holders of the signal.
    struct Leave {
        Module& module;
        std::shared_ptr<WakeSignal>& wake;
        ~Leave()
        {
            wake.reset();
            module.waiterLeft_.notify_all();
        }
    } leave{*this, wake};

    for (;;) {
        // Finalised, and maybe initialised again since: this wait is over.
        if (!initialized_ || wake_ != wake)
            return CKR_CRYPTOKI_NOT_INITIALIZED;
        for (Slot& slot : slots_) {
            refresh(slot);
            if (slot.current != slot.reported) {
                // Marks this change as told. When two slots have changed, the first in slot order
                // is returned now and the other by the next call.
                slot.reported = slot.current;
                slotId = slot.config.id;
                return CKR_OK;
            }
        }
        if (!blocking)
            return CKR_NO_EVENT;
        // Other calls may run, and even finalise the module, while this one blocks; hence the loop
        // starts over with the initialisation check before it touches the slots.
        lock.unlock();
        watch->waitForChange(*wake);
        lock.lock();
    }
}

} // namespace TestToken
