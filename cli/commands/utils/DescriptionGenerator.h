// The report of the host's two-factor set-up: the vendors' libraries, the
// configuration with its CA chain, the host's account records and every
// inserted token. Each section catches its own failures as an error line
// and the report goes on.
#pragma once

#include "ConsolePrinter.h"

namespace Kestrix {

class Token;
struct TokenUserDesc;

class DescriptionGenerator {
public:
    // brief leaves out the list of all libraries and each token's details;
    // verbose adds configuration details, the CA chain and certificates.
    DescriptionGenerator(ConsolePrinter& printer, bool brief, bool verbose)
        : printer_(printer), brief_(brief), verbose_(verbose)
    {
    }

    void generate();

private:
    void printAllLibraries();
    void printVendorLibraries();
    void printConfiguration();
    void printCaChain();
    void printLocalUsers();
    void printTokens();
    void printToken(Token& token);
    void printTokenInfo(Token& token);
    void printTokenUsers(Token& token);
    void printTokenUser(Token& token, const TokenUserDesc& user);
    void printError(const char* prefix);

    ConsolePrinter& printer_;
    bool brief_;
    bool verbose_;
};

} // namespace Kestrix
