// Token keys over a module that lies about what its signatures,
// decryptions and derivations gave: a GOST, ECDSA or RSA signature of any
// length but the key's is no signature, and the buffer holds nothing of
// it, nor of a failed RSA decryption; a derivation the module reports as
// failed gives no key, whatever handle it wrote back; a derived key that
// cannot be handed out is destroyed under the session lock.
#include "EngineTestSupport.h"
#include "base/XtengErrors.h"
#include "vd_engine_p11.h"

#include "LyingModuleControl.h"

#include <openssl/obj_mac.h>
#include <openssl/rsa.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace enginetest {
namespace {

using lying::Function;
using lying::Kind;
using lying::Lie;
using lying::Token;

// Sets token keys against a module that has been told which false answers to give, and checks that
// no false signature, plaintext or derived key gets through. start hands the module its token and
// lies, opens a logged-in session and wraps it in an engine session; key makes an EVP_PKEY from
// two handles. Results are judged by return value, by the first engine reason and by the caller's
// buffer, which is filled with stale bytes beforehand. Runs without lies stand beside the lying
// ones, so that a failure can be put down to the lie.
const auto* const registered = ::testing::AddGlobalTestEnvironment(new EngineEnvironment);

// What the caller's buffer held before a signature was asked for.
constexpr unsigned char kStale = 0xee;

// The handle as it lies in memory, for a lie that overwrites what C_DeriveKey stores in the
// caller's handle variable.
Bytes handleBytes(CK_OBJECT_HANDLE handle)
{
    Bytes bytes(sizeof handle);
    std::memcpy(bytes.data(), &handle, sizeof handle);
    return bytes;
}

struct EngineSessionFree {
    void operator()(VD_ENG_P11_SESS* session) const { vd_eng_p11_sess_free(session); }
};
using EngineSession = std::unique_ptr<VD_ENG_P11_SESS, EngineSessionFree>;

// The module's calls of C_DestroyObject made while the engine session's
// lock was held and while it was not; the first unlock after a derivation
// fails when asked to.
struct WatchingLock {
    const lying::Module* module = nullptr;
    bool failUnlockAfterDerivation = false;
    unsigned destroysSeen = 0;
    unsigned destroysUnderLock = 0;
    unsigned destroysOutsideLock = 0;

    // The number of destroys since the previous look; each look moves the mark forward, so no call
    // is counted twice. With a total of 0 at lock time and 1 at unlock time, the unlock gets 1 and
    // the following lock gets 0.
    unsigned newDestroys()
    {
        const unsigned now = module->calls(Function::destroyObject);
        const unsigned added = now - destroysSeen;
        destroysSeen = now;
        return added;
    }
    // Whatever was destroyed since the last unlock happened while nobody held the lock, so it is
    // booked as outside. The argument is the pointer given first in the lock record; 1 means
    // success.
    static int lock(void* argument)
    {
        auto* self = static_cast<WatchingLock*>(argument);
        self->destroysOutsideLock += self->newDestroys();
        return 1;
    }
    // Destroys made since the lock was taken are booked as under it, and that is done before the
    // failure is considered, so the failing unlock counts them too.
    static int unlock(void* argument)
    {
        auto* self = static_cast<WatchingLock*>(argument);
        self->destroysUnderLock += self->newDestroys();
        // Unlocks before the first derivation succeed, so creating the key is undisturbed. The
        // flag is cleared on use, so only one unlock fails and the clean-up that follows can take
        // and release the lock normally.
        if (self->failUnlockAfterDerivation && self->module->calls(Function::deriveKey) > 0) {
            self->failUnlockAfterDerivation = false;
            return 0;
        }
        return 1;
    }
};

class LyingTokenKeys : public ::testing::Test {
protected:
    // A failed load is not reported here, because ASSERT cannot be used in a constructor; start
    // checks the pointer.
    LyingTokenKeys() : library_(dlopen(lying::Module::path(), RTLD_NOW)) {}
    // The engine session goes first, while the module can still be called, then the module is
    // finalized, and only then is the library unloaded: functions_ points into it. Each step
    // allows for a start that stopped early. Clearing the queue keeps this test's errors out of
    // the next one.
    ~LyingTokenKeys() override
    {
        engineSession_.reset();
        if (functions_ != nullptr)
            functions_->C_Finalize(nullptr);
        if (library_ != nullptr)
            dlclose(library_);
        ERR_clear_error();
    }

