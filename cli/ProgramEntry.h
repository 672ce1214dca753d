// The whole run of kestrix-cli: the command line read in two passes, the
// chosen command run, every failure turned into an error line; the exit
// status (0 or 1).
#pragma once

namespace Kestrix {

int runProgram(int argc, char* argv[]);

} // namespace Kestrix
