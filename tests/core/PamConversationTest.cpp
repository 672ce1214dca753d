// The conversation function of Pam::PamClient, called as libpam calls it:
// one response per message, failures as PAM_CONV_ERR without responses, and
// answers of a failed conversation overwritten before they are freed.
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "core/PamClient.h"

// In the normal build, free() is watched: a block that still holds the
// secret when it goes back to the heap is noted. The sanitizer runtime owns
// free() in the other build, where the test is skipped.
#if defined(__SANITIZE_ADDRESS__)
#define KESTRIX_WATCH_FREE 0
#else
#define KESTRIX_WATCH_FREE 1

namespace {

// Atomic because free() may be called from any thread. Their initial values are constants, so they
// are valid even for calls made before main().
std::atomic<bool> watching{false};
std::atomic<bool> freedWithSecret{false};
// Must be set before watching is switched on, because free() passes it to strlen without a check.
const char* watchedSecret = nullptr;

} // namespace

// glibc's own entry point to the real release. Calling free() from the replacement below would
// recurse without end.
extern "C" void __libc_free(void* block);

// Takes the place of free() for the whole program, so the replacement must not free memory itself
// except through __libc_free. While the watch is off it only passes the block on.
extern "C" void free(void* block)
{
    if (block != nullptr && watching.load()) {
        // The usable size can exceed the size asked for, so the whole block is searched. memmem is
        // needed because a block need not be text and may contain zero bytes before the secret.
        const std::size_t size = malloc_usable_size(block);
        if (memmem(block, size, watchedSecret, std::strlen(watchedSecret)) != nullptr) {
            freedWithSecret = true;
        }
    }
    __libc_free(block);
}
#endif

namespace {

// At 37 characters it does not fit the 15 that libstdc++ keeps inside a std::string, so a copy
// held in one lands on the heap, where free() can see it.
constexpr const char* kSecret = "PIN-6af1c0e2-long-enough-for-the-heap";

pam_message message(int style, const char* text) { return pam_message{style, text}; }

struct Call {
    int result;
    pam_response* responses;
};

// Builds the array of message pointers that libpam would pass and hands over the handlers by
// address, as the application data pointer. The caller then owns any responses returned.
Call converse(const std::vector<pam_message>& messages, Pam::ConversationHandlers& handlers)
{
    std::vector<const pam_message*> pointers;
    for (const auto& each : messages) {
        pointers.push_back(&each);
    }
    pam_response* responses = reinterpret_cast<pam_response*>(0x1); // must be overwritten
    const int result = Pam::PamClient::conversation(static_cast<int>(messages.size()), pointers.data(), &responses,
                                                    &handlers);
    return {result, responses};
}

// Each answer is a separate heap block, and the array goes last because the pointers are read from
// it. Entries for information and error messages are null, which free() accepts.
void freeResponses(pam_response* responses, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i) {
        std::free(responses[i].resp);
    }
    std::free(responses);
}

Pam::ConversationHandlers answeringHandlers()
{
    return {[](const char*) {}, [](const char*) {}, [](const char*) { return std::string("alice"); },
            [](const char*) { return Utils::SecureString(kSecret); }};
}

TEST(PamConversation, ZeroMessagesSucceedWithAnEmptyArray)
{
    auto handlers = answeringHandlers();
    // Even with no entries the array belongs to the caller, so a null pointer here would be a
    // failure and not an empty result.
    const Call call = converse({}, handlers);
    EXPECT_EQ(call.result, PAM_SUCCESS);
    EXPECT_NE(call.responses, nullptr);
    std::free(call.responses);
}

TEST(PamConversation, EachMessageGetsItsResponse)
{
    std::vector<std::string> seen;
    Pam::ConversationHandlers handlers{
        [&](const char* text) { seen.push_back(std::string("info:") + text); },
        [&](const char* text) { seen.push_back(std::string("error:") + text); },
        [&](const char* text) {
            seen.push_back(std::string("echo:") + text);
            return std::string("alice");
        },
        [&](const char* text) {
            seen.push_back(std::string("secret:") + text);
            return Utils::SecureString("1234");
        },
    };
    const Call call = converse({message(PAM_TEXT_INFO, "hello"), message(PAM_PROMPT_ECHO_ON, "login:"),
                                message(PAM_ERROR_MSG, "careful"), message(PAM_PROMPT_ECHO_OFF, "PIN-code: ")},
                               handlers);
    // Stops the test on failure, when the response array is null and the indexing below would
    // dereference it.
    ASSERT_EQ(call.result, PAM_SUCCESS);
    // One shared list for the four handlers proves the order of the calls as well as their texts.
    EXPECT_EQ(seen, (std::vector<std::string>{"info:hello", "echo:login:", "error:careful", "secret:PIN-code: "}));
    EXPECT_EQ(call.responses[0].resp, nullptr);
    EXPECT_STREQ(call.responses[1].resp, "alice");
    EXPECT_EQ(call.responses[2].resp, nullptr);
    EXPECT_STREQ(call.responses[3].resp, "1234");
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(call.responses[i].resp_retcode, 0);
    }
    freeResponses(call.responses, 4);
}

