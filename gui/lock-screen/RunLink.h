// The link between the supervisor's hold and one run: a private socket
// pair, one packet per message.
//
//   run to supervisor: 'W' and the 32-bit X id of the run's main window
//                      (whose client is the run's from then on, and which
//                      gets the focus at a hand-over), 'G' (the run is
//                      ready to take the grabs: let go of yours)
//   supervisor to run: 'R' (let go: take them now)
//
// A run without a link (no supervisor) takes its grabs by itself.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include <QObject>

#include "utils/FileDescriptor.h"

class QSocketNotifier;

namespace LockScreen {

inline constexpr char kLinkWindow = 'W';
inline constexpr char kLinkGrabAsked = 'G';
inline constexpr char kLinkReleased = 'R';

// Both ends, close-on-exec, so that no helper of a run inherits one.
struct LinkEnds {
    Utils::FileDescriptor supervisor;
    Utils::FileDescriptor run;
};
LinkEnds makeLink();

class RunLink : public QObject {
    Q_OBJECT

public:
    // Owns the descriptor; -1 for none. released is called when the
    // supervisor has let go.
    RunLink(int descriptor, std::function<void()> released);
    ~RunLink() override;

    void announceWindow(unsigned long mainWindow) noexcept;
    // Asks, and waits a moment for the answer: true once the supervisor
    // has let go, so that the grabs can be taken at once, before the event
    // loop runs (keys typed meanwhile then wait for the run, not lost).
    bool askForGrabs() noexcept;

    static constexpr int kAnswerWaitMs = 500;

private:
    // True when a release came.
    bool readAnswers() noexcept;

    Utils::FileDescriptor descriptor_;
    std::function<void()> released_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace LockScreen
