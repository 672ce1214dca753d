// The "pkcs11:" URI parser: which attributes reach the handler, in which
// part, with which (decoded) value, and which texts it refuses.
#include "EngineTestSupport.h"
#include "standalone/Pkcs11Uri.h"
#include "base/XtengErrors.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace enginetest {
namespace {

using namespace vdengine;
using Seen = std::vector<std::pair<int, std::string>>;

struct Recorder {
    Seen seen;
    // The default 0 never matches, because a call is counted before it is compared, so an
    // untouched recorder answers 1 throughout.
    size_t stopAt = 0; // 1-based call that answers `stopWith`
    int stopWith = 1;
};

// The handler given to uri::parse, with a Recorder behind the untyped pointer. It copies the value
// by its length, so it needs no terminator.
int record(const uri::Attribute& attribute, void* data)
{
    auto& recorder = *static_cast<Recorder*>(data);
    recorder.seen.emplace_back(attribute.id, std::string(attribute.value.data(), attribute.value.size()));
    // The attribute is stored before the answer is chosen, so the call that stops the parse is
    // recorded too: with stopAt 2, seen holds two entries when stopWith is returned.
    return recorder.seen.size() == recorder.stopAt ? recorder.stopWith : 1;
}

struct GoodUri {
    const char* text;
    Seen attributes;
};

class ParsesGoodUris : public ::testing::TestWithParam<GoodUri> {};

TEST_P(ParsesGoodUris, HandsEveryAttributeInOrder)
{
    Recorder recorder;
    EXPECT_EQ(uri::parse(GetParam().text, record, &recorder), 1) << drainErrors();
    EXPECT_EQ(recorder.seen, GetParam().attributes);
    // A parse that succeeds must also leave OpenSSL's error queue empty.
    EXPECT_EQ(ERR_peek_error(), 0u);
}

// An escape takes exactly two hex digits, in either case: in "12%334" the %33 becomes "3" and the
// last 4 stays plain, which gives "1234". Empty values are still handed over, while a single ";"
// at the end of the path adds no attribute.
INSTANTIATE_TEST_SUITE_P(
    Pkcs11Uri, ParsesGoodUris,
    ::testing::Values(
        GoodUri{"pkcs11:", {}},
        GoodUri{"pkcs11:token=My%20Token;id=%01%02?pin-value=12%334",
                {{uri::token, "My Token"}, {uri::id, "\x01\x02"}, {uri::pinValue, "1234"}}},
        GoodUri{"pkcs11:manufacturer=SoftHSM%20project;serial=0a1b;model=SoftHSM%20v2;object=key",
                {{uri::manufacturer, "SoftHSM project"},
                 {uri::serial, "0a1b"},
                 {uri::model, "SoftHSM v2"},
                 {uri::object, "key"}}},
        // The type is taken as written.
        GoodUri{"pkcs11:type=private%20key", {{uri::type, "private%20key"}}},
        GoodUri{"pkcs11:id=%aB%Cd%25", {{uri::id, "\xab\xcd%"}}},
        // A path value ends at whichever of ";" and "?" comes first; a
        // query value only at "&".
        GoodUri{"pkcs11:object=a?pin-value=x;y?z&pin-source=file:/p;q",
                {{uri::object, "a"}, {uri::pinValue, "x;y?z"}, {uri::pinSource, "file:/p;q"}}},
        GoodUri{"pkcs11:token=;id=", {{uri::token, ""}, {uri::id, ""}}},
        GoodUri{"pkcs11:token=t;", {{uri::token, "t"}}}));

struct BadUri {
    const char* text;
    // Handler calls made before the refusal. Parsing is not all or nothing: in
    // "pkcs11:token=a;id=%4" the token has already reached the handler when the broken id is
    // refused.
    size_t attributesBefore;
};

class RefusesBadUris : public ::testing::TestWithParam<BadUri> {};

TEST_P(RefusesBadUris, WithWrongUri)
{
    Recorder recorder;
    EXPECT_EQ(uri::parse(GetParam().text, record, &recorder), 0);
    EXPECT_EQ(firstReason(ERR_XTENG_library()), xteng::wrong_uri);
    EXPECT_EQ(recorder.seen.size(), GetParam().attributesBefore);
}

// Unlike a single ";" at the end, an empty piece between two separators is refused. In
// "object=a%4;token=b" the ";" cannot serve as the second digit, and the count of 0 shows that a
// value is decoded before its attribute is handed over.
INSTANTIATE_TEST_SUITE_P(Pkcs11Uri, RefusesBadUris,
                         ::testing::Values(BadUri{"", 0}, BadUri{"pkcs12:token=a", 0}, BadUri{"PKCS11:token=a", 0},
                                           BadUri{"token=a", 0},
                                           // Unknown attributes, and attributes of the other part.
                                           BadUri{"pkcs11:slot-id=1", 0}, BadUri{"pkcs11:pin-value=1", 0},
                                           BadUri{"pkcs11:token=a?token=b", 1}, BadUri{"pkcs11:token=a;;id=b", 1},
                                           BadUri{"pkcs11:object=a;b=c", 1},
                                           // Broken escapes.
                                           BadUri{"pkcs11:id=%0", 0}, BadUri{"pkcs11:token=a;id=%4", 1},
                                           BadUri{"pkcs11:object=a%4;token=b", 0}, BadUri{"pkcs11:id=%g1", 0},
                                           BadUri{"pkcs11:id=%%41", 0}, BadUri{"pkcs11:token=ab?pin-value=1%", 1},
                                           // More plain bytes before a bad escape than the escapes
                                           // would leave room for.
                                           BadUri{"pkcs11:id=abcd%%", 0}, BadUri{"pkcs11:token=a;object=abcdefgh%%%", 1}));

TEST(Pkcs11Uri, AHandlerResultBelowOneStopsTheParse)
{
    for (const int answer : {0, -1}) {
        Recorder recorder;
        recorder.stopAt = 2;
        recorder.stopWith = answer;
        // The handler's answer comes back unchanged, so a 0 from the handler looks like the 0 of a
        // refused text. The text has three attributes, so two recorded calls show that the third
        // was never handed over.
        EXPECT_EQ(uri::parse("pkcs11:token=a;id=b;object=c", record, &recorder), answer);
        EXPECT_EQ(recorder.seen.size(), 2u);
    }
}

} // namespace
} // namespace enginetest
