// What the token library believes of a module's answers: a count or length
// beyond the room the module was given, or beyond these bounds, is the
// module's fault, thrown as DeviceErrorException; it is never used to read
// or to allocate.
#pragma once

#include <vector>

#include "pkcs11/Cryptoki.h"
#include "pkcs11/Pkcs11Exception.h"

namespace vondrel::pkcs11 {

// The longest attribute value taken: far above any key, certificate or
// label a token holds.
inline constexpr CK_ULONG kMaxValueLength = 64 * 1024;
// The most slots, mechanisms or found objects one list may hold.
inline constexpr CK_ULONG kMaxListLength = 4096;
// Rounds of asking again for a list that grows between count and fetch.
inline constexpr int kListRounds = 8;

// DeviceErrorException when the module answered more than the limit.
void requireWithin(CK_ULONG answered, CK_ULONG limit);

// A list a module gives in two calls, its length and then its entries
// (C_GetSlotList, C_GetMechanismList); fetch(entries, count) makes the
// checked call. Asked again while the list grows in between; still
// growing after kListRounds, the module's BufferTooSmallException goes on.
template <typename T, typename Fetch>
std::vector<T> fetchList(const Fetch& fetch)
{
    for (int round = 1;; ++round) {
        CK_ULONG count = 0;
        fetch(nullptr, &count);
        requireWithin(count, kMaxListLength);
        std::vector<T> entries(count);
        if (count == 0) {
            return entries;
        }
        CK_ULONG filled = count;
        try {
            fetch(entries.data(), &filled);
        } catch (const BufferTooSmallException&) {
            if (round == kListRounds) {
                throw;
            }
            continue;
        }
        requireWithin(filled, count);
        entries.resize(filled);
        return entries;
    }
}

} // namespace vondrel::pkcs11
