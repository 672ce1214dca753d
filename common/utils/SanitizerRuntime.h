// What a child with a fixed environment needs in a build with the address or
// undefined-behaviour sanitizer: a host program such as sudo may load one of
// this build's PAM modules, which then needs the sanitizer runtimes loaded
// first. Empty in every other build.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace Utils::details {

std::vector<std::pair<std::string, std::string>> sanitizerRuntimeEnvironment();

} // namespace Utils::details
