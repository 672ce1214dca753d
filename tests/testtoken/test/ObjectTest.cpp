// Objects: public and private visibility, defaults, searches in batches,
// attribute reads and writes, the maker's hardware-feature objects, storage
// across loads of the module.
#include "ModuleFixture.h"
#include "testtoken/VendorAbi.h"

namespace TestToken {
namespace {

using Presets::kDefaultUserPin;
using vondrel::pkcs11::AttributeType;
using vondrel::pkcs11::HwFeatureType;
using VendorAbi::raw;

// When isPrivate is left out, CKA_PRIVATE stays out of the template altogether, so the token has
// to supply its own default. That is a different case from passing false, which names the
// attribute. The objects are token objects by default; a caller wanting a session object
// overwrites CKA_TOKEN afterwards.
AttributeValues dataObject(const std::string& label, std::optional<bool> isPrivate = std::nullopt)
{
    AttributeValues values{{CKA_CLASS, Attr::ulong(CKO_DATA)},
                           {CKA_TOKEN, Attr::boolean(true)},
                           {CKA_LABEL, Attr::text(label)},
                           {CKA_APPLICATION, Attr::text("kestrix")},
                           {CKA_VALUE, Attr::text("[]")}};
    if (isPrivate)
        values[CKA_PRIVATE] = Attr::boolean(*isPrivate);
    return values;
}

using ObjectTest = ModuleFixture;

TEST_F(ObjectTest, DataObjectWithoutPrivateFlagIsPublic)
{
    start();
    const CK_SESSION_HANDLE writer = openSession();
    ASSERT_EQ(login(writer, CKU_USER, kDefaultUserPin), CKR_OK);
    const CK_OBJECT_HANDLE object = createObject(writer, dataObject("publicAuthDesc"));
    EXPECT_EQ(attribute(writer, object, CKA_PRIVATE), Attr::boolean(false));
    // The user login above is still in force, and a private object cannot be created without one.
    createObject(writer, dataObject("secret", true));

    // Read afresh from the files, the public object shows without a login,
    // the private one only after.
    finalize();
    initialize();
    const CK_SESSION_HANDLE reader = openSession(0, false);
    // The class filter keeps other kinds of object on the token out of the count.
    const auto visible = find(reader, {{CKA_CLASS, Attr::ulong(CKO_DATA)}});
    ASSERT_EQ(visible.size(), 1u);
    EXPECT_EQ(attribute(reader, visible[0], CKA_LABEL), Attr::text("publicAuthDesc"));
    EXPECT_EQ(attribute(reader, visible[0], CKA_VALUE), Attr::text("[]"));
    ASSERT_EQ(login(reader, CKU_USER, kDefaultUserPin), CKR_OK);
    // It is the same search on the same session as before; only the login has happened in between,
    // and the result grows from one object to two.
    EXPECT_EQ(find(reader, {{CKA_CLASS, Attr::ulong(CKO_DATA)}}).size(), 2u);
}

// Each call differs from an accepted one in a single respect: a read-only session, a private
// object without a login, or a template without CKA_CLASS. The public object in a read-write
// session passes without a login.
TEST_F(ObjectTest, WritingNeedsTheRightSessionAndLogin)
{
    start();
    AttributeValues publicObject = dataObject("a");
    AttributeValues privateObject = dataObject("b", true);
    // A CK_ATTRIBUTE holds just a pointer to its value, so the values are kept in named variables
    // that live as long as the templates.
    auto publicTemplate = templateOf(publicObject);
    auto privateTemplate = templateOf(privateObject);
    CK_OBJECT_HANDLE object = 0;
    const CK_SESSION_HANDLE readOnly = openSession(0, false);
    EXPECT_EQ(p11()->C_CreateObject(readOnly, publicTemplate.data(), publicTemplate.size(), &object),
              CKR_SESSION_READ_ONLY);
    const CK_SESSION_HANDLE readWrite = openSession();
    EXPECT_EQ(p11()->C_CreateObject(readWrite, privateTemplate.data(), privateTemplate.size(), &object),
              CKR_USER_NOT_LOGGED_IN);
    EXPECT_EQ(p11()->C_CreateObject(readWrite, publicTemplate.data(), publicTemplate.size(), &object), CKR_OK);
    AttributeValues noClass{{CKA_LABEL, Attr::text("x")}};
    auto noClassTemplate = templateOf(noClass);
    EXPECT_EQ(p11()->C_CreateObject(readWrite, noClassTemplate.data(), 1, &object), CKR_TEMPLATE_INCOMPLETE);
}

TEST_F(ObjectTest, SearchReturnsEveryMatchInBatches)
{
    TokenState token = Presets::vondrelQuill3();
    // The objects go into the token's state before the module starts, so no session is needed to
    // create them. They carry no private flag and are therefore found without a login.
    for (int i = 0; i < 70; ++i)
        token.addObject(dataObject("item"));
    token.addObject(dataObject("other"));
    start(token);
    const CK_SESSION_HANDLE session = openSession();
    AttributeValues searchTemplate{{CKA_LABEL, Attr::text("item")}};
    auto attributes = templateOf(searchTemplate);
    ASSERT_EQ(p11()->C_FindObjectsInit(session, attributes.data(), attributes.size()), CKR_OK);
    // A session runs one search at a time. The refused second call must leave the first search as
    // it was, which the batches below confirm.
    EXPECT_EQ(p11()->C_FindObjectsInit(session, attributes.data(), attributes.size()), CKR_OPERATION_ACTIVE);
    std::vector<CK_ULONG> batches;
    CK_OBJECT_HANDLE handles[32];
    CK_ULONG count = 0;
    // A count of zero marks the end, not a batch that is less than full. The 70 matches arrive as
    // 32, 32 and 6, and a fourth call returns 0, which is recorded too. The object labelled
    // "other" would make the third batch 7 if the filter failed.
    do {
        ASSERT_EQ(p11()->C_FindObjects(session, handles, 32, &count), CKR_OK);
        batches.push_back(count);
    } while (count > 0);
    EXPECT_EQ(batches, (std::vector<CK_ULONG>{32, 32, 6, 0}));
    EXPECT_EQ(p11()->C_FindObjectsFinal(session), CKR_OK);
    // The first call has ended the search, so there is nothing left to finish.
    EXPECT_EQ(p11()->C_FindObjectsFinal(session), CKR_OPERATION_NOT_INITIALIZED);
}

TEST_F(ObjectTest, AttributeReadsReportWhatTheyCannotGive)
{
    start();
    const CK_SESSION_HANDLE session = openSession();
    ASSERT_EQ(login(session, CKU_USER, kDefaultUserPin), CKR_OK);
    const CK_OBJECT_HANDLE object = createObject(session, dataObject("label"));

    CK_BYTE small[2];
    // Three kinds of request share one call: a null pointer that asks for the length alone, an
    // attribute a data object does not have, and a buffer declared as 1 byte for the 2-byte value
    // "[]".
    CK_ATTRIBUTE attributes[] = {{CKA_LABEL, nullptr, 0}, {CKA_MODULUS, nullptr, 0}, {CKA_VALUE, small, 1}};
    // One bad entry does not stop the others from being handled, so all three lengths are filled
    // in although the call fails. With two different errors present, the missing attribute decides
    // the return code here.
    EXPECT_EQ(p11()->C_GetAttributeValue(session, object, attributes, 3), CKR_ATTRIBUTE_TYPE_INVALID);
    EXPECT_EQ(attributes[0].ulValueLen, 5u);
    EXPECT_EQ(attributes[1].ulValueLen, CK_UNAVAILABLE_INFORMATION);
    EXPECT_EQ(attributes[2].ulValueLen, CK_UNAVAILABLE_INFORMATION);
    // The entry is built anew because the call above overwrote its length with
    // CK_UNAVAILABLE_INFORMATION. On its own, the short buffer gets its own return code.
    CK_ATTRIBUTE tooSmall{CKA_VALUE, small, 1};
    EXPECT_EQ(p11()->C_GetAttributeValue(session, object, &tooSmall, 1), CKR_BUFFER_TOO_SMALL);
    EXPECT_EQ(p11()->C_GetAttributeValue(session, 999, attributes, 1), CKR_OBJECT_HANDLE_INVALID);
}

TEST_F(ObjectTest, AttributesChangeAndObjectsGo)
{
    start();
    const CK_SESSION_HANDLE session = openSession();
    const CK_OBJECT_HANDLE object = createObject(session, dataObject("old"));
    AttributeValues change{{CKA_LABEL, Attr::text("new")}, {CKA_VALUE, Attr::text("[{}]")}};
    auto changeTemplate = templateOf(change);
    ASSERT_EQ(p11()->C_SetAttributeValue(session, object, changeTemplate.data(), changeTemplate.size()), CKR_OK);
    EXPECT_EQ(attribute(session, object, CKA_LABEL), Attr::text("new"));
    // This looks at the token's stored state and not at the module's answer, so it shows that the
    // change was written out. Taking back() relies on the new object being stored last.
    EXPECT_EQ(directory().token(kToken).objects.back().attributes.at(CKA_VALUE), Attr::text("[{}]"));
    AttributeValues classChange{{CKA_CLASS, Attr::ulong(CKO_CERTIFICATE)}};
    auto classTemplate = templateOf(classChange);
    // The class is fixed once the object exists, even though the label and value of the same
    // object could be changed.
    EXPECT_EQ(p11()->C_SetAttributeValue(session, object, classTemplate.data(), 1), CKR_ATTRIBUTE_READ_ONLY);

    ASSERT_EQ(p11()->C_DestroyObject(session, object), CKR_OK);
    // The handle dies with the object, so a second destroy reports a bad handle and does not
    // succeed quietly.
    EXPECT_EQ(p11()->C_DestroyObject(session, object), CKR_OBJECT_HANDLE_INVALID);
    EXPECT_TRUE(find(session, {{CKA_LABEL, Attr::text("new")}}).empty());
}

TEST_F(ObjectTest, SessionObjectsGoWithTheirSession)
{
    start();
    const CK_SESSION_HANDLE first = openSession();
    const CK_SESSION_HANDLE second = openSession();
    AttributeValues values = dataObject("temporary");
    values[CKA_TOKEN] = Attr::boolean(false);
    createObject(first, values);
    // A session object belongs to the session that made it, yet the other open session can see it.
    EXPECT_EQ(find(second, {{CKA_LABEL, Attr::text("temporary")}}).size(), 1u);
    EXPECT_EQ(directory().token(kToken).objects.size(), 1u);  // the maker's feature object only
    // Closing just the first session leaves the second one open to search with, so the object's
    // absence is due to its owner's end.
    ASSERT_EQ(p11()->C_CloseSession(first), CKR_OK);
    EXPECT_TRUE(find(second, {{CKA_LABEL, Attr::text("temporary")}}).empty());
}

TEST_F(ObjectTest, HardwareFeaturesAreFoundOnlyByTheirClass)
{
    TokenState token = Presets::vondrelRelay();
    Presets::PinPolicyRules policy;
    policy.minLength = 8;
    token.addObject(Presets::pinPolicyObject(policy));
    start(token);
    const CK_SESSION_HANDLE session = openSession(0, false);
    // An empty template normally matches everything visible. The policy object added above is on
    // the token, so an empty result shows that feature objects are held back unless the search
    // names their class.
    EXPECT_TRUE(find(session, {}).empty());

    const auto read = [&](CK_OBJECT_HANDLE object, AttributeType type) {
        return attribute(session, object, raw(type));
    };
    const auto info = find(session, {{CKA_CLASS, Attr::ulong(CKO_HW_FEATURE)},
                                     {CKA_HW_FEATURE_TYPE, Attr::ulong(raw(HwFeatureType::vendorTokenInfo))}});
    ASSERT_EQ(info.size(), 1u);
    EXPECT_EQ(read(info[0], AttributeType::vendorSupportCommonStorageTechnologies), Attr::boolean(true));
    EXPECT_EQ(read(info[0], AttributeType::vendorSupportAdditionalStoragesCount), Attr::ulong(1));
    EXPECT_EQ(read(info[0], AttributeType::vendorModelName), Attr::text("Vondrel Relay"));

    const auto policies = find(session, {{CKA_CLASS, Attr::ulong(CKO_HW_FEATURE)},
                                         {CKA_HW_FEATURE_TYPE, Attr::ulong(raw(HwFeatureType::vendorPinPolicy))}});
    ASSERT_EQ(policies.size(), 1u);
    // The minimum length is stored as a single byte, unlike the storages count above, which is a
    // CK_ULONG.
    EXPECT_EQ(read(policies[0], AttributeType::vendorPinPolicyMinLength), Bytes{8});
    // The policy was built without a history depth, and a rule that is not set is missing from the
    // object instead of reading as zero.
    CK_ATTRIBUTE absent{raw(AttributeType::vendorPinPolicyHistoryDepth), nullptr, 0};
    EXPECT_EQ(p11()->C_GetAttributeValue(session, policies[0], &absent, 1), CKR_ATTRIBUTE_TYPE_INVALID);
    EXPECT_EQ(p11()->C_DestroyObject(session, policies[0]), CKR_ACTION_PROHIBITED);
}

} // namespace
} // namespace TestToken
