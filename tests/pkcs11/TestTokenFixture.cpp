/*
 * Sets up a state directory, names it in the process environment and loads the token module from
 * its built file. loadWithToken writes the state before it loads, so the module starts with the
 * token in its slot. Waiter threads share the module with the fixture, which gives teardown a
 * fixed order: finalize, wait for the threads, release futures and module, then clear the
 * variable.
 */
#include "TestTokenFixture.h"

#include <cstdlib>

namespace vondrel::pkcs11 {

namespace {

// Where the test module looks for its state, for every copy of it.
constexpr const char* kStateDirVariable = "KESTRIX_TESTTOKEN_DIR";

} // namespace

TestTokenFixture::TestTokenFixture()
    : directory_(TestToken::ModuleDirectory::create(temporary_ / "state", TestToken::Presets::belmoLibrary()))
{
    ::setenv(kStateDirVariable, directory_.root().c_str(), 1);
}

TestTokenFixture::~TestTokenFixture()
{
    if (module_ && module_->isInitialized()) {
        // An exception leaving a destructor would end the whole test program, so it becomes a test
        // failure.
        try {
            module_->finalize();
        } catch (const std::exception& error) {
            ADD_FAILURE() << "finalize: " << error.what();
        }
    }
    // Has to follow finalize, which ends a blocked wait. wait() leaves an exception stored by a
    // waiter alone, where get() would rethrow it here.
    for (const auto& waiter : waiters_) {
        waiter.wait();
    }
    waiters_.clear();
    module_.reset();
    ::unsetenv(kStateDirVariable);
}

Pkcs11& TestTokenFixture::load(ModuleVariant variant)
{
    module_ = std::make_shared<Pkcs11>(TestToken::builtModulePath(variant).string());
    return *module_;
}

std::shared_ptr<Token> TestTokenFixture::loadWithToken(const TokenState& token, const LibraryConfig& library,
                                                       ModuleVariant variant)
{
    directory_.setLibrary(library);
    directory_.addToken(kToken, token);
    directory_.insert(0, kToken);
    const std::shared_ptr<Slot> slot = load(variant).getSlot(0);
    return slot ? slot->getToken() : nullptr;
}

std::shared_future<std::shared_ptr<Slot>> TestTokenFixture::startWaiter()
{
    std::shared_future<std::shared_ptr<Slot>> waiter =
        std::async(std::launch::async, [module = module_] { return module->waitForSlotEvent(); }).share();
    // With this copy held, a test that drops its own future does not block until the thread ends.
    waiters_.push_back(waiter);
    return waiter;
}

std::shared_ptr<Slot> TestTokenFixture::eventOf(const std::shared_future<std::shared_ptr<Slot>>& waiter)
{
    if (waiter.wait_for(kEventTimeout) != std::future_status::ready) {
        ADD_FAILURE() << "no slot event";
        return nullptr;
    }
    return waiter.get();
}

LibraryConfig TestTokenFixture::twoSlotLibrary()
{
    LibraryConfig library = TestToken::Presets::belmoLibrary();
    library.slots = {{0, "Reader 0"}, {1, "Reader 1"}};
    return library;
}

} // namespace vondrel::pkcs11
