/*
 * Owns one PKCS#11 session: the constructor opens it, moving hands it over, and close() or the
 * destructor ends it. The other methods pass the handle to the function lists, whose failures
 * arrive as exceptions, so no return codes are checked here. Objects that are created, generated
 * or found carry a copy of the handle and do not keep the session open. Lengths and counts
 * reported by the module are checked before they are used to size or index memory.
 */
#include "pkcs11/Session.h"

#include <array>

#include "pkcs11/ModuleAnswers.h"
#include "pkcs11/Pkcs11Exception.h"
#include "utils/ScopeGuard.h"
#include "pkcs11/TypedAttribute.h"

namespace vondrel::pkcs11 {

namespace {

// Handles requested per call. A search with 70 matches may arrive as 32, 32 and 6, followed by the
// 0 that ends it.
constexpr CK_ULONG kSearchBatch = 32;

// C_Login and its kin take non-const pointers but only read the PIN.
CK_UTF8CHAR_PTR pinBytes(const Utils::SecureString& pin)
{
    return reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(pin.data()));
}

} // namespace

// PKCS#11 requires CKF_SERIAL_SESSION on every open, so it is added here and callers pass only the
// other flags. The two null arguments mean that no notification callback is registered. If opening
// throws, there is no session to close.
Session::Session(const FunctionLists& functionLists, CK_SLOT_ID slotId, CK_FLAGS flags)
    : functionLists_(&functionLists)
{
    functionLists_->openSession(slotId, flags | CKF_SERIAL_SESSION, nullptr, nullptr, &handle_);
}

Session::~Session()
{
    close();
}

// The source is left with the invalid handle, so its destructor closes nothing and the session is
// closed once. Objects made earlier hold the handle itself and stay usable after the move.
Session::Session(Session&& other) noexcept
    : functionLists_(other.functionLists_), handle_(std::exchange(other.handle_, CK_INVALID_HANDLE))
{
}

Session& Session::operator=(Session&& other) noexcept
{
    // Without this test a self-move would close the session it is meant to keep. The old session
    // is closed first because its handle is about to be overwritten.
    if (this != &other) {
        close();
        functionLists_ = other.functionLists_;
        handle_ = std::exchange(other.handle_, CK_INVALID_HANDLE);
    }
    return *this;
}

// Can be called repeatedly: the handle is made invalid even when the module reports an error, so a
// later call or the destructor does not try again.
void Session::close() noexcept
{
    if (handle_ == CK_INVALID_HANDLE) {
        return;
    }
    try {
        functionLists_->closeSession(handle_);
    } catch (const std::exception&) {
        // A session the module no longer knows is closed all the same.
    }
    handle_ = CK_INVALID_HANDLE;
}

void Session::login(const Utils::SecureString& pin, CK_USER_TYPE userType)
{
    functionLists_->login(handle_, userType, pinBytes(pin), pin.size());
}

void Session::logout()
{
    functionLists_->logout(handle_);
}

// The new PIN comes first here but second in the module call. Both have the same type, so the
// compiler will not notice a swap.
void Session::setPin(const Utils::SecureString& newPin, const Utils::SecureString& oldPin)
{
    functionLists_->setPin(handle_, pinBytes(oldPin), oldPin.size(), pinBytes(newPin), newPin.size());
}

void Session::initPin(const Utils::SecureString& pin)
{
    functionLists_->initPin(handle_, pinBytes(pin), pin.size());
}

CK_SESSION_INFO Session::getSessionInfo() const
{
    CK_SESSION_INFO info{};
    functionLists_->getSessionInfo(handle_, &info);
    return info;
}

CK_STATE Session::getState() const
{
    return getSessionInfo().state;
}

void Session::destroyObject(CK_OBJECT_HANDLE object)
{
    functionLists_->destroyObject(handle_, object);
}

void Session::callExtendedSessionFunction()
{
    functionLists_->callExtended3(handle_);
}

void Session::callExtendedSessionFunction2(const std::vector<unsigned char>& data)
{
    functionLists_->callExtended4(handle_, const_cast<CK_BYTE_PTR>(data.data()), data.size());
}

// Asks twice: with a null buffer for the length, then with a buffer of that size for the bytes.
std::string Session::getExtendedText()
{
    CK_ULONG length = 0;
    functionLists_->callExtended11(handle_, nullptr, &length);
    requireWithin(length, kMaxValueLength);
    std::string text(length, ' ');
    // Kept apart from length so that the second answer can be compared with the first. A shorter
    // one is accepted: 20 announced and 12 written gives a text of 12.
    CK_ULONG filled = length;
    functionLists_->callExtended11(handle_, reinterpret_cast<CK_BYTE_PTR>(text.data()), &filled);
    requireWithin(filled, length);
    text.resize(filled);
    return text;
}

