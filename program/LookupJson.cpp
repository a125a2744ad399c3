/*
 * Builds the JSON answers of lookups and lists. Every lookup answer starts with a "result" word
 * and the query object, then adds fields for its outcome. Engine texts are converted from
 * Windows-1252 to UTF-8 on the way in. LookupResultJson picks the builder by outcome, and
 * VinLookupJson adds VIN hints and the explanation on top. AppendJsonText serialises compactly
 * onto the end of an existing string.
 */
#include "LookupJson.h"

#include <cstdio>

#include "VinHints.h"
#include "platform/TextCodec.h"

namespace {

std::string Utf8(std::string_view ansi) {
    // Conversion is needed because the engine's texts are Windows-1252 while the JSON text must be
    // UTF-8.
    return platform::AnsiToUtf8(ansi);
}

TJson Utf8List(const std::vector<std::string>& texts) {
    TJson list = TJson::array();
    for (const auto& t : texts) list.push_back(Utf8(t));
    return list;
}

TJson Head(TLookupOutcome outcome, const TJson& query) {
    TJson out = TJson::object();
    out["result"] = LookupOutcomeWord(outcome);
    out["query"] = query;
    return out;
}

TJson WithMessage(TJson out, const std::string& message) {
    // An empty message adds no field at all.
    if (!message.empty()) out["message"] = Utf8(message);
    return out;
}

}  // namespace

TJson VinQueryJson(const std::string& vin, const std::string& date) {
    TJson q = TJson::object();
    q["vin"] = Utf8(vin);
    q["date"] = Utf8(date);
    return q;
}

TJson YmmQueryJson(const std::string& year, const std::string& make, const std::string& model,
                   const std::string& date) {
    TJson q = TJson::object();
    q["year"] = Utf8(year);
    q["make"] = Utf8(make);
    q["model"] = Utf8(model);
    q["date"] = Utf8(date);
    return q;
}

TJson PropertiesJson(const TVinRecord& vehicle) {
    // Properties form an array of two-element [key, value] arrays in the order the callback gives
    // them, rather than an object.
    TJson pairs = TJson::array();
    // Working on the underlying array through get_ref lets the vector be reserved ahead and filled
    // without regrowing.
    TJson::array_t& list = pairs.get_ref<TJson::array_t&>();
    list.reserve(32);
    ForEachVehicleProperty(vehicle, true, true, [&](std::string_view key, std::string_view value) {
        TJson pair = TJson::array();
        TJson::array_t& two = pair.get_ref<TJson::array_t&>();
        two.reserve(2);
        two.emplace_back(Utf8(key));
        two.emplace_back(Utf8(value));
        list.push_back(std::move(pair));
    });
    return pairs;
}

TJson FoundJson(const TJson& query, const TVinRecord& vehicle, const std::string& message) {
    TJson out = Head(TLookupOutcome::Found, query);
    out["properties"] = PropertiesJson(vehicle);
    return WithMessage(std::move(out), message);
}

TJson SeveralJson(const TJson& query, const TChoiceTable& choice,
                  const std::vector<TVinRecordPtr>& vehicles, const std::string& message) {
    TJson out = Head(TLookupOutcome::Several, query);
    out["caption"] = Utf8(choice.Caption);
    out["columns"] = Utf8List(choice.Titles);
    // A candidate exists for each choice row. Properties are added only where a non-null vehicle
    // exists at the same index, so rows beyond `vehicles` carry only their values.
    out["choiceRows"] = choice.Rows.size();
    TJson candidates = TJson::array();
    for (size_t row = 0; row < choice.Rows.size(); ++row) {
        TJson candidate = TJson::object();
        candidate["values"] = Utf8List(choice.Rows[row]);
        // What the output data file would hold with this row chosen.
        if (row < vehicles.size() && vehicles[row])
            candidate["properties"] = PropertiesJson(*vehicles[row]);
        candidates.push_back(std::move(candidate));
    }
    out["candidates"] = std::move(candidates);
    return WithMessage(std::move(out), message);
}

TJson NotFoundJson(const TJson& query, const std::string& message) {
    return WithMessage(Head(TLookupOutcome::NotFound, query), message);
}

TJson InvalidJson(const TJson& query, const std::string& message) {
    return WithMessage(Head(TLookupOutcome::Invalid, query), message);
}

TJson ErrorJson(const TJson& query, const std::string& message) {
    return WithMessage(Head(TLookupOutcome::Error, query), message);
}

TJson LookupResultJson(const TLookupResult& result, const TJson& query) {
    switch (result.Outcome) {
        case TLookupOutcome::Found:
            // Found without a vehicle falls through to the Error answer, keeping its message.
            if (result.Vehicle) return FoundJson(query, *result.Vehicle, result.Message);
            break;
        case TLookupOutcome::Several:
            return SeveralJson(query, result.Choice, result.Vehicles, result.Message);
        case TLookupOutcome::NotFound:
            return NotFoundJson(query, result.Message);
        case TLookupOutcome::Invalid:
            return InvalidJson(query, result.Message);
        case TLookupOutcome::Error:
            break;
    }
    return ErrorJson(query, result.Message);
}