    // The module started afresh with the token and the lies; an engine
    // session over a logged-in session, with the watching lock when asked.
    void start(Token token, const std::vector<Lie>& lies, bool watchLock = false)
    {
        // The token and its lies are given before the module is initialised, so no call made by
        // the test comes ahead of them.
        module_.tell(lies, token);
        ASSERT_NE(library_, nullptr) << dlerror();
        // C_GetFunctionList is the one symbol looked up by name; the other module functions are
        // reached through the list it returns.
        auto* getFunctionList = reinterpret_cast<CK_C_GetFunctionList>(dlsym(library_, "C_GetFunctionList"));
        ASSERT_NE(getFunctionList, nullptr);
        ASSERT_EQ(getFunctionList(&functions_), CKR_OK);
        ASSERT_EQ(functions_->C_Initialize(nullptr), CKR_OK);
        ASSERT_EQ(functions_->C_OpenSession(lying::kSlot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr,
                                            &session_),
                  CKR_OK);
        // A local string, since C_Login takes a pointer to non-const characters.
        std::string pin = lying::kUserPin;
        ASSERT_EQ(functions_->C_Login(session_, CKU_USER, reinterpret_cast<CK_UTF8CHAR_PTR>(pin.data()), pin.size()),
                  CKR_OK);
        // Set before the engine session exists, because both callbacks read it to count calls.
        // lock_ is a member and the destructor frees the engine session in its body, so the
        // callbacks' argument outlives its use.
        lock_.module = &module_;
        const VD_ENG_P11_LOCK record{&lock_, WatchingLock::lock, WatchingLock::unlock};
        engineSession_.reset(vd_eng_p11_sess_new(functions_, session_, 0, watchLock ? &record : nullptr));
        ASSERT_NE(engineSession_, nullptr) << drainErrors();
    }

    // Records a failure but cannot stop the test, since it returns a value; tests that go on to
    // use the key assert on it again.
    Pkey key(CK_OBJECT_HANDLE privateKey, CK_OBJECT_HANDLE publicKey)
    {
        Pkey made(vd_eng_new_p11_evp_pkey(engineSession_.get(), privateKey, publicKey));
        EXPECT_NE(made, nullptr) << drainErrors();
        return made;
    }

    // The handles of the objects of the class on the token.
    std::vector<CK_OBJECT_HANDLE> objects(CK_OBJECT_CLASS objectClass) const
    {
        CK_ATTRIBUTE match{CKA_CLASS, &objectClass, sizeof objectClass};
        // Room for 16 handles, cut to the number found, so that two lists can be compared
        // directly. A longer list would be cut off without notice, so tokens with more objects of
        // one class would need a larger buffer.
        std::vector<CK_OBJECT_HANDLE> found(16);
        CK_ULONG count = 0;
        EXPECT_EQ(functions_->C_FindObjectsInit(session_, &match, 1), CKR_OK);
        EXPECT_EQ(functions_->C_FindObjects(session_, found.data(), found.size(), &count), CKR_OK);
        EXPECT_EQ(functions_->C_FindObjectsFinal(session_), CKR_OK);
        found.resize(count);
        return found;
    }

