// Digesters: the engine objects that do the hashing of an engine digest
// context. The software digester runs the GOST primitives library; token
// digesters hash on a token.
#pragma once

#include "base/CryptPtr.h"
#include "base/OsslPtr.h"

#include <cstddef>
#include <memory>
#include <utility>

struct vd_eng_p11_sess_st;

namespace vdengine {

class Digester : public EngineAllocated {
public:
    Digester() = default;
    Digester(const Digester&) = delete;
    Digester& operator=(const Digester&) = delete;
    virtual ~Digester() = default;

    // A copy in the same state, or null with the reason raised.
    virtual std::unique_ptr<Digester> duplicate() const = 0;
    virtual int update(const void* data, size_t length) = 0;
    virtual int final(unsigned char* output, size_t outputSize) = 0;
    // Token digesters hash on the tokens of the sessions added to them;
    // the others raise function_not_permitted.
    virtual bool hashesOnToken() const { return false; }
    virtual int addSession(vd_eng_p11_sess_st* session);
};

class SoftDigester final : public Digester {
public:
    // A digester for the NID, initialised; null with the reason raised.
    static std::unique_ptr<SoftDigester> create(int nid);
    // Over a library context in any state; create makes a fresh one.
    explicit SoftDigester(DigestCtxPtr ctx) : ctx_(std::move(ctx)) {}

    std::unique_ptr<Digester> duplicate() const override;
    int update(const void* data, size_t length) override;
    int final(unsigned char* output, size_t outputSize) override;

private:
    DigestCtxPtr ctx_;
};

// The library's digest type for a digest NID.
int vd_eng_digest_type(int nid);

} // namespace vdengine
