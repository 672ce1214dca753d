// SoftHSM2, loaded once for the forwarding module's life: its function
// list, and the library closed again when the module is unloaded.
#pragma once

#include <memory>

#include "pkcs11/Cryptoki.h"

namespace ForwardToken {

class SoftHsmLibrary {
public:
    // Loads the library on first use; throws when it cannot be loaded or
    // gives no function list, and the next call tries again.
    static const SoftHsmLibrary& instance();

    CK_FUNCTION_LIST_PTR functions() const { return functions_; }

private:
    struct Closer {
        void operator()(void* handle) const noexcept;
    };

    SoftHsmLibrary();

    std::unique_ptr<void, Closer> handle_;
    CK_FUNCTION_LIST_PTR functions_ = nullptr;
};

} // namespace ForwardToken
