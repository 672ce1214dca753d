#include "primitives/look/ColorTables.h"

#include <array>

namespace Primitives {

namespace {

struct Entry {
    QRgb rgb;
    int alpha;
};

using Palette = std::array<Entry, kColorIdCount>;

// In each theme ids 6 and 10 hold the same colour and 16 and 17 trade
// places between the themes; they stay separate ids because widgets name
// them for different jobs.
constexpr Palette kLight{{
    {0x000000, 244}, {0x000000, 163}, {0xFFFFFF, 163}, {0xFFFFFF, 204}, {0xDD2233, 254}, {0x117788, 254},
    {0xFFFFFF, 244}, {0xFFFFFF, 163}, {0xFFFFFF, 0},   {0x000000, 20},  {0xFFFFFF, 244}, {0xEC2347, 254},
    {0xFF9C29, 254}, {0x16B862, 224}, {0x000000, 81},  {0xE52937, 254}, {0x282828, 254}, {0x8C8C8C, 254},
}};

constexpr Palette kDark{{
    {0xFFFFFF, 244}, {0xFFFFFF, 163}, {0x000000, 122}, {0xFFFFFF, 20},  {0xEB2F40, 254}, {0x2191A3, 254},
    {0x000000, 244}, {0x000000, 163}, {0x000000, 0},   {0xFFFFFF, 40},  {0x000000, 244}, {0xEC2347, 254},
    {0xFF9C29, 254}, {0x16B862, 224}, {0xFFFFFF, 81},  {0xE52937, 254}, {0x8C8C8C, 254}, {0x282828, 254},
}};

ColorTable makeTable(const Palette& palette)
{
    ColorTable table;
    for (int id = 0; id < kColorIdCount; ++id) {
        QColor color(palette[static_cast<std::size_t>(id)].rgb);
        color.setAlpha(palette[static_cast<std::size_t>(id)].alpha);
        table.insert(id, color);
    }
    return table;
}

} // namespace

const ColorTable& themeColorTable(Theme theme)
{
    static const ColorTable light = makeTable(kLight);
    static const ColorTable dark = makeTable(kDark);
    return theme == Theme::Dark ? dark : light;
}

} // namespace Primitives
