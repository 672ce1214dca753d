// Owner of an answer that libpam's conversation allocated: overwritten and
// freed when it goes, since it may hold a PIN.
#pragma once

#include <cstdlib>
#include <cstring>
#include <utility>

#include "utils/Random.h"

namespace Pam {

class PamAnswer {
public:
    PamAnswer() noexcept = default;
    PamAnswer(const PamAnswer&) = delete;
    PamAnswer& operator=(const PamAnswer&) = delete;
    ~PamAnswer()
    {
        if (text_ != nullptr) {
            Utils::wipeMemory(text_, std::strlen(text_));
            std::free(text_);
        }
    }

    // Where pam_prompt puts the answer.
    char** receiver() noexcept { return &text_; }
    const char* get() const noexcept { return text_; }

private:
    char* text_ = nullptr;
};

} // namespace Pam
