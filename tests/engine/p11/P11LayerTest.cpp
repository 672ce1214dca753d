// The engine's token layer without a token: the reasons of PKCS#11 return
// values, the attribute template's pool and the copy-on-write buffer.
#include "symmetric/CowBuffer.h"
#include "p11/P11Template.h"
#include "base/XtengErrors.h"
#include "vd_engine_p11.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace vdengine {
namespace {

// One row of the table below: a return value from the token and the reason code it has to map to.
struct ReturnValueCase {
    CK_RV rv;
    int reason;
};

TEST(P11ReturnValues, NamedValuesHaveTheirReasonsAndEverythingElseIsUnknown)
{
    const ReturnValueCase cases[] = {
        {CKR_OK, xteng::pkcs11_ok},
        {CKR_CANCEL, xteng::pkcs11_cancel},
        {CKR_PIN_INCORRECT, xteng::pkcs11_pin_incorrect},
        {CKR_PIN_LOCKED, xteng::pkcs11_pin_locked},
        {CKR_BUFFER_TOO_SMALL, xteng::pkcs11_buffer_too_small},
        {CKR_KEY_UNEXTRACTABLE, xteng::pkcs11_key_unextractable},
        {CKR_NEXT_OTP, xteng::pkcs11_next_otp},
        {CKR_FUNCTION_REJECTED, xteng::pkcs11_function_rejected},
        // Gaps, later versions' values, past the table, vendor-defined.
        {0x004, xteng::pkcs11_unknown_error},
        {0x01B /* CKR_ACTION_PROHIBITED */, xteng::pkcs11_unknown_error},
        {0x1B8 /* CKR_PIN_TOO_WEAK */, xteng::pkcs11_unknown_error},
        {0x201, xteng::pkcs11_unknown_error},
        {CKR_VENDOR_DEFINED | 0x21, xteng::pkcs11_unknown_error},
        {~0UL, xteng::pkcs11_unknown_error},
    };
    // The value is streamed in hex, the form PKCS#11 lists it in, so a failing row can be found in
    // the table.
    for (const ReturnValueCase& c : cases)
        EXPECT_EQ(vd_eng_p11_rv_reason(c.rv), c.reason) << std::hex << c.rv;
}

TEST(P11ReturnValues, ReasonTextsNameTheValue)
{
    // Registers the library's reason texts; without them the lookup below returns null. The
    // function part of the packed code is 0, since a reason text is found by library and reason
    // alone.
    ERR_load_XTENG_strings();
    const char* text = ERR_reason_error_string(ERR_PACK(ERR_XTENG_library(), 0, vd_eng_p11_rv_reason(CKR_PIN_LOCKED)));
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "pkcs11_pin_locked");
}

// Takes the length from ulValueLen and looks for no terminator, so padding wrongly counted in a
// value would show up as extra characters.
std::string valueAt(const CK_ATTRIBUTE& attribute)
{
    return std::string(static_cast<const char*>(attribute.pValue), attribute.ulValueLen);
}

