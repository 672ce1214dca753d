/*
 * Hashes messages with Streebog or GOST R 34.11-94 behind one interface, through an allocated
 * context or in a single call on the stack. Small adapters cast an untyped state to the
 * algorithm's own type, and vd_crypt_digest_ops_of picks their table by digest type. A context is
 * created, initialised, updated and finalised in that order; creating it does not start a hash.
 * vd_crypt_digest drives the same tables over a local state.
 */
#include "digest_ctx.h"

#include "bytes.h"
#include "gostr3411_94.h"
#include "handle.h"
#include "streebog.h"

namespace {

using namespace vdgost;

void streebogInit(void* state, int type)
{
    // Both Streebog sizes share one table, so this is the one step that sees the type;
    // streebogFinal gets no length and relies on the state.
    streebog::init(static_cast<streebog::State*>(state), type == VD_CRYPT_STREEBOG_256 ? 256 : 512);
}

void streebogUpdate(void* state, const uint8_t* data, size_t length)
{
    streebog::update(static_cast<streebog::State*>(state), data, length);
}

void streebogFinal(void* state, uint8_t* output)
{
    streebog::final(static_cast<streebog::State*>(state), output);
}

void gost94Init(void* state, int type)
{
    // Any type but the test one gets the CryptoPro S-boxes; vd_crypt_digest_ops_of has already
    // turned unknown types away.
    const gost89::SboxSet& sboxes =
        type == VD_CRYPT_GOSTR3411_94_TEST ? gost89::kSboxHashTest : gost89::kSboxHashCryptoPro;
    gostr3411_94::init(static_cast<gostr3411_94::State*>(state), sboxes);
}

void gost94Update(void* state, const uint8_t* data, size_t length)
{
    gostr3411_94::update(static_cast<gostr3411_94::State*>(state), data, length);
}

void gost94Final(void* state, uint8_t* output)
{
    gostr3411_94::final(static_cast<gostr3411_94::State*>(state), output);
}

constexpr vd_crypt_digest_ops kStreebogOps = {sizeof(streebog::State), streebogInit, streebogUpdate,
                                              streebogFinal};
constexpr vd_crypt_digest_ops kGost94Ops = {sizeof(gostr3411_94::State), gost94Init, gost94Update,
                                            gost94Final};

void releaseDigest(vd_crypt_digest_ctx* ctx)
{
    if (ctx == nullptr)
        return;
    // The state goes first, because both its pointer and the handle are read from the context.
    release(ctx->handle, ctx->state);
    release(ctx->handle, ctx);
}

} // namespace

const vd_crypt_digest_ops* vd_crypt_digest_ops_of(int type)
{
    switch (type) {
    case VD_CRYPT_STREEBOG_256:
    case VD_CRYPT_STREEBOG_512:
        return &kStreebogOps;
    case VD_CRYPT_GOSTR3411_94_CRYPTOPRO:
    case VD_CRYPT_GOSTR3411_94_TEST:
        return &kGost94Ops;
    default:
        return nullptr;
    }
}

extern "C" {

// Must agree with what the final operation writes, since vd_crypt_digest_final checks the caller's
// buffer against this size. Returns 0 for an unknown type.
size_t vd_crypt_digest_size(int type)
{
    switch (type) {
    case VD_CRYPT_GOSTR3411_94_CRYPTOPRO:
    case VD_CRYPT_STREEBOG_256:
    case VD_CRYPT_GOSTR3411_94_TEST:
        return 32;
    case VD_CRYPT_STREEBOG_512:
        return 64;
    default:
        return 0;
    }
}

// Does not run the init operation: call vd_crypt_digest_init before the first update. *out is
// written only on success.
int vd_crypt_digest_new(vd_crypt_ctx* handle, int type, vd_crypt_digest_ctx** out)
{
    if (handle == nullptr || out == nullptr)
        return VD_CRYPT_INVALID_ARGUMENT;
    const vd_crypt_digest_ops* ops = vd_crypt_digest_ops_of(type);
    if (ops == nullptr)
        return VD_CRYPT_BAD_ALG;
    auto* ctx = allocateObject<vd_crypt_digest_ctx>(handle);
    if (ctx == nullptr)
        return VD_CRYPT_NO_MEMORY;
    ctx->handle = handle;
    ctx->type = type;
    ctx->length = vd_crypt_digest_size(type);
    ctx->ops = ops;
    ctx->state = allocate(handle, ops->stateSize);
    if (ctx->state == nullptr) {
        releaseDigest(ctx);
        return VD_CRYPT_NO_MEMORY;
    }
    *out = ctx;
    return VD_CRYPT_OK;
}

// Allocates the copy from the source's handle, then copies the running state, so both can continue
// separately from a shared prefix. *destination is read first and must hold a defined value; a
// context it already points to is not released.
int vd_crypt_digest_dup(const vd_crypt_digest_ctx* source, vd_crypt_digest_ctx** destination)
{
    if (source == nullptr || destination == nullptr || *destination == source)
        return VD_CRYPT_INVALID_ARGUMENT;
    if (vd_crypt_digest_ops_of(source->type) != source->ops)
        return VD_CRYPT_BAD_ALG;
    vd_crypt_digest_ctx* copy = nullptr;
    const int status = vd_crypt_digest_new(source->handle, source->type, &copy);
    if (status != VD_CRYPT_OK)
        return status;
    std::memcpy(copy->state, source->state, source->ops->stateSize);
    *destination = copy;
    return VD_CRYPT_OK;
}

void vd_crypt_digest_free(vd_crypt_digest_ctx* ctx)
{
    releaseDigest(ctx);
}

int vd_crypt_digest_type(const vd_crypt_digest_ctx* ctx)
{
    return ctx == nullptr ? 0 : ctx->type;
}

int vd_crypt_digest_init(vd_crypt_digest_ctx* ctx)
{
    if (ctx == nullptr)
        return VD_CRYPT_INVALID_ARGUMENT;
    ctx->ops->init(ctx->state, ctx->type);
    return VD_CRYPT_OK;
}

void vd_crypt_digest_update(vd_crypt_digest_ctx* ctx, const void* data, size_t length)
{
    if (ctx == nullptr || data == nullptr || length == 0)
        return;
    ctx->ops->update(ctx->state, static_cast<const uint8_t*>(data), length);
}

// *length is the buffer's capacity on entry and the digest size on return. A null output only asks
// for the size. For Streebog-512 with *length 32, it becomes 64 and the call fails before the
// state is finalised, so it can be repeated with a larger buffer.
int vd_crypt_digest_final(vd_crypt_digest_ctx* ctx, unsigned char* output, size_t* length)
{
    if (ctx == nullptr || length == nullptr)
        return VD_CRYPT_INVALID_ARGUMENT;
    const size_t stated = *length;
    *length = ctx->length;
    if (output == nullptr)
        return VD_CRYPT_OK;
    if (stated < ctx->length)
        return VD_CRYPT_INVALID_LENGTH;
    ctx->ops->final(ctx->state, output);
    return VD_CRYPT_OK;
}

// Reports no error: an unknown type leaves output untouched. Null data hashes as the empty
// message, whatever the length.
void vd_crypt_digest(int type, const void* data, size_t length, unsigned char* output)
{
    const vd_crypt_digest_ops* ops = vd_crypt_digest_ops_of(type);
    if (ops == nullptr || output == nullptr)
        return;
    union {
        streebog::State streebog;
        gostr3411_94::State gost94;
    } state;
    ops->init(&state, type);
    if (data != nullptr && length > 0)
        ops->update(&state, static_cast<const uint8_t*>(data), length);
    ops->final(&state, output);
}

} // extern "C"
