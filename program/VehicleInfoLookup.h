// The lookup object of a run of the program: it holds the run's lookup
// session (the engine, loaded and started at construction, stopped and
// released at destruction), opens the lookup window on a vehicle record and
// runs the silent host lookup. One per run; the environment is borrowed.
#pragma once

#include <string>

#include "LookupSession.h"
#include "LookupWindowHost.h"
#include "yarvel.h"

class TAppInfo;

class TVehicleInfoLookup : public TLookupWindowHost {
public:
    // Starts the lookup session on the program's folder; its errors
    // (EYarvelPortal) propagate and nothing is left loaded.
    explicit TVehicleInfoLookup(TAppInfo& appInfo);
    ~TVehicleInfoLookup() override;
    TVehicleInfoLookup(const TVehicleInfoLookup&) = delete;
    TVehicleInfoLookup& operator=(const TVehicleInfoLookup&) = delete;

    TAppInfo& AppInfo() const { return m_appInfo; }
    TLookupSession& Session() { return m_session; }

    // TLookupWindowHost. Host mode is stored here only, set by the run
    // (false until then).
    std::string ProgramFolder() const override;
    const std::string& VersionNumber() const override { return m_versionNumber; }
    bool StartedWithParameters() const override { return m_startedWithParameters; }
    void SetStartedWithParameters(bool host) { m_startedWithParameters = host; }

    // Silent: runs the window's VIN search on the record (SearchByVIN, on
    // the silent lookup date of the record's own date) without building the
    // window, and answers true. Otherwise creates the lookup window for the
    // record, shows it modally and answers whether it closed with a vehicle
    // accepted; the window is gone before this returns.
    bool RunLookup(TVinRecord& record, bool silent);
    bool ShowLookup(TVinRecord& record) { return RunLookup(record, false); }
    // The silent command-line lookup by the record's VIN, the engine's own
    // boxes suppressed meanwhile (TLookupSession::QuickLookup, with the
    // choice dialog on its own and the box of a VIN refused).
    bool QuickLookup(TVinRecord& record);

private:
    TAppInfo& m_appInfo;
    TLookupSession m_session;
    bool m_startedWithParameters = false;
    std::string m_versionNumber;
};
