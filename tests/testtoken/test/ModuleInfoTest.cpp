// Library, slot and token information follow the configured identity; the
// module finds its state through the environment or beside its file.
#include <dlfcn.h>

#include "ModuleFixture.h"
#include "testtoken/control/ModuleInstall.h"

namespace TestToken {
namespace {

// PKCS #11 text fields have a fixed width and no terminating zero, so the caller has to give the
// size.
std::string text(const CK_UTF8CHAR* field, std::size_t size)
{
    return std::string(reinterpret_cast<const char*>(field), size);
}

// Blank-pads a value to its field's width: the 24 characters of "JaCarta PKCS #11 library" get 8
// spaces to make 32. The value must not be longer than the field, as the subtraction is unsigned.
std::string padded(const std::string& value, std::size_t size)
{
    return value + std::string(size - value.size(), ' ');
}

using ModuleInfoTest = ModuleFixture;

TEST_F(ModuleInfoTest, LibraryInformationIsTheConfiguredOne)
{
    start(Presets::jacartaLaser(), Presets::aladdinLibrary());
    CK_INFO info{};
    ASSERT_EQ(p11()->C_GetInfo(&info), CKR_OK);
    EXPECT_EQ(text(info.manufacturerID, 32), padded("Aladdin R.D.", 32));
    EXPECT_EQ(text(info.libraryDescription, 32), padded("JaCarta PKCS #11 library", 32));
    EXPECT_EQ(info.libraryVersion.major, 2);
    EXPECT_EQ(info.libraryVersion.minor, 8);
}

TEST_F(ModuleInfoTest, GetInfoFailsWhenTheIdentitySaysSo)
{
    LibraryConfig library = Presets::belmoLibrary();
    library.getInfoResult = CKR_DEVICE_ERROR;
    start(Presets::vondrelQuill3(), library);
    CK_INFO info{};
    EXPECT_EQ(p11()->C_GetInfo(&info), CKR_DEVICE_ERROR);
    CK_ULONG count = 0;
    // The configured error belongs to C_GetInfo alone: initialisation went through in start, and
    // the slot list still answers.
    EXPECT_EQ(p11()->C_GetSlotList(CK_TRUE, nullptr, &count), CKR_OK);
}

TEST_F(ModuleInfoTest, CallsBeforeInitialisationAreRefused)
{
    // The fixture has loaded the module but not initialised it, so these calls reach it in its
    // first state.
    CK_INFO info{};
    EXPECT_EQ(p11()->C_GetInfo(&info), CKR_CRYPTOKI_NOT_INITIALIZED);
    EXPECT_EQ(p11()->C_Finalize(nullptr), CKR_CRYPTOKI_NOT_INITIALIZED);
    start();
    EXPECT_EQ(p11()->C_Initialize(nullptr), CKR_CRYPTOKI_ALREADY_INITIALIZED);
}

TEST_F(ModuleInfoTest, InitialisationArgumentsAreChecked)
{
    CK_C_INITIALIZE_ARGS args{};
    // The standard reserves this pointer and wants it null; any other value will do for the
    // refusal, here the structure's own address.
    args.pReserved = &args;
    EXPECT_EQ(p11()->C_Initialize(&args), CKR_ARGUMENTS_BAD);
    // Callbacks the module would have to use instead of its own locks.
    args = CK_C_INITIALIZE_ARGS{};
    args.CreateMutex = [](void**) -> CK_RV { return CKR_OK; };
    args.DestroyMutex = [](void*) -> CK_RV { return CKR_OK; };
    args.LockMutex = [](void*) -> CK_RV { return CKR_OK; };
    args.UnlockMutex = [](void*) -> CK_RV { return CKR_OK; };
    // Four callbacks without CKF_OS_LOCKING_OK demand that the module use them. With the flag
    // added below, it may choose the system's locks instead, and the same callbacks are accepted.
    EXPECT_EQ(p11()->C_Initialize(&args), CKR_CANT_LOCK);
    args.flags = CKF_OS_LOCKING_OK;
    EXPECT_EQ(p11()->C_Initialize(&args), CKR_OK);
    // Finalised by hand, because the direct C_Initialize above did not set the fixture's flag.
    EXPECT_EQ(p11()->C_Finalize(nullptr), CKR_OK);
}

TEST_F(ModuleInfoTest, SlotListsFollowTheSlotsAndTheirTokens)
{
    LibraryConfig library = Presets::belmoLibrary();
    library.slots = {{3, "Reader three"}, {7, "Reader seven"}};
    // Done step by step instead of through start, which would put the token into slot 0, and this
    // library has only slots 3 and 7.
    directory().setLibrary(library);
    directory().addToken(kToken, Presets::vondrelQuill2());
    directory().insert(7, kToken);
    initialize();

    CK_SLOT_ID slots[4];
    CK_ULONG count = 1;
    // There is room for one of the two slots, so the call fails but still reports the count
    // needed.
    EXPECT_EQ(p11()->C_GetSlotList(CK_FALSE, slots, &count), CKR_BUFFER_TOO_SMALL);
    EXPECT_EQ(count, 2u);
    count = 4;
    ASSERT_EQ(p11()->C_GetSlotList(CK_FALSE, slots, &count), CKR_OK);
    EXPECT_EQ(std::vector<CK_SLOT_ID>(slots, slots + count), (std::vector<CK_SLOT_ID>{3, 7}));
    // The count is both capacity and result. The previous call left 2 in it, so it is set to the
    // array's size again.
    count = 4;
    ASSERT_EQ(p11()->C_GetSlotList(CK_TRUE, slots, &count), CKR_OK);
    EXPECT_EQ(std::vector<CK_SLOT_ID>(slots, slots + count), (std::vector<CK_SLOT_ID>{7}));

    CK_SLOT_INFO info{};
    ASSERT_EQ(p11()->C_GetSlotInfo(3, &info), CKR_OK);
    EXPECT_EQ(text(info.slotDescription, 64), padded("Reader three", 64));
    EXPECT_EQ(info.flags & CKF_TOKEN_PRESENT, 0u);
    ASSERT_EQ(p11()->C_GetSlotInfo(7, &info), CKR_OK);
    EXPECT_NE(info.flags & CKF_TOKEN_PRESENT, 0u);
    // Slot 5 is not configured, although it lies between two that are. Slot 3 below exists but is
    // empty, which has an error of its own.
    EXPECT_EQ(p11()->C_GetSlotInfo(5, &info), CKR_SLOT_ID_INVALID);
    CK_TOKEN_INFO token{};
    EXPECT_EQ(p11()->C_GetTokenInfo(3, &token), CKR_TOKEN_NOT_PRESENT);
}

TEST_F(ModuleInfoTest, TokenInformationIsTheConfiguredIdentity)
{
    TokenState token = Presets::jacartaGost("0102030405060708");
    token.label = "user token";
    token.hardwareVersion = {3, 1};
    token.minPinLength = 4;
    token.maxPinLength = 16;
    start(token, Presets::aladdinLibrary());
    const CK_TOKEN_INFO info = tokenInfo();
    EXPECT_EQ(text(info.label, 32), padded("user token", 32));
    EXPECT_EQ(text(info.manufacturerID, 32), padded("Aladdin R.D.", 32));
    // This model and the serial number fill all 16 characters, so neither needs padding.
    EXPECT_EQ(text(info.model, 16), "JaCarta GOST 2.0");
    EXPECT_EQ(text(info.serialNumber, 16), "0102030405060708");
    EXPECT_EQ(info.hardwareVersion.major, 3);
    // The test does not set the firmware version, so this value comes from the preset.
    EXPECT_EQ(info.firmwareVersion.major, 2);
    EXPECT_EQ(info.ulMinPinLen, 4u);
    EXPECT_EQ(info.ulMaxPinLen, 16u);
    // The whole word is compared, so an extra flag fails the test as surely as a missing one.
    const CK_FLAGS expected = CKF_RNG | CKF_LOGIN_REQUIRED | CKF_TOKEN_INITIALIZED | CKF_USER_PIN_INITIALIZED;
    EXPECT_EQ(info.flags, expected);
    EXPECT_EQ(info.ulSessionCount, 0u);
    // One read-only and one read-write session: both count in the total of 2, only the second in
    // the read-write count of 1. They are left open for C_Finalize in the fixture's destructor.
    openSession(0, false);
    openSession(0, true);
    EXPECT_EQ(tokenInfo().ulSessionCount, 2u);
    EXPECT_EQ(tokenInfo().ulRwSessionCount, 1u);
}

TEST_F(ModuleInfoTest, MechanismListIsTheTokensOwnWhenGiven)
{
    TokenState token = Presets::yubiKey();
    token.mechanisms = {CKM_EC_KEY_PAIR_GEN, CKM_ECDSA, CKM_GOSTR3410_KEY_PAIR_GEN};
    start(token);
    CK_ULONG count = 0;
    ASSERT_EQ(p11()->C_GetMechanismList(0, nullptr, &count), CKR_OK);
    std::vector<CK_MECHANISM_TYPE> types(count);
    ASSERT_EQ(p11()->C_GetMechanismList(0, types.data(), &count), CKR_OK);
    // Comparing vectors checks the order as well as the contents, so the module must list the
    // mechanisms as they were configured.
    EXPECT_EQ(types, *token.mechanisms);
    CK_MECHANISM_INFO info{};
    ASSERT_EQ(p11()->C_GetMechanismInfo(0, CKM_EC_KEY_PAIR_GEN, &info), CKR_OK);
    EXPECT_NE(info.flags & CKF_GENERATE_KEY_PAIR, 0u);
    // Not in the configured list, so it must be refused here too and not merely left out of the
    // listing.
    EXPECT_EQ(p11()->C_GetMechanismInfo(0, CKM_RSA_PKCS, &info), CKR_MECHANISM_INVALID);
}

TEST_F(ModuleInfoTest, EveryKnownMechanismIsListedByDefault)
{
    start(Presets::unsupportedToken());
    CK_ULONG count = 0;
    ASSERT_EQ(p11()->C_GetMechanismList(0, nullptr, &count), CKR_OK);
    std::vector<CK_MECHANISM_TYPE> types(count);
    ASSERT_EQ(p11()->C_GetMechanismList(0, types.data(), &count), CKR_OK);
    // Looks for a few RSA and EC mechanisms rather than comparing the whole list, so adding a
    // mechanism does not break the test.
    for (CK_MECHANISM_TYPE wanted : {CKM_RSA_PKCS_KEY_PAIR_GEN, CKM_SHA256_RSA_PKCS, CKM_EC_KEY_PAIR_GEN, CKM_ECDSA})
        EXPECT_NE(std::find(types.begin(), types.end(), wanted), types.end()) << wanted;
}

TEST_F(ModuleInfoTest, StandardOnlyBuildExportsNoVendorList)
{
    // Opened beside the fixture's own module, which serves as the counterpart: the checks at the
    // end show that the same two names do resolve in the full build.
    void* handle = ::dlopen(builtModulePath(ModuleVariant::standardOnly).c_str(), RTLD_NOW);
    ASSERT_NE(handle, nullptr);
    EXPECT_NE(::dlsym(handle, "C_GetFunctionList"), nullptr);
    EXPECT_EQ(::dlsym(handle, "C_EX_GetFunctionListExtended"), nullptr);
    EXPECT_EQ(::dlsym(handle, "JC_GetFunctionList"), nullptr);
    ::dlclose(handle);
    EXPECT_NE(module().symbol("C_EX_GetFunctionListExtended"), nullptr);
    EXPECT_NE(module().symbol("JC_GetFunctionList"), nullptr);
}

// Two installed copies, found without the environment, are two libraries
// with their own identities and tokens.
TEST(InstalledModuleTest, EachCopyFindsItsStateBesideIt)
{
    // The variable would point both copies at one directory, so the test stops if it is set. For
    // the same reason it is a plain TEST: the ModuleFixture constructor sets that variable.
    const char* saved = std::getenv("KESTRIX_TESTTOKEN_DIR");
    ASSERT_EQ(saved, nullptr);
    KestrixTest::TempDir temporary;
    auto belmo = ModuleDirectory::create(temporary.path() / "belmo", Presets::belmoLibrary());
    auto aladdin = ModuleDirectory::create(temporary.path() / "aladdin", Presets::aladdinLibrary());
    belmo.addToken("quill", Presets::vondrelQuill2());
    belmo.insert(0, "quill");
    const auto pkcs = temporary.path() / "pkcs";
    installModule(pkcs / "libvondrel.so", belmo.root());
    installModule(pkcs / "libjacarta.so", aladdin.root());

    // Two different files load as two libraries, each with its own global state; the check on the
    // function lists confirms it. Both are declared after the temporary directory and so are
    // unloaded before it is removed.
    LoadedModule first(pkcs / "libvondrel.so");
    LoadedModule second(pkcs / "libjacarta.so");
    ASSERT_NE(first.functions(), second.functions());
    ASSERT_EQ(first->C_Initialize(nullptr), CKR_OK);
    ASSERT_EQ(second->C_Initialize(nullptr), CKR_OK);
    CK_INFO info{};
    ASSERT_EQ(first->C_GetInfo(&info), CKR_OK);
    // Only the name's own 9 characters are read, so no padding is needed; the other name has 12.
    EXPECT_EQ(text(info.manufacturerID, 9), "Belmo Co.");
    ASSERT_EQ(second->C_GetInfo(&info), CKR_OK);
    EXPECT_EQ(text(info.manufacturerID, 12), "Aladdin R.D.");
    CK_ULONG count = 0;
    ASSERT_EQ(first->C_GetSlotList(CK_TRUE, nullptr, &count), CKR_OK);
    // Only the first directory received a token, so a count of 1 here and 0 for the second copy
    // shows that they share no slots.
    EXPECT_EQ(count, 1u);
    ASSERT_EQ(second->C_GetSlotList(CK_TRUE, nullptr, &count), CKR_OK);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(first->C_Finalize(nullptr), CKR_OK);
    EXPECT_EQ(second->C_Finalize(nullptr), CKR_OK);
}

TEST(InstalledModuleTest, WithoutStateDirectoryInitialisationFails)
{
    KestrixTest::TempDir temporary;
    installModule(temporary.path() / "libnothing.so", temporary.path() / "missing");
    // With the entry beside the copy gone, the module has no state to find. It still loads, since
    // LoadedModule asks only for the function list, and the failure shows at C_Initialize.
    std::filesystem::remove(temporary.path() / "libnothing.so.d");
    LoadedModule module(temporary.path() / "libnothing.so");
    EXPECT_EQ(module->C_Initialize(nullptr), CKR_GENERAL_ERROR);
}

} // namespace
} // namespace TestToken
