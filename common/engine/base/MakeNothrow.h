// Making engine objects without exceptions: the object on OpenSSL's heap
// in its owner, or an empty owner when the heap is exhausted.
#pragma once

#include "base/OsslPtr.h"
#include "base/XtengErrors.h"

#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace vdengine {

// Raises nothing: for callers that report the failure in another library,
// or not at all. The arguments are left untouched when nothing was made.
template <class T, class... A>
std::unique_ptr<T> makeNothrowQuiet(A&&... args)
{
    static_assert(std::is_base_of_v<EngineAllocated, T>, "engine objects live in OpenSSL's heap");
    return std::unique_ptr<T>(new (std::nothrow) T(std::forward<A>(args)...));
}

// Raises ERR_R_MALLOC_FAILURE in the engine's library when nothing was made.
template <class T, class... A>
std::unique_ptr<T> makeNothrow(A&&... args)
{
    std::unique_ptr<T> made = makeNothrowQuiet<T>(std::forward<A>(args)...);
    if (made == nullptr)
        XTENG_RAISE(ERR_R_MALLOC_FAILURE);
    return made;
}

} // namespace vdengine
