// The JSON encoder on its own: what the faces' tests do not reach through the
// sample data (bytes that are not text, rows without a vehicle).
#include <gtest/gtest.h>

#include "LookupJson.h"

namespace {

TEST(LookupJsonTest, TextsAreConvertedAndEscaped) {
    const struct {
        const char* name;
        TJson json;
        std::string expected;
    } cases[] = {
        // Windows-1252 e-acute and euro sign in, UTF-8 out; quotes, backslash,
        // the short escapes and other control characters escaped.
        {"ansi query", VinQueryJson("A\xE9\x80\"\\\t\n\x01\x1B", "2024-01-15"),
         "{\"vin\":\"A\xC3\xA9\xE2\x82\xAC\\\"\\\\\\t\\n\\u0001\\u001b\",\"date\":\"2024-01-15\"}"},
        // A face's own message is UTF-8: a byte that is not becomes U+FFFD.
        {"tool error", ToolErrorJson("bad \xFF", true),
         "{\"result\":\"error\",\"usage\":true,\"message\":\"bad \xEF\xBF\xBD\"}"},
        {"not found without message",
         NotFoundJson(YmmQueryJson("2005", "HOND", "X", "2024-01-15"), ""),
         "{\"result\":\"not_found\",\"query\":{\"year\":\"2005\",\"make\":\"HOND\",\"model\":"
         "\"X\",\"date\":\"2024-01-15\"}}"},
    };
    for (const auto& c : cases) EXPECT_EQ(JsonText(c.json), c.expected) << c.name;
}

TEST(LookupJsonTest, SeveralRowsWithoutAVehicleHaveNoProperties) {
    TChoiceTable choice;
    choice.Caption = "ISO: 2005 HOND ACCORD Choices";
    choice.Titles = {"VIN"};
    choice.Rows = {{"1HGCM726&5"}, {"JHMCN364&5"}};
    std::vector<TVinRecordPtr> vehicles;
    vehicles.push_back(nullptr);
    vehicles.push_back(NewVinRecord());
    const TJson json = SeveralJson(VinQueryJson("V", "d"), choice, vehicles);
    ASSERT_EQ(json["candidates"].size(), 2u);
    EXPECT_FALSE(json["candidates"][0].contains("properties"));
    EXPECT_TRUE(json["candidates"][1]["properties"].is_array());
    EXPECT_EQ(json["choiceRows"], 2);

    // The dispatcher gives the outcome's object; a found result without its
    // vehicle is not passed off as found.
    TLookupResult broken;
    broken.Outcome = TLookupOutcome::Found;
    EXPECT_EQ(LookupResultJson(broken, VinQueryJson("V", "d"))["result"], "error");
}

// The hints never touch the result; the year is compared with the vehicle's.
TEST(LookupJsonTest, HintsFlagAModelYearThatDiffers) {
    TLookupResult found;
    found.Outcome = TLookupOutcome::Found;
    found.Vehicle = NewVinRecord();
    found.Vehicle->ModelYear = 2005;
    const std::string vin = "1HGCM82633A004352";  // codes 2003, check digit right
    const TJson json = VinLookupJson(found, VinQueryJson(vin, "2024-01-15"), vin);
    EXPECT_EQ(json["result"], "found");
    EXPECT_EQ(JsonText(json["hints"]),
              "{\"checkDigit\":{\"given\":\"3\",\"expected\":\"3\",\"valid\":true},"
              "\"modelYear\":{\"year\":2003,\"differs\":true}}");
}

}  // namespace
