/*
 * Keeps the list of present tokens current and answers lookups in it. Each PKCS#11 library gets a
 * watch whose callback, on the watch's thread, only emits updateRequested; a queued connection
 * carries the refresh to the monitor's own thread, which therefore needs a running event loop.
 * Starting sets the filter, fills the list once and then creates the watches. A refresh drops
 * tokens that are gone and describes only those not yet listed.
 */
#include "utils/TokenMonitor.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>

#include <QSet>

#include "core/CurrentException.h"
#include "core/KestrixException.h"
#include "core/Logger.h"
#include "token/Application.h"
#include "utils/SlotEventWatch.h"
#include "utils/TokenDescription.h"

namespace Utils {

namespace {

void logHandledError(const char* text) noexcept
{
    Kestrix::logger().logError(Kestrix::appendExceptionText(text, ": "));
}

std::optional<QString> readTokenId(Kestrix::Token& token)
{
    try {
        return QString::fromStdString(token.id());
    } catch (...) {
        logHandledError("Failed to get token id");
        return std::nullopt;
    }
}

std::int64_t nowInNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

bool listsId(const std::set<Primitives::TokenDesc>& list, const QString& id)
{
    return std::any_of(list.begin(), list.end(), [&](const Primitives::TokenDesc& token) { return token.id == id; });
}

bool hasUserEntry(const Primitives::TokenDesc& token, const Username& user)
{
    return std::any_of(token.users.begin(), token.users.end(), [&](const Username& entry) { return entry == user; });
}

} // namespace

TokenMonitor::TokenMonitor(QObject* parent) : QObject(parent)
{
    // Queued because the signal comes from the watch threads: a direct call would change tokens_
    // there while the monitor's thread may be reading it.
    connect(this, &TokenMonitor::updateRequested, this, &TokenMonitor::updateTokenList, Qt::QueuedConnection);
}

TokenMonitor::~TokenMonitor()
{
    // Every thread is woken first, so that teardown waits for none of them
    // in turn; each watch then joins its thread before it releases its
    // library.
    for (const std::unique_ptr<SlotEventWatch>& watch : watches_) {
        watch->stop();
    }
    // The callbacks hold a pointer to this monitor, so their threads have to end while it still
    // exists.
    watches_.clear();
}

void TokenMonitor::start()
{
    filter_.reset();
    startMonitoring();
}

void TokenMonitor::start(const Username& user)
{
    filter_ = user;
    startMonitoring();
}

void TokenMonitor::startMonitoring()
{
    // A refresh skips ids already listed, so the list is emptied to have every token described
    // again under the new filter.
    tokens_.clear();
    try {
        // Runs directly, so tokenListUpdated is emitted before start() returns and a listener has
        // to be connected earlier.
        updateTokenList();
        // A repeated start keeps the running watches; another set would put a second waiting
        // thread on each library.
        if (!watches_.empty()) {
            return;
        }
        const Kestrix::Application::Libraries& libraries = Kestrix::Application::instance().pkcs11Libraries();
        for (const std::shared_ptr<vondrel::pkcs11::Pkcs11>& library : libraries) {
            watches_.push_back(std::make_unique<SlotEventWatch>(library, [this] { emit updateRequested(); }));
        }
    } catch (const Kestrix::Pkcs11NotFoundException&) {
        logHandledError("No pkcs11 libraries found");
    } catch (...) {
        Kestrix::logger().logError("Token monitoring could not be started due to an unexpected error");
    }
}

void TokenMonitor::updateTokenList()
{
    try {
        const Kestrix::Application::Tokens present = Kestrix::Application::instance().tokens();

        QSet<QString> presentIds;
        for (const std::shared_ptr<Kestrix::Token>& token : present) {
            // A token whose id cannot be read counts as absent, so a listed one drops out and is
            // described anew once its id is readable.
            if (const auto id = readTokenId(*token)) {
                presentIds.insert(*id);
            }
        }
        std::erase_if(tokens_, [&](const Primitives::TokenDesc& listed) { return !presentIds.contains(listed.id); });

        const std::set<Primitives::TokenDesc> listed = tokens_;
        const std::optional<Username> filter = filter_;
        // Taken once per pass, so tokens found together carry the same detection time.
        const std::int64_t detectedAt = nowInNanoseconds();
        std::set<Primitives::TokenDesc> fresh;
        for (const std::shared_ptr<Kestrix::Token>& token : present) {
            const auto id = readTokenId(*token);
            // A listed token keeps its entry as it is, including its detection time and anything
            // set through updateToken().
            if (!id || listsId(listed, *id)) {
                continue;
            }
            // A token the filter rejects stays unlisted, so it is read and tested again on each
            // refresh.
            if (auto description = describeNewToken(*token, *id, filter, detectedAt)) {
                fresh.insert(std::move(*description));
            }
        }
        tokens_.insert(fresh.begin(), fresh.end());
        // Emitted after each completed pass, even when the list did not change.
        emit tokenListUpdated();
    } catch (...) {
        logHandledError("The token list could not be updated");
    }
}

// Replaces the entry with the same id. A token removed in the meantime is not brought back, and no
// signal is sent for it.
void TokenMonitor::updateToken(Primitives::TokenDesc token)
{
    // Elements of a std::set cannot be changed in place, hence the erase and the new insertion.
    const std::size_t erased =
        std::erase_if(tokens_, [&](const Primitives::TokenDesc& listed) { return listed.id == token.id; });
    if (erased == 0) {
        return;
    }
    tokens_.insert(std::move(token));
    emit tokenListUpdated();
}

QList<Primitives::TokenDesc> TokenMonitor::tokens() const
{
    return QList<Primitives::TokenDesc>(tokens_.begin(), tokens_.end());
}

bool TokenMonitor::hasToken(const QString& tokenId) const
{
    return listsId(tokens_, tokenId);
}

// When several tokens carry the user, the first in the set's order is returned, as a copy.
std::optional<Primitives::TokenDesc> TokenMonitor::tokenForUser(const Username& user) const
{
    const auto found = std::find_if(tokens_.begin(), tokens_.end(),
                                    [&](const Primitives::TokenDesc& token) { return hasUserEntry(token, user); });
    if (found == tokens_.end()) {
        return std::nullopt;
    }
    return *found;
}

bool TokenMonitor::hasUser(const Username& user) const
{
    return tokenForUser(user).has_value();
}

// Judged by the watches, so it is false until a start has created one.
bool TokenMonitor::hasLibraries() const
{
    return !watches_.empty();
}

} // namespace Utils
