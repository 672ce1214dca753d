// Switches the process to Russian with the test catalogue of the suite's
// text domain for the lifetime of the object. The locale and the catalogue
// are built into the build tree (see tests/CMakeLists.txt).
#pragma once

#include <libintl.h>

#include <clocale>
#include <cstdlib>
#include <string>

namespace KestrixTest {

class RussianCatalogue {
public:
    RussianCatalogue()
    {
        const char* build = std::getenv("KESTRIX_BUILD_DIR");
        const std::string root = std::string(build != nullptr ? build : KESTRIX_BUILD_DIR) + "/tests/i18n";
        ::setenv("LOCPATH", (root + "/locale").c_str(), 1);
        ::bindtextdomain("kestrixsuite", (root + "/messages").c_str());
        active_ = std::setlocale(LC_ALL, "ru_RU.UTF-8") != nullptr;
    }
    RussianCatalogue(const RussianCatalogue&) = delete;
    RussianCatalogue& operator=(const RussianCatalogue&) = delete;
    ~RussianCatalogue()
    {
        std::setlocale(LC_ALL, "C");
        ::unsetenv("LOCPATH");
    }

    bool active() const { return active_; }

private:
    bool active_ = false;
};

} // namespace KestrixTest
