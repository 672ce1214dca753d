// The embedded images and fonts.
#pragma once

namespace Primitives {

// Registers the resource bundle; programs call it once at start, before
// any widget is made. Further calls do nothing.
void registerResources();

} // namespace Primitives
