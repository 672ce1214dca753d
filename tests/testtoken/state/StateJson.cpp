/*
 * Turns the state structures into JSON text and back. The to_json and from_json overloads handle
 * the nested structures, and the write and read functions in StateJson handle whole files on top
 * of them. Readers start from a default-constructed structure and overwrite what the text gives;
 * members fetched with at() are required. Byte strings travel as hex text. A new field needs the
 * same key in its writer and its reader, or it silently falls back to its default.
 */
#include "testtoken/state/StateJson.h"

#include <stdexcept>

#include <nlohmann/json.hpp>

#include "testtoken/state/Hex.h"

using nlohmann::json;

// Conversions found by nlohmann through argument-dependent lookup.
namespace TestToken {

namespace {

std::string attributeKey(CK_ATTRIBUTE_TYPE type)
{
    char text[24];
    // CK_ATTRIBUTE_TYPE 258 becomes "0x102". Even sixteen digits with prefix and terminator need
    // only 19 characters.
    std::snprintf(text, sizeof text, "0x%lx", type);
    return text;
}

CK_ATTRIBUTE_TYPE attributeType(const std::string& key)
{
    std::size_t used = 0;
    // Base 0 lets the prefix decide, so "0x102" and "258" name the same type. stoul stops quietly
    // at the first character that does not fit: "0x10z" uses 4 of 5 characters, which the
    // comparison below turns into an error.
    const CK_ATTRIBUTE_TYPE type = std::stoul(key, &used, 0);
    if (used != key.size())
        throw std::invalid_argument("bad attribute type " + key);
    return type;
}

json versionJson(const CK_VERSION& v)
{
    return json::array({v.major, v.minor});
}

// Callers pass a null value for a missing member, so missing and null both give the fallback. An
// array of fewer than two numbers throws from at().
CK_VERSION versionFrom(const json& j, const CK_VERSION& fallback)
{
    if (j.is_null())
        return fallback;
    return CK_VERSION{j.at(0).get<CK_BYTE>(), j.at(1).get<CK_BYTE>()};
}

// Leaves the field as it was when the key is missing or null, which is how the defaults survive. A
// value of the wrong type still throws.
template <class T>
void readIfPresent(const json& j, const char* key, T& field)
{
    if (auto found = j.find(key); found != j.end() && !found->is_null())
        field = found->get<T>();
}

} // namespace

void to_json(json& j, const SlotConfig& slot)
{
    j = json{{"id", slot.id}, {"description", slot.description}};
}

void from_json(const json& j, SlotConfig& slot)
{
    readIfPresent(j, "id", slot.id);
    readIfPresent(j, "description", slot.description);
}

void to_json(json& j, const PinState& pin)
{
    j = json{{"hash", pin.hash},
             {"maxRetries", pin.maxRetries},
             {"failedAttempts", pin.failedAttempts},
             {"initialized", pin.initialized},
             {"toBeChanged", pin.toBeChanged},
             {"history", pin.history}};
}

void from_json(const json& j, PinState& pin)
{
    readIfPresent(j, "hash", pin.hash);
    readIfPresent(j, "maxRetries", pin.maxRetries);
    readIfPresent(j, "failedAttempts", pin.failedAttempts);
    readIfPresent(j, "initialized", pin.initialized);
    readIfPresent(j, "toBeChanged", pin.toBeChanged);
    readIfPresent(j, "history", pin.history);
}

void to_json(json& j, const StoredObject& object)
{
    // Starts as an object so that an empty attribute map is written as {} and not as null.
    json attributes = json::object();
    for (const auto& [type, value] : object.attributes)
        attributes[attributeKey(type)] = toHex(value);
    j = json{{"handle", object.handle}, {"attributes", attributes}};
    // Left out when there is no key; the reader then leaves the field empty.
    if (!object.privateKey.empty())
        j["privateKey"] = toHex(object.privateKey);
}

void from_json(const json& j, StoredObject& object)
{
    // Handle and attributes have no fallback: without either, at() throws and the whole read
    // fails.
    object.handle = j.at("handle").get<CK_OBJECT_HANDLE>();
    for (const auto& [key, value] : j.at("attributes").items())
        object.attributes[attributeType(key)] = fromHex(value.get<std::string>());
    if (auto key = j.find("privateKey"); key != j.end())
        object.privateKey = fromHex(key->get<std::string>());
}

void to_json(json& j, const SlotInsertion& insertion)
{
    j = json{{"slot", insertion.slot}, {"token", insertion.token}};
}

void from_json(const json& j, SlotInsertion& insertion)
{
    insertion.slot = j.at("slot").get<CK_SLOT_ID>();
    insertion.token = j.at("token").get<std::string>();
}

void to_json(json& j, const SlotRemoval& removal)
{
    j = json{{"slot", removal.slot}, {"pause_ms", removal.pauseMs}};
}

void from_json(const json& j, SlotRemoval& removal)
{
    removal.slot = j.at("slot").get<CK_SLOT_ID>();
    // Only the slot is required; without a pause the call does not wait.
    readIfPresent(j, "pause_ms", removal.pauseMs);
}

void to_json(json& j, const FaultRule& fault)
{
    j = json{{"id", fault.id},
             {"function", fault.function},
             {"nth", fault.nth},
             {"rv", fault.rv},
             {"times", fault.times}};
    // The optional parts are written only when set, and their absence reads back as unset or
    // false.
    if (fault.insertion)
        j["insert"] = *fault.insertion;
    if (fault.removalAfter)
        j["remove_after"] = *fault.removalAfter;
    if (fault.blocks)
        j["blocks"] = true;
}

void from_json(const json& j, FaultRule& fault)
{
    readIfPresent(j, "id", fault.id);
    // The one required member; a rule with nothing else fails the first call of that function
    // once, with CKR_GENERAL_ERROR.
    fault.function = j.at("function").get<std::string>();
    readIfPresent(j, "nth", fault.nth);
    readIfPresent(j, "rv", fault.rv);
    readIfPresent(j, "times", fault.times);
    // The field is an optional, while the conversion above is for the SlotInsertion inside it, so
    // presence is tested here and not by readIfPresent.
    if (auto insertion = j.find("insert"); insertion != j.end() && !insertion->is_null())
        fault.insertion = insertion->get<SlotInsertion>();
    if (auto removal = j.find("remove_after"); removal != j.end() && !removal->is_null())
        fault.removalAfter = removal->get<SlotRemoval>();
    readIfPresent(j, "blocks", fault.blocks);
}

void to_json(json& j, const RecordedCall& call)
{
    // Starts as an array so that a call without pointed data is written with [] and not null.
    json pointed = json::array();
    for (const Bytes& data : call.pointedData)
        pointed.push_back(toHex(data));
    j = json{{"function", call.function},
             {"mechanism", call.mechanism},
             {"parameter", toHex(call.parameter)},
             {"pointedData", pointed}};
}

void from_json(const json& j, RecordedCall& call)
{
    call.function = j.at("function").get<std::string>();
    call.mechanism = j.at("mechanism").get<CK_MECHANISM_TYPE>();
    // A missing parameter becomes an empty text, which fromHex turns into no bytes.
    call.parameter = fromHex(j.value("parameter", std::string()));
    if (auto pointed = j.find("pointedData"); pointed != j.end())
        for (const auto& data : *pointed)
            call.pointedData.push_back(fromHex(data.get<std::string>()));
}

namespace StateJson {

namespace {

json parse(const std::string& text)
{
    try {
        return json::parse(text);
    } catch (const json::exception& e) {
        throw std::runtime_error(std::string("bad test token state: ") + e.what());
    }
}

// Parses the text and hands the result to the reader, turning whatever standard exception the
// reader throws into std::runtime_error. That covers not only the JSON library's errors but also
// those of fromHex and attributeType.
template <class Reader>
auto readWith(const std::string& text, Reader reader)
{
    // Kept outside the try block, since parse has already put the prefix on its message and it
    // would appear twice.
    const json j = parse(text);
    try {
        return reader(j);
    } catch (const std::exception& e) {
        throw std::runtime_error(std::string("bad test token state: ") + e.what());
    }
}

} // namespace

std::string write(const LibraryConfig& library)
{
    return json{{"manufacturer", library.manufacturer},
                {"description", library.description},
                {"libraryVersion", versionJson(library.libraryVersion)},
                {"cryptokiVersion", versionJson(library.cryptokiVersion)},
                {"getInfoResult", library.getInfoResult},
                {"slots", library.slots}}
        .dump(2);
}

LibraryConfig readLibrary(const std::string& text)
{
    return readWith(text, [](const json& j) {
        LibraryConfig library;
        readIfPresent(j, "manufacturer", library.manufacturer);
        readIfPresent(j, "description", library.description);
        library.libraryVersion = versionFrom(j.value("libraryVersion", json()), library.libraryVersion);
        library.cryptokiVersion = versionFrom(j.value("cryptokiVersion", json()), library.cryptokiVersion);
        readIfPresent(j, "getInfoResult", library.getInfoResult);
        // A given list replaces the default slot instead of adding to it, so [] describes a
        // library without slots.
        readIfPresent(j, "slots", library.slots);
        return library;
    });
}

std::string write(const TokenState& token)
{
    // An unset mechanism list is written as null, because [] would mean a token that lists no
    // mechanism at all.
    json j{{"label", token.label},
           {"manufacturer", token.manufacturer},
           {"model", token.model},
           {"serial", token.serial},
           {"hardwareVersion", versionJson(token.hardwareVersion)},
           {"firmwareVersion", versionJson(token.firmwareVersion)},
           {"minPinLength", token.minPinLength},
           {"maxPinLength", token.maxPinLength},
           {"tokenClass", token.tokenClass},
           {"extendedFlags", token.extendedFlags},
           {"writeProtected", token.writeProtected},
           {"rejectWeakPins", token.rejectWeakPins},
           {"userPinStaysInitial", token.userPinStaysInitial},
           {"tamperDigests", token.tamperDigests},
           {"repeatRandom", token.repeatRandom},
           {"mechanisms", token.mechanisms ? json(*token.mechanisms) : json()},
           {"user", token.user},
           {"so", token.so},
           {"nextHandle", token.nextHandle},
           {"objects", token.objects}};
    return j.dump(2);
}

TokenState readToken(const std::string& text)
{
    return readWith(text, [](const json& j) {
        // Building the defaults hashes both default PINs under new salts. A file without "user" or
        // "so" therefore yields a different hash text at each read, though the PIN stays the same.
        TokenState token;
        readIfPresent(j, "label", token.label);
        readIfPresent(j, "manufacturer", token.manufacturer);
        readIfPresent(j, "model", token.model);
        readIfPresent(j, "serial", token.serial);
        token.hardwareVersion = versionFrom(j.value("hardwareVersion", json()), token.hardwareVersion);
        token.firmwareVersion = versionFrom(j.value("firmwareVersion", json()), token.firmwareVersion);
        readIfPresent(j, "minPinLength", token.minPinLength);
        readIfPresent(j, "maxPinLength", token.maxPinLength);
        readIfPresent(j, "tokenClass", token.tokenClass);
        readIfPresent(j, "extendedFlags", token.extendedFlags);
        readIfPresent(j, "writeProtected", token.writeProtected);
        readIfPresent(j, "rejectWeakPins", token.rejectWeakPins);
        readIfPresent(j, "userPinStaysInitial", token.userPinStaysInitial);
        readIfPresent(j, "tamperDigests", token.tamperDigests);
        readIfPresent(j, "repeatRandom", token.repeatRandom);
        // Missing and null leave the list unset, while [] sets it to an empty one.
        if (auto mechanisms = j.find("mechanisms"); mechanisms != j.end() && !mechanisms->is_null())
            token.mechanisms = mechanisms->get<std::vector<CK_MECHANISM_TYPE>>();
        // A given PIN object starts from the defaults of PinState, not from the token's default
        // PIN, so it has to bring its own hash.
        readIfPresent(j, "user", token.user);
        readIfPresent(j, "so", token.so);
        // A file that lists objects must also give a nextHandle above their handles; left out, it
        // stays 1 and addObject may give out a handle already in use.
        readIfPresent(j, "nextHandle", token.nextHandle);
        readIfPresent(j, "objects", token.objects);
        return token;
    });
}

std::string write(const Insertion& insertion)
{
    return json{{"token", insertion.token}, {"nonce", insertion.nonce}}.dump();
}

Insertion readInsertion(const std::string& text)
{
    return readWith(text, [](const json& j) {
        // The nonce may be left out, but two insertions of one token without it compare equal and
        // cannot be told apart.
        return Insertion{j.at("token").get<std::string>(), j.value("nonce", std::string())};
    });
}

std::string write(const std::vector<FaultRule>& faults)
{
    return json(faults).dump(2);
}

std::vector<FaultRule> readFaults(const std::string& text)
{
    // The text must hold an array at the top, even for one rule; the order of the rules is kept.
    return readWith(text, [](const json& j) { return j.get<std::vector<FaultRule>>(); });
}

std::string write(const std::vector<RecordedCall>& calls)
{
    return json(calls).dump(2);
}

std::vector<RecordedCall> readCalls(const std::string& text)
{
    return readWith(text, [](const json& j) { return j.get<std::vector<RecordedCall>>(); });
}

} // namespace StateJson
} // namespace TestToken
