// Entry points of the cipher modes: parameter checks, section cutting with
// key changes, and the end of an operation.
#include "bytes.h"
#include "gost89.h"
#include "modes_internal.h"
#include "scoped_cipher.h"
#include "vd_crypt_modes.h"

#include <algorithm>
#include <cstring>

namespace {

using namespace vdgost;

// Default section for the types other than Kuznyechik; applyParams picks between the two
// constants.
constexpr size_t kGost89Section = 1024;
constexpr size_t kKuznyechikSection = 4096;

// Either field alone counts: a non-null pointer with length 0 still makes a mode other than MGM
// refuse the parameters.
bool hasAad(const vd_crypt_cipher_params* p)
{
    return p->aad != nullptr || p->aad_len != 0;
}

// Checks against the cipher family, then the defaults they override.
int checkCipher(const vd_crypt_cipher_ctx* ctx, const vd_crypt_cipher_params* p)
{
    const size_t n = ctx->blockSize;
    if (vd_crypt_cipher_family(ctx->type) == VD_CRYPT_FAMILY_GOST89) {
        if (p->meshing < VD_CRYPT_MESH_DEFAULT || p->meshing > VD_CRYPT_MESH_NONE)
            return VD_CRYPT_INVALID_ARGUMENT;
        // Default meshing fixes the section for this family, so a caller may pass 0 or 1024 and
        // nothing else.
        if (p->meshing == VD_CRYPT_MESH_DEFAULT && p->section_size != 0 && p->section_size != kGost89Section)
            return VD_CRYPT_INVALID_ARGUMENT;
        if (p->segment_size != 0 && p->segment_size != n)
            return VD_CRYPT_INVALID_ARGUMENT;
        return VD_CRYPT_OK;
    }
    if (p->segment_size > n || p->meshing < VD_CRYPT_MESH_DEFAULT || p->meshing > VD_CRYPT_MESH_ACPKM)
        return VD_CRYPT_INVALID_ARGUMENT;
    if (p->meshing == VD_CRYPT_MESH_ACPKM) {
        // A section of 0 passes, since 0 % n is 0, and keeps the default length. Sections of whole
        // blocks and segments that divide the block make each key change fall on a segment end:
        // with n = 16, a segment of 4 is accepted and 6 is refused, as 16 % 6 is 4.
        if (p->mode != VD_CRYPT_MODE_CTR || p->section_size % n != 0 ||
            (p->segment_size != 0 && n % p->segment_size != 0) || hasAad(p))
            return VD_CRYPT_INVALID_ARGUMENT;
    }
    return VD_CRYPT_OK;
}

int setUpMgm(vd_crypt_cipher_ctx* ctx, const vd_crypt_cipher_params* p)
{
    const size_t n = ctx->blockSize;
    // The nonce fills a whole block less its top bit, which must be 0: MGM sets that bit itself to
    // tell its two counters apart.
    if (p->iv_len != n || (p->iv[0] & 0x80) != 0)
        return VD_CRYPT_INVALID_ARGUMENT;
    if (p->aad_len != 0 && (p->aad == nullptr || p->aad_len > mgm::lengthLimit(n)))
        return VD_CRYPT_INVALID_ARGUMENT;
    // MGM with a key change between sections or shortened segments matches
    // no standard: refused.
    if (ctx->mode.rekey != VD_CRYPT_REKEY_NONE && p->meshing != VD_CRYPT_MESH_NONE)
        return VD_CRYPT_INVALID_ARGUMENT;
    // Rekey still holds the family default here, so a GOST 28147-89 context gets this far only
    // with VD_CRYPT_MESH_NONE. The segment is already the caller's, because applyParams stores it
    // before calling setUpMode.
    if (ctx->mode.segment != n)
        return VD_CRYPT_INVALID_ARGUMENT;
    mgm::start(ctx, p->iv, p->aad, p->aad_len);
    return VD_CRYPT_OK;
}

int setUpMode(vd_crypt_cipher_ctx* ctx, const vd_crypt_cipher_params* p)
{
    vd_crypt_mode_state& m = ctx->mode;
    const size_t n = ctx->blockSize;
    switch (p->mode) {
    case VD_CRYPT_MODE_ECB:
        break;
    case VD_CRYPT_MODE_CNT:
        // A counter of two 32-bit words: GOST 28147-89 and Magma blocks only.
        if (p->iv_len != 8 || n != 8)
            return VD_CRYPT_INVALID_ARGUMENT;
        // The counter starts from the encrypted IV, not the IV itself, so the key must already be
        // set; decryption needs the encryption rounds here too.
        ctx->ops->encrypt(ctx->keyState, p->iv, ctx->reg);
        m.registerLength = 8;
        break;
    case VD_CRYPT_MODE_CTR:
        if (p->iv_len != n / 2)
            return VD_CRYPT_INVALID_ARGUMENT;
        // Only the first half is written. The rest has to be zero as the counter's start, which
        // holds because initialise wiped the register: with n = 16, 8 bytes of IV are followed by
        // 8 zero bytes.
        std::memcpy(ctx->reg, p->iv, n / 2);
        m.registerLength = n;
        break;
    case VD_CRYPT_MODE_CFB:
        // CFB takes a register of any length from one block up, while CBC and OFB below need whole
        // blocks: with n = 8, an IV of 12 bytes passes here and fails there.
        if (p->iv_len < n)
            return VD_CRYPT_INVALID_ARGUMENT;
        std::memcpy(ctx->reg, p->iv, p->iv_len);
        m.registerLength = p->iv_len;
        break;
    case VD_CRYPT_MODE_CBC:
    case VD_CRYPT_MODE_OFB:
        if (p->iv_len < n || p->iv_len % n != 0)
            return VD_CRYPT_INVALID_ARGUMENT;
        std::memcpy(ctx->reg, p->iv, p->iv_len);
        m.registerLength = p->iv_len;
        break;
    case VD_CRYPT_MODE_MGM:
        return setUpMgm(ctx, p);
    default:
        return VD_CRYPT_UNSUPPORTED_MODE;
    }
    return VD_CRYPT_OK;
}

int applyParams(vd_crypt_cipher_ctx* ctx, const vd_crypt_cipher_params* p)
{
    vd_crypt_mode_state& m = ctx->mode;
    const size_t n = ctx->blockSize;
    // Has to come before setUpMode, which copies iv_len bytes into ctx->reg.
    if (p->iv_len > kVdCryptRegisterSize)
        return VD_CRYPT_INVALID_ARGUMENT;
    if (p->mode != VD_CRYPT_MODE_ECB && (p->iv == nullptr || p->iv_len == 0))
        return VD_CRYPT_INVALID_ARGUMENT;
    const bool gost89 = vd_crypt_cipher_family(ctx->type) == VD_CRYPT_FAMILY_GOST89;
    m.segment = n;
    m.sectionLength = ctx->type == VD_CRYPT_KUZNYECHIK ? kKuznyechikSection : kGost89Section;
    // GOST 28147-89 changes its key by default and must be told not to; the other ciphers keep one
    // key unless ACPKM is asked for.
    m.rekey = gost89 ? VD_CRYPT_REKEY_CRYPTOPRO : VD_CRYPT_REKEY_NONE;
    int status = checkCipher(ctx, p);
    if (status != VD_CRYPT_OK)
        return status;
    if (hasAad(p) && p->mode != VD_CRYPT_MODE_MGM)
        return VD_CRYPT_INVALID_ARGUMENT;
    if (p->segment_size != 0)
        m.segment = size_t(p->segment_size);
    m.mode = p->mode;
    status = setUpMode(ctx, p);
    if (status != VD_CRYPT_OK)
        return status;
    if (p->meshing == VD_CRYPT_MESH_ACPKM)
        m.rekey = VD_CRYPT_REKEY_ACPKM;
    else if (p->meshing == VD_CRYPT_MESH_NONE)
        m.rekey = VD_CRYPT_REKEY_NONE;
    // With rekey off the length is stored, but run does not look at it.
    if (p->section_size != 0)
        m.sectionLength = p->section_size;
    // Set once the segment is final, so that it matches a shortened one: segment_size 4 on a
    // 16-byte block gives 4 here, not 16.
    m.used = m.segment;
    return VD_CRYPT_OK;
}

// The masked schedules of the 64-bit ciphers an operation runs: ECB and CBC
// decryption take the decryption rounds, the other modes (and ACPKM, CTR
// only) the encryption rounds. CryptoPro meshing, the default of GOST
// 28147-89, decrypts its constant and encrypts the register.
unsigned schedulesFor(const vd_crypt_cipher_params* p, int direction)
{
    const bool blockDecrypt =
        direction == VD_CRYPT_STATE_DECRYPT && (p->mode == VD_CRYPT_MODE_ECB || p->mode == VD_CRYPT_MODE_CBC);
    unsigned schedules = blockDecrypt ? gost89::kDecryptSchedule : gost89::kEncryptSchedule;
    if (p->meshing == VD_CRYPT_MESH_DEFAULT)
        schedules |= gost89::kEncryptSchedule | gost89::kDecryptSchedule;
    return schedules;
}

int initialise(vd_crypt_cipher_ctx* ctx, const unsigned char* key, size_t keyLength,
               const vd_crypt_cipher_params* params, int direction)
{
    // A call refused here leaves an operation already under way untouched; past this point the old
    // one is gone whatever the outcome.
    if (ctx == nullptr || key == nullptr || params == nullptr || keyLength != 32)
        return VD_CRYPT_INVALID_ARGUMENT;
    // The direction is stored only as the last step, so after a failed start the updates find no
    // matching state and refuse to run.
    ctx->state = VD_CRYPT_STATE_IDLE;
    wipe(ctx->reg, sizeof ctx->reg);
    wipeObject(ctx->mode);
    ctx->keyChanges = 0;
    // The key goes in before the parameters are applied, because CNT and MGM already encrypt with
    // it while they are set up.
    int status = vd_crypt_cipher_set_key_for(ctx, key, schedulesFor(params, direction));
    if (status != VD_CRYPT_OK)
        return status;
    status = applyParams(ctx, params);
    if (status != VD_CRYPT_OK) {
        modes::endOperation(ctx);
        return status;
    }
    ctx->state = direction;
    return VD_CRYPT_OK;
}

bool overlap(const unsigned char* a, const unsigned char* b, size_t length)
{
    // Half-open ranges compared as integers. For length 16, addresses 1000 and 1008 overlap, 1000
    // and 1016 only touch and do not; equal addresses overlap for any length but 0.
    const auto x = reinterpret_cast<uintptr_t>(a);
    const auto y = reinterpret_cast<uintptr_t>(b);
    return x < y + length && y < x + length;
}

int changeKey(vd_crypt_cipher_ctx* ctx)
{
    if (ctx->mode.rekey == VD_CRYPT_REKEY_ACPKM)
        return vd_crypt_cipher_acpkm(ctx);
    // CryptoPro meshing replaces the register along with the key, so it is handed the register;
    // ACPKM changes the key alone.
    return vd_crypt_cipher_mesh_cryptopro(ctx, ctx->reg);
}

// Cuts the data at section ends and changes the key as each section fills.
int run(vd_crypt_cipher_ctx* ctx, const unsigned char* in, unsigned char* out, size_t length, bool decrypt)
{
    vd_crypt_mode_state& m = ctx->mode;
    if (m.mode == VD_CRYPT_MODE_MGM)
        m.textLength += length;
    // Without key changes the data goes through in one call and sectionUsed is not kept up.
    if (m.rekey == VD_CRYPT_REKEY_NONE) {
        modes::process(ctx, in, out, length, decrypt);
        return VD_CRYPT_OK;
    }
    while (length > 0) {
        // sectionUsed lasts between calls, so the cuts do not depend on how the caller splits the
        // data. With a section of 1024, 1000 bytes used and 100 to go, the first take is 24; the
        // key changes and the other 76 follow.
        const size_t take = size_t(std::min<uint64_t>(length, m.sectionLength - m.sectionUsed));
        modes::process(ctx, in, out, take, decrypt);
        in += take;
        out += take;
        length -= take;
        m.sectionUsed += take;
        // The key changes as soon as the section is full, even if no data follows. A successful
        // call therefore leaves room in the section, and the next take is at least 1 byte.
        if (m.sectionUsed == m.sectionLength) {
            const int status = changeKey(ctx);
            if (status != VD_CRYPT_OK)
                return status;
            m.sectionUsed = 0;
        }
    }
    return VD_CRYPT_OK;
}

int checkLength(const vd_crypt_cipher_ctx* ctx, size_t length)
{
    const vd_crypt_mode_state& m = ctx->mode;
    // Applies to each update call, not to the total: a partial block is refused rather than held
    // for the next call.
    if ((m.mode == VD_CRYPT_MODE_ECB || m.mode == VD_CRYPT_MODE_CBC) && length % ctx->blockSize != 0)
        return VD_CRYPT_NOT_PADDED;
    if (m.mode == VD_CRYPT_MODE_MGM) {
        const uint64_t limit = mgm::lengthLimit(ctx->blockSize);
        const uint64_t done = m.aadLength + m.textLength;
        // Comparing with limit - length avoids a sum that could wrap; the first test keeps the
        // subtraction from going below zero. With limit 100 and 90 done, a length of 20 fails, as
        // 90 > 80.
        if (length > limit || done > limit - length)
            return VD_CRYPT_INVALID_LENGTH;
    }
    return VD_CRYPT_OK;
}

// The checks both update forms share, then the run; in == out is allowed
// only for the in-place form.
int checkedRun(vd_crypt_cipher_ctx* ctx, const unsigned char* in, unsigned char* out, size_t length, int direction,
               bool inPlace)
{
    if (ctx->state != direction)
        return VD_CRYPT_NOT_INITIALIZED;
    const int status = checkLength(ctx, length);
    // An empty update ends here with success, before the input pointer is looked at, so a null
    // input is fine with length 0.
    if (status != VD_CRYPT_OK || length == 0)
        return status;
    if (in == nullptr)
        return VD_CRYPT_INVALID_ARGUMENT;
    if (!inPlace && overlap(in, out, length))
        return VD_CRYPT_OVERLAPPED_DATA;
    return run(ctx, in, out, length, direction == VD_CRYPT_STATE_DECRYPT);
}

int update(vd_crypt_cipher_ctx* ctx, const unsigned char* in, unsigned char* out, size_t length, int direction)
{
    if (ctx == nullptr || out == nullptr)
        return VD_CRYPT_INVALID_ARGUMENT;
    return checkedRun(ctx, in, out, length, direction, false);
}

int updateInPlace(vd_crypt_cipher_ctx* ctx, unsigned char* buffer, size_t length, int direction)
{
    if (ctx == nullptr)
        return VD_CRYPT_INVALID_ARGUMENT;
    return checkedRun(ctx, buffer, buffer, length, direction, true);
}

} // namespace