    lying::Module module_;
    WatchingLock lock_;

private:
    void* library_;
    CK_FUNCTION_LIST_PTR functions_ = nullptr;
    CK_SESSION_HANDLE session_ = 0;
    EngineSession engineSession_;
};

// EVP_PKEY_sign over a digest of the key's size into a buffer of the
// signature's size that held stale bytes.
struct Signing {
    int result = 0;
    Bytes buffer;
};

// On success the buffer is cut to the length reported, which matters for ECDSA: its DER form is
// often shorter than EVP_PKEY_get_size. On failure the full buffer is returned for inspection. If
// the context cannot be set up, the stale bytes remain, so a test that expects zeros does not pass
// by accident.
Signing sign(EVP_PKEY* key, size_t digestLength)
{
    Signing signing;
    PkeyCtx context(EVP_PKEY_CTX_new(key, nullptr));
    const Bytes digest(digestLength, 0x11);
    signing.buffer.assign(static_cast<size_t>(EVP_PKEY_get_size(key)), kStale);
    size_t length = signing.buffer.size();
    if (context == nullptr || EVP_PKEY_sign_init(context.get()) != 1)
        return signing;
    // EVP_PKEY_sign may return 0 or a negative number on failure; both become 0 here so that tests
    // can compare with one value.
    signing.result =
        EVP_PKEY_sign(context.get(), signing.buffer.data(), &length, digest.data(), digest.size()) == 1 ? 1 : 0;
    if (signing.result == 1)
        signing.buffer.resize(length);
    return signing;
}

// signatureLength is also the source of the digest's size: the tests halve it, giving 32 bytes for
// the 64-byte signature and 64 for the 128-byte one.
struct KeyCase {
    const char* name;
    CK_OBJECT_HANDLE privateKey;
    CK_OBJECT_HANDLE publicKey;
    int keyType;
    int paramset;
    size_t signatureLength;
};

const KeyCase kGost256{"Gost256", lying::kPrivateKey, lying::kPublicKey, NID_id_GostR3410_2012_256,
                       NID_id_tc26_gost_3410_2012_256_paramSetA, 64};
const KeyCase kGost512{"Gost512", lying::kGost512PrivateKey, lying::kGost512PublicKey, NID_id_GostR3410_2012_512,
                       NID_id_tc26_gost_3410_2012_512_paramSetA, 128};

struct ShortSignatureCase {
    const KeyCase* key;
    size_t written;
};

void PrintTo(const ShortSignatureCase& c, std::ostream* out)
{
    *out << c.key->name << " with " << c.written << " bytes";
}

class ShortGostSignatures : public LyingTokenKeys, public ::testing::WithParamInterface<ShortSignatureCase> {};

TEST_P(ShortGostSignatures, AreNoSignatureAndLeaveNothingInTheBuffer)
{
    // The module answers CKR_OK with fewer bytes than the key's signature has. For GOST this must
    // surface as pkcs11_device_error, whereas the ECDSA and RSA tests expect
    // wrong_data_from_token.
    const KeyCase& keyCase = *GetParam().key;
    start(Token::gost,
          {{Function::sign, 0, Kind::content, 0, lying::kAnyAttribute, Bytes(GetParam().written, lying::kSignatureByte)}});
    Pkey gost = key(keyCase.privateKey, keyCase.publicKey);
    ASSERT_NE(gost, nullptr);
    ASSERT_EQ(static_cast<size_t>(EVP_PKEY_get_size(gost.get())), keyCase.signatureLength);

    const Signing signing = sign(gost.get(), keyCase.signatureLength / 2);
    EXPECT_EQ(signing.result, 0);
    EXPECT_EQ(firstReason(ERR_XTENG_library()), xteng::pkcs11_device_error);
    // Neither the token's short answer nor what the buffer held before.
    EXPECT_EQ(signing.buffer, Bytes(keyCase.signatureLength, 0));
}

// No bytes, half, and one byte short for each size. The 64 bytes that are half an answer for the
// 512-bit key would be a whole signature for the 256-bit one, so the length has to be judged by
// the key in use.
INSTANTIATE_TEST_SUITE_P(Lengths, ShortGostSignatures,
                         ::testing::Values(ShortSignatureCase{&kGost256, 0}, ShortSignatureCase{&kGost256, 32},
                                           ShortSignatureCase{&kGost256, 63}, ShortSignatureCase{&kGost512, 0},
                                           ShortSignatureCase{&kGost512, 64}, ShortSignatureCase{&kGost512, 127}),
                         [](const ::testing::TestParamInfo<ShortSignatureCase>& testCase) {
                             return std::string(testCase.param.key->name) + "Writes"
                                 + std::to_string(testCase.param.written);
                         });

// The counterpart without lies: the same two keys and the same sign helper give the module's bytes
// unchanged, so the failures above come from the length alone.
TEST_F(LyingTokenKeys, AGostSignatureOfTheKeysLengthIsTheTokens)
{
    start(Token::gost, {});
    for (const KeyCase* keyCase : {&kGost256, &kGost512}) {
        Pkey gost = key(keyCase->privateKey, keyCase->publicKey);
        ASSERT_NE(gost, nullptr);
        const Signing signing = sign(gost.get(), keyCase->signatureLength / 2);
        EXPECT_EQ(signing.result, 1) << keyCase->name << drainErrors();
        EXPECT_EQ(signing.buffer, Bytes(keyCase->signatureLength, lying::kSignatureByte)) << keyCase->name;
    }
}

// The EC token's raw signature is r then s, each as long as the order (32
// bytes for P-256): shorter, longer or lopsided answers are no signature.
class OddEcdsaSignatures : public LyingTokenKeys, public ::testing::WithParamInterface<size_t> {};

// The true length is 64. An even length is not enough: 2, 62, 66 and 70 bytes split into equal
// halves of 1, 31, 33 and 35, none of them 32, and 63 cannot be split evenly at all.
TEST_P(OddEcdsaSignatures, AreNoSignature)
{
    start(Token::ec,
          {{Function::sign, 0, Kind::content, 0, lying::kAnyAttribute, Bytes(GetParam(), lying::kSignatureByte)}});
    Pkey ec = key(lying::kPrivateKey, lying::kPublicKey);
    ASSERT_NE(ec, nullptr);
    const Signing signing = sign(ec.get(), 32);
    EXPECT_EQ(signing.result, 0);
    EXPECT_EQ(firstReason(ERR_XTENG_library()), xteng::wrong_data_from_token);
}

INSTANTIATE_TEST_SUITE_P(Lengths, OddEcdsaSignatures, ::testing::Values(0, 2, 62, 63, 66, 70),
                         [](const ::testing::TestParamInfo<size_t>& testCase) {
                             return "Writes" + std::to_string(testCase.param);
                         });

// The token gives r and s back to back while the caller gets DER, so the result has to be decoded
// before the halves can be compared with the module's bytes.
TEST_F(LyingTokenKeys, AnEcdsaSignatureOfTheOrdersLengthIsTheTokens)
{
    start(Token::ec, {});
    Pkey ec = key(lying::kPrivateKey, lying::kPublicKey);
    ASSERT_NE(ec, nullptr);
    const Signing signing = sign(ec.get(), 32);
    ASSERT_EQ(signing.result, 1) << drainErrors();
    // d2i_ECDSA_SIG moves the pointer it is given past what it has read, so it gets one of its
    // own.
    const unsigned char* cursor = signing.buffer.data();
    const KestrixTest::EcdsaSig decoded(d2i_ECDSA_SIG(nullptr, &cursor, static_cast<long>(signing.buffer.size())));
    ASSERT_NE(decoded, nullptr);
    for (const BIGNUM* half : {ECDSA_SIG_get0_r(decoded.get()), ECDSA_SIG_get0_s(decoded.get())}) {
        Bytes value(32);
        // Pads with leading zeros to exactly 32 bytes and fails if the number needs more, so the
        // check covers the width as well as the value.
        ASSERT_EQ(BN_bn2binpad(half, value.data(), static_cast<int>(value.size())), 32);
        EXPECT_EQ(value, Bytes(32, lying::kSignatureByte));
    }
}

// ----- RSA: every path of a private operation over the token's lies

// The private operations of an RSA key: the engine's RSA method through
// RSA_sign, RSA_private_encrypt and RSA_private_decrypt, the engine's pkey
// dispatch through EVP_PKEY_sign and EVP_PKEY_decrypt, and OpenSSL's own RSA
// pkey method over the same context, which a program gets that has not
// made the engine the default.
enum class RsaPath { pkcs1, pss, pssOpensslMethod, raw, rawEvp, decrypt, decryptRaw };

struct RsaPathCase {
    const char* name;
    RsaPath path;
};

// Both the honest and the lying RSA tests run over this table, so a path added here is tested both
// ways and needs its own case in runRsa.
const RsaPathCase kRsaPaths[] = {{"Pkcs1", RsaPath::pkcs1},
                                 {"Pss", RsaPath::pss},
                                 {"PssOpensslMethod", RsaPath::pssOpensslMethod},
                                 {"Raw", RsaPath::raw},
                                 {"RawEvp", RsaPath::rawEvp},
                                 {"Decrypt", RsaPath::decrypt},
                                 {"DecryptRaw", RsaPath::decryptRaw}};

// Decides which kind of context is prepared, which module function a lie is aimed at and which
// byte is expected in an answer.
bool decrypting(RsaPath path)
{
    return path == RsaPath::decrypt || path == RsaPath::decryptRaw;
}

// What a path gave: success by the path's own contract (1 for RSA_sign
// and the EVP calls, a length of 0 or more for the RSA method's), the
// bytes it reported, and the whole buffer, which held stale bytes.
struct RsaOutcome {
    bool succeeded = false;
    Bytes output;
    Bytes buffer;
};

// Returns null if any setting is refused. A context is made for every path, though the RSA_* paths
// do not use it. Decrypt sets no padding and so runs with OpenSSL's default, PKCS #1 v1.5.
PkeyCtx rsaContext(EVP_PKEY* key, RsaPath path)
{
    PkeyCtx context(EVP_PKEY_CTX_new(key, nullptr));
    const bool ready = context != nullptr
        && (decrypting(path) ? EVP_PKEY_decrypt_init(context.get()) : EVP_PKEY_sign_init(context.get())) == 1;
    if (!ready)
        return nullptr;
    if (path == RsaPath::rawEvp && EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_NO_PADDING) <= 0)
        return nullptr;
    // The padding is set first because OpenSSL accepts a PSS salt length only once PSS is
    // selected. The salt is as long as the digest, 32 bytes for SHA-256. Refused settings may give
    // 0 or a negative number, hence the comparison with 0.
    if ((path == RsaPath::pss || path == RsaPath::pssOpensslMethod)
        && (EVP_PKEY_CTX_set_rsa_padding(context.get(), RSA_PKCS1_PSS_PADDING) <= 0
            || EVP_PKEY_CTX_set_signature_md(context.get(), EVP_sha256()) <= 0
            || EVP_PKEY_CTX_set_rsa_pss_saltlen(context.get(), RSA_PSS_SALTLEN_DIGEST) <= 0))
        return nullptr;
    return context;
}

