// The text shown to the user for the exception being handled.
#include <stdexcept>

#include <gtest/gtest.h>

#include "core/CurrentErrorText.h"
#include "core/KestrixException.h"
#include "core/PamExceptions.h"

namespace {

// Asks for the text inside the handler, because currentErrorText() looks at the exception being
// handled at that moment. The last return gives a callable that throws nothing a text of its own.
template <typename Throw>
std::string textFor(Throw raise)
{
    try {
        raise();
    } catch (...) {
        return Kestrix::currentErrorText("default text");
    }
    return "nothing thrown";
}

TEST(CurrentErrorText, IsTheUserMessageOfASuiteException)
{
    EXPECT_EQ(textFor([] { throw Kestrix::KestrixException(Kestrix::ErrorText{"English", "for the user"}); }),
              "for the user");
    EXPECT_EQ(textFor([] { throw Pam::PamException(Kestrix::ErrorText{"English", "derived"}); }), "derived");
}

TEST(CurrentErrorText, IsTheDefaultForOtherStandardExceptions)
{
    // Built from a single string, this exception has an empty user message, so the default is
    // shown and not the English text.
    EXPECT_EQ(textFor([] { throw Kestrix::KestrixException("English only"); }), "default text");
    EXPECT_EQ(textFor([] { throw std::runtime_error("system"); }), "default text");
}

TEST(CurrentErrorText, IsTheUnknownErrorTextForAnythingElse)
{
    EXPECT_EQ(textFor([] { throw 42; }), "An unknown error has occurred");
    // Called outside any handler: no current exception counts as an unknown one.
    EXPECT_EQ(Kestrix::currentErrorText("default text"), "An unknown error has occurred");
}

} // namespace
