#include "standalone/StandaloneKeys.h"

#include "standalone/ByteString.h"
#include "base/OsslPtr.h"
#include "p11/P11Session.h"
#include "p11/P11Template.h"
#include "standalone/Pkcs11Uri.h"
#include "standalone/StandaloneModule.h"
#include "standalone/StandalonePin.h"
#include "standalone/StandaloneTokens.h"
#include "base/XtengErrors.h"
#include "vd_engine_p11.h"

#include <cstring>
#include <iterator>
#include <memory>

namespace vdengine {

namespace {

enum class KeyHalf { privateKey, publicKey };

// The object types of a URI's type attribute, numbered from 1.
enum ObjectType : int { publicType = 1, privateType = 2 };
constexpr const char* kTypeWords[] = {"public", "private", "cert", "secret-key", "data"};
constexpr const char* kFileScheme = "file:";

using TemplatePtr = std::unique_ptr<P11Template>;

// What a URI asks for while a key is loaded.
struct KeySearch {
    TokenList tokens;
    P11Template templ; // CKA_ID and CKA_LABEL in URI order
    int objectType = 0;
    SecureHeapString pin;
    OwnedString pinSourcePath;
};

int parse_type(StringView value, int& type)
{
    for (int i = 0; i < static_cast<int>(std::size(kTypeWords)); ++i) {
        if (value.equals(StringView::ofText(kTypeWords[i]))) {
            type = i + 1;
            return 1;
        }
    }
    XTENG_RAISE(xteng::wrong_uri);
    return 0;
}

int parse_pin_source(StringView value, OwnedString& path)
{
    if (!value.startsWith(kFileScheme)) {
        XTENG_RAISE(xteng::wrong_uri);
        return 0;
    }
    value.dropPrefix(std::strlen(kFileScheme));
    if (!path.assign(value)) {
        XTENG_RAISE(ERR_R_MALLOC_FAILURE);
        return 0;
    }
    return 1;
}

int parse_attr(const uri::Attribute& attribute, void* data)
{
    KeySearch& search = *static_cast<KeySearch*>(data);
    switch (attribute.id) {
    case uri::id:
        return search.templ.add(CKA_ID, attribute.value.data(), attribute.value.size());
    case uri::object:
        return search.templ.add(CKA_LABEL, attribute.value.data(), attribute.value.size());
    case uri::type:
        return parse_type(attribute.value, search.objectType);
    case uri::pinValue:
        if (!search.pin.assign(attribute.value)) {
            XTENG_RAISE(ERR_R_MALLOC_FAILURE);
            return 0;
        }
        return 1;
    case uri::pinSource:
        return parse_pin_source(attribute.value, search.pinSourcePath);
    default:
        return search.tokens.empty() || search.tokens.filter(attribute) ? 1 : 0;
    }
}

// The type only narrows what may be loaded; the class searched follows
// the half asked for.
bool typeAllows(int type, KeyHalf half)
{
    return type == 0 || type == privateType || (half == KeyHalf::publicKey && type == publicType);
}

VD_ENG_P11_SESS* choose_device(CK_FUNCTION_LIST_PTR functions, const TokenList& tokens)
{
    if (tokens.empty()) {
        XTENG_RAISE(xteng::could_not_find_token);
        return nullptr;
    }
    if (tokens.count() > 1) {
        XTENG_RAISE(xteng::ambiguous_p11_uri);
        return nullptr;
    }
    return open_session(functions, tokens[0].slot);
}

// The one object of the class that matches the template; handle 0 when
// there is none. 0 with the reason raised (ambiguous_p11_uri for two).
int find_object(VD_ENG_P11_SESS* session, const P11Template& templ, CK_OBJECT_CLASS objectClass,
                CK_OBJECT_HANDLE& handle)
{
    handle = 0;
    TemplatePtr search(P11Template::copy(templ));
    if (!search || !search->addUlong(CKA_CLASS, objectClass))
        return 0;
    if (!vd_eng_p11_sess_find_objects_init(session, search->attributes(), search->count()))
        return 0;
    CK_OBJECT_HANDLE found[2] = {0, 0};
    CK_ULONG count = 0;
    const int listed = vd_eng_p11_sess_find_objects(session, found, 2, &count);
    const int ended = vd_eng_p11_sess_find_objects_final(session);
    if (!listed || !ended)
        return 0;
    if (count > 1) {
        XTENG_RAISE(xteng::ambiguous_p11_uri);
        return 0;
    }
    handle = count == 1 ? found[0] : 0;
    return 1;
}

// The template of the public half: the URI's ID, else the private key's.
int publicTemplate(VD_ENG_P11_SESS* session, const P11Template& uriTemplate, CK_OBJECT_HANDLE privateKey,
                   P11Template& templ)
{
    for (CK_ULONG i = 0; i < uriTemplate.count(); ++i) {
        const CK_ATTRIBUTE& attribute = uriTemplate.attributes()[i];
        if (attribute.type == CKA_ID)
            return templ.add(CKA_ID, attribute.pValue, attribute.ulValueLen);
    }
    // One reason for a failed read, not the token's as well.
    ERR_set_mark();
    CK_ATTRIBUTE id{CKA_ID, nullptr, 0};
    int read = vd_eng_p11_sess_get_attribute_value(session, privateKey, &id, 1);
    SecureBuffer value;
    if (read && id.ulValueLen > 0) {
        value = SecureBuffer(id.ulValueLen);
        id.pValue = value.data();
        read = value && vd_eng_p11_sess_get_attribute_value(session, privateKey, &id, 1);
    }
    if (!read) {
        ERR_pop_to_mark();
        XTENG_RAISE(xteng::pkcs11_attribute_value_invalid);
        return 0;
    }
    ERR_clear_last_mark();
    return templ.add(CKA_ID, value.data(), id.ulValueLen);
}

EVP_PKEY* find_keypair(VD_ENG_P11_SESS* session, const P11Template& templ, KeyHalf half)
{
    CK_OBJECT_HANDLE publicKey = 0;
    if (half == KeyHalf::publicKey) {
        if (!find_object(session, templ, CKO_PUBLIC_KEY, publicKey))
            return nullptr;
        if (publicKey == 0) {
            XTENG_RAISE(xteng::could_not_find_public_key);
            return nullptr;
        }
        return vd_eng_new_p11_evp_pkey(session, 0, publicKey);
    }
    CK_OBJECT_HANDLE privateKey = 0;
    if (!find_object(session, templ, CKO_PRIVATE_KEY, privateKey))
        return nullptr;
    if (privateKey == 0) {
        XTENG_RAISE(xteng::could_not_find_private_key);
        return nullptr;
    }
    P11Template byId;
    if (!publicTemplate(session, templ, privateKey, byId) || !find_object(session, byId, CKO_PUBLIC_KEY, publicKey))
        return nullptr;
    // Without its public half the key cannot be made; the token's error
    // for handle 0 follows.
    if (publicKey == 0)
        XTENG_RAISE(xteng::could_not_find_public_key);
    return vd_eng_new_p11_evp_pkey(session, privateKey, publicKey);
}

// The login belongs to the token, not to the session: it would outlive
// the load's session while any other session of the program stays open,
// and give the next load its key without a PIN. The search's reason stays
// the one reported.
void log_out_quietly(VD_ENG_P11_SESS* session)
{
    ERR_set_mark();
    vd_eng_p11_sess_logout(session);
    ERR_pop_to_mark();
}

EVP_PKEY* load_key(const char* uri, KeyHalf half, UI_METHOD* ui, void* callbackData)
{
    CK_FUNCTION_LIST_PTR functions = vd_eng_standalone_functions();
    if (functions == nullptr) {
        XTENG_RAISE(xteng::no_pkcs11_library_loaded);
        return nullptr;
    }
    KeySearch search;
    if (!get_devices(functions, search.tokens))
        return nullptr;
    if (uri::parse(uri, parse_attr, &search) != 1)
        return nullptr;
    if (!typeAllows(search.objectType, half)) {
        XTENG_RAISE(xteng::wrong_uri);
        return nullptr;
    }
    // The key takes references of its own; this one goes with the load,
    // and with it the PKCS#11 session when the load fails.
    SessionRef session = SessionRef::adopt(choose_device(functions, search.tokens));
    if (!session)
        return nullptr;
    bool loggedInHere = false;
    if (half == KeyHalf::privateKey) {
        CK_SESSION_INFO info{};
        if (!vd_eng_p11_sess_get_session_info(session.get(), &info))
            return nullptr;
        loggedInHere = info.state != CKS_RW_USER_FUNCTIONS;
        if (!load_pin(session.get(), PinSources{search.pin, search.pinSourcePath}, ui, callbackData))
            return nullptr;
    }
    search.pin.release();
    EVP_PKEY* key = find_keypair(session.get(), search.templ, half);
    if (key == nullptr && loggedInHere)
        log_out_quietly(session.get());
    return key;
}

} // namespace

EVP_PKEY* vd_eng_standalone_load_private_key(ENGINE*, const char* uri, UI_METHOD* ui, void* callbackData)
{
    return load_key(uri, KeyHalf::privateKey, ui, callbackData);
}

EVP_PKEY* vd_eng_standalone_load_public_key(ENGINE*, const char* uri, UI_METHOD* ui, void* callbackData)
{
    return load_key(uri, KeyHalf::publicKey, ui, callbackData);
}

} // namespace vdengine
