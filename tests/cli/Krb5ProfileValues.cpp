// Prints the values of one relation of the Kerberos configuration as
// libkrb5 reads it (includes followed), one a line:
// krb5-profile-values SECTION NAME... (e.g. realms EXAMPLE.ORG pkinit_anchors)
#include <krb5.h>
#include <profile.h>

#include <cstdio>
#include <vector>

int main(int argc, char** argv)
{
    krb5_context context = nullptr;
    if (argc < 3 || krb5_init_context(&context) != 0) {
        return 2;
    }
    profile_t profile = nullptr;
    if (krb5_get_profile(context, &profile) != 0) {
        krb5_free_context(context);
        return 2;
    }
    std::vector<const char*> names(argv + 1, argv + argc);
    names.push_back(nullptr);
    char** values = nullptr;
    const long rc = profile_get_values(profile, names.data(), &values);
    if (rc == 0) {
        for (char** value = values; *value != nullptr; ++value) {
            std::printf("%s\n", *value);
        }
        profile_free_list(values);
    }
    profile_release(profile);
    krb5_free_context(context);
    return rc == 0 ? 0 : 1;
}