TJson VinHintsJson(const std::string& vin, const TLookupResult& result) {
    TJson hints = TJson::object();
    // Present only when VinCheckDigit gives a value; it compares against vin[8], the ninth
    // character.
    if (const auto expected = VinCheckDigit(vin)) {
        hints["checkDigit"] = TJson::object();
        hints["checkDigit"]["given"] = std::string(1, vin[8]);
        hints["checkDigit"]["expected"] = std::string(1, *expected);
        hints["checkDigit"]["valid"] = vin[8] == *expected;
    }
    if (const auto year = VinModelYear(vin)) {
        hints["modelYear"] = TJson::object();
        hints["modelYear"]["year"] = *year;
        const TVinRecord* vehicle = result.Vehicle.get();
        // Compared against the single vehicle if there is one, otherwise the first non-null
        // candidate; without either, "differs" is left out.
        for (const auto& row : result.Vehicles)
            if (!vehicle && row) vehicle = row.get();
        if (vehicle) hints["modelYear"]["differs"] = vehicle->ModelYear != *year;
    }
    return hints;
}

std::string EffectiveMonthText(int effectiveFrom) {
    // 0 reads as always, negative as never, and otherwise year times 100 plus month: 202403 gives
    // "2024-03".
    if (effectiveFrom == 0) return "always";
    if (effectiveFrom < 0) return "never";
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d", effectiveFrom / 100, effectiveFrom % 100);
    return text;
}

TJson VinExplainJson(const TVinExplain& explain) {
    TJson out = TJson::object();
    if (!explain.Pattern.empty()) out["pattern"] = Utf8(explain.Pattern);
    // maskPosition appears only when set, and a candidate's row only when it is not negative; a
    // negative Taken becomes null.
    if (explain.MaskPosition) out["maskPosition"] = *explain.MaskPosition;
    out["candidates"] = TJson::array();
    for (const TVinCandidate& c : explain.Candidates) {
        TJson candidate = TJson::object();
        candidate["pattern"] = Utf8(c.Pattern);
        candidate["model"] = Utf8(c.Model);
        candidate["modelYear"] = c.ModelYear;
        candidate["effective"] = EffectiveMonthText(c.EffectiveFrom);
        candidate["inEffect"] = c.InEffect;
        if (c.Row >= 0) candidate["row"] = c.Row;
        out["candidates"].push_back(std::move(candidate));
    }
    out["taken"] = explain.Taken >= 0 ? TJson(explain.Taken) : TJson(nullptr);
    out["reason"] = ExplainReasonWord(explain.Reason);
    out["why"] = ExplainReasonText(explain.Reason);
    return out;
}

TJson VinLookupJson(const TLookupResult& result, const TJson& query, const std::string& vin) {
    TJson out = LookupResultJson(result, query);
    // Hints are added whatever the outcome; the explanation only when the lookup produced one.
    out["hints"] = VinHintsJson(vin, result);
    if (result.Explain) out["explain"] = VinExplainJson(*result.Explain);
    return out;
}

TJson MakesJson(const std::string& year, const std::vector<std::string>& names) {
    TJson out = TJson::object();
    out["result"] = "list";
    out["query"] = TJson::object();
    // The year goes into the query only when given; ModelsJson always writes both year and make.
    if (!year.empty()) out["query"]["year"] = Utf8(year);
    out["makes"] = Utf8List(names);
    return out;
}

TJson ModelsJson(const std::string& year, const std::string& make,
                 const std::vector<std::string>& names) {
    TJson out = TJson::object();
    out["result"] = "list";
    out["query"] = TJson::object();
    out["query"]["year"] = Utf8(year);
    out["query"]["make"] = Utf8(make);
    out["models"] = Utf8List(names);
    return out;
}

TJson ToolErrorJson(const std::string& message, bool usage) {
    TJson out = TJson::object();
    out["result"] = "error";
    if (usage) out["usage"] = true;
    // The message goes in as given, without the Windows-1252 conversion.
    out["message"] = message;
    return out;
}

std::string JsonText(const TJson& json) {
    std::string text;
    AppendJsonText(json, text);
    return text;
}

void AppendJsonText(const TJson& json, std::string& out) {
    // What dump() does, writing onto the end of the caller's text instead of
    // into a new one that grows from nothing each time.
    nlohmann::detail::serializer<TJson> serializer(
        nlohmann::detail::output_adapter<char, std::string>(out), ' ',
        nlohmann::detail::error_handler_t::replace);
    // Arguments are pretty-print off, ASCII escaping off and indent 0, so the text is compact with
    // UTF-8 left as is; the replace handler writes U+FFFD for invalid UTF-8 instead of throwing.
    serializer.dump(json, false, false, 0);
}