RsaOutcome runRsa(EVP_PKEY* key, RsaPath path)
{
    RsaOutcome outcome;
    // Borrowed from the EVP_PKEY and not freed here. The cast is needed because the RSA_* calls
    // below take a non-const pointer.
    RSA* rsa = const_cast<RSA*>(EVP_PKEY_get0_RSA(key));
    const int size = RSA_size(rsa);
    outcome.buffer.assign(static_cast<size_t>(size), kStale);
    unsigned char* buffer = outcome.buffer.data();
    const Bytes digest(32, 0x11);
    // A block below the modulus, as a raw operation takes it.
    Bytes block(static_cast<size_t>(size), 0x22);
    // A modulus of this many bytes has a top byte that is not zero, so a block that starts with 0
    // is smaller than it whatever follows.
    block[0] = 0;
    size_t length = outcome.buffer.size();
    PkeyCtx context = rsaContext(key, path);
    switch (path) {
    case RsaPath::pkcs1: {
        unsigned int written = 0;
        // RSA_sign reports its length through an unsigned int, so it goes through a variable of
        // its own; that starts at 0 in case a failed call leaves it alone.
        outcome.succeeded = RSA_sign(NID_sha256, digest.data(), 32, buffer, &written, rsa) == 1;
        length = written;
        break;
    }
    case RsaPath::pss:
        outcome.succeeded = context != nullptr
            && EVP_PKEY_sign(context.get(), buffer, &length, digest.data(), digest.size()) == 1;
        break;
    case RsaPath::pssOpensslMethod: {
        int (*signInit)(EVP_PKEY_CTX*) = nullptr;
        int (*signOp)(EVP_PKEY_CTX*, unsigned char*, size_t*, const unsigned char*, size_t) = nullptr;
        // Takes the sign function out of OpenSSL's method table and calls it directly, so the
        // dispatch of EVP_PKEY_sign is bypassed. signInit is fetched but not run: rsaContext has
        // already prepared the context.
        EVP_PKEY_meth_get_sign(EVP_PKEY_meth_find(EVP_PKEY_RSA), &signInit, &signOp);
        outcome.succeeded = context != nullptr && signOp != nullptr
            && signOp(context.get(), buffer, &length, digest.data(), digest.size()) == 1;
        break;
    }
    case RsaPath::raw: {
        const int written = RSA_private_encrypt(size, block.data(), buffer, rsa, RSA_NO_PADDING);
        // These calls return a length, or -1 on failure, so 0 is a success by their contract. The
        // negative value must not reach length, where it would turn into a huge unsigned number.
        outcome.succeeded = written >= 0;
        length = written >= 0 ? static_cast<size_t>(written) : 0;
        break;
    }
    case RsaPath::rawEvp:
        outcome.succeeded =
            context != nullptr && EVP_PKEY_sign(context.get(), buffer, &length, block.data(), block.size()) == 1;
        break;
    case RsaPath::decrypt:
        outcome.succeeded =
            context != nullptr && EVP_PKEY_decrypt(context.get(), buffer, &length, block.data(), block.size()) == 1;
        break;
    case RsaPath::decryptRaw: {
        const int written = RSA_private_decrypt(size, block.data(), buffer, rsa, RSA_NO_PADDING);
        outcome.succeeded = written >= 0;
        length = written >= 0 ? static_cast<size_t>(written) : 0;
        break;
    }
    }
    // output stays empty after a failure, while buffer is always returned whole. The minimum keeps
    // a reported length larger than the buffer from reading past its end.
    if (outcome.succeeded)
        outcome.output.assign(buffer, buffer + std::min(length, outcome.buffer.size()));
    return outcome;
}

