// The program's binding of the engine library libYarvel.so: loaded with dlopen
// from the program's folder once per run, its 22 exports bound by name into one
// process-wide table of entry points, the engine started; stopped and released
// when the run ends. The program never links the library.
//
// Single-threaded: the loader state and the table belong to the user-interface
// thread. Every call through the table is a plain C call into the engine, which
// reports its own failures in message boxes and never throws.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Exception.h"
#include "VehDets.h"
#include "VehicleChoice.h"
#include "platform/ErrorReports.h"
#include "platform/Services.h"
#include "yarvel.h"

// Every failure of loading or binding, as "YarvelPortal: " and the cause.
class EYarvelPortal : public Exception {
public:
    using Exception::Exception;
};

// The engine was loaded and bound but reported an error while starting; the
// message is "YarvelPortal: " and Cause, the engine's own message.
class EYarvelStart : public EYarvelPortal {
public:
    explicit EYarvelStart(const std::string& cause)
        : EYarvelPortal("YarvelPortal: " + cause), m_cause(cause) {}
    const std::string& Cause() const { return m_cause; }

private:
    std::string m_cause;
};

// The platform's file name of the engine library; looked for without regard to
// letter case.
inline constexpr char kYarvelLibraryName[] = "libYarvel.so";

// The 22 entry points in binding order (YARVEL_EXPORTS), each named as its
// export (YarvelStart, ...). All null until bound and after unloading; a failed
// binding leaves those bound so far.
#define YARVEL_PORTAL_SLOT_(Name) TYarvel##Name##Func Yarvel##Name = nullptr;
struct TYarvelEntryPoints {
    YARVEL_EXPORTS(YARVEL_PORTAL_SLOT_)
};
#undef YARVEL_PORTAL_SLOT_

// BindYarvel on the running program's own folder (platform::ProgramFolder()).
// Throws EYarvelPortal.
void LoadYarvel();

// Loads the engine library of the folder (a separator is added when missing),
// binds the 22 exports in order and calls YarvelStart. Throws EYarvelPortal
// (std::bad_alloc passes as it is):
//   "YarvelPortal: Dll not found - <path>"   no such file in the folder
//   "YarvelPortal: Unable to load <path>"    the file is not a loadable library
//   "YarvelPortal: Routine not valid."       an export is missing; binding stops
//                                            there and the engine is not started
//   "YarvelPortal: <the engine's message>"   EYarvelStart: the engine reported an
//                                            error while starting (its data folder
//                                            missing, a table unreadable); its own
//                                            box is not shown, and the library is
//                                            released
// After any other failure the library stays loaded until UnloadYarvel. A
// library that is already loaded is unloaded first.
void BindYarvel(const std::string& folder);

// Releases a library whose engine never started (a failed binding) without
// calling YarvelStop, which would only report that no session began; clears
// the table. Does nothing when no library is loaded.
void ReleaseUnstartedYarvel() noexcept;

// Calls YarvelStop (when bound), releases the library and clears the table.
// Errors are shown in a message box as "YarvelPortal: " and the message and go
// no further; the library counts as released afterwards in any case. Does
// nothing when no library is loaded, so calling it twice is harmless.
void UnloadYarvel() noexcept;

// Whether a library is loaded (bound or not), and the loader's own explanation
// of the last "Unable to load" (the dynamic linker's message), for support.
bool YarvelLoaded();
const std::string& YarvelLoadErrorDetail();

// The table as it stands, entries possibly null.
const TYarvelEntryPoints& YarvelEntryPoints();
// For tests: the table itself, so that a test can put recording wrappers in
// front of a bound engine's entries. The next binding or unloading resets it.
TYarvelEntryPoints& YarvelEntryPointsForTesting();
// The table of a loaded and completely bound library; throws EYarvelPortal
// "YarvelPortal: Yarvel is not loaded" otherwise, so that no null entry is
// ever called.
const TYarvelEntryPoints& Yarvel();

// An owned shared string, for passing texts to the engine and receiving its
// results. Moves, does not copy.
class TYarvelText {
public:
    TYarvelText() = default;
    // Throws std::bad_alloc when memory runs out.
    explicit TYarvelText(std::string_view text);
    ~TYarvelText() { YarvelStringRelease(m_string); }
    TYarvelText(TYarvelText&& other) noexcept : m_string(std::exchange(other.m_string, nullptr)) {}
    TYarvelText& operator=(TYarvelText&& other) noexcept;
    TYarvelText(const TYarvelText&) = delete;
    TYarvelText& operator=(const TYarvelText&) = delete;

    // For an input argument, borrowed for the call.
    const TYarvelString* In() const { return m_string; }
    // For an output argument: the engine releases what it holds and stores its result.
    TYarvelString** Out() { return &m_string; }
    std::string Str() const;

private:
    TYarvelString* m_string = nullptr;
};

