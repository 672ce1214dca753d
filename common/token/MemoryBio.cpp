/*
 * Creates OpenSSL memory buffers and copies their text out; reading does not consume the contents,
 * and the BIO keeps its own bytes.
 */
#include "token/MemoryBio.h"

#include <boost/algorithm/string/trim.hpp>

#include "core/KestrixException.h"

namespace Kestrix {

BioOwner newMemoryBio() noexcept
{
    return BioOwner(BIO_new(BIO_s_mem()));
}

std::string memoryBioText(BIO* bio)
{
    char* data = nullptr;
    const long length = BIO_get_mem_data(bio, &data);
    // Tested before trimming, so white space alone passes and gives an empty string.
    if (data == nullptr || length <= 0) {
        throw OpensslError("Can't get mem from BIO");
    }
    return boost::algorithm::trim_copy(std::string(data, static_cast<std::size_t>(length)));
}

} // namespace Kestrix