class RsaKeys : public LyingTokenKeys {
protected:
    // Starts the module with the lies before making the key, so each test calls this once. The
    // size is checked because the expected lengths are all computed from kRsaModulusLength.
    Pkey rsaKey(const std::vector<Lie>& lies)
    {
        start(Token::rsa, lies);
        Pkey made = key(lying::kPrivateKey, lying::kPublicKey);
        if (made != nullptr) {
            EXPECT_EQ(EVP_PKEY_get_size(made.get()), static_cast<int>(lying::kRsaModulusLength));
        }
        return made;
    }
};

class HonestRsa : public RsaKeys, public ::testing::WithParamInterface<RsaPathCase> {};

TEST_P(HonestRsa, GivesTheTokensAnswer)
{
    Pkey rsa = rsaKey({});
    ASSERT_NE(rsa, nullptr);
    const RsaPath path = GetParam().path;
    const RsaOutcome outcome = runRsa(rsa.get(), path);
    ASSERT_TRUE(outcome.succeeded) << drainErrors();
    // Only the padded decryption gives something shorter than the modulus, since the message comes
    // without its padding; signatures and raw blocks fill the modulus.
    const size_t length = path == RsaPath::decrypt ? lying::kDecryptedLength : lying::kRsaModulusLength;
    EXPECT_EQ(outcome.output, Bytes(length, decrypting(path) ? lying::kDecryptedByte : lying::kSignatureByte));
}

