#include "OptionErrorText.h"

#include <map>
#include <string>
#include <string_view>
#include <utility>

#include <boost/program_options/cmdline.hpp>

namespace Kestrix {

namespace po = boost::program_options;

namespace {

// Reads the substitutions an error holds; they are protected members and
// what() is the only public way to their text.
struct SubstitutionsOf : po::error_with_option_name {
    using Defaults = std::map<std::string, std::pair<std::string, std::string>>;

    static std::map<std::string, std::string> values(const po::error_with_option_name& error)
    {
        return error.*(&SubstitutionsOf::m_substitutions);
    }
    static Defaults defaults(const po::error_with_option_name& error)
    {
        return error.*(&SubstitutionsOf::m_substitution_defaults);
    }
    static std::string prefix(const po::error_with_option_name& error)
    {
        switch (error.*(&SubstitutionsOf::m_option_style)) {
        case po::command_line_style::allow_dash_for_short:
        case po::command_line_style::allow_long_disguise:
            return "-";
        case po::command_line_style::allow_slash_for_short:
            return "/";
        case po::command_line_style::allow_long:
            return "--";
        default:
            return "";
        }
    }
};

// Every "%name%" of the template with a value replaced by it, in one pass
// from left to right: what a value brings in is never read again.
std::string fillOnce(std::string_view text, const std::map<std::string, std::string>& values)
{
    std::string filled;
    filled.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t open = text.find('%', at);
        if (open == std::string_view::npos) {
            break;
        }
        const std::size_t close = text.find('%', open + 1);
        if (close == std::string_view::npos) {
            break;
        }
        const auto found = values.find(std::string(text.substr(open + 1, close - open - 1)));
        if (found == values.end()) {
            // Not a placeholder: the '%' stays and the next one may open one.
            filled.append(text.substr(at, close - at));
            at = close;
            continue;
        }
        filled.append(text.substr(at, open - at));
        filled += found->second;
        at = close + 1;
    }
    filled.append(text.substr(at));
    return filled;
}

// The same template with the replacement texts of missing values put in,
// each occurrence once.
std::string withDefaults(std::string text, const po::error_with_option_name& error,
                         const std::map<std::string, std::string>& values)
{
    for (const auto& [name, replacement] : SubstitutionsOf::defaults(error)) {
        const auto value = values.find(name);
        if (value != values.end() && !value->second.empty()) {
            continue;
        }
        const auto& [from, to] = replacement;
        if (from.empty()) {
            continue;
        }
        std::string replaced;
        std::size_t at = 0;
        for (std::size_t found; (found = text.find(from, at)) != std::string::npos; at = found + from.size()) {
            replaced.append(text, at, found - at);
            replaced += to;
        }
        replaced.append(text, at);
        text = std::move(replaced);
    }
    return text;
}

} // namespace

std::string optionErrorText(const po::error& error)
{
    const auto* named = dynamic_cast<const po::error_with_option_name*>(&error);
    // An ambiguous option's text lists the registered names it matches and
    // holds only those and the typed prefix of them, never a value.
    if (named == nullptr || dynamic_cast<const po::ambiguous_option*>(&error) != nullptr) {
        return error.what();
    }
    std::map<std::string, std::string> values = SubstitutionsOf::values(*named);
    values["canonical_option"] = named->get_option_name();
    values["prefix"] = SubstitutionsOf::prefix(*named);
    return fillOnce(withDefaults(named->m_error_template, *named, values), values);
}

} // namespace Kestrix
