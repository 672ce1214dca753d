// The inserted tokens the logon screens offer, kept current while a screen
// is shown: one thread per PKCS#11 library waits for slot events, and each
// event makes the GUI thread bring the list in line with the tokens
// present. A token is described once, when it first appears.
//
// Everything but the slot threads runs on the GUI thread, so the list needs
// no lock. The owner destroys the application object (which finalises the
// libraries) and then the monitor; the monitor keeps the libraries loaded
// until its threads have left their waits.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <vector>

#include <QList>
#include <QObject>
#include <QString>

#include "primitives/records/TokenDesc.h"
#include "primitives/records/Username.h"

namespace Utils {

class SlotEventWatch;

class TokenMonitor : public QObject {
    Q_OBJECT

public:
    explicit TokenMonitor(QObject* parent = nullptr);
    ~TokenMonitor() override;

    // Every token with an account usable on this host (the greeter).
    void start();
    // Only the tokens of that user (the lock screen).
    void start(const Username& user);

    // In list order: tokens that cannot serve a logon first, then blocked
    // ones, then the newest.
    QList<Primitives::TokenDesc> tokens() const;
    bool hasToken(const QString& tokenId) const;
    // The first token with an account equal to the user (the account on
    // the left of the one-sided comparison).
    std::optional<Primitives::TokenDesc> tokenForUser(const Username& user) const;
    bool hasUser(const Username& user) const;
    // A start found PKCS#11 libraries and watches them.
    bool hasLibraries() const;

signals:
    // Emitted by the slot threads; reaches updateTokenList queued.
    void updateRequested();
    void tokenListUpdated();

public slots:
    void updateTokenList();
    // Replaces the listed token of that identifier, as the logon flow has
    // changed it; nothing happens when none is listed.
    void updateToken(Primitives::TokenDesc token);

private:
    void startMonitoring();

    std::set<Primitives::TokenDesc> tokens_;
    std::optional<Username> filter_;
    std::vector<std::unique_ptr<SlotEventWatch>> watches_;
};

} // namespace Utils
