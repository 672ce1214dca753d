// PAM service files for pam_wrapper in a private directory, with the
// helper modules by absolute path (pam_wrapper redirects only the service
// file lookup itself). pam_wrapper copies the directory when the first
// transaction starts, so a program writes all its services before that,
// into the one directory of services().
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "TempDir.h"

class PamServices {
public:
    PamServices() { ::setenv("PAM_WRAPPER_SERVICE_DIR", directory_.path().c_str(), 1); }
    PamServices(const PamServices&) = delete;
    PamServices& operator=(const PamServices&) = delete;
    ~PamServices() { ::unsetenv("PAM_WRAPPER_SERVICE_DIR"); }

    void add(const std::string& service, const std::string& text) const { write(service, text); }

    std::filesystem::path write(const std::string& name, const std::string& text) const
    {
        const auto path = directory_ / name;
        std::ofstream(path) << text;
        return path;
    }

    const std::filesystem::path& directory() const { return directory_.path(); }

    // The program's one directory, removed at exit.
    static PamServices& services()
    {
        static PamServices instance;
        return instance;
    }

    static std::string matrix() { return KESTRIX_PAM_WRAPPER_MODULES "/pam_matrix.so"; }
    static std::string chatty() { return KESTRIX_PAM_WRAPPER_MODULES "/pam_chatty.so"; }
    static std::string systemModule(const std::string& name) { return KESTRIX_PAM_MODULES "/" + name; }

private:
    KestrixTest::TempDir directory_;
};
