/*
 * Makes a key pair on a token and saves a certificate request or a self-signed certificate for it.
 * validate turns the options into members and refuses bad combinations, so it must run before
 * execute, which relies on them. execute picks the token, checks the PIN, generates the pair under
 * a random ID, then signs and writes the file. When signing or writing throws, the pair is deleted
 * from the token again and the error is passed on.
 */
#include "commands/CreateCert.h"

#include <algorithm>
#include <array>
#include <iostream>
#include <map>
#include <utility>

#include "ConsoleNotices.h"
#include "OptionChecks.h"
#include "PinPrompt.h"
#include "SecureStringOption.h"
#include "commands/ChosenToken.h"
#include "core/Format.h"
#include "core/KestrixException.h"
#include "token/CertificateRequest.h"
#include "token/OpensslOwners.h"
#include "token/SelfSignedCertificate.h"
#include "utils/ConsoleColor.h"
#include "utils/Files.h"
#include "utils/Random.h"
#include "utils/ScopeGuard.h"

namespace Kestrix {

namespace po = boost::program_options;

namespace {

// Names are compared exactly, so "RSA" is refused. The help text of --alg and its default repeat
// these names and must change with the table.
constexpr std::array<std::pair<std::string_view, KeyAlgorithm>, 3> kAlgorithms = {{
    {"gost256", KeyAlgorithm::gost256},
    {"gost512", KeyAlgorithm::gost512},
    {"rsa", KeyAlgorithm::rsa},
}};

// An identifier outside this list is refused. A new one also needs a place in the
// DistinguishedName built by validate, or its value would be accepted and then dropped.
constexpr std::array<std::string_view, 6> kSubjectKeys = {"CN", "C", "ST", "L", "O", "STREET"};

// Three years of 365 days, used when --self-signed comes without --days.
constexpr std::uint32_t kDefaultDays = 1095;
// The --days help text and the range error spell this number out and must follow a change here.
constexpr std::uint32_t kMaxDays = 5500;

KeyAlgorithm algorithmNamed(const std::string& text)
{
    for (const auto& [name, algorithm] : kAlgorithms) {
        if (name == text) {
            return algorithm;
        }
    }
    throw BadArgumentsError(format("Invalid --alg argument: %1%", text));
}

// The pairs of identifier and value; a later value replaces an earlier one.
std::map<std::string, std::string> subjectValues(const std::vector<std::string>& arguments)
{
    std::map<std::string, std::string> values;
    // The arguments form one flat list: "--dn CN A --dn C RU" arrives as CN, A, C, RU, so keys sit
    // at 0 and 2, values at 1 and 3.
    for (std::size_t i = 0; i < arguments.size(); i += 2) {
        const std::string& key = arguments[i];
        // An extra word shifts the pairing: in "CN A B" the word B lands at index 2, is taken for
        // a key and is refused here.
        if (std::find(kSubjectKeys.begin(), kSubjectKeys.end(), key) == kSubjectKeys.end()) {
            throw BadArgumentsError(format("Invalid --dn argument: %1%", key));
        }
        // A key in last place has no value: with CN alone, i is 0 and the size is 1. Without this
        // check the read below would run past the end.
        if (i + 1 == arguments.size()) {
            throw BadArgumentsError(format("Option --dn %1% should be specified", key));
        }
        values[key] = arguments[i + 1];
    }
    return values;
}

// The fallback stands in only for an absent key; a key given with an empty value keeps the empty
// string.
std::string valueOr(const std::map<std::string, std::string>& values, const std::string& key,
                    const std::string& fallback = {})
{
    const auto found = values.find(key);
    return found == values.end() ? fallback : found->second;
}

const char* const kNoCommonName = "The required argument CN for option --dn is missing";

} // namespace

Command::OptionGroups CreateCert::buildOptions()
{
    po::options_description general;
    general.add_options()(
        "alg,a", po::value<std::string>()->default_value("rsa")->value_name(valueName("algorithm")),
        "\u0421ertificate creation algorithm\n"
        "algorithm"
        "=rsa|gost256|gost512")(
        "self-signed,s", "Create self-signed certificate. Without this argument, a certificate request is created")(
        "output,o", po::value<std::string>(&output_)->value_name(valueName("output")), "Path to certificate")(
        "pin,p", po::value<Utils::SecureString>(&pin_)->value_name(valueName("PIN-code")), "Token PIN-code")(
        "token-id,t", po::value<std::string>()->value_name(valueName("token-id")),
        "ID of token. Can be omitted if only one connected")(
        "dn", po::value<std::vector<std::string>>(&dnArguments_)->multitoken()->composing()->value_name(
                  valueName("{dn_id} {dn_value}")),
        "Parameters for certificate.\n"
        "dn_id=CN|C|ST|L|O|STREET\n"
        "CN {commonName} - required parameter\n"
        "C {countryName} (=RU), ST {stateOrProvinceName}, L {localityName}, O {organizationName}, STREET "
        "{streetAddress} - optional parameters")(
        "days", po::value<std::uint32_t>()->value_name(valueName("days")),
        "Sets self-signed certificate expiration in days (between 1 and 5500 inclusive)");
    return {{"General options", general}};
}

std::vector<std::string_view> CreateCert::examples() const
{
    return {"--dn CN Sidorov --dn C RU --dn ST Moscow -o cert.pem"};
}

void CreateCert::validate(const po::variables_map& options)
{
    requireOption(options, "output");
    algorithm_ = algorithmNamed(options["alg"].as<std::string>());
    selfSigned_ = options.count("self-signed") != 0;
    if (output_.empty()) {
        throw BadArgumentsError("No filename was provided for option --output");
    }
    if (options.count("token-id") != 0) {
        tokenId_ = options["token-id"].as<std::string>();
    }
    if (options.count("dn") == 0) {
        throw BadArgumentsError(kNoCommonName);
    }
    const std::map<std::string, std::string> values = subjectValues(dnArguments_);
    if (values.count("CN") == 0) {
        throw BadArgumentsError(kNoCommonName);
    }
    // Values go in by position, with CN fifth, not first as in kSubjectKeys. Only the country has
    // a default; the other optional parts become empty strings when absent.
    subject_ = DistinguishedName{valueOr(values, "C", "RU"), valueOr(values, "ST"), valueOr(values, "L"),
                                 valueOr(values, "O"),       valueOr(values, "CN"), valueOr(values, "STREET")};
    // For a request without --days, days_ stays 0 and execute does not read it.
    if (options.count("days") == 0) {
        if (selfSigned_) {
            days_ = kDefaultDays;
        }
        return;
    }
    if (!selfSigned_) {
        throw BadArgumentsError("The --days option can only be set with the --self-signed option");
    }
    days_ = options["days"].as<std::uint32_t>();
    // The upper bound also keeps the cast to int in execute lossless.
    if (days_ < 1 || days_ > kMaxDays) {
        throw BadArgumentsError("Value for argument --days must be between 1 and 5500, inclusive");
    }
}

void CreateCert::execute()
{
    const std::shared_ptr<Token> token = chosenToken(tokenId_);
    {
        Utils::SecureString pin = pin_;
        // Only the login matters; the PIN returned is wiped at once.
        promptTokenPin(token, pin);
    }
    const Token::ObjectId id = Utils::randomBytes();
    // Declared outside the try block so that the handler can release it before the pair is deleted
    // by the same ID.
    EvpPkeyOwner key(token->generateKeyPair(algorithm_, id));
    try {
        if (token->needsTouchConfirmation()) {
            printWarning(std::cout, "Touch the token when the LED starts blinking rapidly");
        }
        const std::string pem = selfSigned_
                                    ? createSelfSignedCertificate(key.get(), subject_, static_cast<int>(days_))
                                    : createCertificateRequest(key.get(), subject_);
        // The write belongs inside the try block: if the path cannot be written, the new pair goes
        // too, instead of staying without its file.
        Utils::writeFile(output_, pem + "\n");
    } catch (...) {
        // Nothing of a failed command stays on the token; a failed removal
        // is told but does not replace the error that ended the command.
        key.reset();
        try {
            token->deleteKeyPair(id);
        } catch (...) {
            Utils::reportCleanupFailure();
        }
        // The inner handler has ended by now, so this rethrows the signing or writing error, not
        // one from deleteKeyPair.
        throw;
    }
}

void CreateCert::printSuccess() const
{
    std::cout << Utils::green() << "The " << (selfSigned_ ? "self-signed certificate" : "certificate request")
              << " was successfully created and saved in " << output_ << Utils::resetColor();
}

} // namespace Kestrix
