/*
 * Maps the integer model and status values to display names and resource paths. Names and icons
 * share one table, reached through a bounds-checked lookup whose null result becomes an empty
 * QString.
 */
#include "primitives/records/TokenModel.h"

#include <array>

#include "primitives/look/TrToQString.h"

namespace Primitives {

namespace {

struct ModelLook {
    const char* name;
    const char* icon;
};

// The position in the table is the TokenModel value, so 6 finds JaCarta PKI; a new model needs its
// row at the matching index and a larger array size.
constexpr std::array<ModelLook, 9> kModels{{
    {"Vondrel Quill 2.0", ":images/token_icon_vd"},
    {"Vondrel Quill 3.0", ":images/token_icon_vd"},
    {"Vondrel Quill 3.0 Touch", ":images/token_icon_touch"},
    {"Vondrel Pebble", ":images/token_icon_vd"},
    {"Vondrel Relay", ":images/token_icon_vd"},
    {"JaCarta GOST", ":images/token_icon_jc"},
    {"JaCarta PKI", ":images/token_icon_jc"},
    {"YubiKey", ":images/token_icon_yk"},
    {"Unknown", ""},
}};

const ModelLook* lookOf(int model)
{
    // Tested before the cast, which would turn -1 into a huge index.
    if (model < 0 || model >= static_cast<int>(kModels.size())) {
        return nullptr;
    }
    return &kModels[static_cast<std::size_t>(model)];
}

} // namespace

QString tokenModelName(int model)
{
    const ModelLook* look = lookOf(model);
    return look ? Kestrix::trToQString(look->name) : QString();
}

QString tokenModelIcon(int model)
{
    const ModelLook* look = lookOf(model);
    return look ? QString::fromLatin1(look->icon) : QString();
}

QString tokenStatusIconPath(int kind)
{
    switch (kind) {
    case CantLogin:
        return QStringLiteral(":images/token_status_cant_login");
    case PinBlocked:
        return QStringLiteral(":images/token_status_blocked");
    default:
        return {};
    }
}

} // namespace Primitives
