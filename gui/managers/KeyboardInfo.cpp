#include "managers/KeyboardInfo.h"

#include <algorithm>
#include <array>

#include <QRegularExpression>
#include <QStringList>

namespace Managers {
namespace {

const std::array<QString, 4> kModifierOrder{QStringLiteral("Meta"), QStringLiteral("Ctrl"), QStringLiteral("Alt"),
                                            QStringLiteral("Shift")};

// The layout list must run to the end of its line.
const QRegularExpression& layoutLine()
{
    static const QRegularExpression expression(QStringLiteral("[Ll]ayout:?\\s*([a-z,]+)$"),
                                               QRegularExpression::MultilineOption);
    return expression;
}

const QRegularExpression& optionsLine()
{
    static const QRegularExpression expression(QStringLiteral("[Oo]ptions?:?\\s*([a-z_1-9,:]+)"));
    return expression;
}

std::set<std::string> layoutCodes(const QString& list)
{
    static const QRegularExpression code(QStringLiteral("[a-z]{1,3}[,]?"));
    std::set<std::string> codes;
    QRegularExpressionMatchIterator matches = code.globalMatch(list);
    while (matches.hasNext()) {
        QString piece = matches.next().captured(0);
        piece.remove(QLatin1Char(','));
        if (!piece.isEmpty()) {
            codes.insert(piece.toStdString());
        }
    }
    return codes;
}

// "alt_shift" gives "Alt+Shift"; a final "_" stays.
QString capitalised(QString name)
{
    name[0] = name[0].toUpper();
    for (int i = 0; i + 1 < name.size(); ++i) {
        if (name[i] == QLatin1Char('_')) {
            name[i] = QLatin1Char('+');
            name[i + 1] = name[i + 1].toUpper();
        }
    }
    return name;
}

std::set<QString> switchCombinations(const QString& source)
{
    std::set<QString> combinations;
    const QRegularExpressionMatch options = optionsLine().match(source);
    if (!options.hasMatch()) {
        return combinations;
    }
    const QString group = QStringLiteral("grp:");
    const QString toggle = QStringLiteral("_toggle");
    for (QString option : options.captured(1).split(QLatin1Char(','))) {
        const int groupAt = option.indexOf(group);
        const int toggleAt = option.indexOf(toggle);
        // Only an option with both marks names a combination; one with a
        // single mark (grp:toggle, grp:switch) cannot be read as one.
        if (groupAt < 0 || toggleAt < 0) {
            continue;
        }
        option.remove(groupAt, group.size());
        option.remove(option.indexOf(toggle), toggle.size());
        if (option.isEmpty()) {
            continue;
        }
        combinations.insert(normalizeCombination(capitalised(option).replace(QStringLiteral("Win"),
                                                                             QStringLiteral("Meta"))));
    }
    return combinations;
}

} // namespace

KeyboardInfo parseKeyboardInfo(const std::string& localeCtlText, const std::string& xkbText)
{
    for (const std::string* text : {&localeCtlText, &xkbText}) {
        const QString source = QString::fromStdString(*text);
        const QRegularExpressionMatch layouts = layoutLine().match(source);
        if (!layouts.hasMatch()) {
            continue;
        }
        const std::set<std::string> codes = layoutCodes(layouts.captured(1));
        if (codes.empty()) {
            continue;
        }
        return KeyboardInfo{{codes.begin(), codes.end()}, switchCombinations(source)};
    }
    return KeyboardInfo{{"us"}, {}};
}

std::string parseCurrentLayout(const std::string& xkbText)
{
    static const QRegularExpression expression(QStringLiteral("[Ll]ayout:?\\s*([a-z,]+)"));
    const QRegularExpressionMatch match = expression.match(QString::fromStdString(xkbText));
    return match.hasMatch() ? match.captured(1).toStdString() : std::string();
}

QString normalizeCombination(const QString& combination)
{
    const QStringList split = combination.split(QLatin1Char('+'), Qt::SkipEmptyParts);
    const std::set<QString> parts(split.begin(), split.end());
    QStringList ordered;
    for (const QString& modifier : kModifierOrder) {
        if (parts.count(modifier) != 0) {
            ordered << modifier;
        }
    }
    for (const QString& part : parts) {
        if (std::find(kModifierOrder.begin(), kModifierOrder.end(), part) == kModifierOrder.end()) {
            ordered << part;
        }
    }
    return ordered.join(QLatin1Char('+'));
}

} // namespace Managers
