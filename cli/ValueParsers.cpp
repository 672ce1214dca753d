/*
 * Turns option words into enumeration values and back into report names. Login policies and
 * disconnect actions each have one table that serves both directions, searched from the top by
 * word or by value. A yes/no or domain text that does not fit raises BadArgumentsError, while a
 * word missing from a table raises a KestrixException with a plain and a translated text.
 */
#include "ValueParsers.h"

#include <array>
#include <string_view>
#include <utility>

#include <boost/algorithm/string/predicate.hpp>

#include "core/Format.h"
#include "core/KestrixException.h"

namespace Kestrix {

namespace {

struct PolicyRow {
    std::string_view optionText;
    LoginPolicy policy;
    const char* displayName;
};

// A policy without a row here cannot be chosen by option, and the report shows it as unknown.
constexpr std::array kLoginPolicies = {
    PolicyRow{"none", LoginPolicy::None, "no policy"},
    PolicyRow{"certonly", LoginPolicy::CertOnly, "certificate only auth"},
    PolicyRow{"certandpass", LoginPolicy::CertAndPass, "certificate and password auth"},
};

// The text is a C string, not a view, because disconnectActionDisplayName returns it as const
// char*.
struct ActionRow {
    // Also the name the report shows.
    const char* optionText;
    DisconnectAction action;
};

constexpr std::array kDisconnectActions = {
    ActionRow{"lock", DisconnectAction::Lock},
    ActionRow{"none", DisconnectAction::None},
};

constexpr const char* kUnknownName = "bad (unknown)";

// Fills the same pattern twice, once plain and once translated. Being noreturn, it lets the
// parsers end on this call without a return value.
[[noreturn]] void throwTranslated(const char* pattern, const std::string& text)
{
    throw KestrixException(ErrorText{format(pattern, text), trFormat(pattern, text)});
}

} // namespace

bool parseUseSystemGui(const std::string& text)
{
    // Letter case as the global locale maps it.
    if (boost::algorithm::iequals(text, "yes")) {
        return true;
    }
    if (boost::algorithm::iequals(text, "no")) {
        return false;
    }
    throw BadArgumentsError(format("Invalid value of %1% param: %2%", "use-system-gui", text));
}

// An excluded kind gets the same message as an unknown one. Configure excludes DomainType::None,
// so a text that parses to None is refused there.
DomainType parseDomainTypeOption(const std::string& text, const std::set<DomainType>& excluded)
{
    DomainType type = DomainType::None;
    try {
        type = parseDomainType(text);
    } catch (const std::exception&) {
        // Whatever standard exception parseDomainType throws, the caller sees only this one type
        // and text.
        throw BadArgumentsError("Unknown domain type");
    }
    if (excluded.contains(type)) {
        throw BadArgumentsError("Unknown domain type");
    }
    return type;
}

LoginPolicy parseLoginPolicy(const std::string& text)
{
    for (const auto& row : kLoginPolicies) {
        // Letter case counts here, unlike for yes and no: "certonly" matches, "CertOnly" is
        // refused.
        if (row.optionText == text) {
            return row.policy;
        }
    }
    throwTranslated("Bad login policy provided: %1%", text);
}

DisconnectAction parseDisconnectAction(const std::string& text)
{
    for (const auto& row : kDisconnectActions) {
        if (text == row.optionText) {
            return row.action;
        }
    }
    throwTranslated("Invalid --disconnect-policy argument: %1%", text);
}

const char* loginPolicyDisplayName(LoginPolicy policy) noexcept
{
    for (const auto& row : kLoginPolicies) {
        if (row.policy == policy) {
            return row.displayName;
        }
    }
    return kUnknownName;
}

const char* disconnectActionDisplayName(DisconnectAction action) noexcept
{
    for (const auto& row : kDisconnectActions) {
        if (row.action == action) {
            return row.optionText;
        }
    }
    return kUnknownName;
}

} // namespace Kestrix
