// The start-up procedure of the lookup program: everything of a run happens
// inside RunOndrik, and the process ends when it returns.
#include "Ondrik.h"

#include <exception>
#include <memory>
#include <vector>

#include "AppInfo.h"
#include "CommandLine.h"
#include "Helpers.h"
#include "OndrikData.h"
#include "VehDets.h"
#include "VehicleInfoLookup.h"
#include "platform/Files.h"
#include "platform/Paths.h"

namespace {

void ShowLookupError(const std::string& message) {
    ShowErrorMessage("Ondrik Error: " + message);
}

// Steps inside the handler: whatever they raise is shown and logged, and the
// run still ends normally. The lock on the output data file's folder is left
// in `lock`, so that it is held until the run has ended.
void RunLookupSteps(TAppInfo& appInfo, const std::vector<std::string>& argv,
                    std::unique_ptr<TOutputFolderLock>& lock) {
    const std::string dataFileName = appInfo.DataPath() + kOutputDataFileName;
    appInfo.Log("output data file: " + dataFileName);
    // Another run from this program folder would remove or replace the file
    // this run's host is about to read: one run at a time.
    lock = std::make_unique<TOutputFolderLock>(platform::ExtractFilePath(dataFileName));
    for (const std::string& left : RemoveStaleTemporaries(dataFileName))
        appInfo.Log("Cannot remove the temporary file " + left);
    if (platform::FileExists(dataFileName)) {
        appInfo.Log("Previous data file found - deleting");
        ClearOutputDataFile(dataFileName);
    }
    // From here on the output data file holds a vehicle only if this run
    // writes one.

    TVehicleInfoLookup lookup(appInfo);
    const std::vector<std::string> arguments(argv.begin() + (argv.empty() ? 0 : 1), argv.end());
    lookup.SetStartedWithParameters(!arguments.empty());

    TVinRecordPtr record = NewVinRecord();
    ClearVinRecord(*record);
    try {
        WriteRunIdentification(appInfo.AppPath(), lookup.VersionNumber(), WholeCommandLine(argv));
    } catch (const EOndrikData& e) {
        // Nothing reads the file back: the host still needs its vehicle.
        appInfo.Log(e.Message());
    }

    bool found = false;
    TCommandLineReading reading;
    if (!arguments.empty()) {
        reading = ReadCommandLine(arguments, *record,
                                  [&appInfo](const std::string& entry) { appInfo.Log(entry); });
        if (reading.ParametersFound != 0) found = lookup.QuickLookup(*record);
    }
    if (!found) {
        if (reading.ParametersFound != 0 && !reading.VinGiven) {
            ShowInfoMessage(
                "A vehicle could not be found with the information provided.  Please refine your "
                "search");
        }
        found = lookup.ShowLookup(*record);
    }
    if (found) {
        appInfo.Log("Save properties to output data file");
        SaveVehicleProperties(*record, dataFileName);
    } else {
        appInfo.Log("Unsuccessful lookup - deleting data file if it exists");
        ClearOutputDataFile(dataFileName);
    }
    appInfo.Log("Complete Ondrik");
}

}  // namespace

int RunOndrik(int argc, char** argv) {
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i) arguments.emplace_back(argv[i]);

    // The host reads the output data file as soon as the process has ended:
    // the next run from this folder must not remove it any sooner.
    std::unique_ptr<TOutputFolderLock> outputFolderLock;
    std::unique_ptr<TAppInfo> appInfo;
    try {
        appInfo = std::make_unique<TAppInfo>();
    } catch (const Exception& e) {
        // Without an environment there is no log and no data folder.
        ShowLookupError(e.Message());
        return 0;
    } catch (const std::exception& e) {
        ShowLookupError(e.what());
        return 0;
    }

    try {
        const std::string programFile = platform::ProgramFileName();
        appInfo->SetLogFileName(platform::ChangeFileExt(programFile, ".log"));
        if (platform::FileExists(platform::ChangeFileExt(programFile, ".logger")))
            appInfo->StartLog();
        appInfo->Log("Begin Ondrik");
        RunLookupSteps(*appInfo, arguments, outputFolderLock);
    } catch (const Exception& e) {
        ShowLookupError(e.Message());
        appInfo->Log("*** EXCEPTION GENERATED ***\r\n" + e.Message());
    } catch (const std::exception& e) {
        // Not of our own making (out of memory, say): shown the same way, so
        // the run still ends normally.
        ShowLookupError(e.what());
        appInfo->Log(std::string("*** EXCEPTION GENERATED ***\r\n") + e.what());
    }
    if (outputFolderLock) outputFolderLock->KeepUntilProcessEnds();
    return 0;
}
