// The "gdi32.dll" name table. Nothing drawn through GDI reaches the screen (the game draws its
// pictures through DirectDraw, DrawDib or Glide), so every function answers a constant.
#include "host/gdi32/gdi32.h"

#include "host/mod/handler.h"

namespace recomp {

namespace {

// Handles nothing looks at again.
constexpr uint32_t memory_dc = 36;
constexpr uint32_t stock_object = 40;
constexpr uint32_t brush_handle = 44;
constexpr uint32_t font_handle = 48;
constexpr uint32_t palette_handle = 52;

// A display of one 16-bit plane.
uint32_t get_device_caps(CpuContext&, uint32_t, uint32_t index) {
    constexpr uint32_t bitspixel = 12;
    constexpr uint32_t planes = 14;
    if (index == bitspixel)
        return 16;
    if (index == planes)
        return 1;
    return 0;
}

template <uint32_t Answer, uint32_t N>
void answer(CpuContext& context) {
    stdcall_return(context, N, Answer);
}

// A function of N argument words that answers Answer.
template <uint32_t Answer, uint32_t N>
constexpr ImportEntry constant(std::string_view name) {
    return {name, answer<Answer, N>, N};
}

constexpr ImportEntry table[] = {
    constant<memory_dc, 1>("CreateCompatibleDC"),
    constant<1, 1>("DeleteDC"),
    {"GetDeviceCaps", stdcall_handler<get_device_caps>, 2},
    constant<stock_object, 1>("GetStockObject"),
    constant<brush_handle, 1>("CreateSolidBrush"),
    constant<font_handle, 14>("CreateFontA"),
    constant<palette_handle, 1>("CreatePalette"),
    constant<stock_object, 2>("SelectObject"),
    constant<palette_handle, 3>("SelectPalette"),
    constant<0, 1>("RealizePalette"),
    constant<1, 1>("DeleteObject"),
    constant<1, 2>("SetBkMode"),
    constant<0, 2>("SetBkColor"),
    constant<0, 2>("SetTextColor"),
    constant<0, 2>("SetTextAlign"),
    constant<1, 5>("TextOutA"),
    constant<1, 9>("BitBlt"),
    constant<1, 11>("StretchBlt"),
    constant<0, 4>("GetSystemPaletteEntries"),
    constant<0, 4>("SetDIBColorTable"),
};

} // namespace

std::span<const ImportEntry> gdi32_imports() {
    return table;
}

HostHandler match_gdi32_import(std::string_view name) {
    for (const auto& row : table) {
        if (row.name == name)
            return row.handler;
    }
    return nullptr;
}

} // namespace recomp
