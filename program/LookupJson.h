// The lookups as JSON: the one encoder of every face that answers in JSON
// (yarvel-lookup --json, the HTTP service). One object per lookup, the same
// schema everywhere:
//
//   {"result": "found" | "several" | "not_found" | "invalid" | "error",
//    "query": {<what was looked up>, "date": <the lookup date>},
//    ...the outcome's own members...,
//    "message": <text>}                       only when there is one
//
//   found      "properties": the output data file's lines of the vehicle as
//              [key, value] pairs, in file order (keys may repeat, so not
//              an object)
//   several    "caption", "columns" (the titles of the columns in which the
//              descriptions differ), "choiceRows" (the row count) and
//              "candidates": one {"values": [cells], "properties": [...]}
//              per row, "properties" left out where a row gives no vehicle
//   not_found, invalid, error
//              "message" says why
//
// The lists the window offers, as {"result":"list","query":{...},"makes":
// [names]} (query {"year"} when a year was given, else {}) and {"result":
// "list","query":{"year","make"},"models":[names]}.
//
// A VIN lookup's object ends with "hints": what the VIN says of itself
// (VinHints.h), never a part of the result:
//   "checkDigit": {"given": "4", "expected": "4", "valid": true}
//   "modelYear": {"year": 2006, "differs": false}
// each left out when the VIN does not allow it; "differs" is there when a
// vehicle was found (several: the first row's), true when its model year is
// another.
//
// Asked for (the session's `explain`), the object ends with "explain": how
// the answer came about (TVinExplain):
//   "explain": {"pattern": "4T1BE32K&6", "maskPosition": 0,
//               "candidates": [{"pattern", "model", "modelYear",
//                               "effective": "2006-09" | "always" | "never",
//                               "inEffect": true, "row": 0}, ...],
//               "taken": 1, "reason": "first_in_effect", "why": <text>}
// "pattern" and "maskPosition" (0: only the check digit's position masked,
// else the other position masked) left out when no key was found; a
// candidate's "row" (the choice row it gives) only where it gives one;
// "taken" (a candidate's index) null when none was taken.
//
// A face's own failure that is not a lookup (a bad command line, an engine
// that did not start) is {"result":"error"[,"usage":true],"message":...}.
//
// Texts. Record fields, choice cells, queries and messages of the lookups are
// Windows-1252 (as everywhere below the user interface) and are converted to
// UTF-8 here; the face's own messages (ToolErrorJson) are UTF-8 already.
// Output is compact (no blanks between tokens), UTF-8 unescaped, control
// characters escaped (\n, \t, ..., else \u00XX); bytes that are not UTF-8 in
// a UTF-8 text are written as U+FFFD, so the output is always valid JSON.
// Objects keep their members in the order written: ordered_json.
//
// Pure functions of their arguments; nothing here talks to the engine, so
// they are safe from any thread. std::bad_alloc passes.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "JsonAllocator.h"
#include "LookupSession.h"
#include "VehDets.h"
#include "VehicleChoice.h"

// ordered_json with the allocator of JsonAllocator.h.
using TJson = nlohmann::basic_json<nlohmann::ordered_map, std::vector, std::string, bool,
                                   std::int64_t, std::uint64_t, double, TJsonAllocator>;

// The "query" member: a VIN lookup, or a year/make/model one (year as given,
// trimmed). `date` is yyyy-mm-dd, or a date that could not be read as it was
// given. Windows-1252 texts.
TJson VinQueryJson(const std::string& vin, const std::string& date);
TJson YmmQueryJson(const std::string& year, const std::string& make, const std::string& model,
                   const std::string& date);

// The vehicle's output data file lines as [key, value] pairs.
TJson PropertiesJson(const TVinRecord& vehicle);

// One function per outcome; each gives the whole object. A non-empty message
// is added as "message" (found and several normally have none).
TJson FoundJson(const TJson& query, const TVinRecord& vehicle, const std::string& message = {});
// vehicles[i] is row i's vehicle (null or missing: the row has no properties).
TJson SeveralJson(const TJson& query, const TChoiceTable& choice,
                  const std::vector<TVinRecordPtr>& vehicles, const std::string& message = {});
TJson NotFoundJson(const TJson& query, const std::string& message);
TJson InvalidJson(const TJson& query, const std::string& message);
TJson ErrorJson(const TJson& query, const std::string& message);

// The object of a session result: the function of its outcome.
TJson LookupResultJson(const TLookupResult& result, const TJson& query);

// The "hints" member of a VIN lookup's result (VIN: Windows-1252, edited).
TJson VinHintsJson(const std::string& vin, const TLookupResult& result);
// The "explain" member.
TJson VinExplainJson(const TVinExplain& explain);
// A candidate's first month in effect as "explain" writes it.
std::string EffectiveMonthText(int effectiveFrom);
// The object of a VIN lookup: LookupResultJson with the hints, and the
// explanation when the result holds one.
TJson VinLookupJson(const TLookupResult& result, const TJson& query, const std::string& vin);

// The lists: Windows-1252 names and queries.
TJson MakesJson(const std::string& year, const std::vector<std::string>& names);
TJson ModelsJson(const std::string& year, const std::string& make,
                 const std::vector<std::string>& names);

// A face's failure outside any lookup; `message` is UTF-8.
TJson ToolErrorJson(const std::string& message, bool usage = false);

// The object as one line of text, without the line end (compact, UTF-8).
std::string JsonText(const TJson& json);
// The same, appended to `out`.
void AppendJsonText(const TJson& json, std::string& out);