Object Session::createObject(const AttributeMap& attributes)
{
    std::vector<CK_ATTRIBUTE> entries = attributes.toCkAttributes();
    CK_OBJECT_HANDLE object = CK_INVALID_HANDLE;
    functionLists_->createObject(handle_, entries.data(), entries.size(), &object);
    return Object(*functionLists_, handle_, object);
}

// The pair holds the public key first and the private key second; both are tied to this session.
std::pair<Object, Object> Session::generateKeyPair(const AttributeMap& publicKeyTemplate,
                                                   const AttributeMap& privateKeyTemplate,
                                                   CK_MECHANISM_PTR mechanism)
{
    std::vector<CK_ATTRIBUTE> publicEntries = publicKeyTemplate.toCkAttributes();
    std::vector<CK_ATTRIBUTE> privateEntries = privateKeyTemplate.toCkAttributes();
    CK_OBJECT_HANDLE publicKey = CK_INVALID_HANDLE;
    CK_OBJECT_HANDLE privateKey = CK_INVALID_HANDLE;
    functionLists_->generateKeyPair(handle_, mechanism, publicEntries.data(), publicEntries.size(),
                                    privateEntries.data(), privateEntries.size(), &publicKey, &privateKey);
    return {Object(*functionLists_, handle_, publicKey), Object(*functionLists_, handle_, privateKey)};
}

// Collects the matches batch by batch until the module reports none. The order is the module's
// own, and no match gives an empty vector.
std::vector<Object> Session::findObjects(const AttributeMap& attributes)
{
    std::vector<CK_ATTRIBUTE> entries = attributes.toCkAttributes();
    functionLists_->findObjectsInit(handle_, entries.data(), entries.size());
    // A session can run only one object search at a time, so this one must be ended on every way
    // out, exceptions included. The guard is set up after the start, so a search that failed to
    // start is not ended.
    Utils::ScopeGuard endSearch([this] { functionLists_->findObjectsFinal(handle_); });

    std::vector<Object> objects;
    std::array<CK_OBJECT_HANDLE, kSearchBatch> batch{};
    for (;;) {
        // A handle the module counts but does not write stays invalid.
        batch.fill(CK_INVALID_HANDLE);
        CK_ULONG found = 0;
        functionLists_->findObjects(handle_, batch.data(), batch.size(), &found);
        // Only an empty batch ends the search; one that is merely not full is followed by another
        // request.
        if (found == 0) {
            break;
        }
        // The count comes from the module and bounds the loop over batch, so it is checked against
        // the array first. The second check limits the total, for a module that keeps on returning
        // handles.
        requireWithin(found, batch.size());
        requireWithin(objects.size() + found, kMaxListLength);
        for (CK_ULONG index = 0; index < found; ++index) {
            if (batch[index] == CK_INVALID_HANDLE) {
                throw DeviceErrorException();
            }
            objects.emplace_back(*functionLists_, handle_, batch[index]);
        }
    }
    return objects;
}

// Searches for the id as given, then with "_E" and then with "_S" appended, and stops at the first
// form that matches anything. For the id bytes 01 02 the second search uses 01 02 5F 45. The id
// that matched is returned with the certificates, so the caller can see which form was found.
std::pair<std::vector<Object>, std::vector<unsigned char>>
Session::findCertificatesById(const std::vector<unsigned char>& id)
{
    for (const std::string_view suffix : {std::string_view(), std::string_view("_E"), std::string_view("_S")}) {
        std::vector<unsigned char> searchedId = id;
        searchedId.insert(searchedId.end(), suffix.begin(), suffix.end());
        // Matches only X.509 certificates stored on the token; objects that live just for a
        // session are left out.
        AttributeMap certificateTemplate(TypedAttribute<AttributeType::class_>(ObjectClass::cert),
                                         TypedAttribute<AttributeType::token>(true),
                                         TypedAttribute<AttributeType::certificateType>(CertificateType::x509),
                                         TypedAttribute<AttributeType::id>(searchedId));
        std::vector<Object> certificates = findObjects(certificateTemplate);
        if (!certificates.empty()) {
            return {std::move(certificates), std::move(searchedId)};
        }
    }
    // Nothing matched in any form: an empty list, with the id as the caller gave it.
    return {{}, id};
}

} // namespace vondrel::pkcs11
