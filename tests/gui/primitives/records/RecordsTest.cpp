// The records of the logon flow: user names and their one-sided equality,
// token models, the unusable rule, the order of the token lists, and the
// records crossing threads through queued signals.
#include <set>
#include <thread>
#include <vector>

#include <QObject>
#include <QThread>
#include <QtTest>
#include <gtest/gtest.h>

#include "RussianLocale.h"
#include "primitives/records/AuthTokDesc.h"
#include "primitives/records/TokenDesc.h"
#include "primitives/records/TokenModel.h"

namespace {

using Primitives::AuthTokDesc;
using Primitives::TokenDesc;

// Feeds the first of several tables of cases. Username comes first, with parsing and then
// equality, followed by the token model names and icons, the rule for unusable tokens and the
// order of tokens in a std::set. The last test sends a token and a secret from a worker thread
// through queued connections to a sink on the main thread. Most token tests start from
// usableToken() and change only the fields they are about.
struct ParseCase {
    const char* text;
    const char* name;
    const char* domain;
    const char* textForm;
};

class UsernameParsing : public ::testing::TestWithParam<ParseCase> {};

TEST_P(UsernameParsing, SplitsAtTheAtSigns)
{
    const Username user(QString::fromUtf8(GetParam().text));
    EXPECT_EQ(user.name, QString::fromUtf8(GetParam().name));
    EXPECT_EQ(user.domain, QString::fromUtf8(GetParam().domain));
    // hasDomain() depends on the text after the sign, not on the sign itself: "ivan@" has no
    // domain, and its text form loses the @.
    EXPECT_EQ(user.hasDomain(), *GetParam().domain != '\0');
    EXPECT_EQ(user.toString(), QString::fromUtf8(GetParam().textForm));
    EXPECT_EQ(user.toStdString(), GetParam().textForm);
}

// Only the first two parts count, so "ivan@corp@extra" is read and written as "ivan@corp". An
// empty name is kept, which lets "@corp" survive the round trip.
INSTANTIATE_TEST_SUITE_P(Records, UsernameParsing,
                         ::testing::Values(ParseCase{"ivan", "ivan", "", "ivan"},
                                           ParseCase{"ivan@corp.example", "ivan", "corp.example", "ivan@corp.example"},
                                           ParseCase{"ivan@", "ivan", "", "ivan"},
                                           ParseCase{"@corp", "", "corp", "@corp"},
                                           ParseCase{"ivan@corp@extra", "ivan", "corp", "ivan@corp"},
                                           ParseCase{"", "", "", ""}));

// Both directions are listed because swapping the operands can change the answer.
struct EqualityCase {
    const char* left;
    const char* right;
    bool leftEqualsRight;
    bool rightEqualsLeft;
};

class UsernameEquality : public ::testing::TestWithParam<EqualityCase> {};

TEST_P(UsernameEquality, TheLeftOperandDecides)
{
    const Username left(QString::fromUtf8(GetParam().left));
    const Username right(QString::fromUtf8(GetParam().right));
    EXPECT_EQ(left == right, GetParam().leftEqualsRight);
    EXPECT_EQ(right == left, GetParam().rightEqualsLeft);
    EXPECT_EQ(left != right, !GetParam().leftEqualsRight);
}

// With a domain on the left, name and domain are compared without regard to case, and a right side
// without a domain does not match. With no domain on the left, the names must match exactly and
// the right side's domain is ignored: "ivan" equals "ivan@corp" but not "Ivan@corp".
INSTANTIATE_TEST_SUITE_P(Records, UsernameEquality,
                         ::testing::Values(EqualityCase{"Ivan@Corp.Example", "ivan@corp.example", true, true},
                                           EqualityCase{"ivan@corp", "ivan@other", false, false},
                                           EqualityCase{"Ivan", "ivan", false, false},
                                           EqualityCase{"ivan", "ivan@corp", true, false},
                                           EqualityCase{"ivan", "Ivan@corp", false, false},
                                           EqualityCase{"ivan", "ivan", true, true}));

TEST(UsernameList, TextFormsInOrder)
{
    EXPECT_EQ(Username::toStringList({Username("b@d"), Username("a")}), (QStringList{"b@d", "a"}));
    EXPECT_TRUE(Username::toStringList({}).isEmpty());
}

TEST(TokenModels, NamesAndIconsIncludingTheEnds)
{
    struct Row {
        int model;
        const char* name;
        const char* icon;
    };
    // Model 8 is a real entry with a name and no icon, while 9 and -1 are outside the range and
    // give empty strings for both.
    const std::vector<Row> rows{
        {0, "Vondrel Quill 2.0", ":images/token_icon_vd"},
        {2, "Vondrel Quill 3.0 Touch", ":images/token_icon_touch"},
        {5, "JaCarta GOST", ":images/token_icon_jc"},
        {7, "YubiKey", ":images/token_icon_yk"},
        {8, "Unknown", ""},
        {9, "", ""},
        {-1, "", ""},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(Primitives::tokenModelName(row.model), QString::fromUtf8(row.name)) << row.model;
        EXPECT_EQ(Primitives::tokenModelIcon(row.model), QString::fromUtf8(row.icon)) << row.model;
        // Checks the file behind the path too, since a misspelt resource name would still compare
        // equal to the same misspelling here.
        if (*row.icon != '\0') {
            EXPECT_TRUE(QFile::exists(Primitives::tokenModelIcon(row.model))) << row.model;
        }
    }
    // Created only after the loop, whose expected names are the untranslated ones. The translation
    // therefore has to happen at the call and not be stored from an earlier one.
    const RussianLocale russian;
    ASSERT_TRUE(russian.available());
    EXPECT_EQ(Primitives::tokenModelName(8), QString::fromUtf8("Неизвестный"));
    // The empty name must stay empty under a translating locale as well, where looking up an empty
    // text would return the catalogue's header.
    EXPECT_TRUE(Primitives::tokenModelName(9).isEmpty());
}

TEST(TokenModels, StatusIcons)
{
    EXPECT_EQ(Primitives::tokenStatusIconPath(0), ":images/token_status_cant_login");
    EXPECT_EQ(Primitives::tokenStatusIconPath(1), ":images/token_status_blocked");
    EXPECT_TRUE(Primitives::tokenStatusIconPath(2).isEmpty());
    EXPECT_TRUE(QFile::exists(Primitives::tokenStatusIconPath(0)));
    EXPECT_TRUE(QFile::exists(Primitives::tokenStatusIconPath(1)));
}

// A usable token by default: one local user, nothing blocked, no errors.
TokenDesc usableToken(const QString& id = "t", int model = 1)
{
    TokenDesc token;
    token.id = id;
    token.model = model;
    // A name without a domain makes this a local user, which is what the cases with a local
    // records error depend on.
    token.users = {Username("ivan")};
    return token;
}

struct UnusableCase {
    const char* name;
    // A plain function pointer is enough because the lambdas below capture nothing. Each receives
    // a fresh usable token.
    void (*change)(TokenDesc&);
    bool unusable;
};

class UnusableRule : public ::testing::TestWithParam<UnusableCase> {};

TEST_P(UnusableRule, Decides)
{
    TokenDesc token = usableToken();
    GetParam().change(token);
    EXPECT_EQ(Primitives::isUnusable(token), GetParam().unusable);
}

// A blocked user PIN alone makes models 5, 7 and 8 unusable but not 1 or 6, and a blocked admin
// PIN alone does no harm. No users, both PINs blocked, a token info error or a token records error
// are enough whatever the default model.
INSTANTIATE_TEST_SUITE_P(
    Records, UnusableRule,
    ::testing::Values(
        UnusableCase{"Usable", [](TokenDesc&) {}, false},
        UnusableCase{"NoUsers", [](TokenDesc& desc) { desc.users.clear(); }, true},
        UnusableCase{"NoUsersWhateverFlags",
                     [](TokenDesc& desc) {
                         desc.users.clear();
                         desc.model = 6;
                     },
                     true},
        UnusableCase{"UserPinBlockedUnblockable", [](TokenDesc& desc) { desc.userPinBlocked = true; }, false},
        UnusableCase{"BothPinsBlocked",
                     [](TokenDesc& desc) {
                         desc.userPinBlocked = true;
                         desc.adminPinBlocked = true;
                     },
                     true},
        UnusableCase{"AdminPinBlockedOnly", [](TokenDesc& desc) { desc.adminPinBlocked = true; }, false},
        UnusableCase{"UserPinBlockedJaCartaGost",
                     [](TokenDesc& desc) {
                         desc.model = 5;
                         desc.userPinBlocked = true;
                     },
                     true},
        UnusableCase{"UserPinBlockedJaCartaPki",
                     [](TokenDesc& desc) {
                         desc.model = 6;
                         desc.userPinBlocked = true;
                     },
                     false},
        UnusableCase{"UserPinBlockedYubiKey",
                     [](TokenDesc& desc) {
                         desc.model = 7;
                         desc.userPinBlocked = true;
                     },
                     true},
        UnusableCase{"UserPinBlockedUnknownModel",
                     [](TokenDesc& desc) {
                         desc.model = 8;
                         desc.userPinBlocked = true;
                     },
                     true},
        UnusableCase{"LocalRecordsErrorLocalUsers", [](TokenDesc& desc) { desc.localRecordsError = true; }, true},
        UnusableCase{"LocalRecordsErrorOneDomainUser",
                     [](TokenDesc& desc) {
                         desc.localRecordsError = true;
                         // The list now holds a local and a domain user. One domain user is enough
                         // to keep the token usable when the local records could not be read.
                         desc.users << Username("petr@corp");
                     },
                     false},
        UnusableCase{"TokenInfoError", [](TokenDesc& desc) { desc.tokenInfoError = true; }, true},
        UnusableCase{"TokenRecordsError", [](TokenDesc& desc) { desc.tokenRecordsError = true; }, true}),
    [](const auto& testCase) { return std::string(testCase.param.name); });

TEST(TokenOrder, HandedOutLastToFirst)
{
    TokenDesc unusable = usableToken("unusable");
    unusable.users.clear();
    unusable.detectedAt = 50;
    TokenDesc blocked = usableToken("blocked");
    blocked.userPinBlocked = true;
    // As early as the oldest token, so only the blocked PIN can put it behind the others. The
    // unusable token has the latest time for a similar reason: its place must come from the rule
    // and not from the time.
    blocked.detectedAt = 10;
    TokenDesc oldest = usableToken("oldest");
    oldest.detectedAt = 10;
    TokenDesc newer = usableToken("newer");
    newer.detectedAt = 20;
    // One rebuild: the same time, told apart by identifier.
    TokenDesc rebuildA = usableToken("A-1");
    rebuildA.detectedAt = 30;
    TokenDesc rebuildB = usableToken("B-2");
    rebuildB.detectedAt = 30;

    const std::set<TokenDesc> kept{newer, rebuildA, unusable, oldest, rebuildB, blocked};
    QStringList shown;
    // The set is read backwards, so the smallest element is shown last. In terms of operator<,
    // unusable comes before blocked, blocked before the rest, a later time before an earlier one,
    // and at equal times the smaller identifier first.
    for (auto token = kept.rbegin(); token != kept.rend(); ++token) {
        shown << token->id;
    }
    EXPECT_EQ(shown, (QStringList{"oldest", "newer", "B-2", "A-1", "blocked", "unusable"}));
}

TEST(TokenOrder, IsStrict)
{
    const TokenDesc a = usableToken("a");
    // std::set treats two elements as equal when neither is less than the other. An element less
    // than itself would break that and with it every insertion and lookup.
    EXPECT_FALSE(a < a);
    TokenDesc b = usableToken("b");
    EXPECT_TRUE(a < b);
    EXPECT_FALSE(b < a);
}

class RecordSender : public QObject {
    Q_OBJECT
signals:
    void token(TokenDesc token);
    void secret(Primitives::AuthTokDesc secret);
};

class RecordSink : public QObject {
    Q_OBJECT
public slots:
    void onToken(TokenDesc token)
    {
        tokens.push_back(token);
        threads.push_back(QThread::currentThread());
    }
    void onSecret(Primitives::AuthTokDesc secret)
    {
        secrets.push_back(secret);
        threads.push_back(QThread::currentThread());
    }

public:
    std::vector<TokenDesc> tokens;
    std::vector<AuthTokDesc> secrets;
    // Filled by both slots, so its size counts all deliveries and the test can wait on this one
    // list.
    std::vector<QThread*> threads;
};

TEST(RecordsAcrossThreads, ArriveWholeThroughQueuedSignals)
{
    // Has to come before the connections: a queued connection made by signature is refused when a
    // parameter type is not registered.
    Primitives::registerRecordMetaTypes();
    RecordSender sender;
    RecordSink sink;
    // By signature, as the screens connect them: queuing needs the types
    // registered under the names the signatures spell.
    ASSERT_TRUE(QObject::connect(&sender, SIGNAL(token(TokenDesc)), &sink, SLOT(onToken(TokenDesc)),
                                 Qt::QueuedConnection));
    ASSERT_TRUE(QObject::connect(&sender, SIGNAL(secret(Primitives::AuthTokDesc)), &sink,
                                 SLOT(onSecret(Primitives::AuthTokDesc)), Qt::QueuedConnection));
    TokenDesc sent = usableToken("0123-GOST", 5);
    sent.userPinBlocked = true;
    sent.adminPinBlocked = true;
    sent.localRecordsError = true;
    sent.tokenInfoError = true;
    sent.tokenRecordsError = true;
    sent.users << Username("petr@corp");
    // A negative number of days, so the sign has to survive the trip too.
    sent.certificateDaysLeft.insert("petr@corp", -1);
    // Too large for 32 bits and for exact storage in a double, so narrowing on the way would
    // change it.
    sent.detectedAt = 1'700'000'000'123'456'789;

    std::thread worker([&] {
        // The worker's copies are gone before the queue is served.
        TokenDesc token = sent;
        AuthTokDesc typed;
        typed.type = Primitives::Password;
        typed.secret = "s3cret";
        // Sets the optional to an empty string, which is not the same as leaving it unset. The
        // last two checks make sure that the difference survives the copy.
        typed.otp = Utils::SecureString();
        emit sender.token(token);
        emit sender.secret(typed);
    });
    worker.join();
    // Nothing may have arrived yet: the worker only put events in the queue, and this thread has
    // not run its event loop. A direct call would have filled the sink already.
    EXPECT_TRUE(sink.tokens.empty());
    QTRY_COMPARE_WITH_TIMEOUT(sink.threads.size(), std::size_t{2}, 2000);
    // Both slots ran on the thread that owns the sink, although the signals were emitted by the
    // worker.
    EXPECT_EQ(sink.threads, (std::vector<QThread*>{QThread::currentThread(), QThread::currentThread()}));

    ASSERT_EQ(sink.tokens.size(), 1U);
    const TokenDesc& got = sink.tokens.front();
    EXPECT_EQ(got.id, sent.id);
    EXPECT_EQ(got.model, 5);
    EXPECT_TRUE(got.userPinBlocked && got.adminPinBlocked && got.localRecordsError && got.tokenInfoError &&
                got.tokenRecordsError);
    // Compared as text because equality of user names is one-sided and would overlook a lost or
    // added domain.
    EXPECT_EQ(Username::toStringList(got.users), (QStringList{"ivan", "petr@corp"}));
    EXPECT_EQ(got.certificateDaysLeft, sent.certificateDaysLeft);
    EXPECT_EQ(got.detectedAt, sent.detectedAt);

    ASSERT_EQ(sink.secrets.size(), 1U);
    const AuthTokDesc& gotSecret = sink.secrets.front();
    EXPECT_EQ(gotSecret.type, Primitives::Password);
    EXPECT_EQ(gotSecret.secret, "s3cret");
    ASSERT_TRUE(gotSecret.otp.has_value());
    EXPECT_TRUE(gotSecret.otp->empty());
}

} // namespace

#include "RecordsTest.moc"
