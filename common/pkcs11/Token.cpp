/*
 * Answers questions about one inserted token by passing its slot id to the module's function
 * lists, and turns the answers into an identifier and a kind. Opening a session, getId and getKind
 * first check the presence flag; the other queries go straight to the module. The flag falls when
 * the slot sees the token removed or when opening a session reports it gone. The identifier and
 * the kind are worked out on first request under one mutex and then kept.
 */
#include "pkcs11/Token.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "pkcs11/ModuleAnswers.h"
#include "pkcs11/Pkcs11Exception.h"
#include "pkcs11/TokenId.h"
#include "pkcs11/TypedAttribute.h"

namespace vondrel::pkcs11 {

namespace {

constexpr CK_ULONG kQuill3FirmwareMajor = 30;
constexpr CK_ULONG kPlainTokenClass = 1;
constexpr CK_ULONG kPebbleTokenClass = 2;

std::string slotDescriptionOf(const CK_SLOT_INFO& info)
{
    // The field is padded with blanks and has no terminator, so its size bounds the text; an
    // all-blank field gives an empty string.
    const std::string_view text(reinterpret_cast<const char*>(info.slotDescription),
                                sizeof info.slotDescription);
    const std::size_t end = text.find_last_not_of(' ');
    return end == std::string_view::npos ? std::string() : std::string(text.substr(0, end + 1));
}

std::string_view modelOf(const CK_TOKEN_INFO& info)
{
    return {reinterpret_cast<const char*>(info.model), sizeof info.model};
}

template <AttributeType Type>
const TypedAttribute<Type>* findTyped(const AttributeMap& map)
{
    // The cast is unchecked: it relies on the map holding, under each type, an attribute of that
    // type's own class. A missing attribute stays null.
    return static_cast<const TypedAttribute<Type>*>(map.find(Type));
}

// The maker's tokens with extra storage report both storage attributes.
bool isStorageCapable(const AttributeMap& features)
{
    const auto* storage = findTyped<AttributeType::vendorSupportCommonStorageTechnologies>(features);
    const auto* storages = findTyped<AttributeType::vendorSupportAdditionalStoragesCount>(features);
    if (storage == nullptr || storages == nullptr) {
        return false;
    }
    // The module wrote the flag's byte; read it as a byte, not as a bool.
    unsigned char storageByte = 0;
    std::memcpy(&storageByte, &storage->value, 1);
    // The count must be exactly 1; 0 or 2 makes the token count as one without the storage.
    return storageByte == CK_TRUE && storages->value == 1;
}

} // namespace

Token::Token(const FunctionLists& functionLists, CK_SLOT_ID slotId, const CK_SLOT_INFO& slotInfo,
             std::string libraryPath)
    : functionLists_(functionLists), slotId_(slotId), slotDescription_(slotDescriptionOf(slotInfo)),
      libraryPath_(std::move(libraryPath))
{
}

void Token::requirePresent() const
{
    if (!isPresent()) {
        throw TokenNotPresentException();
    }
}

Session Token::openSession(CK_FLAGS flags)
{
    requirePresent();
    try {
        // PKCS#11 refuses a session opened without the serial flag.
        return Session(functionLists_, slotId_, flags | CKF_SERIAL_SESSION);
    } catch (const TokenNotPresentException& error) {
        markAbsent();
        throw TokenNotPresentException(error.getRv());
    }
}

CK_TOKEN_INFO Token::getTokenInfo() const
{
    CK_TOKEN_INFO info{};
    functionLists_.getTokenInfo(slotId_, &info);
    return info;
}

bool Token::isMechanismSupported(CK_MECHANISM_TYPE mechanism) const
{
    const std::vector<CK_MECHANISM_TYPE> mechanisms =
        fetchList<CK_MECHANISM_TYPE>([this](CK_MECHANISM_TYPE_PTR list, CK_ULONG_PTR count) {
            functionLists_.getMechanismList(slotId_, list, count);
        });
    return std::find(mechanisms.begin(), mechanisms.end(), mechanism) != mechanisms.end();
}

bool Token::hasExtendedFunctionList() const noexcept
{
    return functionLists_.getExtendedFunctionList() != nullptr;
}

ExtendedTokenInfo Token::getExtendedTokenInfo() const
{
    ExtendedTokenInfo info;
    info.words[ExtendedTokenInfo::kSizeWord] = ExtendedTokenInfo::kSize;
    functionLists_.callExtended2(slotId_, &info);
    return info;
}

void Token::callExtendedSlotFunction(const std::vector<unsigned char>& data, CK_ULONG value) const
{
    functionLists_.callExtended1(slotId_, const_cast<CK_BYTE_PTR>(data.data()), data.size(), value);
}

JcPinCounter Token::getJcPinCounter(bool user) const
{
    JcPinCounter counter;
    functionLists_.callJc118(slotId_, user ? CK_TRUE : CK_FALSE, &counter);
    return counter;
}

JcGostPinInfo Token::getJcGostPinInfo() const
{
    JcGostPinInfo info;
    functionLists_.callJc21(slotId_, &info);
    return info;
}

void Token::callJcSlotFunction() const
{
    functionLists_.callJc11(slotId_);
}

const std::string& Token::getId()
{
    requirePresent();
    // Held across the module call, so two threads cannot both compute the id. The returned
    // reference lasts as long as the Token, because a stored id is not replaced.
    std::lock_guard lock(cacheMutex_);
    if (!id_) {
        id_ = makeTokenId(getTokenInfo());
    }
    return *id_;
}

TokenKind Token::getKind(Session& session)
{
    requirePresent();
    // The mutex is not recursive and stays locked through getVondrelKind, so nothing called from
    // there may use getId or getKind of this token.
    std::lock_guard lock(cacheMutex_);
    if (kind_) {
        return *kind_;
    }
    const CK_TOKEN_INFO info = getTokenInfo();
    const std::string_view model = modelOf(info);
    TokenKind kind = TokenKind::unknown;
    if (model.find("Vondrel") != std::string_view::npos) {
        kind = getVondrelKind(info, session);
    } else if (model.find("JaCarta") != std::string_view::npos) {
        kind = getJaCartaKind(model);
    } else if (model.find("YubiKey") != std::string_view::npos) {
        kind = TokenKind::yubikey;
    }
    // An unknown kind is stored as well; only an exception leaves the next call to try again.
    kind_ = kind;
    return kind;
}

TokenKind Token::getVondrelKind(const CK_TOKEN_INFO& info, Session& session) const
{
    const CK_ULONG tokenClass = getExtendedTokenInfo().tokenClass();

    const AttributeMap tokenInfoTemplate{TypedAttribute<AttributeType::class_>(ObjectClass::hwFeature),
                                         TypedAttribute<AttributeType::hwFeatureType>(HwFeatureType::vendorTokenInfo)};
    const std::vector<Object> tokenInfoObjects = session.findObjects(tokenInfoTemplate);
    // Exactly one such object is expected. None or several throws whatever the token class, since
    // this runs before the class is looked at.
    if (tokenInfoObjects.size() != 1) {
        throw DeviceErrorException();
    }
    const AttributeMap features = tokenInfoObjects.front().getAttributeValues({
        AttributeType::vendorSupportedTokenInterface,
        AttributeType::vendorSupportCommonStorageTechnologies,
        AttributeType::vendorSupportAdditionalStoragesCount,
        AttributeType::vendorModelName,
        AttributeType::vendorCurrentTokenInterface,
    });

    if (tokenClass == kPlainTokenClass) {
        // Tested before the firmware, so a plain-class token with the storage is a Relay at any
        // version.
        if (isStorageCapable(features)) {
            return TokenKind::vondrelRelay;
        }
        // Major version 29 gives Quill 2, and 30 or above gives Quill 3.
        return info.firmwareVersion.major < kQuill3FirmwareMajor ? TokenKind::vondrelQuill2
                                                                  : TokenKind::vondrelQuill3;
    }
    if (tokenClass == kPebbleTokenClass) {
        return TokenKind::vondrelPebble;
    }
    return TokenKind::unknown;
}

} // namespace vondrel::pkcs11
