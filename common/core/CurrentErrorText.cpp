#include "core/CurrentErrorText.h"

#include "core/CurrentException.h"
#include "core/KestrixException.h"
#include "token/Translation.h"

namespace Kestrix {

std::string currentErrorText(const std::string& defaultText) noexcept
{
    try {
        const std::exception* error = currentException();
        if (error == nullptr) {
            return tr("An unknown error has occurred");
        }
        const auto* own = dynamic_cast<const KestrixException*>(error);
        if (own != nullptr && !own->userMessage().empty()) {
            return own->userMessage();
        }
        return defaultText;
    } catch (...) {
        return {};
    }
}

} // namespace Kestrix