// The program's side of the engine's list protocol: entries of text with an
// engine-made object attached, which the list owns and frees with `Free`.
template <typename T, void (*Free)(T*)>
class TYarvelObjectList {
public:
    TYarvelObjectList() = default;
    ~TYarvelObjectList() { Clear(); }
    TYarvelObjectList(const TYarvelObjectList&) = delete;
    TYarvelObjectList& operator=(const TYarvelObjectList&) = delete;

    // What the engine is given; valid while this list lives.
    TYarvelList* Protocol() { return &m_protocol; }
    const std::vector<std::pair<std::string, T*>>& Entries() const { return m_entries; }
    void Clear() noexcept {
        for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it) Free(it->second);
        m_entries.clear();
    }

private:
    // Must not throw into the engine; an entry that cannot be kept is freed.
    static int32_t YARVEL_CALL AddObject(void* owner, const TYarvelString* text,
                                         void* object) noexcept {
        auto* self = static_cast<TYarvelObjectList*>(owner);
        try {
            self->m_entries.emplace_back(
                std::string(YarvelStringText(text), static_cast<size_t>(YarvelStringLength(text))),
                static_cast<T*>(object));
            return static_cast<int32_t>(self->m_entries.size() - 1);
        } catch (...) {
            Free(static_cast<T*>(object));
            return -1;
        }
    }

    std::vector<std::pair<std::string, T*>> m_entries;
    TYarvelList m_protocol{this, &TYarvelObjectList::AddObject};
};

using TMakeList = TYarvelObjectList<TAutoMake, YarvelAutoMakeFree>;
using TModelList = TYarvelObjectList<TModelID, YarvelModelIDFree>;

// ---- Engine error reports --------------------------------------------------------
// The engine never throws: every export that fails shows its error box and
// answers a default that may look like an answer ("no more candidates").
// Alongside the box it raises a typed report through the platform's error
// channel (platform/ErrorReports.h); the program decides on those, never on
// box texts, so the boxes stay the engine's own whoever shows them.
struct TEngineErrorReport {
    platform::ErrorKind Kind = platform::ErrorKind::Other;
    std::string Message;  // the engine's message, without the box's prefix
    std::string Export;   // the export that raised it, "YarvelGetFirstVIN"
};

// Records the engine's error reports for its lifetime, so that a caller can
// tell a failed call from an empty result. Boxes go where they went before:
// a watch only listens. Watches nest and may end in any order.
class TEngineErrorWatch {
public:
    TEngineErrorWatch();
    ~TEngineErrorWatch();
    TEngineErrorWatch(const TEngineErrorWatch&) = delete;
    TEngineErrorWatch& operator=(const TEngineErrorWatch&) = delete;

    // Error reports seen since construction, oldest first.
    int Count() const { return static_cast<int>(m_reports.size()); }
    const std::vector<TEngineErrorReport>& Reports() const { return m_reports; }

private:
    std::vector<TEngineErrorReport> m_reports;
    platform::ErrorObserverId m_observer;
};

// ---- Choice tables ----------------------------------------------------------------
// The title of each choice column, by field selector.
extern const char* const kChoiceColumnTitles[YV_FIELD_LAST + 1];

// The symbol columns a model year shows: the two-digit symbol up to 2010,
// the comprehensive and collision symbols from 2011 on.
TYarvelDifferenceSet SymbolColumns(int modelYear);

// The choice as text: the caption, then the titles, then one line per row,
// cells separated by tabs, lines by "\n". What a headless run writes for the
// dialog and what yarvel-lookup prints.
std::string ChoiceText(const TChoiceTable& table);

// One candidate of a VIN walk as the walk met it: its VIN pattern, model
// name and model year, the first month it is in effect (EFF_DATE, as
// year * 100 + month; 0 for a blank one, in effect always; -1 for one never
// in effect), whether it was in effect on the walk's date, and the choice
// row it gave (-1: none, not in effect or named as the row before it).
struct TVinCandidate {
    std::string Pattern;
    std::string Model;
    int ModelYear = 0;
    int EffectiveFrom = 0;
    bool InEffect = false;
    int Row = -1;
};

// The VIN candidates in effect on the record's EffectiveDate, one row and
// one loaded record each (Records[i] belongs to Table.Rows[i]). Failed: the
// engine reported an error during the walk, which ended there; the rows are
// incomplete and none of them may be taken. Walked: with a trace asked,
// every candidate walked, in walk order (the one an error ended the walk on
// left out).
struct TVinChoices {
    TChoiceTable Table;
    std::vector<TVinRecordPtr> Records;
    bool Failed = false;
    int Candidates = 0;  // walked, in effect or not
    std::vector<TVinCandidate> Walked;
};
// The sub-models in effect, one row and one VIN pattern each; Failed as above.
struct TYmmChoices {
    TChoiceTable Table;
    std::vector<std::string> Patterns;
    bool Failed = false;
    int SubModels = 0;  // walked, in effect or not
};

