// A manager of none of the classes a greeter expects, for a key registered
// with the wrong class.
#pragma once

#include <Manager.h>

namespace GreeterHost {

class StrayManager final : public Manager {};

} // namespace GreeterHost
