#include "YarvelPortal.h"

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <new>

#include "DateUtils.h"
#include "Helpers.h"
#include "TextHelpers.h"
#include "platform/ErrorReports.h"
#include "platform/Files.h"
#include "platform/IniText.h"
#include "platform/Paths.h"
#include "platform/Services.h"

namespace {

const char* const kExportNames[] = {YARVEL_EXPORT_NAMES};
static_assert(std::size(kExportNames) == YARVEL_EXPORT_COUNT);
static_assert(sizeof(TYarvelEntryPoints) == YARVEL_EXPORT_COUNT * sizeof(void*),
              "one table slot per export");

void* g_library = nullptr;
TYarvelEntryPoints g_entries;
bool g_bound = false;
std::string g_loadErrorDetail;

class EBinding : public Exception {
public:
    using Exception::Exception;
};

template <typename F>
void BindEntry(F& slot, size_t index) {
    void* address = dlsym(g_library, kExportNames[index]);
    if (!address) throw EBinding("Routine not valid.");
    slot = reinterpret_cast<F>(address);
}

void BindEntries() {
    size_t i = 0;
#define YARVEL_PORTAL_BIND_(Name) BindEntry(g_entries.Yarvel##Name, i++);
    YARVEL_EXPORTS(YARVEL_PORTAL_BIND_)
#undef YARVEL_PORTAL_BIND_
}

void ShowPortalError(const std::string& message) {
    ShowMessage("YarvelPortal: " + message, platform::ExtractFileName(platform::ProgramFileName()),
                platform::MsgIcon::None);
}

// The box itself may fail (a handler that throws); unloading goes on regardless.
void ShowPortalErrorQuietly(const std::string& message) noexcept {
    try {
        ShowPortalError(message);
    } catch (...) {
    }
}

// Calls YarvelStart with the boxes it raises held back (the engine catches
// whatever a box handler throws). Answers the message of the first error it
// reported, empty when it started; a start that went well shows what it held.
std::string StartEngine() {
    std::vector<platform::MessageBoxRequest> held;
    platform::MessageBoxHandler previous =
        platform::SetMessageBoxHandler([&held](const platform::MessageBoxRequest& box) {
            held.push_back(box);
            return platform::DefaultAnswer(box);
        });
    TEngineErrorWatch errors;
    g_entries.YarvelStart();
    platform::SetMessageBoxHandler(std::move(previous));
    if (errors.Count() != 0) {
        const std::string& cause = errors.Reports().front().Message;
        return cause.empty() ? "Unknown error" : cause;
    }
    for (const platform::MessageBoxRequest& box : held) platform::ShowMessageBox(box);
    return {};
}

void ReleaseLibrary() {
    if (g_library && dlclose(g_library) != 0) {
        const char* detail = dlerror();
        ShowPortalErrorQuietly(detail ? detail : "Unable to release the engine library");
    }
    g_library = nullptr;
    g_entries = TYarvelEntryPoints{};
    g_bound = false;
}

}  // namespace

void LoadYarvel() {
    BindYarvel(platform::ProgramFolder());
}

void BindYarvel(const std::string& folder) {
    UnloadYarvel();
    g_loadErrorDetail.clear();
    try {
        std::string dir = folder;
        if (!dir.empty() && dir.back() != platform::PathDelim) dir += platform::PathDelim;
        std::string path = platform::FindFileNoCase(dir, kYarvelLibraryName);
        if (path.empty())
            throw EBinding(FormatText("Dll not found - %s", (dir + kYarvelLibraryName).c_str()));
        // RTLD_NOW: a library with unresolved symbols fails here, not at its first call.
        g_library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!g_library) {
            const char* detail = dlerror();
            g_loadErrorDetail = detail ? detail : "";
            throw EBinding(FormatText("Unable to load %s", path.c_str()));
        }
        BindEntries();
        if (const std::string failure = StartEngine(); !failure.empty()) {
            // No session: stopping it would only report that it never began.
            ReleaseLibrary();
            throw EYarvelStart(failure);
        }
        g_bound = true;
    } catch (const EYarvelStart&) {
        throw;
    } catch (const Exception& e) {
        throw EYarvelPortal(FormatText("YarvelPortal: %s", e.Message().c_str()));
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        throw EYarvelPortal(FormatText("YarvelPortal: %s", e.what()));
    }
}

void ReleaseUnstartedYarvel() noexcept {
    try {
        ReleaseLibrary();
    } catch (...) {
    }
}

