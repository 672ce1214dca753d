/*
 * Builds a fresh world for each test and reads results back through the wrapper's function list.
 * SetUp clears the fixed system paths, library() fills the vendor directory on demand, and
 * loadWrapper() then opens a private copy of the module. Tokens have to be inserted before the
 * wrapper is asked for its list, since it chooses from what it finds then. The fixed paths are
 * shared by all tests, so these cannot run side by side in one sandbox.
 */
#include "WrapperFixture.h"

#include <dlfcn.h>

#include <boost/algorithm/string/trim.hpp>
#include <cstdlib>
#include <stdexcept>

#include "Shell.h"
#include "core/Constants.h"
#include "testtoken/control/ModuleInstall.h"
#include "testtoken/control/Presets.h"

namespace KestrixTest {

namespace fs = std::filesystem;

LoadedWrapper::LoadedWrapper(const fs::path& path)
    : handle_(::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL))
{
    if (handle_ == nullptr) {
        throw std::runtime_error(std::string("dlopen: ") + ::dlerror());
    }
    getFunctionList_ = reinterpret_cast<CK_C_GetFunctionList>(::dlsym(handle_, "C_GetFunctionList"));
    // The destructor does not run when a constructor throws, so the handle is closed here by hand.
    if (getFunctionList_ == nullptr) {
        ::dlclose(handle_);
        throw std::runtime_error("no C_GetFunctionList");
    }
}

LoadedWrapper::~LoadedWrapper()
{
    ::dlclose(handle_);
}

void WrapperFixture::SetUp()
{
    // Outside the sandbox the removals below would hit the host's real directories. GTEST_SKIP
    // leaves only this function, so a derived SetUp must check IsSkipped() itself.
    if (!insideSandbox()) {
        GTEST_SKIP() << "runs in the sandbox only";
    }
    // Each copy of the test token module finds its own state beside it.
    ::unsetenv("KESTRIX_TESTTOKEN_DIR");
    fs::remove_all(Kestrix::kPkcs11LibraryDir);
    // root's directory of the file, as the PAM module makes it
    fs::remove_all(Kestrix::kCurrentTokenDir);
    fs::remove_all(kOldCurrentTokenPath);
    fs::create_directories(Kestrix::kCurrentTokenDir);
    fs::permissions(Kestrix::kCurrentTokenDir, fs::perms(0755));
}

void WrapperFixture::TearDown()
{
    // TearDown also runs after a skipped SetUp, hence the same guard.
    if (insideSandbox()) {
        fs::remove_all(Kestrix::kPkcs11LibraryDir);
        fs::remove_all(Kestrix::kCurrentTokenDir);
        fs::remove_all(kOldCurrentTokenPath);
    }
}

void WrapperFixture::insertHiddenAndSupportedTokens()
{
    TestToken::ModuleDirectory& vondrel = library(Vendor::belmo);
    vondrel.addToken("other", TestToken::Presets::unsupportedToken());
    vondrel.insert(0, "other");
    vondrel.addToken("quill", TestToken::Presets::vondrelQuill3());
    vondrel.insert(1, "quill");
}

// The returned reference may become invalid once the other vendor's library is added, because the
// vector can move its elements.
TestToken::ModuleDirectory& WrapperFixture::library(Vendor vendor)
{
    for (auto& [known, directory] : libraries_) {
        if (known == vendor) {
            return directory;
        }
    }
    TestToken::LibraryConfig config =
        vendor == Vendor::belmo ? TestToken::Presets::belmoLibrary() : TestToken::Presets::aladdinLibrary();
    // The preset's own slots give way to "Reader 0" to "Reader 3".
    config.slots.clear();
    for (CK_SLOT_ID slot = 0; slot < kSlotCount; ++slot) {
        config.slots.push_back({slot, "Reader " + std::to_string(slot)});
    }
    const std::string name = vendor == Vendor::belmo ? "vondrel" : "jacarta";
    const fs::path root = state_.path() / name;
    auto directory = TestToken::ModuleDirectory::create(root, config);
    fs::create_directories(Kestrix::kPkcs11LibraryDir);
    // A name of its own per test: a copy an earlier test left loaded must
    // not be found again under the same path.
    const std::string test = testing::UnitTest::GetInstance()->current_test_info()->name();
    std::string file = name + "-" + test + ".so";
    for (char& c : file) {
        if (c == '/') {
            c = '_';
        }
    }
    TestToken::installModule(fs::path(Kestrix::kPkcs11LibraryDir) / file, root);
    libraries_.emplace_back(vendor, std::move(directory));
    return libraries_.back().second;
}

std::unique_ptr<LoadedWrapper> WrapperFixture::loadWrapper()
{
    // dlopen returns the already loaded object for the same file, so each load needs a new copy to
    // start with empty state.
    const fs::path copy = state_.path() / ("wrapper-" + std::to_string(copies_++) + ".so");
    fs::copy_file(KESTRIX_WRAPPER_MODULE, copy);
    return std::make_unique<LoadedWrapper>(copy);
}

std::string WrapperFixture::manufacturerOf(CK_FUNCTION_LIST_PTR list)
{
    CK_INFO info{};
    if (list->C_GetInfo(&info) != CKR_OK) {
        return "C_GetInfo failed";
    }
    // The field is padded with blanks and has no terminating zero, so its length is passed
    // explicitly.
    return boost::algorithm::trim_copy(
        std::string(reinterpret_cast<const char*>(info.manufacturerID), sizeof info.manufacturerID));
}

std::vector<CK_SLOT_ID> WrapperFixture::slotsOf(CK_FUNCTION_LIST_PTR list, CK_BBOOL tokenPresent)
{
    std::vector<CK_SLOT_ID> slots(16);
    CK_ULONG count = slots.size();
    if (list->C_GetSlotList(tokenPresent, slots.data(), &count) != CKR_OK) {
        // No reader has this number, so a failed call cannot pass for an empty list.
        return {999};
    }
    slots.resize(count);
    return slots;
}

std::string vondrelId(const std::string& serial)
{
    std::string digits = std::to_string(std::stoull(serial, nullptr, 16));
    // The value must have at most ten digits, which eight hexadecimal digits never exceed:
    // FFFFFFFF is 4294967295.
    return std::string(10 - digits.size(), '0') + digits;
}

} // namespace KestrixTest
