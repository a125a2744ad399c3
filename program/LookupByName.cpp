/*
 * Runs lookups given as text: a VIN, or a year, make and model matched against the engine's lists.
 * These become session calls, and each not-found outcome gets a message naming what was asked.
 * GuardedLookup wraps any lookup, watching for engine error reports while it runs and turning an
 * exception or a report into an Error outcome.
 */
#include "LookupByName.h"

#include "DateUtils.h"
#include "Helpers.h"
#include "VehDets.h"
#include "YarvelPortal.h"
#include "platform/Text.h"

namespace {

bool SameName(const std::string& a, const std::string& b) {
    // Compares case-insensitively after trimming blanks from both sides.
    return platform::SameTextNoCase(platform::TrimBlanks(a), platform::TrimBlanks(b));
}

std::string JoinNames(const std::vector<std::string>& names) {
    std::string out;
    // Separates names with ", "; an empty list gives an empty string.
    for (const auto& n : names) out += (out.empty() ? "" : ", ") + n;
    return out;
}

}  // namespace

TLookupResult LookupVinText(TLookupSession& session, const std::string& vinText, double date,
                            bool explain) {
    // Other outcomes pass through with the session's own message.
    TLookupResult result = session.LookupVin(vinText, date, explain);
    if (result.Outcome == TLookupOutcome::NotFound)
        result.Message = "No vehicle found for VIN " + EditedVin(vinText) + " on " +
                         FormatDateText(date, platform::ShortDateFormat());
    return result;
}

TLookupResult LookupYmmNames(TLookupSession& session, const std::string& yearText,
                             const std::string& makeText, const std::string& modelText,
                             double date) {
    const TYarvelEntryPoints& y = Yarvel();
    TLookupResult result;
    // Normalising through an integer turns " 2019 " into "2019"; this text is both the list
    // argument and the year in messages.
    const std::string year = std::to_string(StrToIntTrimmed(yearText));

    TMakeList makes;
    y.YarvelGetListOfMakes(makes.Protocol());
    const TAutoMake* make = nullptr;
    std::vector<std::string> makeNames;
    // All names are gathered for the message. The first entry matching by list name, Make or Abbr
    // is taken; entries with a null object are listed but never taken.
    for (const auto& [name, object] : makes.Entries()) {
        makeNames.push_back(name);
        if (!make && object &&
            (SameName(name, makeText) || SameName(RecordText(object->Make), makeText) ||
             SameName(RecordText(object->Abbr), makeText)))
            make = object;
    }
    if (!make) {
        result.Message = "No make " + makeText + "; the makes are: " + JoinNames(makeNames);
        return result;
    }

    TModelList models;
    // The year text object lives across the call that reads it.
    const TYarvelText yearArg(year);
    y.YarvelGetListOfModels(models.Protocol(), make, yearArg.In());
    TModelID* model = nullptr;
    std::vector<std::string> modelNames;
    for (const auto& [name, object] : models.Entries()) {
        // Only adjacent repeats collapse, so A, A, B lists as A, B.
        if (modelNames.empty() || modelNames.back() != name) modelNames.push_back(name);
        if (!model && object &&
            (SameName(name, modelText) || SameName(RecordText(object->Name), modelText)))
            model = object;
    }
    if (!model) {
        result.Message = "No model " + modelText + " of " + RecordText(make->Make) + " in " + year +
                         (modelNames.empty() ? "" : "; the models are: " + JoinNames(modelNames));
        return result;
    }

    // The session gets the model object together with the make's abbreviation and the model's name
    // as texts.
    result = session.LookupYmm(model, year, RecordText(make->Abbr), RecordText(model->Name), date);
    if (result.Outcome == TLookupOutcome::NotFound)
        result.Message = "No vehicle description of " + year + " " + RecordText(make->Make) + " " +
                         platform::TrimBlanks(RecordText(model->Name)) + " in effect on " +
                         FormatDateText(date, platform::ShortDateFormat());
    return result;
}

TLookupResult GuardedLookup(const std::function<TLookupResult()>& lookup) {
    // Created before the lookup so that it collects every engine error report made while the
    // lookup runs.
    TEngineErrorWatch errors;
    TLookupResult result;
    try {
        result = lookup();
    } catch (const Exception& e) {
        result = TLookupResult{};
        result.Outcome = TLookupOutcome::Error;
        result.Message = e.Message();
    }
    if (errors.Count() != 0) {
        // An Error result with no Errors of its own, whether from an exception or returned that
        // way, keeps its message. Any other result is replaced by Error, using the first report's
        // message and carrying all reports.
        const bool thrown = result.Outcome == TLookupOutcome::Error && result.Errors.empty();
        if (!thrown) {
            result = TLookupResult{};
            result.Outcome = TLookupOutcome::Error;
            result.Message = "the engine reported an error: " + errors.Reports().front().Message;
            result.Errors = errors.Reports();
        }
    }
    return result;
}
