// The one letter-case rule of the tables' text, header-only so that every
// layer can use it without linking the platform: the index keys UPPER()
// writes, the keys the engine checks records against and the keys lookups
// seek with are all made with it, so they always agree.
#pragma once

namespace platform {

// Windows-1252 upper case of one byte: a-z, the accented small letters
// 0xE0-0xFE (not the division sign 0xF7) and the four scattered pairs
// 0x9A, 0x9C, 0x9E, 0xFF -> 0x8A, 0x8C, 0x8E, 0x9F; every other byte is its
// own upper case.
constexpr unsigned char UpperChar1252(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7))
        return static_cast<unsigned char>(c - 0x20);
    switch (c) {
        case 0x9A:
            return 0x8A;
        case 0x9C:
            return 0x8C;
        case 0x9E:
            return 0x8E;
        case 0xFF:
            return 0x9F;
        default:
            return c;
    }
}

}  // namespace platform
