// One token as the logon screens show it, whether it can serve a logon,
// and the order of the lists the screens get.
#pragma once

#include <cstdint>

#include <QHash>
#include <QList>
#include <QMetaType>
#include <QString>

#include "primitives/records/Username.h"

namespace Primitives {

struct TokenDesc {
    QString id;
    int model = 8;
    // Zero attempts left; false when the token cannot tell.
    bool userPinBlocked = false;
    bool adminPinBlocked = false;
    // Reading or parsing failed when the token was listed.
    bool localRecordsError = false;
    bool tokenInfoError = false;
    bool tokenRecordsError = false;
    QList<Username> users;
    // Whole days until the certificate of a user (by text form) expires,
    // -1 once it has expired.
    QHash<QString, int> certificateDaysLeft;
    // Real-time clock, nanoseconds since the epoch, when first listed.
    std::int64_t detectedAt = 0;

    // Unusable first, then blocked user PIN first, then the newest first,
    // then by identifier. The lists go out from the last element to the
    // first.
    bool operator<(const TokenDesc& other) const;
};

// A blocked user PIN can be unblocked with the administrator PIN on it.
bool isPinUnblockableModel(int model);
bool isUnusable(const TokenDesc& token);

// Registers the record types (under both spellings of the signals) for
// queued connections.
void registerRecordMetaTypes();

} // namespace Primitives

Q_DECLARE_METATYPE(Primitives::TokenDesc)
