// The token digester: a GOST digest computed on one or more tokens over the
// whole message, which it keeps until final. With several tokens each
// must give the same digest.
#pragma once

#include "symmetric/CowBuffer.h"
#include "symmetric/Digester.h"
#include "vd_engine_p11.h"

namespace vdengine {

class GostDealer;

class TokenDigester final : public Digester {
public:
    ~TokenDigester() override;
    // An empty digester for the digest NID; null on exhaustion.
    static TokenDigester* create(int nid);

    Digester* duplicate() const override;
    int update(const void* data, size_t length) override;
    // The first token's digest; wrong_data_from_token when a later token
    // gives another one.
    int final(unsigned char* output, size_t outputSize) override;
    bool hashesOnToken() const override { return true; }
    // Adds a token to hash on (vd_eng_hard_digester_add1_p11_sess). 1/0.
    int addSession(VD_ENG_P11_SESS* session) override;

    size_t sessionCount() const { return count_; }
    const CowBuffer& buffer() const { return buffer_; }

private:
    explicit TokenDigester(int nid) : nid_(nid) {}
    int append(GostDealer* dealer);

    CowBuffer buffer_;
    GostDealer** dealers_ = nullptr;
    size_t capacity_ = 0;
    size_t count_ = 0;
    int nid_;
};

} // namespace vdengine
