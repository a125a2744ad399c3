// dbfdump: lists a table through our xBase engine: its structure, its
// records as CSV, or one tag's keys in index order.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "EngineTable.h"
#include "ToolMain.h"
#include "WriteError.h"

namespace {

// Fields are listed 1-based as name, type and length. The length is omitted for D and L, and
// decimals appear only for N and F. Tags then follow, with a filter shown as a "# FOR" line.
void PrintSchema(const TEngineTable& table) {
    XBDATA* data = table.Data();
    short count = d4numFields(data);
    for (short j = 1; j <= count; ++j) {
        XBFIELD* field = d4fieldJ(data, j);
        std::printf("field %s %c", f4name(field), static_cast<char>(f4type(field)));
        int type = f4type(field);
        if (type != 'D' && type != 'L') std::printf(" %lu", f4len(field));
        if (type == 'N' || type == 'F') std::printf(" %d", f4decimals(field));
        std::printf("\n");
    }
    std::vector<std::string> filters;
    std::vector<TTagDef> tags = table.Tags(&filters);
    for (std::size_t i = 0; i < tags.size(); ++i) {
        std::printf("%s %s %s\n", tags[i].unique ? "unique" : "tag", tags[i].name.c_str(),
                    tags[i].expression.c_str());
        // filters[i] is read for each tag, so Tags is relied on to fill one filter per tag.
        if (!filters[i].empty()) std::printf("# FOR %s\n", filters[i].c_str());
    }
    // Errors from the engine calls above surface once here, after the output.
    table.CheckError("Cannot read the fields of '" + table.Path() + "'");
}

// Quotes only when the value holds a comma, quote, CR or LF, doubling inner quotes. For example,
// a"b becomes "a""b".
void PutCsvValue(std::string_view value) {
    bool quote = value.find_first_of(",\"\r\n") != std::string_view::npos;
    if (!quote) {
        std::fwrite(value.data(), 1, value.size(), stdout);
        return;
    }
    std::string text = "\"";
    for (char c : value) {
        if (c == '"') text += '"';
        text += c;
    }
    text += '"';
    std::fwrite(text.data(), 1, text.size(), stdout);
}

// Strips only blanks at both ends; tabs and other whitespace stay.
std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    return text;
}

// Two upper-case digits per byte after "0x", so bytes 01 AB give "0x01AB" and empty input gives
// "0x".
std::string Hex(std::string_view bytes) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text = "0x";
    for (unsigned char c : bytes) {
        text += kDigits[c >> 4];
        text += kDigits[c & 15];
    }
    return text;
}

// Deleted records are left out, as every xBase reader hides them; with
// `withDeleted` they are listed too, marked in a first column "*".
void PrintCsv(const TEngineTable& table, bool withDeleted) {
    XBDATA* data = table.Data();
    short count = d4numFields(data);
    std::vector<XBFIELD*> fields;
    if (withDeleted) std::fputs("*,", stdout);
    for (short j = 1; j <= count; ++j) {
        fields.push_back(d4fieldJ(data, j));
        if (j > 1) std::fputc(',', stdout);
        PutCsvValue(f4name(fields.back()));
    }
    std::fputc('\n', stdout);
    // No tag is selected, so the walk does not follow any tag's key order.
    d4tagSelectP(data, nullptr);
    int rc = d4top(data);
    for (; rc == XB_SUCCESS; rc = d4skip(data, 1)) {
        const int deleted = d4deleted(data);
        // A break leaves rc at XB_SUCCESS, so the check after the loop throws even if CheckError
        // finds nothing.
        if (deleted < 0) break;  // the record cannot be read: reported below
        if (deleted > 0 && !withDeleted) continue;
        if (withDeleted) std::fputs(deleted > 0 ? "*," : ",", stdout);
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (i > 0) std::fputc(',', stdout);
            // The view spans exactly f4len bytes and does not depend on a terminating NUL.
            std::string_view value(f4str(fields[i]), f4len(fields[i]));
            // Character values keep leading blanks; numbers, dates and flags
            // are blank only for alignment; other types are binary.
            int type = f4type(fields[i]);
            if (type == 'C') {
                while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
            } else if (std::strchr("NDLF", type) != nullptr) {
                value = Trimmed(value);
            } else {
                // Hex output never holds a comma or quote, so it is written unquoted. The continue
                // skips the shared write below.
                PutCsvValue(Hex(value));
                continue;
            }
            PutCsvValue(value);
        }
        std::fputc('\n', stdout);
    }
    table.CheckError("Cannot read the records of '" + table.Path() + "'");
    if (rc != XB_EOF) throw EXbaseWrite("Cannot read the records of '" + table.Path() + "'");
}