void UnloadYarvel() noexcept {
    if (!g_library) return;
    try {
        if (g_entries.YarvelStop) g_entries.YarvelStop();
    } catch (const std::exception& e) {
        ShowPortalErrorQuietly(e.what());
    } catch (...) {
        ShowPortalErrorQuietly("Unknown error while stopping the engine");
    }
    // Released even when stopping failed: a second unload must not stop it again.
    ReleaseLibrary();
}

bool YarvelLoaded() {
    return g_library != nullptr;
}

const std::string& YarvelLoadErrorDetail() {
    return g_loadErrorDetail;
}

const TYarvelEntryPoints& YarvelEntryPoints() {
    return g_entries;
}

TYarvelEntryPoints& YarvelEntryPointsForTesting() {
    return g_entries;
}

const TYarvelEntryPoints& Yarvel() {
    if (!g_bound) throw EYarvelPortal("YarvelPortal: Yarvel is not loaded");
    return g_entries;
}

TYarvelText::TYarvelText(std::string_view text) {
    if (text.empty()) return;
    if (text.size() > static_cast<size_t>(INT32_MAX)) throw std::bad_alloc();
    m_string = YarvelStringCreate(text.data(), static_cast<int32_t>(text.size()));
    if (!m_string) throw std::bad_alloc();
}

TYarvelText& TYarvelText::operator=(TYarvelText&& other) noexcept {
    if (this != &other) {
        YarvelStringRelease(m_string);
        m_string = std::exchange(other.m_string, nullptr);
    }
    return *this;
}

std::string TYarvelText::Str() const {
    return std::string(YarvelStringText(m_string),
                       static_cast<size_t>(YarvelStringLength(m_string)));
}

// ---- Engine error reports ------------------------------------------------------------

TEngineErrorWatch::TEngineErrorWatch()
    : m_observer(platform::AddErrorReportObserver([this](const platform::ErrorReport& report) {
          m_reports.push_back({report.kind, report.message, report.operation});
      })) {}

TEngineErrorWatch::~TEngineErrorWatch() {
    platform::RemoveErrorReportObserver(m_observer);
}

// ---- Choice tables ---------------------------------------------------------------------

const char* const kChoiceColumnTitles[YV_FIELD_LAST + 1] = {
    "Model Name",   "Symbol", "Body Style", "Engine Size", "Cylinders",    "Engine Type",
    "Model/Series", "Body",   "Engine",     "Restraints",  "Transmission", "Other",
    "Symbol",       "Comp",   "Coll",       "VIN"};

TYarvelDifferenceSet SymbolColumns(int modelYear) {
    return modelYear <= 2010 ? YV_BIT(YV_FIELD_TWODIGVSR)
                             : YV_BIT(YV_FIELD_COMP_SYM) | YV_BIT(YV_FIELD_COLL_SYM);
}

std::string ChoiceText(const TChoiceTable& table) {
    auto line = [](const std::vector<std::string>& cells) {
        std::string text;
        for (size_t i = 0; i < cells.size(); ++i) text += (i ? "\t" : "") + cells[i];
        return text;
    };
    std::string text = table.Caption + "\n" + line(table.Titles);
    for (const auto& row : table.Rows) text += "\n" + line(row);
    return text;
}

namespace {

using TFieldValues = std::array<std::string, YV_FIELD_LAST + 1>;

// Every selector's value of the engine's current record. Which of them become
// columns is settled only after the walk (the VIN choice's symbol columns may
// depend on the first candidate).
TFieldValues ReadFieldValues(const TYarvelEntryPoints& y) {
    TFieldValues values;
    for (int s = 0; s <= YV_FIELD_LAST; ++s) {
        TYarvelText value;
        y.YarvelGetFieldValue(value.Out(), static_cast<TYarvelFieldSelector>(s));
        values[s] = value.Str();
    }
    return values;
}

void LayOut(TChoiceTable& table, TYarvelDifferenceSet columns,
            const std::vector<TFieldValues>& rows) {
    for (int bit = 0; bit <= YV_FIELD_LAST; ++bit) {
        if (!(columns & YV_BIT(bit))) continue;
        table.Selectors.push_back(static_cast<TYarvelFieldSelector>(bit));
        table.Titles.push_back(kChoiceColumnTitles[bit]);
    }
    for (const TFieldValues& values : rows) {
        std::vector<std::string>& row = table.Rows.emplace_back();
        for (const TYarvelFieldSelector s : table.Selectors) row.push_back(values[s]);
    }
}

}  // namespace

