/*
 * Creates, clears, copies and frees the engine's packed vehicle record, and turns a record into
 * ordered caption/value property lines. The record's text fields are engine strings with reference
 * counts. NewVinRecord, the TVinRecordDelete deleter, ClearVinRecord, CopyVinRecord and
 * ReplaceRecordText keep those counts balanced. ForEachVehicleProperty copies packed fields into
 * locals and maps enumerations and bit sets onto the name tables. It passes each pair through a
 * TPropertyLines filter, which drops empty values and squeezes captions before calling the sink.
 * GetVehicleProperties joins the same pairs into single strings.
 */
#include "VehDets.h"

#include <cstring>
#include <iterator>
#include <new>

#include "DateUtils.h"
#include "platform/IniText.h"
#include "platform/Services.h"

// The build fails if packing is lost and the size changes. CopyVinRecord copies the record byte
// for byte with this size.
static_assert(sizeof(TVinRecord) == 155, "the engine fills TVinRecord byte-packed");

namespace {

// Indexed by the record's enumeration value; NameOf shows any value past the last name as its
// number.
const char* const kEquipmentNames[] = {"Unknown", "Standard", "Optional", "Not Available"};
const char* const kSpecialEngineNames[] = {"Turbo", "Diesel", "Turbo Diesel", "Natural Gas",
                                           "None"};
const char* const kPerformanceNames[] = {"Standard", "Intermediate", "High", "Sports",
                                         "Sports Premium"};
// The index is the bit number in AntiTheftDevices, so only bits 0 to 8 produce lines.
const char* const kAntiTheftNames[] = {"Alarm",
                                       "Active Disabling",
                                       "Passive Disabling",
                                       "Vehicle Recovery",
                                       "Other MA Category I",
                                       "Other MA Category II",
                                       "Other MA Category III",
                                       "Other MA Category IV",
                                       "Other MA Category V"};
// Covers bits 0 to 7 of PassiveRestraints.
const char* const kPassiveRestraintNames[] = {
    "Driver",           "Passenger",           "Drivers Side", "Passengers Side",
    "Driver Auto Belt", "Passenger Auto Belt", "None",         "Unknown"};

// A corrupt record may hold any byte; it is shown as a number, never read past the table.
template <size_t N>
std::string NameOf(const char* const (&names)[N], unsigned value) {
    // For example, Performance 7 against five names gives "7".
    return value < N ? names[value] : std::to_string(value);
}

std::string_view YesNo(TYarvelBool value) {
    // Any nonzero value reads as "Yes".
    return value ? "Yes" : "No or not indicated";
}

// The record's text, trimmed, in place: valid while the record holds it.
std::string_view Trimmed(const TYarvelString* text) {
    return platform::TrimBlanksView(
        std::string_view(YarvelStringText(text), static_cast<size_t>(YarvelStringLength(text))));
}

// Calls f with each text field's value; packed members are read directly, never
// through a reference or member pointer, which would assume natural alignment.
constexpr size_t kTextFieldCount = 13;
// The list below names 13 fields, matching kTextFieldCount, which sizes CopyVinRecord's array of
// old texts; a field added here needs that count raised.
template <typename F>
void ForEachText(const TVinRecord& r, F&& f) {
    for (TYarvelString* text :
         {r.VIN, r.OtherInfo, r.TransmissionInfo, r.BodyInfo, r.RestraintInfo, r.Make, r.Model,
          r.EngineInfo, r.ModelInfo, r.Body, r.VehicleClass, r.VSRText, r.StateExceptions})
        f(text);
}

// Filters and reshapes each pair before passing it to the sink. It holds the sink by reference, so
// it lives only inside ForEachVehicleProperty.
class TPropertyLines {
public:
    using TSink = std::function<void(std::string_view, std::string_view)>;
    TPropertyLines(bool showAll, bool compact, const TSink& sink)
        : m_showAll(showAll), m_compact(compact), m_sink(sink) {}

    void Add(std::string_view caption, std::string_view value) {
        // Without showAll, a value that is empty after trimming produces no line at all.
        if (!m_showAll && value.empty()) return;
        if (!m_compact) return m_sink(caption, value);
        // The squeezed caption lives on this stack buffer, so its view is valid only during the
        // sink call. Non-blank characters beyond 64 are dropped. For example, "Anti Theft Device"
        // becomes "AntiTheftDevice".
        char compact[64];
        size_t n = 0;
        for (const char c : caption)
            if (c != ' ' && n < sizeof compact) compact[n++] = c;
        m_sink(std::string_view(compact, n), value);
    }

private:
    bool m_showAll;
    bool m_compact;
    const TSink& m_sink;
};

}  // namespace

std::string RecordText(const TYarvelString* text) {
    return std::string(YarvelStringText(text), static_cast<size_t>(YarvelStringLength(text)));
}

// For example, ReplaceRecordText(record.Make, "Ford") returns a new string holding "Ford" and
// releases the old Make.
TYarvelString* ReplaceRecordText(TYarvelString* old, std::string_view text) {
    TYarvelString* value = nullptr;
    // The new string is created before the old one is released, so a text that views the old
    // string's own bytes is still alive while it is copied.
    if (!text.empty()) {
        // The length must fit the engine's int32_t size parameter.
        if (text.size() > static_cast<size_t>(INT32_MAX)) throw std::bad_alloc();
        value = YarvelStringCreate(text.data(), static_cast<int32_t>(text.size()));
        if (!value) throw std::bad_alloc();
    }
    YarvelStringRelease(old);
    return value;
}

void TVinRecordDelete::operator()(TVinRecord* record) const noexcept {
    if (!record) return;
    // The texts are released while the record's memory is still valid.
    YarvelVinRecordClear(record);
    delete record;
}