struct FailureCase {
    const char* name;
    int style;
    bool emptyHandlers;
};

class PamConversationFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(PamConversationFailure, FailsWholeAndReturnsNoResponses)
{
    Pam::ConversationHandlers handlers = GetParam().emptyHandlers ? Pam::ConversationHandlers{} : answeringHandlers();
    if (GetParam().emptyHandlers) {
        // Lets the first message succeed even in the cases without handlers, so the failure comes
        // from the second message, after one response has already been dealt with.
        handlers.onTextInfo = [](const char*) {};
    }
    const Call call = converse({message(PAM_TEXT_INFO, "first"), message(GetParam().style, "second")}, handlers);
    EXPECT_EQ(call.result, PAM_CONV_ERR);
    EXPECT_EQ(call.responses, nullptr);
}

// The first two cases keep working handlers, so only the unsupported style can fail them. The
// other three use supported styles, so only the missing handler can.
INSTANTIATE_TEST_SUITE_P(Messages, PamConversationFailure,
                         ::testing::Values(FailureCase{"RadioType", PAM_RADIO_TYPE, false},
                                           FailureCase{"BinaryPrompt", PAM_BINARY_PROMPT, false},
                                           FailureCase{"EmptySecretHandler", PAM_PROMPT_ECHO_OFF, true},
                                           FailureCase{"EmptyEchoHandler", PAM_PROMPT_ECHO_ON, true},
                                           FailureCase{"EmptyErrorHandler", PAM_ERROR_MSG, true}),
                         [](const auto& testCase) { return testCase.param.name; });

TEST(PamConversation, AHandlerThatThrowsRefusesThePrompt)
{
    auto handlers = answeringHandlers();
    // The echoed prompt has already been answered with "alice" when this throws. That answer must
    // not be returned, and the exception must become PAM_CONV_ERR because the caller is C code.
    handlers.onPromptEchoOff = [](const char*) -> Utils::SecureString { throw std::runtime_error("aborted"); };
    const Call call = converse({message(PAM_PROMPT_ECHO_ON, "login:"), message(PAM_PROMPT_ECHO_OFF, "PIN-code: ")},
                               handlers);
    EXPECT_EQ(call.result, PAM_CONV_ERR);
    EXPECT_EQ(call.responses, nullptr);
}

TEST(PamConversation, AnswersOfAFailedConversationAreWipedBeforeTheyAreFreed)
{
#if KESTRIX_WATCH_FREE
    watchedSecret = kSecret;
    // The watch itself works: a copy freed as it is is seen.
    char* copy = ::strdup(kSecret);
    // Switched on only around the calls under test, so that unrelated frees are not searched.
    watching = true;
    std::free(copy);
    watching = false;
    ASSERT_TRUE(freedWithSecret.load());
    // Clears the hit from the trial copy, which would otherwise fail the final check.
    freedWithSecret = false;

    auto handlers = answeringHandlers();
    watching = true;
    // Both secret prompts are answered before the unsupported third message fails the
    // conversation, so two stored copies have to be wiped. Temporary copies freed on the way are
    // watched as well.
    const Call call = converse({message(PAM_PROMPT_ECHO_OFF, "PIN-code: "), message(PAM_PROMPT_ECHO_OFF, "PIN-code: "),
                                message(PAM_RADIO_TYPE, "yes/no?")},
                               handlers);
    watching = false;
    EXPECT_EQ(call.result, PAM_CONV_ERR);
    EXPECT_FALSE(freedWithSecret.load());
#else
    GTEST_SKIP() << "free() belongs to the sanitizer here";
#endif
}

} // namespace