INSTANTIATE_TEST_SUITE_P(Paths, HonestRsa, ::testing::ValuesIn(kRsaPaths),
                         [](const ::testing::TestParamInfo<RsaPathCase>& testCase) {
                             return std::string(testCase.param.name);
                         });

struct RsaLieCase {
    const char* name;
    // Written against the sign function; for the decrypting paths the test aims a copy at decrypt.
    Lie lie;
    // The bytes the token reports under CKR_OK; none for a failure.
    std::optional<size_t> reported;
};

Lie rsaAnswerOf(size_t length)
{
    return {Function::sign, 0, Kind::content, 0, lying::kAnyAttribute, Bytes(length, lying::kSignatureByte)};
}

// A reported length of 0 and no reported length are different cases: the first is an empty answer
// under CKR_OK and ends in wrong_data_from_token, the second is an error return and ends in
// pkcs11_device_error.
const RsaLieCase kRsaLies[] = {
    {"ShortByOne", rsaAnswerOf(lying::kRsaModulusLength - 1), lying::kRsaModulusLength - 1},
    {"Half", rsaAnswerOf(lying::kRsaModulusLength / 2), lying::kRsaModulusLength / 2},
    {"NoBytes", rsaAnswerOf(0), 0},
    {"DeviceError", {Function::sign, 0, Kind::returnValue, CKR_DEVICE_ERROR}, std::nullopt},
    // The whole answer written, its length given as 0.
    {"OkWithEmptyLength", {Function::sign, 0, Kind::length, 0}, 0},
};

void PrintTo(const RsaLieCase& c, std::ostream* out)
{
    *out << c.name;
}

void PrintTo(const RsaPathCase& c, std::ostream* out)
{
    *out << c.name;
}

class LyingRsa : public RsaKeys, public ::testing::WithParamInterface<std::tuple<RsaPathCase, RsaLieCase>> {};

// A signature or a raw block is as long as the modulus, a PKCS #1 message at
// least 11 bytes shorter: any other answer, and any error, fails the path
// by its own contract and leaves nothing in the buffer. A padded message
// that fits is the token's.
TEST_P(LyingRsa, FailsAndLeavesNothingUnlessTheAnswerCanBeTrue)
{
    const RsaPath path = std::get<0>(GetParam()).path;
    const RsaLieCase& lie = std::get<1>(GetParam());
    // Changed on a copy, as the parameter is shared between tests. For decrypting paths both the
    // function and the answer's byte are exchanged, the length staying as it is; lies that carry
    // no bytes need only the new function.
    Lie told = lie.lie;
    if (decrypting(path)) {
        told.function = Function::decrypt;
        if (!told.bytes.empty())
            told.bytes.assign(told.bytes.size(), lying::kDecryptedByte);
    }
    Pkey rsa = rsaKey({told});
    ASSERT_NE(rsa, nullptr);
    const RsaOutcome outcome = runRsa(rsa.get(), path);

    // PKCS #1 v1.5 padding takes at least 11 bytes, so with a 256-byte modulus, for example, a
    // message could have up to 245. One byte short of the modulus is thus still too long, while
    // half of it fits, and so does an empty message. The optional is tested before it is read,
    // which leaves error returns out.
    const bool canBeTrue =
        path == RsaPath::decrypt && lie.reported && *lie.reported <= lying::kRsaModulusLength - 11;
    if (canBeTrue) {
        ASSERT_TRUE(outcome.succeeded) << drainErrors();
        EXPECT_EQ(outcome.output, Bytes(*lie.reported, lying::kDecryptedByte));
        return;
    }
    EXPECT_FALSE(outcome.succeeded);
    EXPECT_EQ(firstReason(ERR_XTENG_library()), lie.reported ? xteng::wrong_data_from_token : xteng::pkcs11_device_error);
    EXPECT_EQ(outcome.buffer, Bytes(lying::kRsaModulusLength, 0));
}

// Seven paths times five lies, 35 tests, named by path and lie, such as Pss_Half.
INSTANTIATE_TEST_SUITE_P(Lies, LyingRsa,
                         ::testing::Combine(::testing::ValuesIn(kRsaPaths), ::testing::ValuesIn(kRsaLies)),
                         [](const ::testing::TestParamInfo<std::tuple<RsaPathCase, RsaLieCase>>& testCase) {
                             return std::string(std::get<0>(testCase.param).name) + "_"
                                 + std::get<1>(testCase.param).name;
                         });

