// The lines of a batch as yarvel-lookup --batch and yarvel-serve's
// POST /v1/batch read them.
//
// A line asks for a lookup unless it is empty or starts with '#' (blanks and
// control characters around it are trimmed, a carriage return with them): a
// VIN, then optionally a date after a comma, a tab or blanks. The first line
// of a file saved by a Windows editor may start with a byte-order mark.
#pragma once

#include <optional>
#include <string>

struct TBatchLine {
    std::string Vin;       // Windows-1252, upper case
    std::string DateText;  // as given (UTF-8); empty for none
};

// Reads one line (its line end removed or not); false for a line that asks
// for no lookup. `first` says whether it is the file's first line.
bool ParseBatchLine(std::string text, bool first, TBatchLine& entry);

// A date as the batch and the command line give it: yyyy-mm-dd, else the
// short date format; nothing when it is neither.
std::optional<double> ReadBatchDate(const std::string& text);
