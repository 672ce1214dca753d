// The login record's parser on any text, as the event monitor finds it in
// a directory the user owns: nothing but LastLoginInfoError escapes, and a
// record read is written and read again unchanged.
#include <cstdint>
#include <string>

#include "logininfo/LastLoginInfo.h"
#include "FuzzCheck.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    Kestrix::LastLoginInfo info;
    try {
        info = Kestrix::parseLoginInfo(text);
    } catch (const Kestrix::LastLoginInfoError&) {
        return 0;
    }
    check(info.disconnectAction == Kestrix::DisconnectAction::Lock
          || info.disconnectAction == Kestrix::DisconnectAction::None);
    const std::string json = Kestrix::serializeLoginInfo(info);
    check(Kestrix::parseLoginInfo(json) == info);
    check(Kestrix::serializeLoginInfo(Kestrix::parseLoginInfo(json)) == json);
    return 0;
}