// The key agreements of the token keys, each with a peer in software.
enum class Agreement { vko256, keg256, vko512, keg512, ecdh };

struct AgreementCase {
    const char* name;
    Agreement agreement;
    Token token;
    size_t length;
};

// The length is that of the agreed key, not of the curve: VKO gives 32 bytes and KEG 64 for both
// GOST key sizes. For ECDH it is the x coordinate on P-256, 32 bytes.
const AgreementCase kAgreements[] = {{"Vko256", Agreement::vko256, Token::gost, 32},
                                     {"Keg256", Agreement::keg256, Token::gost, 64},
                                     {"Vko512", Agreement::vko512, Token::gost, 32},
                                     {"Keg512", Agreement::keg512, Token::gost, 64},
                                     {"Ecdh", Agreement::ecdh, Token::ec, 32}};

// Agrees with a fresh P-256 peer and returns the shared secret, or nothing if a step fails. The
// tests look only at its length, so the peer's side is not computed.
Bytes ecdh(EVP_PKEY* key)
{
    EC_KEY* peerKey = EC_KEY_new_by_curve_name(NID_X9_62_prime256v1);
    Pkey peer(EVP_PKEY_new());
    if (peerKey == nullptr || EC_KEY_generate_key(peerKey) != 1 || EVP_PKEY_assign_EC_KEY(peer.get(), peerKey) != 1) {
        // EVP_PKEY_assign_EC_KEY takes ownership only when it succeeds, so on this branch the key
        // still belongs to this function. EC_KEY_free accepts null, which covers a failed
        // allocation.
        EC_KEY_free(peerKey);
        return {};
    }
    PkeyCtx context(EVP_PKEY_CTX_new(key, nullptr));
    // Larger than the 32 bytes expected and cut afterwards, so the length is the one the
    // derivation reported.
    Bytes shared(64);
    size_t length = shared.size();
    if (EVP_PKEY_derive_init(context.get()) != 1 || EVP_PKEY_derive_set_peer(context.get(), peer.get()) != 1
        || EVP_PKEY_derive(context.get(), shared.data(), &length) != 1)
        return {};
    shared.resize(length);
    return shared;
}

struct LieCase {
    const char* name;
    std::vector<Lie> lies;
    // The reason first on the queue.
    int reason;
    // The derived key's value was read (it came with CKR_OK), and the
    // destroys asked of the module.
    bool valueRead;
    // The exact number of C_DestroyObject calls, refused ones included. Zero means that a handle
    // returned along with an error must be left alone.
    unsigned destroys;
    bool failUnlock = false;
};

// In the first two cases the derivation itself fails, so nothing may be read or destroyed, even if
// a handle was written. In DestroyRefused the value has been read, yet the key is withheld because
// its object may remain on the token, and one attempt is made. In the last the module is honest
// and the lock fails: the new key is destroyed unread.
const LieCase kDerivationLies[] = {
    {"ErrorAfterWritingTheHandle",
     {{Function::deriveKey, 1, Kind::returnValue, CKR_FUNCTION_FAILED}},
     xteng::pkcs11_function_failed,
     false,
     0},
    // The handle of a private key, which must be neither taken for the
    // agreed key nor destroyed.
    {"ErrorNamingAPrivateKey",
     {{Function::deriveKey, 1, Kind::returnValue, CKR_FUNCTION_FAILED},
      {Function::deriveKey, 1, Kind::content, 0, lying::kAnyAttribute, handleBytes(lying::kPrivateKey)}},
     xteng::pkcs11_function_failed,
     false,
     0},
    {"DestroyRefused",
     {{Function::destroyObject, 1, Kind::returnValue, CKR_DEVICE_ERROR}},
     xteng::pkcs11_device_error,
     true,
     1},
    {"UnlockFailsAfterTheDerivation", {}, xteng::mutex_unlock_failed, false, 1, true},
};

void PrintTo(const LieCase& c, std::ostream* out)
{
    *out << c.name;
}

void PrintTo(const AgreementCase& c, std::ostream* out)
{
    *out << c.name;
}

// True for the two 512-bit agreements. It picks both the token's handles and the peer's parameter
// set, which must match because an agreement needs one common curve.
bool wide(const AgreementCase& c)
{
    return c.agreement == Agreement::vko512 || c.agreement == Agreement::keg512;
}

class AgreementFixture : public LyingTokenKeys {
protected:
    Pkey tokenKey(const AgreementCase& c)
    {
        return wide(c) ? key(lying::kGost512PrivateKey, lying::kGost512PublicKey)
                       : key(lying::kPrivateKey, lying::kPublicKey);
    }

