/*
 * Compiles an xBase-style index key expression into a tree of nodes, checking it against the
 * table's field definitions, and then builds a fixed-width key from each record. TCompiler splits
 * the text into tokens when it is constructed. Compile then parses fields, literals, function
 * calls, parentheses and '+' joins, and checks each value's kind and width. LEFT, RIGHT, SUBSTR
 * and UPPER applied to a plain field are folded into the field's byte slice, so no function node
 * runs for them. Evaluate reuses one scratch buffer: every node appends its bytes to it, and the
 * result is copied out and padded with blanks to the key width.
 */
#include "KeyExpression.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>

#include "platform/Upper1252.h"

namespace {

// Value kinds are checked while compiling. Logical appears only in messages, because logical
// fields are rejected before any node is built.
enum class TKind { Char, Number, Date, Logical };

// Gives the kind's name for error messages.
const char* KindName(TKind kind) {
    switch (kind) {
        case TKind::Char:
            return "character";
        case TKind::Number:
            return "numeric";
        case TKind::Date:
            return "date";
        case TKind::Logical:
            return "logical";
    }
    return "?";
}

// Starts at `from`, so a caller can upper-case just the bytes it has appended to the end of a
// shared buffer.
void UpperInPlace(std::string& text, std::size_t from) {
    for (std::size_t i = from; i < text.size(); ++i)
        text[i] = static_cast<char>(platform::UpperChar1252(static_cast<unsigned char>(text[i])));
}

// Upper-cases field and function names so that they match case-insensitively.
std::string UpperAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// The number a text starts with, as VAL reads it: blanks, a sign, digits and
// a decimal part; anything else ends it, and no digits at all read as zero.
// Held as digits (no float rounding), without allocating: keys are built
// for every record.
struct TDecimal {
    // Caps the digits kept, which sizes every buffer below. Digits past the cap are not stored.
    static constexpr std::size_t kMaxDigits = 64;
    bool negative = false;
    char digits[kMaxDigits + 1];  // whole part then fraction, leading zeros dropped
    std::size_t wholeCount = 0;
    std::size_t fractionCount = 0;
};

// Only sets fields, so `value` must be freshly constructed. Example: "  -012.50" gives negative,
// digits "1250", wholeCount 2, fractionCount 2. "-.5" gives wholeCount 0 and one fraction digit.
void ParseDecimal(std::string_view text, TDecimal& value) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) value.negative = text[i++] == '-';
    while (i < text.size() && text[i] == '0') ++i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
        if (value.wholeCount < TDecimal::kMaxDigits) value.digits[value.wholeCount++] = text[i];
        ++i;
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) &&
               value.wholeCount + value.fractionCount < TDecimal::kMaxDigits)
            value.digits[value.wholeCount + value.fractionCount++] = text[i++];
    }
}

// Writes the number with `places` decimals, rounded half away from zero, into
// `out` (room for kMaxDigits + 3); returns its length.
std::size_t FormatDecimal(const TDecimal& value, std::size_t places, char* out) {
    char digits[TDecimal::kMaxDigits + 2];
    // digits[1..count] holds the whole part and then exactly `places` decimals, zero-padded. For
    // "12.345" with places 2 that is count 4 and "01234".
    std::size_t count = value.wholeCount + places;
    digits[0] = '0';  // room for a carry
    for (std::size_t k = 0; k < count; ++k)
        digits[k + 1] = k < value.wholeCount + value.fractionCount ? value.digits[k] : '0';
    // Rounds on the first dropped digit. In the example that digit is '5', so the last digit
    // becomes '5': "01235". Carrying over nines stops at digits[0] at the latest, because it holds
    // '0'.
    if (places < value.fractionCount && value.digits[value.wholeCount + places] >= '5') {
        std::size_t k = count;
        while (digits[k] == '9') digits[k--] = '0';
        ++digits[k];
    }
    // Skip the unused carry digit and any zeros it leaves in front.
    std::size_t first = 0;
    while (first < count - places && digits[first] == '0') ++first;
    // A value that rounds to zero, such as "-0.4" with no decimals, prints without a minus sign.
    bool zero = true;
    for (std::size_t k = first; k <= count; ++k) zero = zero && digits[k] == '0';
    std::size_t length = 0;
    if (value.negative && !zero) out[length++] = '-';
    // The zero-skipping stops at the last whole digit, so at least one digit comes before the
    // point. The example prints "12.35".
    for (std::size_t k = first; k <= count - places; ++k) out[length++] = digits[k];
    if (places > 0) {
        out[length++] = '.';
        for (std::size_t k = count - places + 1; k <= count; ++k) out[length++] = digits[k];
    }
    return length;
}

