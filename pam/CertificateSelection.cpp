#include "CertificateSelection.h"

#include <security/pam_appl.h>

#include <regex>

#include "core/PamExceptions.h"

namespace Pam {

std::string selectCertificate(const std::string& prompt, const std::string& label)
{
    // multiline: "^" also matches after every line end.
    static const std::regex entry(R"(^\[(\d+)\]:\r?\n([^\r\n]+)\r?\n)",
                                  std::regex::ECMAScript | std::regex::multiline);
    for (auto match = std::sregex_iterator(prompt.begin(), prompt.end(), entry); match != std::sregex_iterator();
         ++match) {
        if ((*match)[2].str() == label) {
            return (*match)[1].str();
        }
    }
    throw PamCodeException(PAM_CONV_ERR, "No cert found");
}

} // namespace Pam
