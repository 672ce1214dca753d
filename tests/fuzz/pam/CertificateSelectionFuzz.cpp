// sssd's certificate texts as the PAM module reads them: a label, then a
// selection prompt or a notice (NUL-separated). The plain scans must give
// what the regular expressions they replace give, for texts short enough
// for std::regex's recursion, and stay within their bounds on any text.
#include <cstdint>
#include <optional>
#include <regex>
#include <string>

#include "CertificateSelection.h"
#include "FuzzCheck.h"
#include "FuzzInput.h"
#include "core/PamExceptions.h"

namespace {

// Short enough for std::regex under the sanitizers.
constexpr std::size_t kReferenceSize = 1024;

std::optional<std::string> referenceSelection(const std::string& prompt, const std::string& label)
{
    static const std::regex entry(R"(^\[(\d+)\]:\r?\n([^\r\n]+)\r?\n)",
                                  std::regex::ECMAScript | std::regex::multiline);
    for (auto match = std::sregex_iterator(prompt.begin(), prompt.end(), entry); match != std::sregex_iterator();
         ++match) {
        if ((*match)[2].str() == label) {
            return (*match)[1].str();
        }
    }
    return std::nullopt;
}

std::optional<std::string> selection(const std::string& prompt, const std::string& label)
{
    try {
        return Pam::selectCertificate(prompt, label);
    } catch (const Pam::PamCodeException&) {
        return std::nullopt;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzInput input(data, size);
    const std::string label = input.text();
    const std::string text = input.text();

    const std::optional<std::string> chosen = selection(text, label);
    if (chosen) {
        check(!chosen->empty() && chosen->find_first_not_of("0123456789") == std::string::npos);
        check(text.size() <= Pam::kMaxNestedText);
        check(text.find("[" + *chosen + "]:") != std::string::npos);
    }
    const bool notice = Pam::isSelectionNotice(text);
    if (text.size() <= kReferenceSize) {
        check(chosen == referenceSelection(text, label));
        static const std::regex reference("^Certificate.*selected$");
        check(notice == std::regex_match(text, reference));
    }
    return 0;
}
