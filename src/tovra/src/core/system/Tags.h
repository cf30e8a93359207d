// Tag lists: pairs of a tag number and a 64-bit value with which windows,
// controls and the print routine are opened.
#pragma once

#include <cstdint>
#include <initializer_list>

namespace Tovra {

struct Tag {
    std::uint32_t tag;
    std::uint64_t value;
    Tag(std::uint32_t t, std::uint64_t v) : tag(t), value(v) {}
    Tag(std::uint32_t t, int v) : tag(t), value(std::uint64_t(std::int64_t(v))) {}
    Tag(std::uint32_t t, unsigned v) : tag(t), value(v) {}
    Tag(std::uint32_t t, bool v) : tag(t), value(v ? 1 : 0) {}
    template <class T>
    Tag(std::uint32_t t, T* p) : tag(t), value(reinterpret_cast<std::uintptr_t>(p))
    {
    }
    template <class T>
    T* pointer() const
    {
        return reinterpret_cast<T*>(std::uintptr_t(value));
    }
};

using TagList = std::initializer_list<Tag>;

inline constexpr std::uint32_t CTL_WIDTH = 1;
inline constexpr std::uint32_t CTL_HEIGHT = 2;
inline constexpr std::uint32_t CTL_X = 3;
inline constexpr std::uint32_t CTL_Y = 4;
inline constexpr std::uint32_t CTL_PARENT = 5;
inline constexpr std::uint32_t CTL_TITLEMSG = 6;
inline constexpr std::uint32_t CTL_CLIENTX = 7;
inline constexpr std::uint32_t CTL_CLIENTY = 8;
inline constexpr std::uint32_t CTL_CLIENTW = 9;
inline constexpr std::uint32_t CTL_CLIENTH = 10;
inline constexpr std::uint32_t WIN_PLACEMENT = 11;
inline constexpr std::uint32_t WIN_MODAL = 12;
inline constexpr std::uint32_t CTL_THINFRAME = 13;
inline constexpr std::uint32_t TBT_TEXT = 15;
inline constexpr std::uint32_t CTL_DISABLED = 17;
inline constexpr std::uint32_t CTL_ALIGN = 18;
inline constexpr std::uint32_t CTL_CHECKED = 19;
inline constexpr std::uint32_t WIN_NOBACKMAP = 20;
inline constexpr std::uint32_t CTL_NOSHOW = 23;
inline constexpr std::uint32_t CTL_SYMBOL = 24;
inline constexpr std::uint32_t CTL_NOPOINTER = 25;
inline constexpr std::uint32_t CTL_PATTERN = 26;
inline constexpr std::uint32_t CTL_ID = 27;
inline constexpr std::uint32_t CTL_SYMBOLPOS = 28;
inline constexpr std::uint32_t CTL_BGCOLOUR = 29;
inline constexpr std::uint32_t CTL_ACTION = 30;
inline constexpr std::uint32_t CTL_HOVERFOCUS = 31;
inline constexpr std::uint32_t CTL_LEFTLOOK = 32;
inline constexpr std::uint32_t CTL_PARENTHOVER = 33;
inline constexpr std::uint32_t WIN_SHADOW = 34;
inline constexpr std::uint32_t CTL_TABSTOP = 35;
inline constexpr std::uint32_t CTL_NOFRAME = 36;
inline constexpr std::uint32_t WIN_CLEARBG = 38;
inline constexpr std::uint32_t CTL_HOTKEYMSG = 39;
inline constexpr std::uint32_t CTL_HELPMSG = 41;
inline constexpr std::uint32_t WIN_MOVABLE = 42;
inline constexpr std::uint32_t CTL_OWNER = 43;
inline constexpr std::uint32_t CTL_GROUP = 44;
inline constexpr std::uint32_t CTL_USERVALUE = 45;
inline constexpr std::uint32_t CTL_TITLE = 47;
inline constexpr std::uint32_t CTL_HOTKEY = 48;
inline constexpr std::uint32_t WIN_NOFRAME = 61;
inline constexpr std::uint32_t CTL_NOFACE = 62;
inline constexpr std::uint32_t MNT_STAYOPEN = 131072;

} // namespace Tovra
