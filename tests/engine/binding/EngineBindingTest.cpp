// The engine's life in one process: load, init, default, finish, unload
// (twice), the refusals on the way, the selectors, the error libraries'
// texts and the status map, the dynamic bind entry and the random method.
#include "base/CryptHandle.h"
#include "EngineTestSupport.h"
#include "base/GostErrors.h"
#include "base/MakeNothrow.h"
#include "keys/KeyBinding.h"
#include "p11/RandMethod.h"
#include "base/XtengErrors.h"
#include "vd_engine.h"

#include <openssl/obj_mac.h>

#include <gtest/gtest.h>

#include <cstring>

namespace enginetest {
namespace {

using namespace vdengine;

// Packs the reason under its library with function code 0 and looks up the registered text. The
// result is null when the library has no text for the code, which the cases below use to tell a
// gap or an unloaded library from a real entry.
const char* reasonText(int library, int reason)
{
    return ERR_reason_error_string(ERR_PACK(library, 0, reason));
}

class EngineBinding : public ::testing::Test {
protected:
    // Runs also when an ASSERT has left a case early. The engine is one per process, so one left
    // loaded would make the next case's vd_eng_load_engine return 0.
    void TearDown() override
    {
        // Leave no engine behind for the next case.
        if (vd_eng_get_engine() != nullptr)
            vd_eng_unload_engine();
        // A leftover error would otherwise be the first one the next case reads.
        ERR_clear_error();
    }
};

TEST_F(EngineBinding, LoadsInitsAndUnloadsTwiceInOneProcess)
{
    // The index slots as they stand after the first round, compared after the second: a reload has
    // to reuse the same indexes, not ask OpenSSL for new ones.
    ExDataSlots rsaFirst{};
    ExDataSlots ecFirst{};
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(vd_eng_load_engine(), 1) << drainErrors();
        ENGINE* engine = vd_eng_get_engine();
        ASSERT_NE(engine, nullptr);
        EXPECT_STREQ(ENGINE_get_id(engine), "vdengine");
        EXPECT_STREQ(ENGINE_get_name(engine), "Vondrel engine");
        EXPECT_EQ(ENGINE_get_flags(engine), ENGINE_FLAGS_NO_REGISTER_ALL);
        // ENGINE_by_id adds a structural reference of its own. The ENGINE_free after it gives back
        // that one, so that the unload at the end of the round finds no reference left over.
        EXPECT_EQ(ENGINE_by_id("vdengine"), engine);
        ENGINE_free(engine);

        // Takes a functional reference, paired with the ENGINE_finish below; an unload between the
        // two would be refused.
        ASSERT_EQ(ENGINE_init(engine), 1) << drainErrors();
        ASSERT_EQ(ENGINE_set_default(engine, 0xFFF7), 1) << drainErrors();
        Pkey key = generateGostKey(NID_id_GostR3410_2012_256, NID_id_tc26_gost_3410_2012_256_paramSetA);
        ASSERT_NE(key, nullptr) << drainErrors();
        EXPECT_NE(EVP_get_digestbyname("md_gost12_256"), nullptr);
        // A key made through an engine can hold a reference to it, so the key has to go before the
        // finish and the unload.
        key.reset();
        EXPECT_EQ(ENGINE_finish(engine), 1);

        EXPECT_EQ(vd_eng_unload_engine(), 1) << drainErrors();
        EXPECT_EQ(vd_eng_get_engine(), nullptr);
        EXPECT_EQ(EVP_get_digestbyname("md_gost12_256"), nullptr);
        // Read with no engine loaded: the slots outlive the unload.
        if (round == 0) {
            rsaFirst = vd_eng_rsa_slots();
            ecFirst = vd_eng_ec_key_slots();
        }
    }
    EXPECT_EQ(vd_eng_rsa_slots().table, rsaFirst.table);
    EXPECT_EQ(vd_eng_rsa_slots().state, rsaFirst.state);
    EXPECT_EQ(vd_eng_ec_key_slots().table, ecFirst.table);
    EXPECT_EQ(vd_eng_ec_key_slots().state, ecFirst.state);
    // Index 0 is not acceptable as a slot, and the two slots must not share an index, or one
    // pointer would overwrite the other on the same RSA object.
    EXPECT_GT(rsaFirst.table, 0);
    EXPECT_NE(rsaFirst.table, rsaFirst.state);
}

TEST_F(EngineBinding, RefusesASecondEngineAndAnUnloadWithoutOne)
{
    // With nothing loaded the unload returns 0 and queues a reason; it does not pass as a harmless
    // repeat.
    EXPECT_EQ(vd_eng_unload_engine(), 0);
    EXPECT_EQ(firstReason(ERR_XTENG_library()), xteng::engine_has_not_been_initialized);

    ASSERT_EQ(vd_eng_load_engine(), 1);
    ENGINE* first = vd_eng_get_engine();
    // The second load must fail without touching the first engine, hence the pointer comparison
    // after it.
    EXPECT_EQ(vd_eng_load_engine(), 0);
    EXPECT_EQ(firstReason(ERR_XTENG_library()), xteng::engine_has_been_already_created);
    EXPECT_EQ(vd_eng_get_engine(), first);
    EXPECT_EQ(vd_eng_unload_engine(), 1);
}

TEST_F(EngineBinding, UnloadWhileReferencedLeavesTheEngineUntilTheLastReference)
{
    ASSERT_EQ(vd_eng_load_engine(), 1);
    ENGINE* engine = vd_eng_get_engine();
    // This functional reference is what the refused unload below runs into.
    ASSERT_EQ(ENGINE_init(engine), 1);
    EXPECT_EQ(vd_eng_unload_engine(), 0);
    EXPECT_EQ(firstReason(ERR_XTENG_library()), xteng::references_remained);
    EXPECT_EQ(vd_eng_get_engine(), engine);
    // The refused unload has still taken the engine off OpenSSL's list: the id no longer finds it,
    // while the engine's own getter does.
    EXPECT_EQ(ENGINE_by_id("vdengine"), nullptr);
    // The failed lookup by id queues an error too.
    ERR_clear_error();
    // Drops the last reference, which completes the unload: the getter turns null without a second
    // call to vd_eng_unload_engine.
    ENGINE_finish(engine);
    EXPECT_EQ(vd_eng_get_engine(), nullptr);
}

TEST_F(EngineBinding, SelectorsListNineTypesAndHandOutMethodsOnlyAfterInit)
{
    ASSERT_EQ(vd_eng_load_engine(), 1);
    ENGINE* engine = vd_eng_get_engine();
    ENGINE_PKEY_METHS_PTR pkeySelector = ENGINE_get_pkey_meths(engine);
    ENGINE_PKEY_ASN1_METHS_PTR asn1Selector = ENGINE_get_pkey_asn1_meths(engine);
    const int* nids = nullptr;
    // A null method pointer asks for the list: the selector points nids at its types and returns
    // their number.
    ASSERT_EQ(pkeySelector(engine, nullptr, &nids, 0), 9);
    // Copied, because the ASN.1 selector is about to overwrite nids. The comparisons cover the
    // order as well as the values.
    const std::vector<int> listed(nids, nids + 9);
    EXPECT_EQ(listed, (std::vector<int>{6, 408, 811, 815, 979, 980, 976, 1017, 1192}));
    ASSERT_EQ(asn1Selector(engine, nullptr, &nids, 0), 9);
    EXPECT_EQ(std::vector<int>(nids, nids + 9), listed);

    // A non-null marker, so that the null found afterwards shows that the selector wrote it.
    EVP_PKEY_METHOD* pkeyMethod = reinterpret_cast<EVP_PKEY_METHOD*>(1);
    EVP_PKEY_ASN1_METHOD* asn1Method = reinterpret_cast<EVP_PKEY_ASN1_METHOD*>(1);
    // Before ENGINE_init a listed type gives success with a null method, whereas a type outside
    // the list, as NID_id_GostR3410_94 below, gives 0.
    EXPECT_EQ(pkeySelector(engine, &pkeyMethod, nullptr, EVP_PKEY_RSA), 1);
    EXPECT_EQ(pkeyMethod, nullptr);
    EXPECT_EQ(asn1Selector(engine, &asn1Method, nullptr, EVP_PKEY_RSA), 1);
    EXPECT_EQ(asn1Method, nullptr);
    EXPECT_EQ(pkeySelector(engine, &pkeyMethod, nullptr, NID_id_GostR3410_94), 0);
    EXPECT_EQ(vd_eng_get0_crypt(), nullptr);

    ASSERT_EQ(ENGINE_init(engine), 1);
    for (int nid : listed) {
        SCOPED_TRACE(nid);
        EXPECT_EQ(pkeySelector(engine, &pkeyMethod, nullptr, nid), 1);
        EXPECT_NE(pkeyMethod, nullptr);
        EXPECT_EQ(asn1Selector(engine, &asn1Method, nullptr, nid), 1);
        EXPECT_NE(asn1Method, nullptr);
    }
    // The loop leaves the method of the last listed type, 1192, in asn1Method, so the one wanted
    // here is fetched again.
    asn1Selector(engine, &asn1Method, nullptr, NID_id_GostR3410_2012_512);
    const char* pem = nullptr;
    const char* info = nullptr;
    EVP_PKEY_asn1_get0_info(nullptr, nullptr, nullptr, &info, &pem, asn1Method);
    EXPECT_STREQ(pem, "gost2012_512");
    EXPECT_STREQ(info, "GOST R 34.10-2012 with 512 bit modulus");

    // The handle was null before ENGINE_init. Asking twice gives the same pointer, and the caller
    // does not free it.
    vd_crypt_ctx* handle = vd_eng_get0_crypt();
    EXPECT_NE(handle, nullptr);
    EXPECT_EQ(vd_eng_get0_crypt(), handle);
    EXPECT_EQ(ENGINE_finish(engine), 1);
    // After the last finish the selectors are back in their state before init: success, but no
    // method.
    EXPECT_EQ(pkeySelector(engine, &pkeyMethod, nullptr, EVP_PKEY_RSA), 1);
    EXPECT_EQ(pkeyMethod, nullptr);
    EXPECT_EQ(vd_eng_unload_engine(), 1);
}

TEST_F(EngineBinding, ErrorLibrariesCarryTheirTexts)
{
    ASSERT_EQ(vd_eng_load_engine(), 1);
    // Kept in a variable because the number is needed again after the unload. The texts are there
    // after the load alone; no ENGINE_init is needed.
    const int xtengLibrary = ERR_XTENG_library();
    EXPECT_STREQ(reasonText(xtengLibrary, 100), "ambiguous_p11_uri");
    EXPECT_STREQ(reasonText(xtengLibrary, 101), "crypt_internal");
    EXPECT_STREQ(reasonText(xtengLibrary, 110), "crypt_invalid_key");
    EXPECT_STREQ(reasonText(xtengLibrary, 132), "mutex_unlock_failed");
    EXPECT_STREQ(reasonText(xtengLibrary, 237), "wrong_data_from_token");
    EXPECT_STREQ(reasonText(xtengLibrary, 238), "wrong_engine_id");
    EXPECT_STREQ(reasonText(xtengLibrary, 245), "wrong_uri");
    EXPECT_STREQ(reasonText(xtengLibrary, 246), "wrong_digest_len");
    // Codes without a text, some of them between used ones: 132 has a text, 131 and 133 have none.
    for (int unused : {131, 133, 229, 233, 243})
        EXPECT_EQ(reasonText(xtengLibrary, unused), nullptr) << unused;

    const int gostLibrary = ERR_GOST_library();
    // Both libraries use code 100 for different texts, so they need distinct library numbers.
    EXPECT_NE(gostLibrary, xtengLibrary);
    EXPECT_STREQ(reasonText(gostLibrary, 100), "bad key parameters format");
    EXPECT_STREQ(reasonText(gostLibrary, 114), "invalid paramset");
    EXPECT_STREQ(reasonText(gostLibrary, 130), "invalid mac params");
    EXPECT_EQ(reasonText(gostLibrary, 135), nullptr);

    EXPECT_EQ(vd_eng_unload_engine(), 1);
    // The unload has to remove the strings.
    EXPECT_EQ(reasonText(xtengLibrary, 101), nullptr);
    EXPECT_EQ(reasonText(gostLibrary, 100), nullptr);
}

// A status of the crypt library and the reason it is reported under: either one of the engine's
// own numbers or a general ERR_R code.
struct StatusReason {
    int status;
    int reason;
};

class StatusMap : public ::testing::TestWithParam<StatusReason> {};

TEST_P(StatusMap, GivesTheReasonOfAStatus)
{
    EXPECT_EQ(vd_eng_crypt_reason(GetParam().status), GetParam().reason);
}

// Status 10 gives 110, whose text is crypt_invalid_key, and 17 gives 101, crypt_internal. The -1
// lies outside the range 1 to 18 and shares reason 118 with 18.
INSTANTIATE_TEST_SUITE_P(
    EveryStatus, StatusMap,
    ::testing::Values(StatusReason{1, 114}, StatusReason{2, 109}, StatusReason{3, ERR_R_PASSED_INVALID_ARGUMENT},
                      StatusReason{4, 227}, StatusReason{5, 108}, StatusReason{6, ERR_R_MALLOC_FAILURE},
                      StatusReason{7, 111}, StatusReason{8, ERR_R_FATAL}, StatusReason{9, 119},
                      StatusReason{10, 110}, StatusReason{11, 113}, StatusReason{12, 112}, StatusReason{13, 115},
                      StatusReason{14, 120}, StatusReason{15, 116}, StatusReason{16, 117}, StatusReason{17, 101},
                      StatusReason{18, 118}, StatusReason{-1, 118}));

TEST_F(EngineBinding, DynamicBindChecksTheId)
{
    dynamic_fns fns{};
    // By OpenSSL's convention for dynamic engines, an equal static state means that both sides use
    // one libcrypto, so the memory functions, left null in fns, need not be installed.
    fns.static_state = ENGINE_get_static_state();

    ENGINE* foreign = ENGINE_new();
    // A refused id leaves the structure as it was, without an id, and still the caller's to free.
    EXPECT_EQ(engine_bind(foreign, "gost", &fns), 0);
    EXPECT_EQ(firstReason(ERR_XTENG_library()), xteng::wrong_engine_id);
    EXPECT_EQ(vd_eng_get_engine(), nullptr);
    EXPECT_EQ(ENGINE_get_id(foreign), nullptr);
    ENGINE_free(foreign);

    ENGINE* engine = ENGINE_new();
    // A null id means that the caller asks for no particular engine, and the bind goes ahead.
    ASSERT_EQ(engine_bind(engine, nullptr, &fns), 1) << drainErrors();
    EXPECT_EQ(vd_eng_get_engine(), engine);
    EXPECT_STREQ(ENGINE_get_id(engine), "vdengine");
    // The caller holds the one reference, so this free destroys the engine and the getter has to
    // forget it, with no unload call.
    ENGINE_free(engine);
    EXPECT_EQ(vd_eng_get_engine(), nullptr);
}

// A token's random session whose generator repeats itself: the same
// counting bytes for every request, or a failure for every request.
class RepeatingSource : public RandomSource, public EngineAllocated {
public:
    // The answer is what each request returns: 1 for success, 0 for failure.
    explicit RepeatingSource(int answer = 1) : answer_(answer) {}
    int random(unsigned char* buffer, size_t length) override
    {
        // Byte i holds i + 1 cut to eight bits, so index 255 gives 0 and the pattern starts again
        // every 256 bytes. The buffer is filled even when the answer is 0.
        for (size_t i = 0; i < length; ++i)
            buffer[i] = static_cast<unsigned char>(i + 1);
        return answer_;
    }

private:
    int answer_;
};

TEST_F(EngineBinding, RandomBytesNeedARandomSession)
{
    ASSERT_EQ(vd_eng_load_engine(), 1);
    unsigned char bytes[4] = {};
    // The load alone sets no random source, so the method returns 0 instead of falling back to
    // other bytes.
    EXPECT_EQ(vd_eng_rand_method()->bytes(bytes, sizeof bytes), 0);
    EXPECT_EQ(firstReason(ERR_XTENG_library()), xteng::session_not_set);
    EXPECT_EQ(vd_eng_unload_engine(), 1);
}

TEST_F(EngineBinding, ARepeatingTokenDoesNotDecideTheRandomBytesAlone)
{
    ASSERT_EQ(vd_eng_load_engine(), 1);
    ASSERT_EQ(vd_eng_rand_set_source(makeNothrow<RepeatingSource>()), 1);
    // Lengths past the mixing's piece size too; none short enough for a
    // chance match.
    for (size_t length : {16, 32, 256, 1000}) {
        // Both requests get the same bytes from the token, so a difference between them must come
        // from what is mixed in.
        Bytes first(length);
        Bytes second(length);
        ASSERT_EQ(vd_eng_rand_method()->bytes(first.data(), static_cast<int>(length)), 1) << drainErrors();
        ASSERT_EQ(vd_eng_rand_method()->bytes(second.data(), static_cast<int>(length)), 1) << drainErrors();
        Bytes tokens(length);
        // A fresh source gives the token's raw contribution, which must not come through
        // unchanged.
        RepeatingSource().random(tokens.data(), length);
        EXPECT_NE(first, second) << length;
        EXPECT_NE(first, tokens) << length;
        // The tail is mixed as well as the head.
        EXPECT_NE(Bytes(first.end() - 16, first.end()), Bytes(tokens.end() - 16, tokens.end())) << length;
    }
    // A token that fails is still the request's failure, not the host's bytes alone.
    ASSERT_EQ(vd_eng_rand_set_source(makeNothrow<RepeatingSource>(0)), 1);
    unsigned char bytes[16] = {};
    // The source has filled its buffer here but answered 0, and that answer has to decide.
    EXPECT_EQ(vd_eng_rand_method()->bytes(bytes, sizeof bytes), 0);
    EXPECT_EQ(vd_eng_unload_engine(), 1);
}

// The answers handed out in turn by scriptedIndex, enough for two attempts at each of the two
// slots.
int scriptedAnswers[4];
int scriptedCall;

// Has the signature of CRYPTO_get_ex_new_index so that it can stand in for it. It ignores its
// arguments, and scriptedCall must be set to 0 before each script.
int scriptedIndex(int, long, void*, CRYPTO_EX_new*, CRYPTO_EX_dup*, CRYPTO_EX_free*)
{
    return scriptedAnswers[scriptedCall++];
}

TEST(ExDataIndexes, ZeroIsAskedAgainAndANegativeAnswerFails)
{
    scriptedCall = 0;
    std::copy_n(std::begin({0, 7, 0, 8}), 4, scriptedAnswers);
    ExDataSlots slots;
    // The table slot gets 0, asks again and gets 7; the state slot then gets 0 and 8.
    EXPECT_TRUE(vd_eng_acquire_ex_indexes(slots, CRYPTO_EX_INDEX_RSA, "test", scriptedIndex));
    EXPECT_EQ(slots.table, 7);
    EXPECT_EQ(slots.state, 8);

    // Index 0 belongs to the application's data: never taken over.
    scriptedCall = 0;
    std::copy_n(std::begin({-1, 5, 6, 7}), 4, scriptedAnswers);
    ExDataSlots refused;
    // The -1 ends the attempt: the usable answers behind it are not taken, and both slots stay 0.
    EXPECT_FALSE(vd_eng_acquire_ex_indexes(refused, CRYPTO_EX_INDEX_RSA, "test", scriptedIndex));
    EXPECT_EQ(refused.table, 0);
    EXPECT_EQ(refused.state, 0);

    scriptedCall = 0;
    std::copy_n(std::begin({0, 0, 0, 0}), 4, scriptedAnswers);
    ExDataSlots never;
    // A second 0 in a row for the same slot is a failure, not a reason to go on asking.
    EXPECT_FALSE(vd_eng_acquire_ex_indexes(never, CRYPTO_EX_INDEX_RSA, "test", scriptedIndex));
}

} // namespace
} // namespace enginetest
