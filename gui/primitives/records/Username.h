// A user name with an optional domain, as the logon screens pass it
// around: "name" or "name@domain".
#pragma once

#include <string>

#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>

class Username {
public:
    Username() = default;
    // Split at the at signs: the first part is the name, the second the
    // domain, further parts are dropped.
    explicit Username(const QString& text);

    bool hasDomain() const { return !domain.isEmpty(); }
    // One-sided: with a domain on the left, names and domains compare
    // without regard to case; without one, the names alone compare exactly
    // and the right operand's domain does not matter.
    bool operator==(const Username& other) const;
    bool operator!=(const Username& other) const { return !(*this == other); }

    QString toString() const;
    std::string toStdString() const;
    static QStringList toStringList(const QList<Username>& users);

    QString name;
    QString domain;
};

Q_DECLARE_METATYPE(Username)
