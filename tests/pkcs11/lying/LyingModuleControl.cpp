/*
 * Loads the lying module with dlopen, looks up its two control functions by symbol and passes the
 * test's lies and questions through them; the handle stays open as long as the object, since both
 * pointers lead into the library.
 */
#include "LyingModuleControl.h"

#include <dlfcn.h>

#include <stdexcept>

namespace lying {

Module::Module() : handle_(dlopen(path(), RTLD_NOW)), tell_(nullptr), calls_(nullptr)
{
    if (handle_ == nullptr) {
        throw std::runtime_error(std::string("Can't load the lying module: ") + dlerror());
    }
    tell_ = reinterpret_cast<TellFunction>(dlsym(handle_, kTellSymbol));
    calls_ = reinterpret_cast<CallsFunction>(dlsym(handle_, kCallsSymbol));
    if (tell_ == nullptr || calls_ == nullptr) {
        // The destructor does not run when a constructor throws, so the handle is closed here.
        dlclose(handle_);
        throw std::runtime_error("The lying module has no control function");
    }
}

Module::~Module()
{
    dlclose(handle_);
}

const char* Module::path()
{
    return LYING_MODULE;
}

void Module::tell(const std::vector<Lie>& lies, Token token) const
{
    std::vector<Answer> answers;
    answers.reserve(lies.size());
    for (const Lie& lie : lies) {
        // Each answer refers to its lie's bytes by pointer and size.
        answers.push_back(Answer{lie.function, lie.call, lie.kind, lie.target, lie.value, lie.bytes.data(),
                                 lie.bytes.size()});
    }
    tell_(answers.data(), answers.size(), token);
}

unsigned Module::calls(Function function) const
{
    return calls_(function);
}

} // namespace lying