// STR(): right-aligned in `width`; decimals are dropped (rounding again) when
// the number does not fit with them, asterisks when it does not fit at all.
void AppendStr(std::string_view text, std::size_t width, std::size_t decimals, std::string& out) {
    TDecimal value;
    ParseDecimal(text, value);
    // Keeps wholeCount + places within kMaxDigits, so FormatDecimal stays inside its buffers.
    decimals = std::min(decimals, TDecimal::kMaxDigits - value.wholeCount);
    char result[TDecimal::kMaxDigits + 4];
    // Tries the requested decimals first and then fewer. Each try is rounded again from the parsed
    // digits, not from the previous try.
    for (std::size_t places = decimals + 1; places-- > 0;) {
        // A decimal part needs at least places + 2 characters: one digit, the point and the
        // decimals.
        if (places > 0 && places + 2 > width) continue;
        std::size_t length = FormatDecimal(value, places, result);
        // Example: STR of "123.456" with width 5 and 2 decimals. "123.46" is 6 long, so one
        // decimal is tried and gives "123.5", which fits.
        if (length <= width) {
            out.append(width - length, ' ');
            out.append(result, length);
            return;
        }
    }
    // Reached only when even the whole number without decimals is wider than `width`.
    out.append(width, '*');
}

}  // namespace

// Node of the compiled expression tree. `kind` and `width` are set while compiling. `width` is the
// length the compiler counts the node's part of the key as, which is what the total key width is
// summed from.
struct TKeyExpression::TNode {
    TKind kind = TKind::Char;
    std::size_t width = 0;

    virtual ~TNode() = default;
    // Character and date values: appends the bytes.
    virtual void Append(const std::uint8_t* record, std::string& out) const = 0;
    // Numeric values: the text the number is read from.
    virtual std::string_view NumberText(const std::uint8_t*) const { return {}; }
};

