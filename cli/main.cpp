// kestrix-cli: the administrator's tool for two-factor logon with tokens.
#include "ProgramEntry.h"

int main(int argc, char* argv[])
{
    return Kestrix::runProgram(argc, argv);
}
