#include "LookupSession.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <utility>

#include "DateUtils.h"
#include "VinHints.h"
#include "platform/Paths.h"
#include "platform/Text.h"

namespace {

// Switches the engine's own boxes off for the object's lifetime, also when
// the lookup raises.
class TSuppressed {
public:
    explicit TSuppressed(TLookupSession& session) : m_session(session) {
        m_session.SuppressMessages(true);
    }
    ~TSuppressed() {
        try {
            m_session.SuppressMessages(false);
        } catch (...) {
        }
    }
    TSuppressed(const TSuppressed&) = delete;
    TSuppressed& operator=(const TSuppressed&) = delete;

private:
    TLookupSession& m_session;
};

// The engine's load of the record's VIN: found means loaded without error.
bool LoadByVIN(TVinRecord& record) {
    TEngineErrorWatch errors;
    const bool loaded = Yarvel().YarvelGetRecordByVIN(&record) != 0;
    return loaded && errors.Count() == 0;
}

// How the VIN lookup's result came about, from its walk (every candidate)
// and the pattern of the engine's own load (empty when it loaded nothing).
TVinExplain Explained(const TLookupResult& result, const std::string& vin,
                      const std::string& loadedPattern, std::vector<TVinCandidate> walked) {
    TVinExplain explain;
    explain.Candidates = std::move(walked);
    const std::string& pattern =
        explain.Candidates.empty() ? loadedPattern : explain.Candidates.front().Pattern;
    explain.Pattern = pattern.substr(0, 10);
    if (!explain.Pattern.empty()) explain.MaskPosition = VinMaskPosition(vin, explain.Pattern);
    const auto firstInEffect = std::find_if(explain.Candidates.begin(), explain.Candidates.end(),
                                            [](const TVinCandidate& c) { return c.InEffect; });
    switch (result.Outcome) {
        case TLookupOutcome::Found:
            if (explain.Candidates.empty()) {
                explain.Reason = TExplainReason::LastMask;
            } else {
                explain.Reason = explain.Candidates.size() == 1 ? TExplainReason::OnlyCandidate
                                                                : TExplainReason::FirstInEffect;
                if (firstInEffect != explain.Candidates.end())
                    explain.Taken = static_cast<int>(firstInEffect - explain.Candidates.begin());
            }
            break;
        case TLookupOutcome::Several:
            explain.Reason = TExplainReason::Choice;
            break;
        case TLookupOutcome::NotFound:
        case TLookupOutcome::Invalid:
            explain.Reason =
                explain.Pattern.empty() ? TExplainReason::NoPattern : TExplainReason::NoneInEffect;
            break;
        case TLookupOutcome::Error:
            explain.Reason = TExplainReason::Error;
            break;
    }
    return explain;
}

// An error anywhere in the lookup is its outcome.
void SettleErrors(TLookupResult& result, const TEngineErrorWatch& errors) {
    if (errors.Count() == 0) return;
    result.Outcome = TLookupOutcome::Error;
    result.Message = errors.Reports().front().Message;
    result.Errors = errors.Reports();
    result.Vehicle.reset();
    result.Vehicles.clear();
    result.Choice = TChoiceTable{};
}

}  // namespace

const char* LookupOutcomeWord(TLookupOutcome outcome) {
    switch (outcome) {
        case TLookupOutcome::Found:
            return "found";
        case TLookupOutcome::Several:
            return "several";
        case TLookupOutcome::NotFound:
            return "not_found";
        case TLookupOutcome::Invalid:
            return "invalid";
        case TLookupOutcome::Error:
            return "error";
    }
    return "error";
}

double SilentLookupDate(double effectiveDate) {
    if (const std::optional<TDateParts> parts = DecodeDate(effectiveDate))
        return *EncodeDate(parts->Year, parts->Month, parts->Day);
    const std::optional<TDateParts> today = DecodeDate(NowDayCount());
    return *EncodeDate(today->Year, today->Month, today->Day);
}

TLookupSession::TLookupSession() : TLookupSession(platform::ProgramFolder()) {}

TLookupSession::TLookupSession(const std::string& programFolder) {
    try {
        BindYarvel(programFolder);
        // The engine answers 0 only without a session.
        TEngineErrorWatch errors;
        m_minVinLength = Yarvel().YarvelGetMinVinSizePermitted();
        if (errors.Count() != 0) throw EYarvelStart(errors.Reports().front().Message);
    } catch (...) {
        // The destructor does not run for a constructor that throws: a
        // binding that failed part-way leaves its library loaded, and its
        // engine never started, so there is nothing to stop.
        if (YarvelLoaded() && YarvelEntryPoints().YarvelStart && m_minVinLength > 0)
            UnloadYarvel();
        else
            ReleaseUnstartedYarvel();
        throw;
    }
}

TLookupSession::~TLookupSession() {
    UnloadYarvel();
}

