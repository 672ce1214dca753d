#include "pkcs11/Object.h"

#include <algorithm>

#include "pkcs11/ModuleAnswers.h"
#include "pkcs11/Pkcs11Exception.h"

namespace vondrel::pkcs11 {

namespace {

// First-call results that still leave the lengths usable: the entries the
// module could not give are marked unavailable.
bool isPartialLengthQuery(CK_RV rv)
{
    return rv == CKR_BUFFER_TOO_SMALL || rv == CKR_ATTRIBUTE_SENSITIVE || rv == CKR_ATTRIBUTE_TYPE_INVALID;
}

} // namespace

void Object::setAttributeValues(const AttributeMap& values) const
{
    std::vector<CK_ATTRIBUTE> entries = values.toCkAttributes();
    functionLists_->setAttributeValue(session_, handle_, entries.data(), entries.size());
}

AttributeMap Object::getAttributeValues(const std::vector<AttributeType>& types) const
{
    std::vector<CK_ATTRIBUTE> query;
    query.reserve(types.size());
    for (const AttributeType type : types) {
        query.push_back({static_cast<CK_ATTRIBUTE_TYPE>(type), nullptr, 0});
    }

    try {
        functionLists_->getAttributeValue(session_, handle_, query.data(), query.size());
    } catch (const Pkcs11Exception& error) {
        if (!isPartialLengthQuery(error.getRv())) {
            throw;
        }
    }
    // An entry marked unavailable is one the module could not give, also
    // under CKR_OK, where it should have said CKR_ATTRIBUTE_SENSITIVE or
    // CKR_ATTRIBUTE_TYPE_INVALID.
    std::erase_if(query, [](const CK_ATTRIBUTE& entry) { return entry.ulValueLen == CK_UNAVAILABLE_INFORMATION; });

    AttributeMap result;
    for (const CK_ATTRIBUTE& entry : query) {
        requireWithin(entry.ulValueLen, kMaxValueLength);
        result.addRaw(entry);
    }
    if (result.size() != 0) {
        std::vector<CK_ATTRIBUTE> receiving = result.toCkAttributes();
        std::vector<CK_ULONG> announced;
        announced.reserve(receiving.size());
        for (const CK_ATTRIBUTE& entry : receiving) {
            announced.push_back(entry.ulValueLen);
        }
        functionLists_->getAttributeValue(session_, handle_, receiving.data(), receiving.size());
        // Another length than announced is a value not wholly written, or
        // written past its buffer.
        for (std::size_t index = 0; index < receiving.size(); ++index) {
            if (receiving[index].ulValueLen != announced[index]) {
                throw DeviceErrorException();
            }
        }
    }
    return result;
}

} // namespace vondrel::pkcs11