extern "C" {

int vd_crypt_encrypt_init(vd_crypt_cipher_ctx* ctx, const unsigned char* key, size_t key_length,
                          const vd_crypt_cipher_params* params)
{
    return initialise(ctx, key, key_length, params, VD_CRYPT_STATE_ENCRYPT);
}

int vd_crypt_decrypt_init(vd_crypt_cipher_ctx* ctx, const unsigned char* key, size_t key_length,
                          const vd_crypt_cipher_params* params)
{
    return initialise(ctx, key, key_length, params, VD_CRYPT_STATE_DECRYPT);
}

int vd_crypt_encrypt_update(vd_crypt_cipher_ctx* ctx, const unsigned char* input, unsigned char* output,
                            size_t length)
{
    return update(ctx, input, output, length, VD_CRYPT_STATE_ENCRYPT);
}

int vd_crypt_decrypt_update(vd_crypt_cipher_ctx* ctx, const unsigned char* input, unsigned char* output,
                            size_t length)
{
    return update(ctx, input, output, length, VD_CRYPT_STATE_DECRYPT);
}

int vd_crypt_encrypt_update_inplace(vd_crypt_cipher_ctx* ctx, unsigned char* buffer, size_t length)
{
    return updateInPlace(ctx, buffer, length, VD_CRYPT_STATE_ENCRYPT);
}

int vd_crypt_decrypt_update_inplace(vd_crypt_cipher_ctx* ctx, unsigned char* buffer, size_t length)
{
    return updateInPlace(ctx, buffer, length, VD_CRYPT_STATE_DECRYPT);
}

int vd_crypt_encrypt_final(vd_crypt_cipher_ctx* ctx, unsigned char* tag, size_t* tag_length)
{
    if (ctx == nullptr)
        return VD_CRYPT_INVALID_ARGUMENT;
    if (ctx->state != VD_CRYPT_STATE_ENCRYPT)
        return VD_CRYPT_NOT_INITIALIZED;
    const size_t n = ctx->blockSize;
    if (ctx->mode.mode == VD_CRYPT_MODE_MGM) {
        if (tag_length == nullptr)
            return VD_CRYPT_INVALID_ARGUMENT;
        // A null tag asks for the size only; the operation stays open for the real call.
        if (tag == nullptr) {
            *tag_length = n;
            return VD_CRYPT_OK;
        }
        // Too small a buffer also reports the full size and keeps the operation open, so the
        // caller can try again.
        if (*tag_length < 4) {
            *tag_length = n;
            return VD_CRYPT_INVALID_LENGTH;
        }
        // The tag is cut to the caller's room: for n = 16, a length of 8 yields the first 8 bytes
        // and 20 yields 16.
        const size_t length = std::min(*tag_length, n);
        uint8_t full[kVdCryptMaxBlock];
        mgm::tag(ctx, full);
        std::memcpy(tag, full, length);
        wipe(full, sizeof full);
        *tag_length = length;
    } else if (tag != nullptr || tag_length != nullptr) {
        return VD_CRYPT_INVALID_ARGUMENT;
    }
    modes::endOperation(ctx);
    return VD_CRYPT_OK;
}

// The tag is checked only here, after the updates have already handed out plaintext, so an MGM
// caller must not act on that text until this returns VD_CRYPT_OK.
int vd_crypt_decrypt_final(vd_crypt_cipher_ctx* ctx, const unsigned char* tag, size_t tag_length)
{
    if (ctx == nullptr)
        return VD_CRYPT_INVALID_ARGUMENT;
    if (ctx->state != VD_CRYPT_STATE_DECRYPT)
        return VD_CRYPT_NOT_INITIALIZED;
    const size_t n = ctx->blockSize;
    int status = VD_CRYPT_OK;
    if (ctx->mode.mode == VD_CRYPT_MODE_MGM) {
        if (tag == nullptr)
            return VD_CRYPT_INVALID_ARGUMENT;
        if (tag_length < 4 || tag_length > n)
            return VD_CRYPT_INVALID_LENGTH;
        uint8_t full[kVdCryptMaxBlock];
        mgm::tag(ctx, full);
        // Only the first tag_length bytes are compared, to match a shortened tag. A mismatch is
        // kept in status, so that the wipe and endOperation below still run.
        if (!sameBytes(full, tag, tag_length))
            status = VD_CRYPT_INVALID_SIGNATURE;
        wipe(full, sizeof full);
    } else if (tag != nullptr || tag_length != 0) {
        return VD_CRYPT_INVALID_ARGUMENT;
    }
    modes::endOperation(ctx);
    return status;
}

void vd_crypt_cipher_reset(vd_crypt_cipher_ctx* ctx)
{
    if (ctx == nullptr)
        return;
    // Runs in any state, so an operation can be dropped midway without its final.
    modes::endOperation(ctx);
    // The OMAC-ACPKM master holds the MAC key's stream.
    if (ctx->inner != nullptr)
        modes::endOperation(ctx->inner);
}

} // extern "C"
