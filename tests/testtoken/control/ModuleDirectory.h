// The control API of the test token module for tests: makes the state
// directory of one module (its library identity and slots, its tokens), puts
// tokens in and takes them out of slots, and sets faults. Every change is a
// file written whole, so a module loaded in this or any other process sees it
// at its next call; a thread blocked in C_WaitForSlotEvent wakes up.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "testtoken/state/StateLayout.h"
#include "testtoken/state/TokenState.h"

namespace TestToken {

class ModuleDirectory {
public:
    // Makes the directory and its parents and writes the library identity;
    // tokens already there stay.
    static ModuleDirectory create(const std::filesystem::path& root, const LibraryConfig& library = {});
    // An existing directory.
    explicit ModuleDirectory(std::filesystem::path root);

    const std::filesystem::path& root() const { return layout_.root(); }
    const StateLayout& layout() const { return layout_; }

    LibraryConfig library() const;
    void setLibrary(const LibraryConfig& library);

    // Writes the token under a name ([A-Za-z0-9._-]); replaces a token of
    // that name, which keeps its slot.
    void addToken(const std::string& name, const TokenState& token);
    TokenState token(const std::string& name) const;
    // Changes the token under its lock, as the module does.
    void updateToken(const std::string& name, const std::function<void(TokenState&)>& change);

    // The calls with a mechanism that reached the token (C_SignInit,
    // C_DeriveKey, C_DigestInit, C_DecryptInit), oldest first, from every
    // process, whether or not they then succeeded; and forgetting them.
    std::vector<RecordedCall> recordedCalls(const std::string& name) const;
    void clearRecordedCalls(const std::string& name);

    // Puts the token into the empty slot. Throws std::logic_error when the
    // slot holds a token or the token sits in another slot, std::runtime_error
    // for an unknown token.
    void insert(CK_SLOT_ID slot, const std::string& name);
    // Takes the token out; an empty slot stays empty.
    void remove(CK_SLOT_ID slot);
    std::optional<std::string> tokenInSlot(CK_SLOT_ID slot) const;

    // Makes the nth call (from 1) of the function, counted from the moment a
    // loaded module first sees the setting, and the times - 1 calls after it
    // return rv; times 0 fails every call from the nth on. Function names:
    // "C_Login" and the other standard names, "C_GetFunctionList",
    // "C_EX_GetFunctionListExtended", "JC_GetFunctionList", "EX_<n>" for
    // entry n of the maker's extended list, "JC_<n>" for the other vendor's.
    // Returns the setting's id.
    std::string addFault(const std::string& function, CK_RV rv, unsigned long nth = 1, unsigned long times = 1);
    // The nth call of the function, counted as above, first puts the token
    // into the slot and then does its work, so that the module's state
    // changes between two calls a caller makes, e.g. a slot list that grows
    // between the count and the fetch. A slot that is not empty by then
    // makes that call fail with CKR_GENERAL_ERROR. Returns the setting's id.
    std::string insertDuringCall(const std::string& function, CK_SLOT_ID slot, const std::string& name,
                                 unsigned long nth = 1);
    // The nth call of the function, counted as above, does its work, then
    // empties the slot and waits the pause before it returns: a token pulled
    // just after a caller looked. Returns the setting's id.
    std::string removeAfterCall(const std::string& function, CK_SLOT_ID slot, unsigned long nth = 1,
                                unsigned long pauseMs = 0);
    // The nth call of the function, counted as above, and the times - 1
    // after it (times 0: every one from the nth on) wait before their work
    // until the setting is removed: a module that hangs in a call. Returns
    // the setting's id.
    std::string blockCall(const std::string& function, unsigned long nth = 1, unsigned long times = 1);
    void removeFault(const std::string& id);
    void clearFaults();
    std::vector<FaultRule> faults() const;

private:
    void changeFaults(const std::function<void(std::vector<FaultRule>&)>& change);

    StateLayout layout_;
};

} // namespace TestToken