namespace {

using TNode = TKeyExpression::TNode;
using TNodePtr = std::unique_ptr<TNode>;

// Bytes of a field, maybe cut and upper-cased: what most keys are made of.
struct TSlice : TNode {
    // The compiler moves offset and width, and sets upper, when it folds LEFT, RIGHT, SUBSTR and
    // UPPER into a field.
    std::uint32_t offset;
    bool upper = false;
    TSlice(TKind k, std::uint32_t off, std::size_t len) : offset(off) {
        kind = k;
        width = len;
    }
    void Append(const std::uint8_t* record, std::string& out) const override {
        std::size_t from = out.size();
        // Copies `width` raw bytes starting at `offset` in the record, with no bounds check
        // against the record length.
        out.append(reinterpret_cast<const char*>(record + offset), width);
        if (upper) UpperInPlace(out, from);
    }
    std::string_view NumberText(const std::uint8_t* record) const override {
        return {reinterpret_cast<const char*>(record + offset), width};
    }
};

// A quoted text or a number, held as text. UPPER of a literal is applied once, at compile time.
struct TLiteral : TNode {
    std::string text;
    TLiteral(TKind k, std::string t) : text(std::move(t)) {
        kind = k;
        width = text.size();
    }
    void Append(const std::uint8_t*, std::string& out) const override { out += text; }
    std::string_view NumberText(const std::uint8_t*) const override { return text; }
};

// Its width is the sum of its parts, added up in ParseSum. Nested joins are flattened into this
// one list.
struct TConcat : TNode {
    std::vector<TNodePtr> parts;
    void Append(const std::uint8_t* record, std::string& out) const override {
        for (const auto& part : parts) part->Append(record, out);
    }
};

// TRIM has no operation of its own. It compiles to RTrim.
enum class TOp { Left, Right, Substr, Upper, RTrim, LTrim, AllTrim, Dtos };

// Functions over a computed value work in place at the end of the buffer.
struct TFunction : TNode {
    TOp op;
    TNodePtr arg;
    std::size_t start = 0;  // SUBSTR: from 0
    std::size_t count = 0;  // LEFT, RIGHT, SUBSTR
    TFunction(TOp o, TNodePtr a) : op(o), arg(std::move(a)) {}
    // Appends the argument in full and then cuts the bytes after `mark`, so that earlier parts of
    // the key stay untouched.
    void Append(const std::uint8_t* record, std::string& out) const override {
        std::size_t mark = out.size();
        arg->Append(record, out);
        std::size_t length = out.size() - mark;
        switch (op) {
            case TOp::Left:
                out.resize(mark + std::min(length, count));
                break;
            case TOp::Right:
                if (length > count) out.erase(mark, length - count);
                break;
            // Example: SUBSTR over "abcdef" with start 2 and count 3 erases "ab" and keeps "cde".
            case TOp::Substr:
                out.erase(mark, std::min(length, start));
                out.resize(mark + std::min(out.size() - mark, count));
                break;
            case TOp::Upper:
                UpperInPlace(out, mark);
                break;
            // Trims can make the output shorter than `width`. Parts that come after it shift left,
            // and Evaluate pads only at the end.
            case TOp::RTrim:
                while (out.size() > mark && out.back() == ' ') out.pop_back();
                break;
            // If the text is all blanks, find_first_not_of returns npos, so the min erases the
            // whole `length`.
            case TOp::LTrim:
                out.erase(mark, std::min(length, out.find_first_not_of(' ', mark) - mark));
                break;
            // After the right trim, an empty remainder also gives npos, and the min with zero then
            // erases nothing.
            case TOp::AllTrim:
                while (out.size() > mark && out.back() == ' ') out.pop_back();
                out.erase(mark,
                          std::min(out.size() - mark, out.find_first_not_of(' ', mark) - mark));
                break;
            case TOp::Dtos:
                break;  // a date's bytes are already yyyymmdd
        }
    }
};

// Formats its numeric argument as STR does. `width` is the STR length, so the output always fills
// exactly that many bytes.
struct TStr : TNode {
    TNodePtr arg;
    std::size_t decimals;
    TStr(TNodePtr a, std::size_t len, std::size_t dec) : arg(std::move(a)), decimals(dec) {
        width = len;
    }
    void Append(const std::uint8_t* record, std::string& out) const override {
        AppendStr(arg->NumberText(record), width, decimals, out);
    }
};

struct TToken {
    enum Type { End, Name, String, Number, Plus, Open, Close, Comma } type = End;
    std::string text;
    // The End token's column is one past the text, so errors at the end point just after it.
    std::size_t position = 0;  // 1-based column
};

// Used once per expression: the constructor tokenizes, and then Compile parses. Any error throws
// EKeyExpression, whose message includes the column when one is known.
class TCompiler {
public:
    TCompiler(std::string_view text, const std::vector<TFieldDef>& fields)
        : m_text(text), m_fields(fields) {
        Tokenize();
    }

