/*
 * Collects the message in a buffer and hashes it only in final, once through each session's
 * dealer. Sessions can therefore be added before or after data, but final needs at least one. A
 * duplicate gets the buffered message and its own copies of the dealers.
 */
#include "symmetric/TokenDigester.h"

#include "base/MakeNothrow.h"
#include "p11/P11Dealers.h"
#include "base/XtengErrors.h"

#include <cstring>
#include <utility>

namespace vdengine {

namespace {

// In bytes, enough for a 512-bit digest.
constexpr size_t kLargestDigest = 64;

} // namespace

// Here, where the dealers are complete types.
TokenDigester::TokenDigester(int nid) : nid_(nid) {}
TokenDigester::~TokenDigester() = default;

std::unique_ptr<TokenDigester> TokenDigester::create(int nid)
{
    return makeNothrow<TokenDigester>(nid);
}

int TokenDigester::append(std::unique_ptr<GostDealer> dealer)
{
    // Lets addSession and duplicate pass on a dealer that could not be made without checking it
    // themselves.
    if (dealer == nullptr)
        return 0;
    return dealers_.push(std::move(dealer)) ? 1 : 0;
}

int TokenDigester::addSession(VD_ENG_P11_SESS* session)
{
    return append(GostDealer::create(session));
}

std::unique_ptr<Digester> TokenDigester::duplicate() const
{
    std::unique_ptr<TokenDigester> copy = create(nid_);
    if (copy == nullptr)
        return nullptr;
    copy->buffer_ = buffer_.copy();
    for (const std::unique_ptr<GostDealer>& dealer : dealers_)
        if (!copy->append(dealer->copy()))
            return nullptr;
    return copy;
}

int TokenDigester::update(const void* data, size_t length)
{
    return buffer_.add(data, length);
}

int TokenDigester::final(unsigned char* output, size_t outputSize)
{
    if (dealers_.empty()) {
        XTENG_RAISE(xteng::session_not_set);
        return 0;
    }
    // Bounds both the copy and the comparison: an outputSize of 32 uses 32 bytes, one of 100 uses
    // 64.
    const size_t length = outputSize < kLargestDigest ? outputSize : kLargestDigest;
    // Modules refuse a null data pointer even for an empty message.
    static const unsigned char kNothing = 0;
    const unsigned char* data = buffer_.data() != nullptr ? buffer_.data() : &kNothing;
    for (size_t i = 0; i < dealers_.size(); ++i) {
        unsigned char digest[kLargestDigest] = {};
        if (!dealers_[i]->digest(nid_, data, buffer_.length(), digest, sizeof digest))
            return 0;
        // The first digest is written before the others are checked, so after a failure the output
        // may already be filled and only the return value counts.
        if (i == 0) {
            std::memcpy(output, digest, length);
        } else if (std::memcmp(output, digest, length) != 0) {
            XTENG_RAISE(xteng::wrong_data_from_token);
            return 0;
        }
    }
    return 1;
}

} // namespace vdengine
