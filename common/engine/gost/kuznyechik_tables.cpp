// Evaluated by the compiler: the tables are read-only data, shared by all
// contexts, with no start-up work and no race.
#include "kuznyechik_tables.h"

namespace vdgost::kuznyechik {

alignas(64) constinit const Table kEncryptTable = makeTable(false);
alignas(64) constinit const Table kDecryptTable = makeTable(true);
constinit const std::array<Block, 32> kIterationConstants = makeIterationConstants();

} // namespace vdgost::kuznyechik