    // The key must be character text, non-empty and no wider than kMaxWidth, judged by the width
    // computed while compiling.
    TNodePtr Compile() {
        TNodePtr root = ParseSum();
        if (Peek().type != TToken::End) Fail("unexpected '" + Peek().text + "'", Peek().position);
        if (root->kind != TKind::Char) {
            std::string hint = root->kind == TKind::Number ? " (use STR() for numbers)"
                               : root->kind == TKind::Date ? " (use DTOS() for dates)"
                                                           : "";
            Fail(std::string("the key must be character text, not ") + KindName(root->kind) + hint);
        }
        if (root->width == 0) Fail("the key is always empty");
        if (root->width > TKeyExpression::kMaxWidth)
            Fail("the key is " + std::to_string(root->width) + " bytes wide; at most " +
                 std::to_string(TKeyExpression::kMaxWidth) + " fit in an index");
        return root;
    }

private:
    // The column is left out for errors about the whole expression, which pass no position.
    [[noreturn]] void Fail(const std::string& message, std::size_t position = 0) const {
        std::string where = position > 0 ? " at column " + std::to_string(position) : "";
        throw EKeyExpression("key expression \"" + std::string(m_text) + "\": " + message + where);
    }

    // Any character outside names, numbers, quoted text and + ( ) , fails, so '-' and '*' are
    // rejected here.
    void Tokenize() {
        std::size_t i = 0;
        while (i < m_text.size()) {
            unsigned char c = static_cast<unsigned char>(m_text[i]);
            if (std::isspace(c)) {
                ++i;
                continue;
            }
            TToken token;
            token.position = i + 1;
            if (std::isalpha(c) || c == '_') {
                std::size_t start = i;
                while (i < m_text.size() &&
                       (std::isalnum(static_cast<unsigned char>(m_text[i])) || m_text[i] == '_'))
                    ++i;
                // An alias before the field ("calls.x", "calls->x") is dropped.
                const std::size_t arrow = m_text.compare(i, 2, "->") == 0 ? 2 : 1;
                // Only dropped when a letter or underscore follows. For example "calls.x" keeps
                // only "x", and a name followed by "." and a digit leaves the '.' to fail as an
                // unexpected character.
                if (i + arrow < m_text.size() && (m_text[i] == '.' || arrow == 2) &&
                    (std::isalpha(static_cast<unsigned char>(m_text[i + arrow])) ||
                     m_text[i + arrow] == '_')) {
                    i += arrow;
                    continue;
                }
                token.type = TToken::Name;
                token.text = std::string(m_text.substr(start, i - start));
            } else if (std::isdigit(c)) {
                std::size_t start = i;
                while (i < m_text.size() &&
                       (std::isdigit(static_cast<unsigned char>(m_text[i])) || m_text[i] == '.'))
                    ++i;
                token.type = TToken::Number;
                token.text = std::string(m_text.substr(start, i - start));
                // Numbers cannot start with '.', and "1.2.3" and "5." are rejected.
                if (std::count(token.text.begin(), token.text.end(), '.') > 1 ||
                    token.text.back() == '.')
                    Fail("malformed number '" + token.text + "'", token.position);
            } else if (c == '\'' || c == '"' || c == '[') {
                // Quoted text has no escapes: it ends at the first closing character, and a ']' or
                // quote cannot appear inside it.
                char close = c == '[' ? ']' : static_cast<char>(c);
                std::size_t end = m_text.find(close, i + 1);
                if (end == std::string_view::npos) Fail("unterminated text", token.position);
                token.type = TToken::String;
                token.text = std::string(m_text.substr(i + 1, end - i - 1));
                i = end + 1;
            } else {
                token.text = std::string(1, static_cast<char>(c));
                switch (c) {
                    case '+':
                        token.type = TToken::Plus;
                        break;
                    case '(':
                        token.type = TToken::Open;
                        break;
                    case ')':
                        token.type = TToken::Close;
                        break;
                    case ',':
                        token.type = TToken::Comma;
                        break;
                    default:
                        Fail("unexpected '" + token.text + "'", token.position);
                }
                ++i;
            }
            m_tokens.push_back(token);
        }
        // The End token is always last, so Peek never reads past the end of m_tokens.
        TToken end;
        end.position = m_text.size() + 1;
        end.text = "end of text";
        m_tokens.push_back(end);
    }

