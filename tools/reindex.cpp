// reindex: rebuilds a table's production index (.cdx), from the tag
// definitions stored in its current index or from a schema.
#include <cstdio>
#include <string>
#include <vector>

#include "DbfImage.h"
#include "EngineTable.h"
#include "Schema.h"
#include "TableBuild.h"
#include "ToolMain.h"
#include "WriteError.h"

namespace {

// A schema given for an existing table must describe that table.
void CheckSchemaFields(const TSchema& schema, const std::string& schemaPath,
                       const std::string& tablePath) {
    // A schema listing no fields gives only tags, so there is nothing to compare.
    if (schema.fields.empty()) return;
    TDbfImage table(tablePath);
    const auto& actual = table.Fields();
    auto describe = [](const TFieldDef& f) {
        return f.name + " " + f.type + " " + std::to_string(f.length) + " " +
               std::to_string(f.decimals);
    };
    // Walks the longer of the two lists, with "nothing" standing for an absent field. An extra or
    // missing field is then reported at its position, such as "field 3 is 'nothing' but the table
    // has ...".
    std::size_t n = std::max(actual.size(), schema.fields.size());
    for (std::size_t i = 0; i < n; ++i) {
        std::string want = i < schema.fields.size() ? describe(schema.fields[i]) : "nothing";
        std::string have = i < actual.size() ? describe(actual[i]) : "nothing";
        if (want != have)
            throw EXbaseWrite(schemaPath + ": field " + std::to_string(i + 1) + " is '" + want +
                              "' but the table has '" + have + "'");
    }
}

}  // namespace

int main(int argc, char** argv) {
    TToolCommandLine commandLine(
        "reindex", "reindex [--schema SCHEMA] TABLE.dbf",
        "Rebuilds TABLE.cdx with the tags its current index defines, or with the\n"
        "tags of SCHEMA (whose fields, if it lists any, must match the table).");
    std::string schemaPath;
    std::vector<std::string> tables;
    commandLine.AddValue("--schema", schemaPath, "SCHEMA", "a file",
                         "take the tags from this schema file");
    commandLine.App().add_option("TABLE.dbf", tables, "the table");
    return RunTool(commandLine, argc, argv, [&] {
        if (tables.empty()) throw TUsageError{"no table given"};
        if (tables.size() > 1) throw TUsageError{"only one table at a time"};
        const std::string& tablePath = tables.front();
        // Rejected before any schema or index is read.
        if (!HasTableExtension(tablePath))
            throw EXbaseWrite("'" + tablePath + "': a table's name must end in .dbf");

        std::vector<TTagDef> tags;
        std::string source;
        if (!schemaPath.empty()) {
            TSchema schema = LoadSchema(schemaPath);
            if (schema.tags.empty()) throw EXbaseWrite(schemaPath + ": the schema defines no tags");
            // The fields are checked before anything is rebuilt, so a mismatching schema leaves
            // the existing index untouched.
            CheckSchemaFields(schema, schemaPath, tablePath);
            tags = schema.tags;
            source = schemaPath;
        } else {
            try {
                tags = ReadIndexTags(tablePath);
            } catch (const EXbaseWrite& e) {
                // A message that already points at --schema is passed on unchanged, so the hint is
                // never added twice.
                if (e.Message().find("--schema") != std::string::npos) throw;
                throw EXbaseWrite(e.Message() + "; give the tags with --schema");
            }
            source = "the index of " + tablePath;
        }
        std::string indexPath = RebuildIndex(tablePath, tags, source);
        std::printf("%s: %zu tags\n", indexPath.c_str(), tags.size());
        return 0;
    });
}