// The form index_dump prints: the key without its trailing blanks, a blank,
// the record number.
void PrintTagKeys(const TEngineTable& table, const std::string& name) {
    // The missing-index case is checked first so that its message says so instead of listing tags.
    XBDATA* data = table.Data();
    if (table.IndexMissing())
        throw EXbaseWrite("'" + table.Path() + "' has no tag " + name +
                          " (its production index is missing)");
    XBTAG* tag = d4tag(data, name.c_str());
    if (tag == nullptr) {
        code4errorCode(table.Engine(), 0);  // the message below says it better
        std::string known;
        // Walks all tags from d4tagNext(nullptr) to build a comma-separated list for the message.
        for (XBTAG* t = d4tagNext(data, nullptr); t != nullptr; t = d4tagNext(data, t))
            known += std::string(known.empty() ? "" : ", ") + t4alias(t);
        throw EXbaseWrite("'" + table.Path() + "' has no tag " + name +
                          (known.empty() ? " (it has no index)" : " (its tags: " + known + ")"));
    }
    // Selecting the tag makes d4top and d4skip follow its key order.
    d4tagSelectP(data, tag);
    int rc = d4top(data);
    std::string line;
    for (; rc == XB_SUCCESS; rc = d4skip(data, 1)) {
        const char* key = t4key(tag);
        if (key == nullptr) break;
        std::size_t length = static_cast<std::size_t>(t4keyLen(tag));  // keys may hold NULs
        while (length > 0 && key[length - 1] == ' ') --length;
        line.assign(key, length);
        line += ' ';
        line += std::to_string(d4recNo(data));
        line += '\n';
        std::fwrite(line.data(), 1, line.size(), stdout);
    }
    table.CheckError("Cannot read tag " + name + " of '" + table.Path() + "'");
    if (rc != XB_EOF) throw EXbaseWrite("Cannot read tag " + name + " of '" + table.Path() + "'");
}

}  // namespace

int main(int argc, char** argv) {
    TToolCommandLine commandLine(
        "dbfdump", "dbfdump [--schema | --csv | --tag NAME] [--deleted] TABLE.dbf",
        "Lists a table: its structure, its records or one tag's keys.",
        "Without an option: the schema, an empty line, then the CSV.\n"
        "A table whose production index is missing is listed without it (said on\n"
        "stderr); --tag then fails.");
    CLI::App& app = commandLine.App();
    bool schema = false;
    bool csv = false;
    bool withDeleted = false;
    std::string tagName;
    std::vector<std::string> tables;
    app.add_flag("--schema", schema, "the fields and tags, as dbfbuild reads them");
    app.add_flag("--csv", csv, "the live records as CSV with a header row (binary fields in hex)");
    CLI::Option* tag = commandLine.AddValue("--tag", tagName, "NAME", "a tag name",
                                            "the tag's keys in index order, each with its record "
                                            "number");
    app.add_flag("--deleted", withDeleted,
                 "the CSV lists deleted records too, in a first column \"*\" marked");
    app.add_option("TABLE.dbf", tables, "the table");
    return RunTool(commandLine, argc, argv, [&] {
        // The bools add as 0 or 1, so a sum above 1 means more than one mode was chosen.
        if (schema + csv + (tag->count() > 0) > 1)
            throw TUsageError{"give one of --schema, --csv, --tag"};
        if (tables.empty()) throw TUsageError{"no table given"};
        if (tables.size() > 1) throw TUsageError{"only one table at a time"};
        if (withDeleted && tag->count() > 0) throw TUsageError{"--deleted lists records, not keys"};
        if (withDeleted && schema) throw TUsageError{"--deleted lists records"};
        const std::string& tablePath = tables.front();
        // Tables from elsewhere may come without the production index they
        // are flagged for (a dBase IV .mdx, a .cdx not copied along).
        TEngineTable table(tablePath, true);
        if (table.IndexMissing())
            std::fprintf(stderr,
                         "dbfdump: '%s': its production index is missing; listed without it\n",
                         tablePath.c_str());
        // --tag wins, then --csv. With neither, the schema prints, followed by a blank line and
        // the CSV unless --schema was given.
        if (tag->count() > 0) {
            PrintTagKeys(table, tagName);
        } else if (csv) {
            PrintCsv(table, withDeleted);
        } else {
            PrintSchema(table);
            if (!schema) {
                std::printf("\n");
                PrintCsv(table, withDeleted);
            }
        }
        // stdout is buffered, so write failures show up only when flushing. Checking here turns
        // them into an error exit.
        if (std::fflush(stdout) != 0 || std::ferror(stdout))
            throw EXbaseWrite("Cannot write the listing");
        return 0;
    });
}