TEST(P11TemplateTest, ValuesArePaddedToEightBytesAndFollowThePoolAsItGrows)
{
    P11Template tmpl;
    EXPECT_EQ(tmpl.count(), 0u);
    // The lengths 1, 8 and 3 cover the padding cases: 1 and 3 are each rounded up to 8, and 8 gets
    // nothing added, so the pool ends at 24 bytes.
    ASSERT_EQ(tmpl.add(CKA_LABEL, "a", 1), 1);
    ASSERT_EQ(tmpl.add(CKA_ID, "12345678", 8), 1);
    ASSERT_EQ(tmpl.add(CKA_VALUE, "xyz", 3), 1);

    ASSERT_EQ(tmpl.count(), 3u);
    EXPECT_EQ(tmpl.poolSize(), 24u);
    const CK_ATTRIBUTE* attributes = tmpl.attributes();
    const size_t offsets[] = {0, 8, 16};
    const char* values[] = {"a", "12345678", "xyz"};
    const CK_ATTRIBUTE_TYPE types[] = {CKA_LABEL, CKA_ID, CKA_VALUE};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(attributes[i].type, types[i]);
        // Compares distances from the current pool start. If an add moved the pool and left
        // earlier pValue pointers behind, these differences would no longer be 0, 8 and 16.
        EXPECT_EQ(static_cast<const unsigned char*>(attributes[i].pValue) - tmpl.pool(),
                  static_cast<std::ptrdiff_t>(offsets[i]));
        EXPECT_EQ(valueAt(attributes[i]), values[i]);
    }

    // A number takes its 8 bytes; a copy points into its own pool.
    ASSERT_EQ(tmpl.addUlong(CKA_CLASS, CKO_SECRET_KEY), 1);
    EXPECT_EQ(tmpl.poolSize(), 32u);
    // The attributes are fetched anew, because the add may have moved the array that the earlier
    // pointer refers to.
    EXPECT_EQ(*static_cast<const CK_ULONG*>(tmpl.attributes()[3].pValue), CKO_SECRET_KEY);
    std::unique_ptr<P11Template> copy(P11Template::copy(tmpl));
    ASSERT_NE(copy, nullptr);
    ASSERT_EQ(copy->count(), 4u);
    EXPECT_NE(copy->pool(), tmpl.pool());
    for (CK_ULONG i = 0; i < 4; ++i) {
        // Equal offsets in two different pools show that the copy's pointers were rebased and not
        // taken over from the source.
        EXPECT_EQ(static_cast<const unsigned char*>(copy->attributes()[i].pValue) - copy->pool(),
                  static_cast<const unsigned char*>(tmpl.attributes()[i].pValue) - tmpl.pool());
        EXPECT_EQ(valueAt(copy->attributes()[i]), valueAt(tmpl.attributes()[i]));
    }

    // Copying a template without attributes still gives an object, so null cannot be read as
    // "nothing to copy".
    std::unique_ptr<P11Template> empty(P11Template::copy(P11Template()));
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->count(), 0u);
    EXPECT_EQ(empty->attributes(), nullptr);
}

// A buffer that never received bytes has null data and is read as an empty string.
std::string contents(const CowBuffer& buffer)
{
    return buffer.data() == nullptr ? std::string()
                                    : std::string(reinterpret_cast<const char*>(buffer.data()), buffer.length());
}

TEST(CowBufferTest, CopiesShareTheBlockUntilOneAppends)
{
    CowBuffer buffer;
    EXPECT_EQ(buffer.data(), nullptr);
    EXPECT_EQ(buffer.length(), 0u);

    // Seventeen is one more than 16, so the block has to be the next power of two, 32.
    const std::string seventeen(17, 'a');
    ASSERT_EQ(buffer.add(seventeen.data(), seventeen.size()), 1);
    EXPECT_EQ(buffer.capacity(), 32u);

    CowBuffer copy = buffer.copy();
    EXPECT_EQ(copy.data(), buffer.data());
    // The block is shared at this point, so the append must first move the copy to a block of its
    // own; the original keeps its 17 bytes while the copy holds 19.
    ASSERT_EQ(copy.add("bc", 2), 1);
    EXPECT_NE(copy.data(), buffer.data());
    EXPECT_EQ(contents(buffer), seventeen);
    EXPECT_EQ(contents(copy), seventeen + "bc");

    // Its own block grows by doubling; the copy of the copy stays apart.
    CowBuffer second = copy.copy();
    const std::string more(30, 'z');
    // 17 + 30 = 47 bytes no longer fit in 32, so the capacity doubles once to 64.
    ASSERT_EQ(buffer.add(more.data(), more.size()), 1);
    EXPECT_EQ(buffer.capacity(), 64u);
    EXPECT_EQ(contents(buffer), seventeen + more);
    EXPECT_EQ(contents(second), seventeen + "bc");
    EXPECT_EQ(second.data(), copy.data());
}

} // namespace
} // namespace vdengine