namespace {

// The first month the engine's current record is in effect, as
// year * 100 + month: 0 when it is in effect on the first day there is (a
// blank EFF_DATE), -1 when not even in the last month its field can name.
// Being in effect never ends, so the months are halved.
int FirstMonthInEffect(const TYarvelEntryPoints& y) {
    auto inEffect = [&](int month) {
        return y.YarvelGetRecordEffective(*EncodeDate(1950 + month / 12, month % 12 + 1, 1)) != 0;
    };
    if (y.YarvelGetRecordEffective(*EncodeDate(1, 1, 1))) return 0;
    // EFF_DATE's two-digit years are 1950 to 2049; its month may run past 12.
    int low = 0, high = 100 * 12;  // months since January 1950
    if (!inEffect(high - 1)) return -1;
    while (low < high) {
        const int middle = (low + high) / 2;
        if (inEffect(middle))
            high = middle;
        else
            low = middle + 1;
    }
    return (1950 + low / 12) * 100 + low % 12 + 1;
}

}  // namespace

TVinChoices FillVINChoices(const TVinRecord& record, const std::string& vin, bool trace,
                           TChoiceColumns when) {
    const TYarvelEntryPoints& y = Yarvel();
    TVinChoices choices;
    choices.Table.Caption = "ISO: " + vin + " Choices";
    const TYarvelText vinArg(vin);
    const double date = record.EffectiveDate;
    TYarvelDifferenceSet columns = YV_BIT(YV_FIELD_MODELNAME);
    auto addDifferences = [&] {
        columns = static_cast<TYarvelDifferenceSet>(columns |
                                                    y.YarvelGetDifferenceFieldsVIN(vinArg.In()));
    };
    if (when == TChoiceColumns::AskedFirst) addDifferences();
    // The looked-up record's year is 0 when the engine's own load found
    // nothing; the first candidate in effect then decides.
    int symbolYear = record.ModelYear;
    std::vector<TFieldValues> rows;
    std::string lastModel;

    TEngineErrorWatch errors;
    y.YarvelGetFirstVIN(vinArg.In());
    // The first error ends the walk and the choice: a candidate left out may
    // be the very vehicle, and a damaged table must not keep a walk going round.
    while (errors.Count() == 0 && !y.YarvelGetEndOfVIN()) {
        ++choices.Candidates;
        TVinRecordPtr candidate = NewVinRecord();
        ClearVinRecord(*candidate);
        // The vehicle taken from this choice keeps the lookup's date: a
        // record of day 0 would drop the "Effective" line from the output
        // file, which the host reads as "original symbol".
        candidate->EffectiveDate = date;
        y.YarvelLoadFromCurrentRecord(candidate.get());
        const bool inEffect = y.YarvelGetRecordEffective(date);
        if (errors.Count() != 0) break;
        TVinCandidate walked;
        if (trace) {
            walked.Pattern = RecordText(candidate->VIN);
            walked.Model = RecordText(candidate->Model);
            walked.ModelYear = candidate->ModelYear;
            walked.InEffect = inEffect;
            walked.EffectiveFrom = FirstMonthInEffect(y);
            if (errors.Count() != 0) break;
        }
        if (inEffect) {
            if (symbolYear == 0) symbolYear = candidate->ModelYear;
            const std::string model = RecordText(candidate->Model);
            if (model != lastModel) {
                TFieldValues values = ReadFieldValues(y);
                if (errors.Count() != 0) break;
                lastModel = model;
                walked.Row = static_cast<int>(rows.size());
                rows.push_back(std::move(values));
                choices.Records.push_back(std::move(candidate));
            }
        }
        if (trace) choices.Walked.push_back(std::move(walked));
        y.YarvelGetNextVIN();
    }
    // The difference set moves the engine's position: only after the walk.
    if (when == TChoiceColumns::OnlyForAChoice && rows.size() >= 2 && errors.Count() == 0)
        addDifferences();
    choices.Failed = errors.Count() != 0;
    LayOut(choices.Table, columns | SymbolColumns(symbolYear), rows);
    return choices;
}

