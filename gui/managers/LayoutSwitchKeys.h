// Turns a key press on a logon screen into layout switches: each of the
// manager's combinations that the press completes switches once; a press
// repeated by the key's auto-repeat switches nothing.
#pragma once

class QKeyEvent;

namespace Managers {

class KeyBoardManager;

void switchLayoutOnKey(const QKeyEvent& event, KeyBoardManager& manager);

} // namespace Managers
