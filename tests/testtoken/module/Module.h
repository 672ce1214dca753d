// The state of the loaded module inside one process: initialised or not, the
// slots with what they hold and who is logged in, the open sessions. One mutex
// guards all of it; only a blocked C_WaitForSlotEvent runs without it.
#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "testtoken/module/Mechanisms.h"
#include "testtoken/module/Signature.h"
#include "testtoken/module/SlotWatch.h"
#include "testtoken/module/TokenStore.h"
#include "testtoken/state/StateLayout.h"
#include "testtoken/state/TokenState.h"

namespace TestToken {

// Login state is the application's, shared by all its sessions on a slot.
enum class Login { none, user, so };

struct FindOperation {
    std::vector<CK_OBJECT_HANDLE> handles;
    std::size_t next = 0;
};

// A digest in progress: the data given so far.
struct DigestOperation {
    const MechanismTraits* mechanism = nullptr;
    Bytes data;
};

struct Session {
    CK_SESSION_HANDLE handle = 0;
    CK_SLOT_ID slot = 0;
    // The insertion the session was opened on: when the token goes, so does
    // the session.
    std::string insertion;
    CK_FLAGS flags = 0;
    std::optional<FindOperation> find;
    std::unique_ptr<SignatureOperation> signature;
    std::optional<DigestOperation> digest;

    bool readWrite() const { return (flags & CKF_RW_SESSION) != 0; }
};

// Objects made with CKA_TOKEN false live in the process and go with the
// session that made them.
struct SessionObject {
    CK_SESSION_HANDLE owner = 0;
    StoredObject object;
};

struct Slot {
    SlotConfig config;
    std::optional<Insertion> current;   // as last read from the slots directory
    std::optional<Insertion> reported;  // as last told by C_WaitForSlotEvent
    std::optional<TokenStore> token;    // of the current insertion
    Login login = Login::none;
    std::vector<SessionObject> sessionObjects;
};

class Module {
public:
    static Module& instance();

    std::unique_lock<std::mutex> lock() { return std::unique_lock(mutex_); }

    // Everything below expects the lock held.
    bool initialized() const { return initialized_; }
    void requireInitialized() const;

    void initialize(const CK_C_INITIALIZE_ARGS* args);
    // Wakes the blocked slot-event waiters and, releasing the lock meanwhile,
    // waits until they have left.
    void finalize(std::unique_lock<std::mutex>& lock);

    const LibraryConfig& library() const { return library_; }
    std::vector<Slot>& slots() { return slots_; }
    // The slot, brought up to date; throw Failure(CKR_SLOT_ID_INVALID),
    // and for the second (CKR_TOKEN_NOT_PRESENT).
    Slot& slot(CK_SLOT_ID id);
    Slot& slotWithToken(CK_SLOT_ID id);
    void refresh(Slot& slot);

    // An open session whose token is still there; throws Failure
    // (CKR_SESSION_HANDLE_INVALID) or (CKR_DEVICE_REMOVED).
    Session& session(CK_SESSION_HANDLE handle);
    Slot& slotOf(const Session& session);
    CK_SESSION_HANDLE openSession(Slot& slot, CK_FLAGS flags);
    void closeSession(CK_SESSION_HANDLE handle);
    void closeAllSessions(Slot& slot);
    CK_ULONG sessionCount(const Slot& slot, bool readWriteOnly) const;

    CK_OBJECT_HANDLE newSessionObjectHandle() { return nextSessionObject_++; }

    // C_WaitForSlotEvent. Releases the lock while it blocks.
    CK_RV waitForSlotEvent(std::unique_lock<std::mutex>& lock, CK_FLAGS flags, CK_SLOT_ID& slot);

private:
    Module() = default;
    std::optional<Insertion> readInsertion(const Slot& slot) const;
    void forgetInsertion(Slot& slot);

    std::mutex mutex_;
    bool initialized_ = false;
    std::optional<StateLayout> layout_;
    LibraryConfig library_;
    std::vector<Slot> slots_;
    std::map<CK_SESSION_HANDLE, Session> sessions_;
    CK_SESSION_HANDLE nextSession_ = 1;
    // Session objects get handles far above any token object's.
    CK_OBJECT_HANDLE nextSessionObject_ = CK_OBJECT_HANDLE{1} << 40;
    // Each waiter holds the signal of the initialisation it waits in; a new
    // initialisation has a new signal.
    std::shared_ptr<WakeSignal> wake_;
    std::condition_variable waiterLeft_;
};

} // namespace TestToken
