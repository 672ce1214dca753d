// A function list that plays one token in slot 1, with the maker's two
// vendor lists, all in the test program itself: gToken says what the token
// is and how it answers, and counts what it was asked.
#pragma once

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "pkcs11/FunctionLists.h"

namespace vondrel::pkcs11::faketoken {

template <std::size_t N>
void putPadded(CK_UTF8CHAR (&field)[N], const std::string& text)
{
    std::memset(field, ' ', N);
    std::memcpy(field, text.data(), std::min(N, text.size()));
}

CK_TOKEN_INFO tokenInfo(const std::string& model, const std::string& serial);

struct FakeToken {
    std::string model = "SoftHSM v2";
    std::string serial = "0000000A";
    CK_BYTE firmwareMajor = 1;
    CK_ULONG tokenClass = 1;
    int tokenInfoObjects = 1;
    std::optional<bool> commonStorage;
    std::optional<CK_ULONG> additionalStorages;
    CK_RV openSessionResult = CKR_OK;
    CK_FLAGS slotFlags = CKF_TOKEN_PRESENT;

    int tokenInfoCalls = 0;
    int openSessionCalls = 0;
    bool searchDelivered = false;
    CK_ULONG presetSizeWord = 0;
    CK_BBOOL jcUserFlag = 0xFF;
};
extern FakeToken gToken;

// What the list's C_GetSlotInfo gives for slot 1.
CK_RV fakeGetSlotInfo(CK_SLOT_ID, CK_SLOT_INFO_PTR info);

// The tables, their entries pointing at the fake's functions.
CK_FUNCTION_LIST standardFunctions();
std::vector<unsigned char> extendedFunctions();
std::vector<unsigned char> jcFunctions();

} // namespace vondrel::pkcs11::faketoken
