// The JSON text of every state file. Missing members take their defaults, so
// a hand-written file may name only what it changes.
#pragma once

#include <string>
#include <vector>

#include "testtoken/state/TokenState.h"

namespace TestToken::StateJson {

std::string write(const LibraryConfig& library);
std::string write(const TokenState& token);
std::string write(const Insertion& insertion);
std::string write(const std::vector<FaultRule>& faults);
std::string write(const std::vector<RecordedCall>& calls);

// Each throws std::runtime_error on a text that does not parse.
LibraryConfig readLibrary(const std::string& text);
TokenState readToken(const std::string& text);
Insertion readInsertion(const std::string& text);
std::vector<FaultRule> readFaults(const std::string& text);
std::vector<RecordedCall> readCalls(const std::string& text);

} // namespace TestToken::StateJson