    const TToken& Peek() const { return m_tokens[m_next]; }
    const TToken& Take() { return m_tokens[m_next++]; }
    // Consumes the token only when it matches.
    void Expect(TToken::Type type, const char* what) {
        if (Peek().type != type)
            Fail(std::string("expected ") + what + " but found '" + Peek().text + "'",
                 Peek().position);
        ++m_next;
    }

    // Parses terms joined by '+'. A single term is returned as it is, whatever its kind, so that
    // Compile or ParseCall can check it.
    TNodePtr ParseSum() {
        std::size_t position = Peek().position;
        TNodePtr first = ParseTerm();
        if (Peek().type != TToken::Plus) return first;
        auto sum = std::make_unique<TConcat>();
        auto add = [&](TNodePtr part, std::size_t at) {
            if (part->kind != TKind::Char)
                Fail(std::string("'+' joins character text; this part is ") + KindName(part->kind),
                     at);
            sum->width += part->width;
            // A parenthesised join becomes a TConcat of its own, so its parts are moved into this
            // one. Its width was already added above.
            if (auto* inner = dynamic_cast<TConcat*>(part.get())) {
                for (auto& p : inner->parts) sum->parts.push_back(std::move(p));
            } else {
                sum->parts.push_back(std::move(part));
            }
        };
        add(std::move(first), position);
        while (Peek().type == TToken::Plus) {
            Take();
            position = Peek().position;
            add(ParseTerm(), position);
        }
        return sum;
    }

    // Parentheses and call arguments come back here through ParseSum, so m_depth counts nesting
    // levels.
    TNodePtr ParseTerm() {
        // Parsing and evaluation recurse once per level: keep the stack small.
        struct TDepth {
            std::size_t& depth;
            explicit TDepth(std::size_t& d) : depth(++d) {}
            ~TDepth() { --depth; }
        } depth(m_depth);
        // The counter is raised before this check, so the 33rd level fails. TDepth lowers it again
        // even when Fail throws.
        if (m_depth > kMaxDepth) Fail("nested more than 32 levels deep", Peek().position);
        const TToken& token = Take();
        switch (token.type) {
            case TToken::String:
                return std::make_unique<TLiteral>(TKind::Char, token.text);
            case TToken::Number:
                return std::make_unique<TLiteral>(TKind::Number, token.text);
            // Parentheses only group: the inner node is returned with no node of its own.
            case TToken::Open: {
                TNodePtr inner = ParseSum();
                Expect(TToken::Close, "')'");
                return inner;
            }
            case TToken::Name:
                if (Peek().type == TToken::Open) return ParseCall(token);
                return FieldNode(token);
            default:
                Fail("expected a field, function or text but found '" + token.text + "'",
                     token.position);
        }
    }

    // The first field with the same name wins. Fail never returns, so the switch cannot fall
    // through.
    TNodePtr FieldNode(const TToken& token) const {
        std::string name = UpperAscii(token.text);
        // Names are cut to 10 characters, so a longer name matches a field with the same first 10
        // characters.
        if (name.size() > 10) name.resize(10);
        for (const auto& field : m_fields) {
            if (field.name != name) continue;
            switch (field.type) {
                case 'C':
                    return std::make_unique<TSlice>(TKind::Char, field.offset, field.length);
                case 'N':
                    return std::make_unique<TSlice>(TKind::Number, field.offset, field.length);
                case 'D':
                    return std::make_unique<TSlice>(TKind::Date, field.offset, field.length);
                case 'L':
                    Fail("logical field " + name + " cannot be part of a key", token.position);
                default:
                    Fail("field " + name + " of type '" + std::string(1, field.type) +
                             "' cannot be part of a key",
                         token.position);
            }
        }
        Fail("no field named " + name, token.position);
    }

