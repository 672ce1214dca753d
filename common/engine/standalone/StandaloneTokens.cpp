#include "standalone/StandaloneTokens.h"

#include "standalone/StandaloneModule.h"
#include "base/XtengErrors.h"

#include <openssl/crypto.h>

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

struct SlotArray {
    SlotArray() = default;
    SlotArray(const SlotArray&) = delete;
    SlotArray& operator=(const SlotArray&) = delete;
    ~SlotArray() { OPENSSL_free(ids); }

    CK_SLOT_ID* ids = nullptr;
    CK_ULONG count = 0;
};

// The slot IDs with a token, asked again while the list grows between the
// count and the fetch.
bool listSlots(CK_FUNCTION_LIST_PTR functions, SlotArray& slots)
{
    CK_RV rv = functions->C_GetSlotList(CK_TRUE, nullptr, &slots.count);
    while (rv == CKR_OK && slots.count > 0) {
        auto* grown = static_cast<CK_SLOT_ID*>(OPENSSL_realloc(slots.ids, slots.count * sizeof(CK_SLOT_ID)));
        if (grown == nullptr) {
            XTENG_RAISE(ERR_R_MALLOC_FAILURE);
            return false;
        }
        slots.ids = grown;
        rv = functions->C_GetSlotList(CK_TRUE, slots.ids, &slots.count);
        if (rv == CKR_OK)
            return true;
        if (rv == CKR_BUFFER_TOO_SMALL)
            rv = CKR_OK;
    }
    if (rv != CKR_OK) {
        vd_eng_standalone_raise_rv(rv);
        return false;
    }
    return true;
}

} // namespace

TokenList::TokenList(TokenList&& other) noexcept : records_(other.records_), count_(other.count_)
{
    other.records_ = nullptr;
    other.count_ = 0;
}

TokenList& TokenList::operator=(TokenList&& other) noexcept
{
    if (this != &other) {
        OPENSSL_free(records_);
        records_ = std::exchange(other.records_, nullptr);
        count_ = std::exchange(other.count_, 0);
    }
    return *this;
}

TokenList::~TokenList()
{
    OPENSSL_free(records_);
}

int TokenList::filter(const uri::Attribute& attribute)
{
    size_t kept = 0;
    for (size_t i = 0; i < count_; ++i) {
        const int match = match_token(records_[i], attribute);
        if (match < 0)
            return 0;
        if (match == 1)
            records_[kept++] = records_[i];
    }
    count_ = kept;
    return 1;
}

int get_devices(CK_FUNCTION_LIST_PTR functions, TokenList& list)
{
    list = TokenList();
    SlotArray slots;
    if (!listSlots(functions, slots))
        return 0;
    if (slots.count == 0)
        return 1;
    TokenList found;
    found.records_ = static_cast<TokenRecord*>(OPENSSL_zalloc(slots.count * sizeof(TokenRecord)));
    if (found.records_ == nullptr) {
        XTENG_RAISE(ERR_R_MALLOC_FAILURE);
        return 0;
    }
    for (CK_ULONG i = 0; i < slots.count; ++i) {
        TokenRecord& record = found.records_[i];
        record.slot = slots.ids[i];
        const CK_RV rv = functions->C_GetTokenInfo(record.slot, &record.info);
        if (rv != CKR_OK) {
            vd_eng_standalone_raise_rv(rv);
            return 0;
        }
        found.count_ = i + 1;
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
    VD_ENG_P11_SESS* session = vd_eng_p11_sess_new(functions, handle, 1, nullptr);
    if (session == nullptr)
        functions->C_CloseSession(handle);
    return session;
}

} // namespace vdengine
