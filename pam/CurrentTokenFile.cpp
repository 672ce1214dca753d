#include "CurrentTokenFile.h"

#include <filesystem>

#include "core/Constants.h"
#include "utils/Files.h"
#include "utils/UmaskScope.h"

namespace Pam {

void writeCurrentTokenFile(const std::string& tokenId)
{
    // The file writer creates with 0666 less the mask.
    const Utils::UmaskScope mask(022);
    Utils::writeFile(Kestrix::kCurrentTokenPath, tokenId);
}

void removeCurrentTokenFile()
{
    std::filesystem::remove(Kestrix::kCurrentTokenPath);
}

} // namespace Pam
