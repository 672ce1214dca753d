// The test side of the lying module: the module loaded (the very copy the
// code under test loads by the same path) and told its lies.
#pragma once

#include <string>
#include <vector>

#include "LyingModule.h"

namespace lying {

// One lie, as LyingModule.h describes it.
struct Lie {
    Function function;
    unsigned call = 0;
    Kind kind = Kind::returnValue;
    CK_ULONG value = 0;
    CK_ULONG target = kAnyAttribute;
    std::vector<unsigned char> bytes{};
};

class Module {
public:
    // Throws std::runtime_error when the module does not load.
    Module();
    ~Module();
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    static const char* path();
    // Replaces the lies and starts the module afresh with the token given
    // (see lying::TellFunction).
    void tell(const std::vector<Lie>& lies, Token token = Token::ec) const;
    // The calls of the function since the lies were told.
    unsigned calls(Function function) const;

private:
    void* handle_;
    TellFunction tell_;
    CallsFunction calls_;
};

} // namespace lying
