// For a widget test that must lay files at their real paths (gui.conf, the
// user's theme file) before GuiParams starts, since GuiParams reads them
// once: the test program defines this, and GuiTestMain.cpp calls it inside
// the sandbox, after the application object and before GuiParams.
#pragma once

void beforeGuiParamsStart();