TVinRecordPtr NewVinRecord() {
    // Value-initialisation zeroes every field, including every text pointer.
    return TVinRecordPtr(new TVinRecord{});
}

void ClearVinRecord(TVinRecord& record) {
    // Clearing zeroes everything, so the three defaults must be set after it.
    YarvelVinRecordClear(&record);
    record.EffectiveDate = NowDayCount();
    record.SpecialEngineType = YV_ENGINE_NONE;
    record.RecordType = 1;
}

void CopyVinRecord(TVinRecord& target, const TVinRecord& source) {
    // Without this check, memcpy would run on overlapping objects, which is undefined.
    if (&target == &source) return;
    TYarvelString* old[kTextFieldCount];
    size_t n = 0;
    // The old pointers are collected before memcpy overwrites them.
    ForEachText(target, [&](TYarvelString* text) { old[n++] = text; });
    std::memcpy(&target, &source, sizeof(TVinRecord));
    // References are added before the old texts are released, so a string shared by target and
    // source is never freed in between.
    ForEachText(target, [](TYarvelString* text) { YarvelStringAddRef(text); });
    for (TYarvelString* text : old) YarvelStringRelease(text);
}

std::vector<std::string> GetVehicleProperties(const TVinRecord& record, bool showAll,
                                              const std::string& separator, bool compactCaptions) {
    std::vector<std::string> lines;
    ForEachVehicleProperty(record, showAll, compactCaptions,
                           [&](std::string_view caption, std::string_view value) {
                               // Each pair is copied into a string because the views end with the
                               // call.
                               std::string line(caption);
                               line += separator;
                               line += value;
                               lines.push_back(std::move(line));
                           });
    return lines;
}

void ForEachVehicleProperty(
    const TVinRecord& record, bool showAll, bool compactCaptions,
    const std::function<void(std::string_view caption, std::string_view value)>& sink) {
    // Packed members cannot bind to references; read them into locals first.
    const int32_t modelYear = record.ModelYear;
    const int32_t compSymbol = record.CompSymbol;
    const int32_t collSymbol = record.CollSymbol;
    const unsigned antiTheft = record.AntiTheftDevices;
    const unsigned restraints = record.PassiveRestraints;
    const double effective = record.EffectiveDate;

    TPropertyLines lines(showAll, compactCaptions, sink);
    // The order of these calls is the order of the output lines.
    lines.Add("Model Year", std::to_string(modelYear));
    lines.Add("Make", Trimmed(record.Make));
    lines.Add("Model", Trimmed(record.Model));
    lines.Add("Vehicle Class", Trimmed(record.VehicleClass));
    // The VIN is shown untrimmed, unlike the other texts.
    lines.Add("VIN", std::string_view(YarvelStringText(record.VIN),
                                      static_cast<size_t>(YarvelStringLength(record.VIN))));
    // From model year 2011 on the data carries separate comprehensive and collision symbols.
    if (modelYear <= 2010) {
        lines.Add("Symbol", std::to_string(record.Symbol));
    } else {
        // For example, model year 2011 gives Comp Symbol and Collision Symbol lines and no Symbol
        // line.
        lines.Add("Comp Symbol", std::to_string(compSymbol));
        lines.Add("Collision Symbol", std::to_string(collSymbol));
    }
    lines.Add("Performance", NameOf(kPerformanceNames, record.Performance));
    // Each set bit adds its own line under the same caption. For example, antiTheft 5 has bits 0
    // and 2 set, giving "Alarm" and "Passive Disabling".
    for (unsigned bit = 0; bit < std::size(kAntiTheftNames); ++bit)
        if (antiTheft & YV_BIT(bit)) lines.Add("Anti Theft Device", kAntiTheftNames[bit]);
    for (unsigned bit = 0; bit < std::size(kPassiveRestraintNames); ++bit)
        if (restraints & YV_BIT(bit)) lines.Add("Passive Restraint", kPassiveRestraintNames[bit]);
    lines.Add("High Theft", YesNo(record.HighTheft));
    lines.Add("ABS", NameOf(kEquipmentNames, record.AntiLockBrakes));
    lines.Add("Cylinders", std::to_string(record.Cylinders));
    lines.Add("Special Engine Type", NameOf(kSpecialEngineNames, record.SpecialEngineType));
    lines.Add("Body", Trimmed(record.Body));
    lines.Add("FWD", YesNo(record.FourWheelDrive));
    lines.Add("Model Info", Trimmed(record.ModelInfo));
    lines.Add("Body Info", Trimmed(record.BodyInfo));
    lines.Add("Engine Info", Trimmed(record.EngineInfo));
    lines.Add("Restraint Info", Trimmed(record.RestraintInfo));
    lines.Add("Transmission Info", Trimmed(record.TransmissionInfo));
    lines.Add("Other Info", Trimmed(record.OtherInfo));
    lines.Add("Daytime Running Lamps", NameOf(kEquipmentNames, record.DaytimeRunningLamps));
    lines.Add("Non VSR Symbol", std::to_string(record.NonVSRSymbol));
    lines.Add("State Exceptions", Trimmed(record.StateExceptions));
    // 1 January 1950 stands for the original symbol, which carries no effective date.
    const auto date = DecodeDate(effective);
    // A date that DecodeDate rejects, or one in 1950 or earlier, gives no Effective line, even
    // with showAll.
    if (date && date->Year > 1950)
        lines.Add("Effective", FormatDateText(effective, platform::ShortDateFormat()));
    // These three lines follow in every model year. Compacting removes only blanks, so the
    // underscores stay.
    lines.Add("Comp_Symbol", std::to_string(compSymbol));
    lines.Add("Coll_Symbol", std::to_string(collSymbol));
    lines.Add("Price_Symbol", std::to_string(record.PriceSymbol));
}
