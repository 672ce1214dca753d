/*
 * Keeps a parsed copy of the token file next to the text it came from and compares texts to see
 * whether the copy is still good. Changes are made on a second copy under the file lock and
 * replace the cached one only once written.
 */
#include "testtoken/module/TokenStore.h"

#include "testtoken/module/Failure.h"
#include "testtoken/state/StateFiles.h"
#include "testtoken/state/StateJson.h"

namespace TestToken {

TokenStore::TokenStore(StateLayout layout, std::string name)
    : layout_(std::move(layout)), name_(std::move(name))
{
}

void TokenStore::load()
{
    // A token whose files are gone or broken is a token that does not answer.
    try {
        std::string text = readFile(layout_.tokenFile(name_));
        if (text != text_) {
            // Parsing comes before text_ is replaced, so a text that fails to parse is not
            // remembered as loaded.
            state_ = StateJson::readToken(text);
            text_ = std::move(text);
        }
    } catch (const std::exception&) {
        fail(CKR_DEVICE_ERROR);
    }
}

const TokenState& TokenStore::read()
{
    load();
    return state_;
}

void TokenStore::modify(const std::function<void(TokenState&)>& change)
{
    FileLock lock(layout_.tokenLock(name_));
    // Loading under the lock keeps another process's change from being overwritten.
    load();
    TokenState changed = state_;
    change(changed);
    std::string text = StateJson::write(changed);
    try {
        writeFileAtomically(layout_.tokenFile(name_), text);
    } catch (const std::exception&) {
        fail(CKR_DEVICE_ERROR);
    }
    state_ = std::move(changed);
    text_ = std::move(text);
}

void TokenStore::recordCall(const RecordedCall& call)
{
    try {
        FileLock lock(layout_.tokenLock(name_));
        const auto file = layout_.callLogFile(name_);
        std::vector<RecordedCall> calls;
        // A token without a log yet starts with an empty list.
        if (auto text = readFileIfExists(file))
            calls = StateJson::readCalls(*text);
        calls.push_back(call);
        writeFileAtomically(file, StateJson::write(calls));
    } catch (const std::exception&) {
        fail(CKR_DEVICE_ERROR);
    }
}

} // namespace TestToken
