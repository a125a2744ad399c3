// dbfbuild: a table (.dbf) and its production index (.cdx) from a schema and
// CSV rows. See README.md for the schema format.
#include <cstdio>
#include <string>
#include <vector>

#include "TableBuild.h"
#include "ToolMain.h"

int main(int argc, char** argv) {
    TToolCommandLine commandLine(
        "dbfbuild", "dbfbuild SCHEMA CSV TABLE.dbf",
        "Writes TABLE.dbf from the rows of CSV (a header row names the fields) and,\n"
        "when SCHEMA defines tags, its index TABLE.cdx.");
    std::vector<std::string> args;
    commandLine.App().add_option("FILES", args, "SCHEMA CSV TABLE.dbf");
    return RunTool(commandLine, argc, argv, [&] {
        if (args.size() != 3) throw TUsageError{"expected three arguments"};
        TBuildResult result = BuildTable(args[0], args[1], args[2]);
        std::printf("%s: %u records", args[2].c_str(), result.records);
        if (!result.indexPath.empty()) std::printf(", index %s", result.indexPath.c_str());
        std::printf("\n");
        return 0;
    });
}
