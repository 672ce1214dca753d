/*
 * Registers the engine's test environment with GoogleTest during static initialization and passes
 * engine-made GOST keys to the project's owner type.
 */
#include "EngineKeys.h"

#include "EngineTestSupport.h"

namespace KestrixTest {

namespace {

// GoogleTest owns and deletes the environment.
const auto* const registered = ::testing::AddGlobalTestEnvironment(new enginetest::EngineEnvironment);

} // namespace

Kestrix::EvpPkeyOwner gostKey(int type, int paramset)
{
    return Kestrix::EvpPkeyOwner(enginetest::generateGostKey(type, paramset).release());
}

} // namespace KestrixTest
