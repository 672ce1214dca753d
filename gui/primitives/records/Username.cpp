/*
 * Splits a user name at the at sign, compares such names and joins the parts back into text.
 */
#include "primitives/records/Username.h"

namespace {
constexpr QChar kSeparator = '@';
}

Username::Username(const QString& text)
{
    if (!text.contains(kSeparator)) {
        name = text;
        return;
    }
    // Text such as a@b@c gives name a and domain b, while a@ leaves the domain empty, so toString
    // returns just a.
    const QStringList parts = text.split(kSeparator, Qt::KeepEmptyParts);
    name = parts.at(0);
    domain = parts.at(1);
}

bool Username::operator==(const Username& other) const
{
    if (!hasDomain()) {
        return name == other.name;
    }
    return name.toLower() == other.name.toLower() && domain.toLower() == other.domain.toLower();
}

QString Username::toString() const { return hasDomain() ? name + kSeparator + domain : name; }

std::string Username::toStdString() const { return toString().toStdString(); }

QStringList Username::toStringList(const QList<Username>& users)
{
    QStringList texts;
    texts.reserve(users.size());
    for (const Username& user : users) {
        texts << user.toString();
    }
    return texts;
}
