// Switches the process to the ru_RU.UTF-8 locale that the build generated
// (LOCPATH names its directory), and back to "C" at the end.
#pragma once

#include <clocale>
#include <cstdlib>

class RussianLocale {
public:
    RussianLocale()
    {
        ::setenv("LOCPATH", KESTRIX_TEST_LOCPATH, 1);
        // LANGUAGE would override the locale's choice of catalogues.
        ::unsetenv("LANGUAGE");
        available_ = std::setlocale(LC_ALL, "ru_RU.UTF-8") != nullptr;
    }
    RussianLocale(const RussianLocale&) = delete;
    RussianLocale& operator=(const RussianLocale&) = delete;
    ~RussianLocale() { std::setlocale(LC_ALL, "C"); }

    bool available() const { return available_; }

private:
    bool available_ = false;
};
