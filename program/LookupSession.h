// The lookup session: the one core under every face of the lookups (the
// lookup window, the silent host run, yarvel-lookup). It owns the engine for
// its lifetime, observes the engine's errors as typed reports, and hands
// back each lookup's outcome as data; a face only turns that outcome into a
// window, a file, a line of text or JSON. No Qt in here.
//
// Conventions, stated once:
//  - One session per process at a time: the engine keeps one session per
//    process and the binding is process-wide (YarvelPortal.h). Single
//    thread; nothing here is thread-safe.
//  - Errors. Construction throws what the binding throws (EYarvelPortal,
//    EYarvelStart for an engine that did not start); after that nothing
//    throws for an engine error: an error the engine reports during a
//    lookup makes that lookup's outcome Error, whatever it answered, and
//    the reports are kept in the outcome. The boxes stay the engine's own
//    and go to whatever box handler is installed. std::bad_alloc passes.
//  - Records are the program's (VehDets.h): owned by the result, each with
//    its texts, released with it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "VehDets.h"
#include "VehicleChoice.h"
#include "YarvelPortal.h"

enum class TLookupOutcome { Found, Several, NotFound, Invalid, Error };

// The word of an outcome as scripts read it: "found", "several",
// "not_found", "invalid", "error".
const char* LookupOutcomeWord(TLookupOutcome outcome);

// How a VIN lookup's answer came about (LookupVin with `explain`): which
// key of the VIN's the engine found, every candidate its walk met, and which
// one was taken and why. Told as the lookup went; telling changes nothing.
enum class TExplainReason {
    Refused,        // the VIN was refused; the engine was not asked
    NoPattern,      // no key the masks make of the VIN is in the table
    OnlyCandidate,  // the one candidate, in effect on the date
    FirstInEffect,  // the first in effect; those in effect after it share its model name
    LastMask,       // found by the engine's own load through its last mask
                    // (position 7), which the candidate walk does not try
    Choice,         // several in effect under different model names: a choice
    NoneInEffect,   // candidates, none in effect on the date
    Error,          // the engine reported an error: nothing is taken
};
// The reason as scripts read it ("first_in_effect", ...) and as people do.
const char* ExplainReasonWord(TExplainReason reason);
const char* ExplainReasonText(TExplainReason reason);

struct TVinExplain {
    std::string Pattern;                    // the key found (the candidates' VIN
                                            // pattern); empty when none was
    std::optional<int> MaskPosition;        // VinMaskPosition of the key
    std::vector<TVinCandidate> Candidates;  // walked, in walk order
    int Taken = -1;                         // the candidate taken; -1 none (or,
                                            // for LastMask, one the walk never met)
    TExplainReason Reason = TExplainReason::NoPattern;
};

// One lookup's outcome.
//  Found     Vehicle holds it (its VIN the one searched for a VIN lookup).
//  Several   Choice is the table the choice dialog shows; Vehicles[i] is
//            the vehicle row i gives, exactly as the program would take it
//            (null where that row gives none: a year/make/model row whose
//            VIN pattern finds no vehicle in effect).
//  NotFound  nothing in effect on the date; Vehicle is null.
//  Invalid   Message is the VIN's refusal, as its box says it; the engine
//            was not asked.
//  Error     Errors holds the engine's reports (at least one), Message the
//            first one's message; no vehicle is accepted from it.
struct TLookupResult {
    TLookupOutcome Outcome = TLookupOutcome::NotFound;
    std::string Message;
    TVinRecordPtr Vehicle;
    TChoiceTable Choice;
    std::vector<TVinRecordPtr> Vehicles;
    std::vector<TEngineErrorReport> Errors;
    std::optional<TVinExplain> Explain;  // a VIN lookup's, when asked
};

class TLookupSession {
public:
    // Loads libYarvel.so from the folder (the running program's own by
    // default), binds its exports and starts the engine. Throws
    // EYarvelPortal (EYarvelStart when the engine reported an error while
    // starting); whatever failed, nothing is left loaded.
    explicit TLookupSession(const std::string& programFolder);
    TLookupSession();
    // Stops the engine and releases the library.
    ~TLookupSession();
    TLookupSession(const TLookupSession&) = delete;
    TLookupSession& operator=(const TLookupSession&) = delete;

    // The engine's shortest VIN, asked once at start.
    int MinVinLength() const { return m_minVinLength; }
    // Why the VIN (edited: trimmed, upper case) cannot be looked up, as its
    // box says it; empty when it can be (the rules of VinRefusal).
    std::string VinRefusal(const std::string& vin) const;

    // The engine's own informational boxes ("VIN Not Found", "Yarvel
    // Table") off or on again; never its error boxes. Suppression also ends
    // with the session.
    void SuppressMessages(bool suppress);

    // Looks the VIN (as given: trimmed and upper-cased here) up on the date
    // and answers every outcome as data, never asking anyone: one walk of
    // its candidates, the vehicle of every row from that walk, and the
    // engine's own load of the VIN only when the walk met no candidate; the
    // candidates' difference set only for a choice. The outcome is the one
    // the lookup window's VIN
    // search reaches (SearchByVIN) with a chooser that would pick that row.
    // With `explain`, Explain tells how it came about (FillVINChoices'
    // trace: a few more questions about each candidate, no further walk).
    TLookupResult LookupVin(const std::string& vinText, double date, bool explain = false);
    // The year/make/model lookup on the engine's model object (as the
    // engine's model list gave it), as the window's search runs it: one
    // walk of the sub-models, and per row one load of its VIN pattern.
    TLookupResult LookupYmm(TModelID* model, const std::string& year,
                            const std::string& makeAbbreviation, const std::string& modelName,
                            double date);

    // The make list the window offers, sorted as it shows it (letter case
    // ignored), each name once; with a year (digits), only the makes with a
    // model in that year. Windows-1252 names.
    std::vector<std::string> MakeNames(const std::string& year = "");
    // The model list the window offers for the year and the make (its name
    // or abbreviation, letter case and blanks around ignored), sorted
    // likewise, each name once; nothing when no make matches.
    std::optional<std::vector<std::string>> ModelNames(const std::string& year,
                                                       const std::string& make);

    // The silent host lookup by the record's VIN (the host's /VIN=), with
    // the engine's boxes suppressed meanwhile: the window's VIN search
    // (SearchByVIN with the chooser) on the silent lookup date of the
    // record's EffectiveDate (SilentLookupDate). Found when a vehicle was
    // loaded (ModelYear above 0). Otherwise the host's year, make and model
    // are put back into the record, so that a window which follows opens on
    // them. `refused` is called with the box text of a VIN refused.
    bool QuickLookup(TVinRecord& record, TVehicleChooser& chooser,
                     const std::function<void(const std::string&)>& refused);

private:
    int m_minVinLength = 0;
};

// The date of the silent search: the record's date at midnight, or today
// when the day count has no calendar date (what the window's date edit
// does with such a value).
double SilentLookupDate(double effectiveDate);