std::string TLookupSession::VinRefusal(const std::string& vin) const {
    return ::VinRefusal(vin, m_minVinLength);
}

void TLookupSession::SuppressMessages(bool suppress) {
    Yarvel().YarvelSetSuppressMessages(suppress ? 1 : 0);
}

const char* ExplainReasonWord(TExplainReason reason) {
    switch (reason) {
        case TExplainReason::Refused:
            return "refused";
        case TExplainReason::NoPattern:
            return "no_pattern";
        case TExplainReason::OnlyCandidate:
            return "only_candidate";
        case TExplainReason::FirstInEffect:
            return "first_in_effect";
        case TExplainReason::LastMask:
            return "last_mask";
        case TExplainReason::Choice:
            return "choice";
        case TExplainReason::NoneInEffect:
            return "none_in_effect";
        case TExplainReason::Error:
            return "error";
    }
    return "error";
}

const char* ExplainReasonText(TExplainReason reason) {
    switch (reason) {
        case TExplainReason::Refused:
            return "the VIN was refused; the engine was not asked";
        case TExplainReason::NoPattern:
            return "no VIN pattern matches the VIN under any mask";
        case TExplainReason::OnlyCandidate:
            return "the only candidate, in effect on the date";
        case TExplainReason::FirstInEffect:
            return "the first candidate in effect on the date; those in effect after it share "
                   "its model name";
        case TExplainReason::LastMask:
            return "the engine's own load found the pattern through its last mask "
                   "(position 7), which the candidate walk does not try";
        case TExplainReason::Choice:
            return "several candidates in effect under different model names: a choice";
        case TExplainReason::NoneInEffect:
            return "no candidate is in effect on the date";
        case TExplainReason::Error:
            return "the engine reported an error; nothing is taken";
    }
    return "";
}

TLookupResult TLookupSession::LookupVin(const std::string& vinText, double date, bool explain) {
    TLookupResult result;
    const std::string vin = EditedVin(vinText);
    if (std::string refusal = VinRefusal(vin); !refusal.empty()) {
        result.Outcome = TLookupOutcome::Invalid;
        result.Message = std::move(refusal);
        if (explain) {
            result.Explain.emplace();
            result.Explain->Reason = TExplainReason::Refused;
        }
        return result;
    }
    TEngineErrorWatch errors;
    // The window's VIN search (the engine's own load of the VIN, its probe
    // of the candidates, its choice walk) made one walk of the candidates.
    // Where the walk meets a candidate, the engine's own load would find the
    // walk's first candidate in effect, or nothing when none is: the walk's
    // rows decide, and the engine loads the VIN itself only when the walk
    // met no candidate (its last mask, position 7, which the walk does not
    // try, may still find one).
    TVinRecordPtr record = NewVinRecord();
    ClearVinRecord(*record);
    record->VIN = ReplaceRecordText(record->VIN, vin);
    record->EffectiveDate = date;
    // Its ModelYear is 0: the first candidate in effect decides the symbol columns.
    TVinChoices choices = FillVINChoices(*record, vin, explain, TChoiceColumns::OnlyForAChoice);
    const bool loaded = choices.Candidates == 0 && !choices.Failed && LoadByVIN(*record);
    // The engine's own load leaves its pattern in the record.
    const std::string loadedPattern = loaded ? RecordText(record->VIN) : std::string();
    const size_t rows = choices.Table.Rows.size();
    // A vehicle as the search hands it over: the VIN searched, not the
    // engine's pattern; a candidate of model year 0 is no vehicle.
    auto vehicle = [&](TVinRecordPtr taken) -> TVinRecordPtr {
        if (!taken || taken->ModelYear == 0) return nullptr;
        taken->VIN = ReplaceRecordText(taken->VIN, vin);
        return taken;
    };
    if (rows >= 2) {
        result.Outcome = TLookupOutcome::Several;
        result.Choice = std::move(choices.Table);
        for (TVinRecordPtr& row : choices.Records)
            result.Vehicles.push_back(vehicle(std::move(row)));
    } else {
        TVinRecordPtr found = rows == 1 ? vehicle(std::move(choices.Records.front()))
                                        : (loaded ? vehicle(std::move(record)) : nullptr);
        if (found) {
            result.Outcome = TLookupOutcome::Found;
            result.Vehicle = std::move(found);
        }
    }
    SettleErrors(result, errors);
    if (explain) result.Explain = Explained(result, vin, loadedPattern, std::move(choices.Walked));
    return result;
}