// Walks the engine's candidates of the VIN. A candidate is listed when it is
// in effect on the record's EffectiveDate and its model name differs from
// that of the candidate listed before it (a name that returns after another
// is listed again; a candidate not in effect changes nothing). The first
// error the engine reports (loading a candidate, reading its values,
// stepping) ends the walk as Failed: a candidate left out may be the very
// vehicle. Columns: the engine's difference set, the model name and the
// symbol columns of the record's ModelYear, or, when that is 0, of the
// first candidate in effect. Reads the record, changes nothing in it. With
// `trace`, Walked tells every candidate; the engine gives no candidate's
// EFF_DATE, so its first month in effect is found by asking the engine
// whether the candidate is in effect on the first day of a month, halving
// the months of the field's hundred years (about a dozen questions about the
// current record, no further walk).
// `columns` OnlyForAChoice asks the engine for its difference set after the
// walk, and only when the walk gave two rows or more: a walk of one row or
// none then costs no walk of the engine's own (the difference set walks the
// candidates twice when they do not differ), and its table has only the
// model name and symbol columns. AskedFirst asks before the walk, as the
// window's choice always has.
enum class TChoiceColumns { AskedFirst, OnlyForAChoice };
TVinChoices FillVINChoices(const TVinRecord& record, const std::string& vin, bool trace = false,
                           TChoiceColumns columns = TChoiceColumns::AskedFirst);
// The same over the sub-models of the model, judged by their VIN patterns;
// columns: the engine's difference set, the VIN pattern and the symbol
// columns of the year. Throws EConvertError for a year that is no number.
TYmmChoices FillYMMChoices(const TVinRecord& record, const std::string& year,
                           const std::string& makeAbbreviation, const std::string& modelName);

// ---- Lookup procedures ---------------------------------------------------------
// They turn search criteria into a loaded vehicle record through the bound
// engine, asking the chooser when several descriptions in effect on the
// record's EffectiveDate match. Each sets the record's RecordType to 1 and
// answers whether a vehicle was found; not found (no candidate, choice
// cancelled) leaves the record as the preceding engine calls left it. An
// error the engine reports anywhere in the lookup makes it not found
// (whatever was loaded), and a choice whose walk failed is never offered.
bool LookupByVIN(TVinRecord& record, const std::string& vin, TVehicleChooser& chooser);
// The model entry is the object the engine attached to the chosen model of
// the model list; year as shown, make abbreviation, model name.
bool LookupByYMM(TVinRecord& record, TModelID* model, const std::string& year,
                 const std::string& makeAbbreviation, const std::string& modelName,
                 TVehicleChooser& chooser);

// The VIN search as the lookup window runs it, on the record alone: the
// engine's own load of the VIN on the lookup date first (its model year
// decides the choice's symbol columns), then `search`, the lookup procedure
// (LookupByVIN with the chooser, in the second form). The VIN is taken as
// given (the window's edit has trimmed and upper-cased it).
//
// Invalid: VinRefusal refuses the VIN; nothing was looked up and the record
// is unchanged. Found: the record holds a vehicle, loaded with no error
// report anywhere in the search, either through the search or, when the
// choice was cancelled, through the first load; its VIN is the one
// searched, not the engine's pattern. NotFound and Error (the engine
// reported an error, whose box is the engine's own): the record's ModelYear
// is 0 (a vehicle loaded part-way is cleared but for the VIN and the lookup
// date).
enum class TVinSearchOutcome { Invalid, Found, NotFound, Error };
TVinSearchOutcome SearchByVIN(TVinRecord& record, const std::string& vin, double lookupDate,
                              const std::function<bool()>& search);
TVinSearchOutcome SearchByVIN(TVinRecord& record, const std::string& vin, double lookupDate,
                              TVehicleChooser& chooser);
// A VIN as the window's edit holds it: blanks trimmed, upper case.
std::string EditedVin(const std::string& text);
// The box a VIN too short for a lookup gets, with the engine's minimum
// (asked of the engine when not given).
std::string ShortVinMessage();
std::string ShortVinMessage(int minVinLength);
// The longest VIN there is.
inline constexpr size_t kMaxVinLength = 17;
// Why the VIN (as edited) cannot be looked up, as its box says it: shorter
// than the engine's minimum (ShortVinMessage), holding a control character,
// longer than kMaxVinLength. Empty when it can be.
std::string VinRefusal(const std::string& vin);
std::string VinRefusal(const std::string& vin, int minVinLength);

// The choice among the VIN's candidates: with one row that candidate is
// taken without asking, with two or more the chooser is asked. A vehicle
// taken is copied into the record. False with no row or when cancelled.
bool ChooseByVIN(TVinRecord& record, const std::string& vin, TVehicleChooser& chooser);
// The choice among the model's sub-models: the chosen VIN pattern is stored
// in the record's VIN. False with no row or when cancelled.
bool ChooseByYMM(TVinRecord& record, TModelID* model, const std::string& year,
                 const std::string& makeAbbreviation, const std::string& modelName,
                 TVehicleChooser& chooser);
