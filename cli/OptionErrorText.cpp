#include "OptionErrorText.h"

#include <iterator>
#include <map>
#include <set>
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
    static int style(const po::error_with_option_name& error) { return error.*(&SubstitutionsOf::m_option_style); }
    static std::string prefix(const po::error_with_option_name& error)
    {
        switch (style(error)) {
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

// What Boost adds to an ambiguous long option's text: the registered names
// it matches, each once, in order; for a short option nothing.
std::string matchesText(const po::ambiguous_option& error, const std::string& prefix)
{
    const int style = SubstitutionsOf::style(error);
    if (style == po::command_line_style::allow_dash_for_short
        || style == po::command_line_style::allow_slash_for_short) {
        return {};
    }
    const std::set<std::string> unique(error.alternatives().begin(), error.alternatives().end());
    if (unique.empty()) {
        return {};
    }
    std::string text = " and matches ";
    if (unique.size() > 1) {
        for (auto name = unique.begin(); name != std::prev(unique.end()); ++name) {
            text += "'" + prefix + *name + "', ";
        }
        text += "and ";
    }
    if (error.alternatives().size() > 1 && unique.size() == 1) {
        text += "different versions of ";
    }
    return text + "'" + prefix + *unique.rbegin() + "'";
}

} // namespace

std::string optionErrorText(const po::error& error)
{
    const auto* named = dynamic_cast<const po::error_with_option_name*>(&error);
    if (named == nullptr) {
        return error.what();
    }
    std::map<std::string, std::string> values = SubstitutionsOf::values(*named);
    values["canonical_option"] = named->get_option_name();
    const std::string prefix = SubstitutionsOf::prefix(*named);
    values["prefix"] = prefix;
    std::string text = fillOnce(withDefaults(named->m_error_template, *named, values), values);
    if (const auto* ambiguous = dynamic_cast<const po::ambiguous_option*>(&error)) {
        text += matchesText(*ambiguous, prefix);
    }
    return text;
}

} // namespace Kestrix