TYmmChoices FillYMMChoices(const TVinRecord& record, const std::string& year,
                           const std::string& makeAbbreviation, const std::string& modelName) {
    const TYarvelEntryPoints& y = Yarvel();
    TYmmChoices choices;
    choices.Table.Caption =
        platform::TrimBlanks("ISO: " + year + " " + makeAbbreviation + " " + modelName) +
        " Choices";
    const int modelYear = StrToIntTrimmed(year);
    const TYarvelText yearArg(year), makeArg(makeAbbreviation), modelArg(modelName);
    const double date = record.EffectiveDate;
    const TYarvelDifferenceSet columns =
        y.YarvelGetDifferenceFields(makeArg.In(), yearArg.In(), modelArg.In()) |
        YV_BIT(YV_FIELD_VIN) | SymbolColumns(modelYear);
    std::vector<TFieldValues> rows;
    std::string lastKey;

    TEngineErrorWatch errors;
    y.YarvelGetFirstSubModel(makeArg.In(), yearArg.In(), modelArg.In());
    while (errors.Count() == 0 && !y.YarvelGetEndOfModel()) {
        ++choices.SubModels;
        TFieldValues values = ReadFieldValues(y);
        const std::string& key = values[YV_FIELD_VIN];
        const bool inEffect = y.YarvelGetRecordEffective(date);
        if (errors.Count() != 0) break;
        if (inEffect && key != lastKey) {
            lastKey = key;
            choices.Patterns.push_back(key);
            rows.push_back(std::move(values));
        }
        y.YarvelGetNextSubModel();
    }
    choices.Failed = errors.Count() != 0;
    LayOut(choices.Table, columns, rows);
    return choices;
}

// ---- Lookup procedures -------------------------------------------------------------------

namespace {

// The chosen row: the only one without asking, else the chooser's answer;
// -1 for no row, a failed walk (nobody is asked) or a cancelled (or
// impossible) answer.
int ChosenRow(const TChoiceTable& table, bool failed, TVehicleChooser& chooser) {
    const size_t rows = table.Rows.size();
    if (rows == 0 || failed) return -1;
    if (rows == 1) return 0;
    const int chosen = chooser.Choose(table);
    return chosen >= 0 && static_cast<size_t>(chosen) < rows ? chosen : -1;
}

// The engine's load of the record's VIN. Found means loaded without error: a
// load that failed part-way (a conversion error) already set some fields.
bool LoadByVIN(const TYarvelEntryPoints& y, TVinRecord& record) {
    TEngineErrorWatch errors;
    const bool loaded = y.YarvelGetRecordByVIN(&record) != 0;
    return loaded && errors.Count() == 0;
}

}  // namespace

bool ChooseByVIN(TVinRecord& record, const std::string& vin, TVehicleChooser& chooser) {
    TVinChoices choices = FillVINChoices(record, vin);
    const int row = ChosenRow(choices.Table, choices.Failed, chooser);
    if (row < 0) return false;
    CopyVinRecord(record, *choices.Records[static_cast<size_t>(row)]);
    return true;
}

bool ChooseByYMM(TVinRecord& record, TModelID* /*model*/, const std::string& year,
                 const std::string& makeAbbreviation, const std::string& modelName,
                 TVehicleChooser& chooser) {
    TYmmChoices choices = FillYMMChoices(record, year, makeAbbreviation, modelName);
    const int row = ChosenRow(choices.Table, choices.Failed, chooser);
    if (row < 0) return false;
    record.VIN = ReplaceRecordText(record.VIN, choices.Patterns[static_cast<size_t>(row)]);
    return true;
}

namespace {

bool FindByVIN(const TYarvelEntryPoints& y, TVinRecord& record, const std::string& vin,
               TVehicleChooser& chooser) {
    const TYarvelText vinArg(vin);
    y.YarvelGetFirstVIN(vinArg.In());
    if (y.YarvelGetEndOfVIN()) return false;
    y.YarvelGetNextVIN();
    if (y.YarvelGetEndOfVIN()) {
        // A load before this one may have left the engine's pattern in the
        // record; the one candidate is loaded for the VIN asked.
        record.VIN = ReplaceRecordText(record.VIN, vin);
        return LoadByVIN(y, record);
    }
    return ChooseByVIN(record, vin, chooser);
}

bool FindByYMM(const TYarvelEntryPoints& y, TVinRecord& record, TModelID* model,
               const std::string& year, const std::string& makeAbbreviation,
               const std::string& modelName, TVehicleChooser& chooser) {
    const TYarvelText yearArg(year), makeArg(makeAbbreviation), modelArg(modelName);
    y.YarvelGetFirstSubModel(makeArg.In(), yearArg.In(), modelArg.In());
    y.YarvelGetNextSubModel();
    if (y.YarvelGetEndOfModel()) {
        TYarvelText pattern;
        y.YarvelGetModelVIN(pattern.Out(), makeArg.In(), yearArg.In(), modelArg.In());
        record.VIN = ReplaceRecordText(record.VIN, pattern.Str());
        // The engine's answer decides: a model whose load failed is not found.
        return LoadByVIN(y, record);
    }
    if (!ChooseByYMM(record, model, year, makeAbbreviation, modelName, chooser)) return false;
    record.Symbol = 0;
    return LoadByVIN(y, record);
}

}  // namespace

