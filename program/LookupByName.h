// The lookups as a face asks for them by text: a VIN with its not-found
// message, a year/make/model by the names the engine's lists give, and the
// guard that turns an engine error reported anywhere in a lookup into its
// outcome. Used by yarvel-serve; the texts are yarvel-lookup's.
//
// Same conventions as LookupSession.h: one session per process, single
// thread, Windows-1252 texts; nothing throws but std::bad_alloc.
#pragma once

#include <functional>
#include <string>

#include "LookupSession.h"

// The VIN search with every row of a choice handed back; NotFound carries
// "No vehicle found for VIN ... on <date>". With `explain`, the result
// tells how it came about (TLookupSession::LookupVin).
TLookupResult LookupVinText(TLookupSession& session, const std::string& vinText, double date,
                            bool explain = false);

// The year, make and model search on the make and model of the engine's
// lists that the names match (a make by name or abbreviation; letter case
// and blanks around ignored). NotFound names what did not match and lists
// what there is.
TLookupResult LookupYmmNames(TLookupSession& session, const std::string& yearText,
                             const std::string& makeText, const std::string& modelText,
                             double date);

// Runs the lookup; an exception of ours or an engine error reported while it
// ran makes the outcome Error, whatever it answered.
TLookupResult GuardedLookup(const std::function<TLookupResult()>& lookup);
