// The crypto engine loaded as the default for every test of the program,
// as the application sets it up: token keys and GOST certificates need it.
#include "EngineTestSupport.h"

namespace {

const auto* const registered = ::testing::AddGlobalTestEnvironment(new enginetest::EngineEnvironment);

} // namespace
