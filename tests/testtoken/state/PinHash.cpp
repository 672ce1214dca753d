/*
 * Hashes a PIN with SHA-256 over the salt followed by the PIN. The salt differs each time, so two
 * hashes of one PIN differ as text and only pinMatches can compare them, by hashing again with the
 * stored salt.
 */
#include "testtoken/state/PinHash.h"

#include <array>
#include <stdexcept>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include "testtoken/state/Hex.h"

namespace TestToken {

namespace {

constexpr std::size_t kSaltLength = 16;

Bytes digest(const Bytes& salt, std::string_view pin)
{
    Bytes input(salt);
    input.insert(input.end(), pin.begin(), pin.end());
    Bytes output(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    const int ok = EVP_Digest(input.data(), input.size(), output.data(), &length, EVP_sha256(), nullptr);
    // The buffer holds the PIN in clear, so it is wiped before the result check can throw.
    OPENSSL_cleanse(input.data(), input.size());
    if (ok != 1)
        throw std::runtime_error("PIN hash failed");
    // Cuts the buffer from the largest digest size to the 32 bytes written.
    output.resize(length);
    return output;
}

} // namespace

std::string hashPin(std::string_view pin)
{
    Bytes salt(kSaltLength);
    if (RAND_bytes(salt.data(), static_cast<int>(salt.size())) != 1)
        throw std::runtime_error("no random bytes for a PIN salt");
    return toHex(salt) + ":" + toHex(digest(salt, pin));
}

bool pinMatches(const std::string& storedHash, std::string_view pin)
{
    const auto colon = storedHash.find(':');
    if (colon == std::string::npos)
        return false;
    const Bytes expected = fromHex(storedHash.substr(colon + 1));
    // Malformed hex makes fromHex throw, while a missing colon just gives false.
    const Bytes actual = digest(fromHex(storedHash.substr(0, colon)), pin);
    return expected.size() == actual.size()
        && CRYPTO_memcmp(expected.data(), actual.data(), actual.size()) == 0;
}

} // namespace TestToken