// An error anywhere in a lookup is its outcome: a step that failed (the
// walk's first seek, say) answers what looks like "no more candidates", and
// a vehicle found after it may not be the one asked for.
bool LookupByVIN(TVinRecord& record, const std::string& vin, TVehicleChooser& chooser) {
    const TYarvelEntryPoints& y = Yarvel();
    record.RecordType = 1;
    TEngineErrorWatch errors;
    const bool found = FindByVIN(y, record, vin, chooser);
    return found && errors.Count() == 0;
}

bool LookupByYMM(TVinRecord& record, TModelID* model, const std::string& year,
                 const std::string& makeAbbreviation, const std::string& modelName,
                 TVehicleChooser& chooser) {
    const TYarvelEntryPoints& y = Yarvel();
    record.VIN = ReplaceRecordText(record.VIN, "");
    record.RecordType = 1;
    TEngineErrorWatch errors;
    const bool found = FindByYMM(y, record, model, year, makeAbbreviation, modelName, chooser);
    return found && errors.Count() == 0;
}

std::string EditedVin(const std::string& text) {
    return UpperText1252(platform::TrimBlanks(text));
}

std::string ShortVinMessage() {
    return ShortVinMessage(Yarvel().YarvelGetMinVinSizePermitted());
}

std::string ShortVinMessage(int minVinLength) {
    return "VIN must be at least " + std::to_string(minVinLength) +
           " characters in order for a lookup to occur";
}

std::string VinRefusal(const std::string& vin) {
    return VinRefusal(vin, Yarvel().YarvelGetMinVinSizePermitted());
}

std::string VinRefusal(const std::string& vin, int minVinLength) {
    if (static_cast<long long>(vin.size()) < minVinLength) return ShortVinMessage(minVinLength);
    // A line break in a VIN would be written back into the output data file
    // as lines of its own.
    if (std::any_of(vin.begin(), vin.end(), [](char c) { return IsControlChar(c); }))
        return "VIN must not contain control characters in order for a lookup to occur";
    if (vin.size() > kMaxVinLength)
        return "VIN must be at most " + std::to_string(kMaxVinLength) +
               " characters in order for a lookup to occur";
    return {};
}

TVinSearchOutcome SearchByVIN(TVinRecord& record, const std::string& vin, double lookupDate,
                              const std::function<bool()>& search) {
    const TYarvelEntryPoints& y = Yarvel();
    if (!VinRefusal(vin).empty()) return TVinSearchOutcome::Invalid;
    ClearVinRecord(record);
    record.VIN = ReplaceRecordText(record.VIN, vin);
    record.EffectiveDate = lookupDate;
    TEngineErrorWatch errors;
    // A load that failed part-way (the engine reported an error, yet some
    // fields are set) is no vehicle.
    const bool loadedClean = LoadByVIN(y, record);
    const bool searched = !vin.empty() && search();
    // An error reported anywhere in the search leaves no vehicle: not even
    // the first load, which stands when the choice is cancelled.
    const bool clean = errors.Count() == 0;
    if (clean && record.ModelYear != 0 && (searched || loadedClean)) {
        record.VIN = ReplaceRecordText(record.VIN, vin);
        return TVinSearchOutcome::Found;
    }
    if (record.ModelYear != 0) {
        ClearVinRecord(record);
        record.VIN = ReplaceRecordText(record.VIN, vin);
        record.EffectiveDate = lookupDate;
        record.ModelYear = 0;
    }
    return clean ? TVinSearchOutcome::NotFound : TVinSearchOutcome::Error;
}

TVinSearchOutcome SearchByVIN(TVinRecord& record, const std::string& vin, double lookupDate,
                              TVehicleChooser& chooser) {
    return SearchByVIN(record, vin, lookupDate, [&] { return LookupByVIN(record, vin, chooser); });
}
