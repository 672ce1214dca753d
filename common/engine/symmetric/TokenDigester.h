// The token digester: a GOST digest computed on one or more tokens over the
// whole message, which it keeps until final. With several tokens each
// must give the same digest.
#pragma once

#include "base/GrowableArray.h"
#include "symmetric/CowBuffer.h"
#include "symmetric/Digester.h"
#include "vd_engine_p11.h"

#include <memory>

namespace vdengine {

class GostDealer;

class TokenDigester final : public Digester {
public:
    // An empty digester for the digest NID; null on exhaustion.
    static std::unique_ptr<TokenDigester> create(int nid);
    explicit TokenDigester(int nid);
    ~TokenDigester() override;

    std::unique_ptr<Digester> duplicate() const override;
    int update(const void* data, size_t length) override;
    // The first token's digest; wrong_data_from_token when a later token
    // gives another one.
    int final(unsigned char* output, size_t outputSize) override;
    bool hashesOnToken() const override { return true; }
    // Adds a token to hash on (vd_eng_hard_digester_add1_p11_sess). 1/0.
    int addSession(VD_ENG_P11_SESS* session) override;

    size_t sessionCount() const { return dealers_.size(); }
    const CowBuffer& buffer() const { return buffer_; }

private:
    int append(std::unique_ptr<GostDealer> dealer);

    CowBuffer buffer_;
    GrowableArray<std::unique_ptr<GostDealer>> dealers_;
    int nid_;
};

} // namespace vdengine
