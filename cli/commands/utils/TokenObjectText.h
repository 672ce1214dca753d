// The public objects of a token as the report shows them: data objects,
// public keys and certificates, each with its attributes.
#pragma once

#include "ConsolePrinter.h"
#include "token/Token.h"

namespace Kestrix {

// Searches data objects, public keys and certificates in this order. A
// failing search ends the list with an error line; a failing object gets
// its error line and the next object follows.
void printPublicObjects(ConsolePrinter& printer, Token& token);

} // namespace Kestrix
