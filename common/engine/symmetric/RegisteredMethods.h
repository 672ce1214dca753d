// The engine's ciphers or digests as registered at bind: the NIDs that the
// ENGINE's selector hands out and the method of each, in table order.
#pragma once

#include "base/XtengErrors.h"

#include <array>
#include <cstddef>

namespace vdengine {

template <class Method, size_t Capacity, void (*FreeMethod)(Method*)>
class RegisteredMethods {
public:
    void add(int nid, Method* method)
    {
        nids_[count_] = nid;
        methods_[count_] = method;
        ++count_;
    }

    int count() const { return static_cast<int>(count_); }
    int nid(int i) const { return nids_[static_cast<size_t>(i)]; }
    Method* method(int i) const { return methods_[static_cast<size_t>(i)]; }

    // The ENGINE selector's answer: the NID list without a method pointer,
    // else the method of the NID (ERR_R_PASSED_INVALID_ARGUMENT when none).
    int select(const Method** method, const int** nids, int nid) const
    {
        if (method == nullptr) {
            *nids = nids_.data();
            return count();
        }
        for (size_t i = 0; i < count_; ++i) {
            if (nids_[i] == nid) {
                *method = methods_[i];
                return 1;
            }
        }
        *method = nullptr;
        XTENG_RAISE(ERR_R_PASSED_INVALID_ARGUMENT);
        return 0;
    }

    void freeAll()
    {
        for (size_t i = 0; i < count_; ++i) {
            FreeMethod(methods_[i]);
            methods_[i] = nullptr;
            nids_[i] = 0;
        }
        count_ = 0;
    }

private:
    std::array<int, Capacity> nids_{};
    std::array<Method*, Capacity> methods_{};
    size_t count_ = 0;
};

} // namespace vdengine
