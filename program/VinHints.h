// What a VIN says of itself, by the standard's rules for 17-character VINs:
// the check digit at position 9 and the model year coded at position 10.
// Hints only: a lookup never changes its result for them (masked patterns,
// older and foreign VINs often break these rules).
//
// Pure functions of their argument; safe from any thread; nothing throws.
#pragma once

#include <optional>
#include <string_view>

// The check digit the VIN should carry: each character transliterated (digits
// as themselves; A-H 1-8, J-N 1-5, P 7, R 9, S-Z 2-9), multiplied by its
// position's weight (8 7 6 5 4 3 2 10 0 9 8 7 6 5 4 3 2), the sum taken
// modulo 11, a remainder of 10 written "X". Nothing when the VIN is not 17
// characters of the VIN alphabet (digits and capital letters but I, O, Q).
std::optional<char> VinCheckDigit(std::string_view vin);

// The model year that position 10 codes: A-H, J-N, P, R-T, V-Y and 1-9 are
// thirty years in turn; position 7 picks the cycle (a letter: 2010-2039, as
// for passenger cars since 2010; a digit: 1980-2009). Nothing when the VIN
// is not 17 characters or position 10 codes no year (0, I, O, Q, U, Z).
std::optional<int> VinModelYear(std::string_view vin);

// How the engine's VIN pattern key came from the VIN: the key is the VIN's
// first ten characters with "&" in the check digit's position (9) and, as
// the engine tries its masks in turn, nowhere else or also at position 6, 4,
// 8 or 7. The other position the pattern masks (0 for none); nothing when
// the pattern is no key the masks make of the VIN.
std::optional<int> VinMaskPosition(std::string_view vin, std::string_view pattern);