    // Lengths and positions must be plain whole-number literals, not fields or expressions. Text
    // too long for size_t fails through from_chars' error code.
    std::size_t Count(const TNodePtr& node, const char* function, const char* what,
                      std::size_t position, std::size_t minimum) const {
        auto* literal = dynamic_cast<const TLiteral*>(node.get());
        std::size_t value = 0;
        if (literal != nullptr && literal->kind == TKind::Number &&
            literal->text.find('.') == std::string::npos) {
            auto [ptr, ec] = std::from_chars(literal->text.data(),
                                             literal->text.data() + literal->text.size(), value);
            if (ec == std::errc() && value >= minimum && value <= 255) return value;
        }
        Fail(std::string(function) + ": the " + what + " must be a whole number from " +
                 std::to_string(minimum) + " to 255",
             position);
    }

    // Arguments are parsed before the name is looked up, so syntax errors inside them are reported
    // first.
    TNodePtr ParseCall(const TToken& nameToken) {
        std::string name = UpperAscii(nameToken.text);
        std::size_t at = nameToken.position;
        Expect(TToken::Open, "'('");
        std::vector<TNodePtr> args;
        std::vector<std::size_t> positions;
        if (Peek().type != TToken::Close) {
            for (;;) {
                positions.push_back(Peek().position);
                args.push_back(ParseSum());
                if (Peek().type != TToken::Comma) break;
                Take();
            }
        }
        Expect(TToken::Close, "')' or ','");

        struct TSignature {
            const char* name;
            std::size_t minArgs, maxArgs;
            TKind argKind;
        };
        static const TSignature kFunctions[] = {
            {"STR", 1, 3, TKind::Number},   {"LEFT", 2, 2, TKind::Char},
            {"RIGHT", 2, 2, TKind::Char},   {"SUBSTR", 2, 3, TKind::Char},
            {"UPPER", 1, 1, TKind::Char},   {"TRIM", 1, 1, TKind::Char},
            {"RTRIM", 1, 1, TKind::Char},   {"LTRIM", 1, 1, TKind::Char},
            {"ALLTRIM", 1, 1, TKind::Char}, {"DTOS", 1, 1, TKind::Date},
        };
        const TSignature* signature = nullptr;
        for (const auto& candidate : kFunctions) {
            if (name == candidate.name) signature = &candidate;
        }
        if (signature == nullptr) Fail("unknown function " + name + "()", at);
        if (args.size() < signature->minArgs || args.size() > signature->maxArgs)
            Fail(name + "() takes " + std::to_string(signature->minArgs) +
                     (signature->maxArgs > signature->minArgs
                          ? " to " + std::to_string(signature->maxArgs)
                          : std::string()) +
                     " arguments",
                 at);
        // Every signature requires at least one argument, so args[0] exists once the count check
        // has passed.
        if (args[0]->kind != signature->argKind)
            Fail(name + "() needs a " + KindName(signature->argKind) + " value, not " +
                     KindName(args[0]->kind),
                 positions[0]);

        // Without the other arguments, STR uses length 10 and 0 decimals.
        if (name == "STR") {
            std::size_t width =
                args.size() > 1 ? Count(args[1], "STR", "length", positions[1], 1) : 10;
            std::size_t decimals =
                args.size() > 2 ? Count(args[2], "STR", "decimal count", positions[2], 0) : 0;
            return std::make_unique<TStr>(std::move(args[0]), width, decimals);
        }
        // The node width is set to 8 whatever the argument's own width.
        if (name == "DTOS") {
            auto node = std::make_unique<TFunction>(TOp::Dtos, std::move(args[0]));
            node->width = 8;
            return node;
        }
        TNodePtr& arg = args[0];
        std::size_t width = arg->width;
        // When the argument is a plain field, the function is done by changing the field's slice,
        // so no work is left for Evaluate.
        auto* slice = dynamic_cast<TSlice*>(arg.get());
        if (name == "LEFT" || name == "RIGHT") {
            std::size_t count = Count(args[1], name.c_str(), "length", positions[1], 0);
            std::size_t kept = std::min(count, width);
            if (slice != nullptr) {
                // Example: a 20-byte field at offset 10 with RIGHT(f, 5) becomes offset 25 and
                // width 5.
                if (name == "RIGHT") slice->offset += static_cast<std::uint32_t>(width - kept);
                slice->width = kept;
                return std::move(arg);
            }
            auto node = std::make_unique<TFunction>(name == "LEFT" ? TOp::Left : TOp::Right,
                                                    std::move(arg));
            node->count = count;
            node->width = kept;
            return node;
        }
        if (name == "SUBSTR") {
            // Converts SUBSTR's 1-based start to 0-based. Without a length it keeps up to 255
            // bytes.
            std::size_t start = Count(args[1], "SUBSTR", "start", positions[1], 1) - 1;
            std::size_t count =
                args.size() > 2 ? Count(args[2], "SUBSTR", "length", positions[2], 0) : 255;
            // Example: a 10-byte field with SUBSTR(f, 3, 4) gives start 2 and kept 4. With
            // SUBSTR(f, 12), kept is 0 and the offset moves to the field's end.
            std::size_t kept = start >= width ? 0 : std::min(count, width - start);
            if (slice != nullptr) {
                slice->offset += static_cast<std::uint32_t>(std::min(start, width));
                slice->width = kept;
                return std::move(arg);
            }
            auto node = std::make_unique<TFunction>(TOp::Substr, std::move(arg));
            node->start = start;
            node->count = count;
            node->width = kept;
            return node;
        }
        // The remaining case, UPPER over a computed value, falls through to a TFunction.
        if (name == "UPPER") {
            if (slice != nullptr) {
                slice->upper = true;
                return std::move(arg);
            }
            if (auto* literal = dynamic_cast<TLiteral*>(arg.get())) {
                UpperInPlace(literal->text, 0);
                return std::move(arg);
            }
        }
        TOp op = name == "UPPER"     ? TOp::Upper
                 : name == "LTRIM"   ? TOp::LTrim
                 : name == "ALLTRIM" ? TOp::AllTrim
                                     : TOp::RTrim;
        auto node = std::make_unique<TFunction>(op, std::move(arg));
        // Trims keep the argument's width as the key width.
        node->width = width;
        return node;
    }

