#include <gtest/gtest.h>

#include "VinHints.h"

namespace {

TEST(VinHintsTest, CheckDigitAndModelYear) {
    const struct {
        const char* vin;
        std::optional<char> checkDigit;
        std::optional<int> modelYear;
    } cases[] = {
        // The standard's own example: a remainder of 10 is written X.
        {"1M8GDM9AXKP042788", 'X', 1989},
        {"1HGCM82633A004352", '3', 2003},  // digit at 7: the first cycle
        {"11111111111111111", '1', 2001},
        {"1C3LA36A16N123456", '4', 2006},                    // carries 1
        {"5YJ3E1EA7KF000000", '6', 2019},                    // a letter at 7: the later cycle
        {"1HGCM56635A12345", std::nullopt, std::nullopt},    // 16 characters
        {"1HGCM56635A1234567", std::nullopt, std::nullopt},  // 18
        {"1HGCM5663IA123456", std::nullopt, std::nullopt},   // I is no VIN letter; no year code
        {"1HGCM566&5A123456", std::nullopt, 2005},           // a pattern's mask
        {"1HGCM56630A123456", '1', std::nullopt},            // 0 codes no year
        {"", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VinCheckDigit(c.vin), c.checkDigit) << c.vin;
        EXPECT_EQ(VinModelYear(c.vin), c.modelYear) << c.vin;
    }
}

// The engine's masks in its order: the check digit alone, then with 6, 4, 8, 7.
TEST(VinHintsTest, MaskPositionOfAPattern) {
    const struct {
        const char* vin;
        const char* pattern;
        std::optional<int> position;
    } cases[] = {
        {"1GNDT13W72K123456", "1GNDT13W&2", 0},
        {"1GNDT13W72K123456", "1GNDT&3W&2", 6},
        {"1GNDT13W72K123456", "1GN&T13W&2", 4},
        {"1GNDT13W72K123456", "1GNDT13&&2", 8},
        {"1GNDT13W72K123456", "1GNDT1&W&2", 7},
        {"1GNDT13W72K123456", "1GNDT&&W&2", std::nullopt},  // two masks at once
        {"1GNDT13W72K123456", "1GNDT13W72", std::nullopt},  // the check digit unmasked
        {"1GNDT13W72K123456", "1GNDT13X&2", std::nullopt},  // another vehicle
        {"1GNDT13W7", "1GNDT13W&2", std::nullopt},          // too short for a key
        {"1GNDT13W72K123456", "1GNDT13W&", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VinMaskPosition(c.vin, c.pattern), c.position) << c.vin << " " << c.pattern;
}

}  // namespace
