// Where the files of one module's state live:
//
//   <root>/library.json             what C_GetInfo answers, the slots
//   <root>/faults.json              fault settings
//   <root>/slots/<slot id>          present while the slot holds a token: which one
//   <root>/tokens/<name>/token.json identity, PINs, objects of one token
//   <root>/tokens/<name>/lock       taken while a process changes the token
//   <root>/tokens/<name>/calls.json the token's call log (RecordedCall list)
//   <root>/lock                     taken while the control API changes the faults
#pragma once

#include <filesystem>
#include <string>

#include "pkcs11/Cryptoki.h"

namespace TestToken {

class StateLayout {
public:
    explicit StateLayout(std::filesystem::path root) : root_(std::move(root)) {}

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path libraryFile() const { return root_ / "library.json"; }
    std::filesystem::path faultsFile() const { return root_ / "faults.json"; }
    std::filesystem::path rootLock() const { return root_ / "lock"; }
    std::filesystem::path slotsDir() const { return root_ / "slots"; }
    std::filesystem::path slotFile(CK_SLOT_ID slot) const { return slotsDir() / std::to_string(slot); }
    std::filesystem::path tokensDir() const { return root_ / "tokens"; }
    // Throws std::invalid_argument for a name that is not a plain file name.
    std::filesystem::path tokenDir(const std::string& name) const;
    std::filesystem::path tokenFile(const std::string& name) const { return tokenDir(name) / "token.json"; }
    std::filesystem::path tokenLock(const std::string& name) const { return tokenDir(name) / "lock"; }
    std::filesystem::path callLogFile(const std::string& name) const { return tokenDir(name) / "calls.json"; }

    // Token names are single path components of letters, digits, '.', '_' and '-'.
    static bool isValidTokenName(const std::string& name);

private:
    std::filesystem::path root_;
};

} // namespace TestToken