    // Only a view of the expression text. Fail quotes it, so the text must outlive the compiler.
    std::string_view m_text;
    const std::vector<TFieldDef>& m_fields;
    static constexpr std::size_t kMaxDepth = 32;
    std::vector<TToken> m_tokens;
    std::size_t m_next = 0;
    std::size_t m_depth = 0;
};

}  // namespace

// Compiling throws EKeyExpression when the expression is invalid. The key width is fixed from the
// compiled root.
TKeyExpression::TKeyExpression(std::string_view text, const std::vector<TFieldDef>& fields) {
    m_root = TCompiler(text, fields).Compile();
    m_width = m_root->width;
    // Extra room because a function's argument is appended in full before it is cut, so the buffer
    // can briefly grow past the key width.
    m_scratch.reserve(m_width + 256);
}

// Defaulted in this file, where TNode is a complete type.
TKeyExpression::~TKeyExpression() = default;
TKeyExpression::TKeyExpression(TKeyExpression&&) noexcept = default;
TKeyExpression& TKeyExpression::operator=(TKeyExpression&&) noexcept = default;

// Writes exactly m_width bytes to `key`. Every call reuses m_scratch, so one object should not
// evaluate on several threads at once.
void TKeyExpression::Evaluate(const std::uint8_t* record, std::uint8_t* key) const {
    m_scratch.clear();
    m_root->Append(record, m_scratch);
    std::size_t length = std::min(m_scratch.size(), m_width);
    std::memcpy(key, m_scratch.data(), length);
    // A key that trims made shorter is padded with blanks, so keys always have the same length.
    std::memset(key + length, ' ', m_width - length);
}
