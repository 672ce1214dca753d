// Typed attributes, the factory that makes receiving attributes, and the
// ordered map that turns them into CK_ATTRIBUTE arrays.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "pkcs11/AttributeFactory.h"
#include "pkcs11/AttributeMap.h"
#include "pkcs11/Pkcs11Exception.h"
#include "pkcs11/TypedAttribute.h"

namespace vondrel::pkcs11 {
namespace {

using Bytes = std::vector<unsigned char>;

// Copies size() bytes from data(). An empty byte attribute gives null and 0, which makes an empty
// range and so an empty result.
Bytes bytesOf(Attribute& attribute)
{
    const auto* first = static_cast<const unsigned char*>(attribute.data());
    return Bytes(first, first + attribute.size());
}

TEST(TypedAttribute, RawViewHoldsTheValueInPkcs11Form)
{
    TypedAttribute<AttributeType::keyType> keyType(KeyType::gostr3410_512);
    EXPECT_EQ(keyType.size(), 8u);
    // A key type is a CK_ULONG, here eight bytes with the lowest first: 0xD4321003 is stored as 03
    // 10 32 D4 and four zero bytes.
    EXPECT_EQ(bytesOf(keyType), (Bytes{0x03, 0x10, 0x32, 0xD4, 0, 0, 0, 0}));

    TypedAttribute<AttributeType::token> token(true);
    EXPECT_EQ(bytesOf(token), Bytes{1});

    TypedAttribute<AttributeType::modulusBits> bits(2048UL);
    // 2048 is 0x800, so the low byte is 00 and the next one 08.
    EXPECT_EQ(bytesOf(bits), (Bytes{0x00, 0x08, 0, 0, 0, 0, 0, 0}));

    // This attribute is stored as a single byte and must not be widened to a CK_ULONG, as
    // modulusBits above is.
    TypedAttribute<AttributeType::vendorPinPolicyMinLength> minLength(static_cast<unsigned char>(6));
    EXPECT_EQ(bytesOf(minLength), Bytes{6});

    TypedAttribute<AttributeType::label> label("publicAuthDesc");
    // The length counts the 14 characters without a terminating NUL, as PKCS#11 strings carry
    // none.
    EXPECT_EQ(label.size(), 14u);
    EXPECT_EQ(bytesOf(label), Bytes(label.value.begin(), label.value.end()));

    TypedAttribute<AttributeType::id> id(Bytes{1, 2, 3});
    EXPECT_EQ(bytesOf(id), (Bytes{1, 2, 3}));
}

TEST(TypedAttribute, EmptyTextHasAnAddressEmptyBytesHaveNone)
{
    TypedAttribute<AttributeType::label> label;
    EXPECT_EQ(label.size(), 0u);
    // The address of an empty text is not null, while empty bytes below give a null pointer. Code
    // that tells the two apart by pValue depends on this difference.
    EXPECT_NE(label.data(), nullptr);

    TypedAttribute<AttributeType::id> id;
    EXPECT_EQ(id.size(), 0u);
    EXPECT_EQ(id.data(), nullptr);
}

TEST(TypedAttribute, EqualsNeedsTheSameTypeAndValue)
{
    // Both sides hold true, so only the attribute type can make them unequal.
    EXPECT_FALSE(TypedAttribute<AttributeType::sign>(true).equals(TypedAttribute<AttributeType::verify>(true)));
    EXPECT_TRUE(TypedAttribute<AttributeType::sign>(true).equals(TypedAttribute<AttributeType::sign>(true)));

    // Flags compare by the byte the module stored.
    TypedAttribute<AttributeType::token> one;
    TypedAttribute<AttributeType::token> two;
    *static_cast<unsigned char*>(one.data()) = 1;
    *static_cast<unsigned char*>(two.data()) = 2;
    // Bytes 1 and 2 would both count as true if they were read as bool, so this fails once
    // equals() converts before comparing.
    EXPECT_FALSE(one.equals(two));

    using Id = TypedAttribute<AttributeType::id>;
    EXPECT_TRUE(Id(Bytes{1, 2, 3}).equals(Id(Bytes{1, 2, 3})));
    // The shorter value is a prefix of the longer one, so the lengths have to be compared as well
    // as the bytes.
    EXPECT_FALSE(Id(Bytes{1, 2, 3}).equals(Id(Bytes{1, 2, 3, 4})));
    EXPECT_TRUE(Id().equals(Id()));

    using Label = TypedAttribute<AttributeType::label>;
    EXPECT_FALSE(Label("abc").equals(Label("abd")));

    // An interface value no enumerator names is kept and compared as a number.
    using Interfaces = TypedAttribute<AttributeType::vendorSupportedTokenInterface>;
    const Interfaces usbAndBt(static_cast<VendorCurrentTokenInterface>(0x3));
    EXPECT_TRUE(usbAndBt.equals(Interfaces(static_cast<VendorCurrentTokenInterface>(0x3))));
    EXPECT_FALSE(usbAndBt.equals(Interfaces(VendorCurrentTokenInterface::vendorInterfaceTypeUsb)));
}

TEST(TypedAttribute, CloneIsAnIndependentEqualCopy)
{
    const TypedAttribute<AttributeType::label> label("certificate");
    const std::unique_ptr<Attribute> copy = label.clone();
    EXPECT_TRUE(copy->equals(label));
    // clone() returns the base type, so the cast is needed to reach the typed value. It is valid
    // because the copy has the same attribute type as its source.
    static_cast<TypedAttribute<AttributeType::label>&>(*copy).value = "changed";
    EXPECT_EQ(label.value, "certificate");
    EXPECT_FALSE(copy->equals(label));

    const TypedAttribute<AttributeType::value> value(Bytes{9, 8});
    const std::unique_ptr<Attribute> valueCopy = value.clone();
    // Only one element is written, in place. If the clone shared its buffer with the source, the 7
    // would show up in value too.
    static_cast<TypedAttribute<AttributeType::value>&>(*valueCopy).value[0] = 7;
    EXPECT_EQ(value.value, (Bytes{9, 8}));
}

// The factory's classes, from the attribute table: what each type accepts.
enum class Shape { flag, oneByte, word, text, bytes };

// One expectation for the factory: the raw attribute number and the kind of value its class has to
// hold.
struct FactoryRow {
    CK_ATTRIBUTE_TYPE type;
    Shape shape;
};

// The types are written as plain numbers, so the rows check the library's enumerators instead of
// repeating them. A new typed attribute needs a row here to be covered by the parameterised test.
const FactoryRow kTypedAttributes[] = {
    {0x0, Shape::word},         {0x1, Shape::flag},        {0x2, Shape::flag},
    {0x3, Shape::text},         {0x10, Shape::text},       {0x11, Shape::bytes},
    {0x12, Shape::bytes},       {0x80, Shape::word},       {0x81, Shape::bytes},
    {0x82, Shape::bytes},       {0x86, Shape::flag},       {0x87, Shape::word},
    {0x8A, Shape::bytes},       {0x8B, Shape::bytes},      {0x90, Shape::bytes},
    {0x100, Shape::word},       {0x101, Shape::bytes},     {0x102, Shape::bytes},
    {0x103, Shape::flag},       {0x104, Shape::flag},      {0x105, Shape::flag},
    {0x106, Shape::flag},       {0x107, Shape::flag},      {0x108, Shape::flag},
    {0x109, Shape::flag},       {0x10A, Shape::flag},      {0x10B, Shape::flag},
    {0x10C, Shape::flag},       {0x110, Shape::text},      {0x111, Shape::text},
    {0x120, Shape::bytes},      {0x121, Shape::word},      {0x122, Shape::bytes},
    {0x123, Shape::bytes},      {0x124, Shape::bytes},     {0x125, Shape::bytes},
    {0x126, Shape::bytes},      {0x127, Shape::bytes},     {0x128, Shape::bytes},
    {0x162, Shape::flag},       {0x163, Shape::flag},      {0x164, Shape::flag},
    {0x165, Shape::flag},       {0x170, Shape::flag},      {0x180, Shape::bytes},
    {0x181, Shape::bytes},      {0x202, Shape::flag},      {0x250, Shape::bytes},
    {0x251, Shape::bytes},      {0x300, Shape::word},      {0x80000009, Shape::word},
    {0x80003003, Shape::word},  {0x80003004, Shape::word}, {0x80003010, Shape::text},
    {0x80003203, Shape::oneByte}, {0x80003204, Shape::oneByte}, {0x80003205, Shape::flag},
    {0x80003206, Shape::flag},  {0x80003207, Shape::flag}, {0x80003208, Shape::flag},
    {0x80003209, Shape::flag},  {0x8000320A, Shape::flag}, {0x8000800D, Shape::flag},
    {0x8000800E, Shape::word},
};

// Each row of the table becomes a test of its own, so one failing type does not hide the others.
class AttributeFactoryTest : public testing::TestWithParam<FactoryRow> {};

TEST_P(AttributeFactoryTest, MakesAZeroValueOfExactlyTheAcceptedLength)
{
    const FactoryRow row = GetParam();
    const bool fixed = row.shape == Shape::flag || row.shape == Shape::oneByte || row.shape == Shape::word;
    // A word takes 8 bytes and a flag or single byte takes 1. Texts and bytes have no fixed
    // length, so 5 stands for an arbitrary one that still fits the 8-byte buffer below.
    const CK_ULONG accepted = row.shape == Shape::word ? 8 : row.shape == Shape::text || row.shape == Shape::bytes ? 5 : 1;

    // The buffer is filled with a non-zero pattern so that a factory copying from pValue would be
    // noticed in the zero check.
    unsigned char filled[8] = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
    const std::unique_ptr<Attribute> attribute = makeAttribute({row.type, filled, accepted});
    EXPECT_EQ(static_cast<CK_ATTRIBUTE_TYPE>(attribute->type()), row.type);
    // An assertion that ends the test, because the byte comparison below relies on this length.
    ASSERT_EQ(attribute->size(), accepted);
    // The entry's value is not copied: the receiving attribute is zero.
    EXPECT_EQ(bytesOf(*attribute), Bytes(accepted, 0));

    if (fixed) {
        // The accepted length is skipped and the others must throw: for a flag that leaves 0, 4, 8
        // and 9, for a word 0, 1, 4 and 9.
        for (const CK_ULONG wrong : {CK_ULONG{0}, CK_ULONG{1}, CK_ULONG{4}, CK_ULONG{8}, CK_ULONG{9}}) {
            if (wrong != accepted) {
                EXPECT_THROW(makeAttribute({row.type, nullptr, wrong}), WrongAttributeLengthException) << wrong;
            }
        }
    } else {
        // Length 0 is valid for texts and bytes, whereas the fixed shapes above reject it.
        EXPECT_EQ(makeAttribute({row.type, nullptr, 0})->size(), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryTypedAttribute, AttributeFactoryTest, testing::ValuesIn(kTypedAttributes));

TEST(AttributeFactory, TextsAreNulFilledAndEmptyBytesHaveNoStorage)
{
    const auto label = makeAttribute({CKA_LABEL, nullptr, 14});
    // The expected string is built from a count because it consists of 14 NUL characters; a
    // literal would end at the first one.
    EXPECT_EQ(static_cast<const TypedAttribute<AttributeType::label>&>(*label).value, std::string(14, '\0'));

    const auto id = makeAttribute({CKA_ID, nullptr, 0});
    EXPECT_EQ(id->size(), 0u);
    EXPECT_EQ(id->data(), nullptr);

    const auto objectClass = makeAttribute({CKA_CLASS, nullptr, 8});
    // CKO_DATA is 0, so a zeroed class attribute reads as ObjectClass::data until a module writes
    // the real class into it.
    EXPECT_EQ(static_cast<const TypedAttribute<AttributeType::class_>&>(*objectClass).value, ObjectClass::data);
}

TEST(AttributeFactory, TypesWithoutAClassAreRejectedByNumber)
{
    // These numbers have no class in the factory. Length 8 would suit a word, so the refusal has
    // to come from the type.
    for (const CK_ATTRIBUTE_TYPE type : {CKA_URL, CKA_PRIME, CKA_VALUE_LEN, CK_ATTRIBUTE_TYPE{7}, CKA_WRAP_TEMPLATE}) {
        try {
            makeAttribute({type, nullptr, 8});
            // FAIL leaves the whole test, so the first type that is wrongly accepted ends the
            // loop.
            FAIL() << type;
        } catch (const WrongAttributeTypeException& error) {
            // The message carries the type in decimal, so the entry for 7 ends in ": 7".
            EXPECT_EQ(error.what(), "Wrong PKCS11 attribute type: " + std::to_string(type));
        }
    }
}

TEST(AttributeMap, ListsEntriesInAscendingTypeOrder)
{
    const Bytes id{0xAB, 0xCD, 0xEF};
    // The arguments are given in exactly descending order, 0x80003203, 0x102, 0x1, 0x0, so a map
    // that kept insertion order would fail every type check below.
    const AttributeMap map(TypedAttribute<AttributeType::vendorPinPolicyMinLength>(static_cast<unsigned char>(4)),
                           TypedAttribute<AttributeType::id>(id),
                           TypedAttribute<AttributeType::token>(true),
                           TypedAttribute<AttributeType::class_>(ObjectClass::cert));
    const std::vector<CK_ATTRIBUTE> entries = map.toCkAttributes();
    // The entries are indexed below, so a wrong count has to stop the test here.
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].type, 0x0u);
    EXPECT_EQ(entries[0].ulValueLen, 8u);
    EXPECT_EQ(entries[1].type, 0x1u);
    EXPECT_EQ(entries[1].ulValueLen, 1u);
    EXPECT_EQ(entries[2].type, 0x102u);
    EXPECT_EQ(entries[2].ulValueLen, 3u);
    EXPECT_EQ(std::memcmp(entries[2].pValue, id.data(), id.size()), 0);
    EXPECT_EQ(entries[3].type, 0x80003203u);
}

TEST(AttributeMap, TheFirstAttributeOfATypeWins)
{
    // A duplicate is offered through each way in: the constructor, add, addAll and addRaw. None of
    // them may throw or replace the stored value, and the size stays 2, one token and one label.
    AttributeMap map(TypedAttribute<AttributeType::token>(true), TypedAttribute<AttributeType::token>(false));
    map.add(TypedAttribute<AttributeType::label>("first"));
    map.add(TypedAttribute<AttributeType::label>("second"));
    map.addAll(TypedAttribute<AttributeType::label>("third"));
    map.addRaw({CKA_LABEL, nullptr, 3});

    EXPECT_EQ(map.size(), 2u);
    EXPECT_TRUE(map.find(AttributeType::token)->equals(TypedAttribute<AttributeType::token>(true)));
    EXPECT_TRUE(map.get(AttributeType::label)->equals(TypedAttribute<AttributeType::label>("first")));
}

TEST(AttributeMap, EmptyMapAndMissingTypes)
{
    const AttributeMap map;
    EXPECT_EQ(map.size(), 0u);
    EXPECT_TRUE(map.toCkAttributes().empty());
    // find() reports a missing type with a null pointer, so callers have to check before they
    // dereference.
    EXPECT_EQ(map.find(AttributeType::label), nullptr);
}

TEST(AttributeMap, ModuleWritesThroughTheRawViewLandInTheMap)
{
    AttributeMap map;
    map.addRaw({CKA_LABEL, nullptr, 4});
    map.addRaw({CKA_ID, nullptr, 0});
    // The entries point into the attributes owned by the map, so they may be used only while the
    // map and those attributes live. Label (0x3) sorts before id (0x102), which makes it entry 0.
    const std::vector<CK_ATTRIBUTE> entries = map.toCkAttributes();
    // Exactly the four bytes reserved by addRaw are written, without a NUL, as a module would do
    // it.
    std::memcpy(entries[0].pValue, "cert", 4);
    EXPECT_EQ(static_cast<TypedAttribute<AttributeType::label>*>(map.find(AttributeType::label))->value, "cert");
    EXPECT_EQ(entries[1].pValue, nullptr);
    EXPECT_EQ(entries[1].ulValueLen, 0u);
}

TEST(AttributeMap, AFailedRawInsertionLeavesTheMapAsItWas)
{
    AttributeMap map(TypedAttribute<AttributeType::label>("kept"));
    // A token flag is one byte long, so length 8 is refused although the type itself is known.
    EXPECT_THROW(map.addRaw({CKA_TOKEN, nullptr, 8}), WrongAttributeLengthException);
    EXPECT_THROW(map.addRaw({CKA_URL, nullptr, 8}), WrongAttributeTypeException);
    EXPECT_EQ(map.size(), 1u);
    // The refused token must not leave an empty entry behind under its type.
    EXPECT_EQ(map.find(AttributeType::token), nullptr);
}

} // namespace
} // namespace vondrel::pkcs11