TLookupResult TLookupSession::LookupYmm(TModelID* /*model*/, const std::string& year,
                                        const std::string& makeAbbreviation,
                                        const std::string& modelName, double date) {
    const TYarvelEntryPoints& y = Yarvel();
    TLookupResult result;
    TEngineErrorWatch errors;
    auto fresh = [date] {
        TVinRecordPtr record = NewVinRecord();
        ClearVinRecord(*record);
        record->EffectiveDate = date;
        return record;
    };
    // The vehicle of a VIN pattern, as the search loads it.
    auto loadPattern = [&](const std::string& pattern, bool clearSymbol) -> TVinRecordPtr {
        TVinRecordPtr record = fresh();
        record->VIN = ReplaceRecordText(record->VIN, pattern);
        if (clearSymbol) record->Symbol = 0;
        return LoadByVIN(*record) ? std::move(record) : nullptr;
    };
    const TVinRecordPtr probe = fresh();
    TYmmChoices choices = FillYMMChoices(*probe, year, makeAbbreviation, modelName);
    if (choices.SubModels <= 1) {
        // The model's one VIN pattern, as the engine gives it.
        const TYarvelText yearArg(year), makeArg(makeAbbreviation), modelArg(modelName);
        TYarvelText pattern;
        y.YarvelGetModelVIN(pattern.Out(), makeArg.In(), yearArg.In(), modelArg.In());
        result.Vehicle = loadPattern(pattern.Str(), false);
    } else if (choices.Table.Rows.size() == 1) {
        result.Vehicle = loadPattern(choices.Patterns.front(), true);
    } else if (choices.Table.Rows.size() >= 2) {
        result.Outcome = TLookupOutcome::Several;
        result.Choice = std::move(choices.Table);
        for (const std::string& pattern : choices.Patterns)
            result.Vehicles.push_back(loadPattern(pattern, true));
    }
    if (result.Vehicle) result.Outcome = TLookupOutcome::Found;
    SettleErrors(result, errors);
    return result;
}

namespace {

// Sorted as the window's lists are, letter case ignored; each name once.
void SortAsListed(std::vector<std::string>& names) {
    auto lower = [](std::string text) {
        for (char& c : text)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return text;
    };
    std::stable_sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) {
        return lower(a) < lower(b);
    });
    names.erase(std::unique(names.begin(), names.end()), names.end());
}

bool SameName(const std::string& a, const std::string& b) {
    return platform::SameTextNoCase(platform::TrimBlanks(a), platform::TrimBlanks(b));
}

}  // namespace

std::vector<std::string> TLookupSession::MakeNames(const std::string& year) {
    const TYarvelEntryPoints& y = Yarvel();
    TMakeList makes;
    y.YarvelGetListOfMakes(makes.Protocol());
    std::vector<std::string> names;
    const TYarvelText yearArg(year);
    for (const auto& [name, object] : makes.Entries()) {
        if (!year.empty()) {
            if (!object) continue;
            TModelList models;
            y.YarvelGetListOfModels(models.Protocol(), object, yearArg.In());
            if (models.Entries().empty()) continue;
        }
        names.push_back(name);
    }
    SortAsListed(names);
    return names;
}

std::optional<std::vector<std::string>> TLookupSession::ModelNames(const std::string& year,
                                                                   const std::string& make) {
    const TYarvelEntryPoints& y = Yarvel();
    TMakeList makes;
    y.YarvelGetListOfMakes(makes.Protocol());
    for (const auto& [name, object] : makes.Entries()) {
        if (!object || !(SameName(name, make) || SameName(RecordText(object->Make), make) ||
                         SameName(RecordText(object->Abbr), make)))
            continue;
        TModelList models;
        const TYarvelText yearArg(year);
        y.YarvelGetListOfModels(models.Protocol(), object, yearArg.In());
        std::vector<std::string> names;
        for (const auto& entry : models.Entries()) names.push_back(entry.first);
        SortAsListed(names);
        return names;
    }
    return std::nullopt;
}

bool TLookupSession::QuickLookup(TVinRecord& record, TVehicleChooser& chooser,
                                 const std::function<void(const std::string&)>& refused) {
    TSuppressed suppressed(*this);
    if (RecordText(record.VIN).empty()) return false;
    // The VIN search clears the record before it loads; a run that finds
    // nothing gives the host's year, make and model back, so that the window
    // which follows opens on them.
    const int32_t modelYear = record.ModelYear;
    const std::string make = RecordText(record.Make);
    const std::string model = RecordText(record.Model);
    auto putBack = [&] {
        record.ModelYear = modelYear;
        record.Make = ReplaceRecordText(record.Make, make);
        record.Model = ReplaceRecordText(record.Model, model);
    };
    record.ModelYear = 0;
    try {
        const std::string vin = EditedVin(RecordText(record.VIN));
        if (SearchByVIN(record, vin, SilentLookupDate(record.EffectiveDate), chooser) ==
            TVinSearchOutcome::Invalid)
            refused(VinRefusal(vin));
    } catch (...) {
        putBack();
        throw;
    }
    const bool found = record.ModelYear > 0;
    if (!found) putBack();
    return found;
}
