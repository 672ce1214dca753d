// The users description's reader on any text, as it finds the object on a
// token: nothing but TokenUsersDescParseError escapes, no two records it
// gives match, and writing them reads back the same.
#include <cstdint>
#include <string>

#include "token/TokenExceptions.h"
#include "token/TokenUsers.h"
#include "FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<Kestrix::TokenUserDesc> users;
    try {
        users = Kestrix::parseTokenUsers(text);
    } catch (const Kestrix::TokenUsersDescParseError&) {
        return 0;
    }
    for (std::size_t i = 0; i < users.size(); ++i) {
        check(users[i].authType == Kestrix::AuthType::Cert || users[i].authType == Kestrix::AuthType::Passwd);
        for (std::size_t j = i + 1; j < users.size(); ++j) {
            check(!users[i].matches(users[j].login, users[j].owner));
        }
    }
    const std::string json = Kestrix::serializeTokenUsers(users);
    check(Kestrix::serializeTokenUsers(Kestrix::parseTokenUsers(json)) == json);
    return 0;
}
