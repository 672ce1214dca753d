/*
 * Turns the text printed by keyboard tools into layout choices and the key combinations that
 * switch them. parseKeyboardInfo settles on the first text with a usable layout, pairs its layouts
 * and variants by position, and reads the switch options from that same text. Choices travel as
 * "code" or "code(variant)" strings: layoutChoice checks and builds them, choiceCode and
 * choiceVariant take them apart, and mergeLayouts compares them by code. Nothing but constants and
 * patterns built on first use outlives a call.
 */
#include "managers/KeyboardInfo.h"

#include <algorithm>
#include <array>

#include <QRegularExpression>
#include <QStringList>

#include "managers/GroupSwitchOptions.h"

namespace Managers {
namespace {

const std::array<QString, 4> kModifierOrder{QStringLiteral("Meta"), QStringLiteral("Ctrl"), QStringLiteral("Alt"),
                                            QStringLiteral("Shift")};

// The layout list must run to the end of its line.
const QRegularExpression& layoutLine()
{
    // Blanks and tabs instead of \s keep the match on one line, and MultilineOption lets $ match
    // at a line end inside the text. A line with a character outside the class is refused whole,
    // not cut short.
    static const QRegularExpression expression(QStringLiteral("[Ll]ayout:?[ \\t]*([A-Za-z0-9_(),-]+)[ \\t]*$"),
                                               QRegularExpression::MultilineOption);
    return expression;
}

// Empty variants keep their places: ",phonetic".
const QRegularExpression& variantLine()
{
    static const QRegularExpression expression(QStringLiteral("[Vv]ariant:?[ \\t]*([A-Za-z0-9_,-]*)[ \\t]*$"),
                                               QRegularExpression::MultilineOption);
    return expression;
}

// Layout names as xkeyboard-config has them: "us", "latam", "brai".
bool isLayoutCode(const QString& code)
{
    static const QRegularExpression expression(QStringLiteral("^[a-z][a-z0-9_-]*$"));
    return expression.match(code).hasMatch();
}

bool isVariantName(const QString& variant)
{
    static const QRegularExpression expression(QStringLiteral("^[A-Za-z0-9_-]+$"));
    return expression.match(variant).hasMatch();
}

const QRegularExpression& optionsLine()
{
    // The capture ends at the first character outside the class, such as a capital letter or a
    // line break.
    static const QRegularExpression expression(QStringLiteral("[Oo]ptions?:?\\s*([a-z_1-9,:]+)"));
    return expression;
}

std::set<std::string> layoutChoices(const QString& list, const QString& variants)
{
    const QStringList codes = list.split(QLatin1Char(','));
    const QStringList variantList = variants.split(QLatin1Char(','));
    std::set<std::string> choices;
    // Pairing is by position, and a missing variant counts as empty: "us,ru" with ",phonetic"
    // gives "us" and "ru(phonetic)". A refused entry is dropped without shifting the pairs after
    // it.
    for (int i = 0; i < codes.size(); ++i) {
        const std::string choice = layoutChoice(codes[i].toStdString(),
                                                i < variantList.size() ? variantList[i].toStdString() : std::string());
        if (!choice.empty()) {
            choices.insert(choice);
        }
    }
    return choices;
}

// "alt_shift" gives "Alt+Shift"; a final "_" stays.
QString capitalised(QString name)
{
    // The name must not be empty; switchCombinations checks that before calling.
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
        // A layout toggle of xkeyboard-config is named as its row says; the
        // rule below cannot name grp:toggle.
        if (const GroupSwitchOption* known = findGroupSwitchOption(option)) {
            // The row's name goes in as it stands, so the table must hold canonical names already.
            combinations.insert(QLatin1String(known->combination));
            continue;
        }
        const int groupAt = option.indexOf(group);
        const int toggleAt = option.indexOf(toggle);
        // Only an option with both marks names a combination; one with a
        // single mark (grp:toggle, grp:switch) cannot be read as one.
        if (groupAt < 0 || toggleAt < 0) {
            continue;
        }
        option.remove(groupAt, group.size());
        // The position is looked up again because removing "grp:" moved the text.
        // "grp:ctrl_win_toggle", which has no row, becomes "ctrl_win", then "Ctrl+Win",
        // "Ctrl+Meta" and finally "Meta+Ctrl".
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
        const QRegularExpressionMatch variants = variantLine().match(source);
        const std::set<std::string> codes =
            layoutChoices(layouts.captured(1), variants.hasMatch() ? variants.captured(1) : QString());
        // The line may match and still hold no valid name; the next source then gets its turn.
        if (codes.empty()) {
            continue;
        }
        return KeyboardInfo{{codes.begin(), codes.end()}, switchCombinations(source)};
    }
    // CommonKeyboardManager indexes the list and divides by its size, so it needs at least one
    // entry.
    return KeyboardInfo{{"us"}, {}};
}

std::string layoutChoice(const std::string& code, const std::string& variant)
{
    QString name = QString::fromStdString(code);
    QString own;
    const int open = name.indexOf(QLatin1Char('('));
    if (open >= 0) {
        if (!name.endsWith(QLatin1Char(')'))) {
            return {};
        }
        // For "us(dvorak)" open is 2 and the size 10, so 6 characters from position 3 are taken.
        // "us()" gives an empty name, which is refused below.
        own = name.mid(open + 1, name.size() - open - 2);
        name.truncate(open);
        if (!isVariantName(own)) {
            return {};
        }
    }
    if (!isLayoutCode(name)) {
        return {};
    }
    // A variant written in the code itself wins over the paired one: "us(dvorak)" with "intl"
    // stays "us(dvorak)".
    const QString chosen = own.isEmpty() ? QString::fromStdString(variant) : own;
    if (chosen.isEmpty()) {
        return name.toStdString();
    }
    if (!isVariantName(chosen)) {
        return {};
    }
    return (name + QLatin1Char('(') + chosen + QLatin1Char(')')).toStdString();
}

std::string choiceCode(const std::string& choice) { return choice.substr(0, choice.find('(')); }

std::string choiceVariant(const std::string& choice)
{
    const auto open = choice.find('(');
    // Relies on the form layoutChoice builds: the last character is dropped as the closing bracket
    // without a check.
    return open == std::string::npos ? std::string() : choice.substr(open + 1, choice.size() - open - 2);
}

std::vector<std::string> mergeLayouts(const std::vector<std::string>& host, const std::vector<std::string>& session)
{
    std::set<std::string> merged(session.begin(), session.end());
    std::set<std::string> sessionCodes;
    for (const std::string& choice : session) {
        sessionCodes.insert(choiceCode(choice));
    }
    for (const std::string& choice : host) {
        // Host "de" and "us" with session "de(nodeadkeys)" give "de(nodeadkeys)" and "us". Session
        // choices that share a code all stay.
        if (sessionCodes.count(choiceCode(choice)) == 0) {
            merged.insert(choice);
        }
    }
    return {merged.begin(), merged.end()};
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
    // The set sorts the parts and drops repeats. Names compare exactly, so "Lalt" is no modifier
    // here and sorts among the other parts.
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
