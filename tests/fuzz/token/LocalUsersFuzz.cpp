// The local account records' reader on any text, as it finds the file on a
// host: nothing but LocalUsersDescError escapes, what it reads keeps the
// records' rules, and saving it reads back the same.
#include <cstdint>
#include <set>
#include <string>

#include "core/Constants.h"
#include "core/KestrixException.h"
#include "token/LocalUsers.h"
#include "FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<Kestrix::LocalUserDesc> users;
    try {
        users = Kestrix::parseLocalUsers(text);
    } catch (const Kestrix::LocalUsersDescError&) {
        return 0;
    }
    std::set<std::string> logins;
    for (const auto& user : users) {
        check(logins.insert(user.login).second);
        if (user.authType == Kestrix::AuthType::Cert) {
            check(user.loginPolicy == Kestrix::LoginPolicy::CertOnly ||
                  user.loginPolicy == Kestrix::LoginPolicy::CertAndPass);
        } else {
            check(user.authType == Kestrix::AuthType::Passwd);
            check(user.cert.empty() && user.loginPolicy == Kestrix::LoginPolicy::None);
        }
    }
    // As the file is saved: the banner, then the JSON.
    const std::string json = Kestrix::serializeLocalUsers(users);
    check(Kestrix::parseLocalUsers(Kestrix::kGeneratedFileBannerSlashes + json) == users);
    return 0;
}