    // A null key gives an empty result, so a failed key creation appears as a wrong length and not
    // as a crash. The peer is made afresh for each call.
    static Bytes agree(const AgreementCase& c, EVP_PKEY* onToken)
    {
        if (onToken == nullptr)
            return {};
        if (c.agreement == Agreement::ecdh)
            return ecdh(onToken);
        Pkey peer = wide(c) ? generateGostKey(NID_id_GostR3410_2012_512, NID_id_tc26_gost_3410_2012_512_paramSetA)
                            : generateGostKey(NID_id_GostR3410_2012_256, NID_id_tc26_gost_3410_2012_256_paramSetA);
        const bool keg = c.agreement == Agreement::keg256 || c.agreement == Agreement::keg512;
        // A 32-byte UKM with a cipher asks for KEG, an 8-byte UKM without one for VKO. The two
        // settings go together.
        return derive(onToken, peer.get(), keg ? Bytes(32, 0xa5) : Bytes(8, 0xa5), keg ? "kuznyechik" : nullptr);
    }
};

class Agreements : public AgreementFixture, public ::testing::WithParamInterface<AgreementCase> {};

// Shows that an undisturbed agreement takes exactly one derivation on the token and removes its
// object. The lying tests can therefore blame a missing key on the lie.
TEST_P(Agreements, RunOnTheTokenAndLeaveNoSecretThere)
{
    start(GetParam().token, {});
    Pkey onToken = tokenKey(GetParam());
    EXPECT_EQ(agree(GetParam(), onToken.get()).size(), GetParam().length) << drainErrors();
    EXPECT_EQ(module_.calls(Function::deriveKey), 1u);
    EXPECT_TRUE(objects(CKO_SECRET_KEY).empty());
}

INSTANTIATE_TEST_SUITE_P(Keys, Agreements, ::testing::ValuesIn(kAgreements),
                         [](const ::testing::TestParamInfo<AgreementCase>& testCase) {
                             return std::string(testCase.param.name);
                         });

class LyingAgreements : public AgreementFixture,
                        public ::testing::WithParamInterface<std::tuple<AgreementCase, LieCase>> {};

TEST_P(LyingAgreements, GiveNoKey)
{
    const AgreementCase& agreement = std::get<0>(GetParam());
    const LieCase& lie = std::get<1>(GetParam());
    // Set before start, which is harmless: the lock fails only after the module has counted a
    // derivation, and making the session and the key asks for none.
    lock_.failUnlockAfterDerivation = lie.failUnlock;
    start(agreement.token, lie.lies, true);
    Pkey onToken = tokenKey(agreement);
    ASSERT_NE(onToken, nullptr);
    const std::vector<CK_OBJECT_HANDLE> privateKeys = objects(CKO_PRIVATE_KEY);
    // Making the key may already have read attributes, so the count is taken afterwards and only
    // an increase during the agreement counts as reading the derived value.
    const unsigned readsBefore = module_.calls(Function::getAttributeValue);

    EXPECT_TRUE(agree(agreement, onToken.get()).empty());
    EXPECT_EQ(firstReason(ERR_XTENG_library()), lie.reason);
    EXPECT_EQ(module_.calls(Function::getAttributeValue) > readsBefore, lie.valueRead);
    EXPECT_EQ(module_.calls(Function::destroyObject), lie.destroys);
    // The list must be the same as before the agreement, which shows that the private key named by
    // the false handle still exists.
    EXPECT_EQ(objects(CKO_PRIVATE_KEY), privateKeys);
    if (lie.failUnlock) {
        // The key the derivation made could not be handed out: it went, and
        // under the session lock.
        EXPECT_TRUE(objects(CKO_SECRET_KEY).empty());
        // The destroy must fall between a lock and the following unlock, where the watching lock
        // books it; a destroy made after the lock was given up would be counted as outside at the
        // next lock.
        EXPECT_EQ(lock_.destroysUnderLock, 1u);
        EXPECT_EQ(lock_.destroysOutsideLock, 0u);
    }
}

// Five agreements times four cases, 20 tests, so the ECDH derivation is held to the same rules as
// the GOST ones.
INSTANTIATE_TEST_SUITE_P(Lies, LyingAgreements,
                         ::testing::Combine(::testing::ValuesIn(kAgreements), ::testing::ValuesIn(kDerivationLies)),
                         [](const ::testing::TestParamInfo<std::tuple<AgreementCase, LieCase>>& testCase) {
                             return std::string(std::get<0>(testCase.param).name) + "_"
                                 + std::get<1>(testCase.param).name;
                         });

} // namespace
} // namespace enginetest
