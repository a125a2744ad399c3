/*
 * Reads what a 17-character VIN says about itself, and how the engine's ten-character pattern key
 * relates to it. VinCheckDigit sums transliterated values times position weights. VinModelYear
 * reads indexes 6 and 9. VinMaskPosition tests a pattern against each mask in the engine's order.
 */
#include "VinHints.h"

namespace {

constexpr std::string_view kYearCodes = "ABCDEFGHJKLMNPRSTVWXY123456789";

// The character's value in the check-digit sum; -1 outside the VIN alphabet.
int Transliterated(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    constexpr std::string_view kLetters = "ABCDEFGHJKLMNPRSTUVWXYZ";
    constexpr int kValues[] = {1, 2, 3, 4, 5, 6, 7, 8, 1, 2, 3, 4, 5, 7, 9, 2, 3, 4, 5, 6, 7, 8, 9};
    const auto at = kLetters.find(c);
    // Lowercase letters and I, O and Q are absent from kLetters, so they return -1.
    return at == std::string_view::npos ? -1 : kValues[at];
}

}  // namespace

std::optional<char> VinCheckDigit(std::string_view vin) {
    constexpr int kWeights[17] = {8, 7, 6, 5, 4, 3, 2, 10, 0, 9, 8, 7, 6, 5, 4, 3, 2};
    if (vin.size() != 17) return std::nullopt;
    int sum = 0;
    for (size_t i = 0; i < vin.size(); ++i) {
        const int value = Transliterated(vin[i]);
        if (value < 0) return std::nullopt;
        sum += value * kWeights[i];
    }
    const int remainder = sum % 11;
    // A sum of 131 leaves 10 and gives 'X'; a sum of 130 gives '9'. Weight 0 at index 8 keeps the
    // check digit itself out of the sum.
    return remainder == 10 ? 'X' : static_cast<char>('0' + remainder);
}

std::optional<int> VinModelYear(std::string_view vin) {
    if (vin.size() != 17) return std::nullopt;
    const auto code = kYearCodes.find(vin[9]);
    if (code == std::string_view::npos) return std::nullopt;
    const bool laterCycle = vin[6] >= 'A' && vin[6] <= 'Z';
    // For example, 'A' at index 9 is code 0: 1980 with a digit at index 6, 2010 with a letter.
    return (laterCycle ? 2010 : 1980) + static_cast<int>(code);
}

std::optional<int> VinMaskPosition(std::string_view vin, std::string_view pattern) {
    if (vin.size() < 10 || pattern.size() < 10) return std::nullopt;
    for (const int position : {0, 6, 4, 8, 7}) {
        bool same = true;
        for (int i = 0; i < 10 && same; ++i) {
            // Position 0 masks only index 8, since i never equals -1. Position 6 masks indexes 5
            // and 8.
            const bool masked = i == 8 || i == position - 1;
            same = pattern[i] == (masked ? '&' : vin[i]);
        }
        if (same) return position;
    }
    return std::nullopt;
}
