#include "standalone/StandaloneTokens.h"

#include "base/XtengErrors.h"
#include "p11/ModuleAnswers.h"
#include "standalone/StandaloneModule.h"

#include <utility>

namespace vdengine {

namespace {

StringView tokenField(const TokenRecord& token, int id)
{
    const CK_TOKEN_INFO& info = token.info;
    switch (id) {
    case uri::manufacturer:
        return StringView::ofTokenField(info.manufacturerID, sizeof info.manufacturerID);
    case uri::serial:
        return StringView::ofTokenField(info.serialNumber, sizeof info.serialNumber);
    case uri::model:
        return StringView::ofTokenField(info.model, sizeof info.model);
    default:
        return StringView::ofTokenField(info.label, sizeof info.label);
    }
}

// Rounds of asking again for a slot list that keeps growing between the
// count and the fetch; a module still growing after these is broken.
constexpr int kListingRounds = 8;

// The slot IDs with a token, asked again while the list grows between the
// count and the fetch. No count the module gives is believed beyond the
// room it was given or kMaxAnswerCount.
bool listSlots(CK_FUNCTION_LIST_PTR functions, GrowableArray<CK_SLOT_ID>& slots)
{
    CK_ULONG count = 0;
    CK_RV rv = functions->C_GetSlotList(CK_TRUE, nullptr, &count);
    for (int round = 1; rv == CKR_OK; ++round) {
        if (count > kMaxAnswerCount) {
            rv = CKR_DEVICE_ERROR;
            break;
        }
        if (!slots.resize(count))
            return false;
        if (count == 0)
            return true;
        CK_ULONG filled = count;
        rv = functions->C_GetSlotList(CK_TRUE, slots.data(), &filled);
        if (rv == CKR_OK && filled > count)
            rv = CKR_DEVICE_ERROR;
        if (rv == CKR_OK)
            return slots.resize(filled);
        if (rv == CKR_BUFFER_TOO_SMALL && round < kListingRounds) {
            count = filled;
            rv = CKR_OK;
        }
    }
    slots.clear();
    vd_eng_standalone_raise_rv(rv);
    return false;
}

} // namespace

int TokenList::filter(const uri::Attribute& attribute)
{
    size_t kept = 0;
    for (size_t i = 0; i < records_.size(); ++i) {
        const int match = match_token(records_[i], attribute);
        if (match < 0)
            return 0;
        if (match == 1)
            records_[kept++] = records_[i];
    }
    // Shrinking keeps the room and cannot fail.
    records_.resize(kept);
    return 1;
}

int get_devices(CK_FUNCTION_LIST_PTR functions, TokenList& list)
{
    list = TokenList();
    GrowableArray<CK_SLOT_ID> slots;
    if (!listSlots(functions, slots))
        return 0;
    TokenList found;
    if (!found.records_.resize(slots.size()))
        return 0;
    for (size_t i = 0; i < slots.size(); ++i) {
        TokenRecord& record = found.records_[i];
        record.slot = slots[i];
        const CK_RV rv = functions->C_GetTokenInfo(record.slot, &record.info);
        if (rv != CKR_OK) {
            vd_eng_standalone_raise_rv(rv);
            return 0;
        }
    }
    list = std::move(found);
    return 1;
}

int match_token(const TokenRecord& token, const uri::Attribute& attribute)
{
    if (attribute.id < uri::manufacturer || attribute.id > uri::token) {
        XTENG_RAISE(xteng::unsupported_attr_type);
        return -1;
    }
    return tokenField(token, attribute.id).equals(attribute.value) ? 1 : 0;
}

VD_ENG_P11_SESS* open_session(CK_FUNCTION_LIST_PTR functions, CK_SLOT_ID slot)
{
    CK_SESSION_HANDLE handle = 0;
    const CK_RV rv = functions->C_OpenSession(slot, CKF_RW_SESSION | CKF_SERIAL_SESSION, nullptr, nullptr, &handle);
    if (rv != CKR_OK) {
        vd_eng_standalone_raise_rv(rv);
        return nullptr;
    }
    const unsigned long lastBefore = ERR_peek_last_error();
    VD_ENG_P11_SESS* session = vd_eng_p11_sess_new(functions, handle, 1, nullptr);
    if (session == nullptr) {
        // The engine session refuses one that is not read/write and serial
        // without a reason: the module reported another session than the
        // one it opened.
        if (ERR_peek_last_error() == lastBefore)
            XTENG_RAISE(xteng::pkcs11_device_error);
        functions->C_CloseSession(handle);
    }
    return session;
}

} // namespace vdengine
