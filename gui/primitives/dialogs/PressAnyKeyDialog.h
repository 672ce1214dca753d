// Holds the program at a final message until the user presses a key: an
// invisible modal pop-up over the page that shows the message. It stays
// 0 x 0 and is never mapped: a pop-up that is shown takes the keyboard and
// pointer grabs of the program's X connection and gives them back when it
// closes, which in the lock screen would release the lock's own grabs. A
// termination request (SIGTERM) that comes during the wait is held back and
// raised once afterwards, so the message is not cut short.
#pragma once

#include <QDialog>

class PressAnyKeyDialog : public QDialog {
public:
    explicit PressAnyKeyDialog(QWidget* parent = nullptr);

    // Returns after a key press (a modifier alone too) or when the pop-up
    // is closed, e.g. by a click outside it. Once a SIGTERM has been held
    // back it stays pending: this and every later wait of the process end
    // by raising it through the disposition that was in place before.
    static void waitForAnyKey();

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
