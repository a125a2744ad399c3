// The lookup object: holds the run's lookup session, opens the lookup window
// on a vehicle record and runs the silent command-line lookup.
#include "AppInfo.h"
#include "Helpers.h"
#include "VehicleInfoLookup.h"
#include "YarvelUI.h"
#include "fOndrik.h"
#include "platform/Paths.h"

namespace {

constexpr int kFileVersionKey = 2;

}  // namespace

TVehicleInfoLookup::TVehicleInfoLookup(TAppInfo& appInfo)
    : m_appInfo(appInfo),
      m_versionNumber(GetVersionString(platform::ProgramFileName(), kFileVersionKey)) {}

TVehicleInfoLookup::~TVehicleInfoLookup() = default;

std::string TVehicleInfoLookup::ProgramFolder() const {
    return m_appInfo.AppPath();
}

bool TVehicleInfoLookup::RunLookup(TVinRecord& record, bool silent) {
    if (silent) {
        // The window's silent VIN search, run on the record alone: a window
        // that is never shown would only cost the host's start its widgets
        // and search lists. Its boxes stay: the box of a VIN refused, and
        // the choice dialog on its own.
        TVehicleDetailChooser chooser;
        const std::string vin = EditedVin(RecordText(record.VIN));
        if (SearchByVIN(record, vin, SilentLookupDate(record.EffectiveDate), chooser) ==
            TVinSearchOutcome::Invalid)
            ShowInfoMessage(m_session.VinRefusal(vin));
        return true;
    }
    TfrmOndrik window(nullptr, *this, record);
    return window.ShowModal() == QDialog::Accepted;
}

bool TVehicleInfoLookup::QuickLookup(TVinRecord& record) {
    TVehicleDetailChooser chooser;
    return m_session.QuickLookup(record, chooser,
                                 [](const std::string& refusal) { ShowInfoMessage(refusal); });
}
