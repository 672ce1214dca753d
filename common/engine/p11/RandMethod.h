// The random method: bytes from a token's random session, each mixed with
// as many of the kernel's. The bind makes the state; only the standalone
// mode's enable_rand control installs the method in OpenSSL.
#pragma once

#include "vd_engine_p11.h"

#include <openssl/rand.h>

#include <cstddef>
#include <memory>

namespace vdengine {

// Where the random session's bytes come from (the session's GOST dealer).
class RandomSource {
public:
    virtual ~RandomSource() = default;
    // 1 when the buffer was filled.
    virtual int random(unsigned char* buffer, size_t length) = 0;
};

// Bind and destroy: the random mutex and an empty session. 1/0.
int vd_eng_rand_start();
int vd_eng_rand_stop();
// Installs the source of the random session (none: empty). 1/0.
int vd_eng_rand_set_source(std::unique_ptr<RandomSource> source);
// Makes the session's GOST dealer the random source. On success the state
// owns the caller's reference of the session. 1/0.
int vd_eng_rand_set_session(VD_ENG_P11_SESS* session);

const RAND_METHOD* vd_eng_rand_method();

} // namespace vdengine
