// The wrapper module's C_GetFunctionList and C_Initialize with one and four
// tokens, beside loading the test token module directly. Runs in the test
// sandbox (it fills the vendor library directory):
//   tests/sandbox/kestrix-sandbox build/default/bench/bench_pkcs11_wrapper
#include <benchmark/benchmark.h>

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "core/Constants.h"
#include "pkcs11/Cryptoki.h"
#include "testtoken/control/ModuleDirectory.h"
#include "testtoken/control/ModuleInstall.h"
#include "testtoken/control/Presets.h"

namespace {

namespace fs = std::filesystem;

const fs::path kState = "/tmp/kestrix-bench-wrapper";

class Loaded {
public:
    explicit Loaded(const fs::path& path) : handle_(::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL))
    {
        if (handle_ == nullptr) {
            throw std::runtime_error(::dlerror());
        }
        getFunctionList_ = reinterpret_cast<CK_C_GetFunctionList>(::dlsym(handle_, "C_GetFunctionList"));
    }
    ~Loaded() { ::dlclose(handle_); }
    Loaded(const Loaded&) = delete;
    Loaded& operator=(const Loaded&) = delete;
    CK_FUNCTION_LIST_PTR list() const
    {
        CK_FUNCTION_LIST_PTR list = nullptr;
        if (getFunctionList_(&list) != CKR_OK) {
            throw std::runtime_error("C_GetFunctionList failed");
        }
        return list;
    }

private:
    void* handle_;
    CK_C_GetFunctionList getFunctionList_;
};

// The maker's library in the directory with this many tokens.
fs::path prepare(int tokens)
{
    ::unsetenv("KESTRIX_TESTTOKEN_DIR");
    fs::remove_all(Kestrix::kPkcs11LibraryDir);
    // Every run gets names of its own: a copy left loaded by an earlier run
    // must not be found again under the same path.
    static int runs = 0;
    const std::string name = std::to_string(tokens) + "-" + std::to_string(runs++);
    const fs::path root = kState / name;
    fs::remove_all(root);
    TestToken::LibraryConfig config = TestToken::Presets::belmoLibrary();
    config.slots = {{0, "Reader 0"}, {1, "Reader 1"}, {2, "Reader 2"}, {3, "Reader 3"}};
    auto directory = TestToken::ModuleDirectory::create(root, config);
    for (int slot = 0; slot < tokens; ++slot) {
        const std::string token = "quill" + std::to_string(slot);
        directory.addToken(token, TestToken::Presets::vondrelQuill3("0000000" + std::to_string(slot + 1)));
        directory.insert(static_cast<CK_SLOT_ID>(slot), token);
    }
    fs::create_directories(Kestrix::kPkcs11LibraryDir);
    const fs::path library = fs::path(Kestrix::kPkcs11LibraryDir) / ("vondrel-" + name + ".so");
    TestToken::installModule(library, root);
    return library;
}

// dlopen, C_GetFunctionList, C_Initialize, C_Finalize, dlclose.
void testTokenDirectly(benchmark::State& state)
{
    const fs::path library = prepare(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        const Loaded module(library);
        CK_FUNCTION_LIST_PTR list = module.list();
        list->C_Initialize(nullptr);
        list->C_Finalize(nullptr);
    }
}

void wrapperGetFunctionList(benchmark::State& state)
{
    prepare(static_cast<int>(state.range(0)));
    const Loaded wrapper(KESTRIX_WRAPPER_MODULE);
    for (auto _ : state) {
        benchmark::DoNotOptimize(wrapper.list());
    }
}

void wrapperInitialize(benchmark::State& state)
{
    prepare(static_cast<int>(state.range(0)));
    const Loaded wrapper(KESTRIX_WRAPPER_MODULE);
    CK_FUNCTION_LIST_PTR list = wrapper.list();
    for (auto _ : state) {
        if (list->C_Initialize(nullptr) != CKR_OK) {
            state.SkipWithError("C_Initialize failed");
            break;
        }
        list->C_Finalize(nullptr);
    }
}

BENCHMARK(testTokenDirectly)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond);
BENCHMARK(wrapperGetFunctionList)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond);
BENCHMARK(wrapperInitialize)->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
