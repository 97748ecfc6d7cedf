// Every text the tool shows, in English. Each passes through TranslateText
// at the moment it is shown, so the language library's catalogues hold
// exactly these as their source texts. The title, the version and the
// per-cent numbers are shown as they stand.
#pragma once

#include "app/Version.h"

namespace texts {

inline constexpr const wchar_t* No = L"No";
inline constexpr const wchar_t* Yes = L"Yes";
inline constexpr const wchar_t* Browse = L"Browse";
inline constexpr const wchar_t* Exit = L"Exit";

inline constexpr const wchar_t* SelectBiosFile = L"Select BIOS file.";
inline constexpr const wchar_t* Note1 = L"1. The current Intel ME firmware is version 8.0.";
inline constexpr const wchar_t* Note2 =
    L"Updating BIOS might take a while. To ensure a proper update, we suggest that you close all "
    L"running apps on your computer before updating BIOS.";
inline constexpr const wchar_t* Note3 = L"3. The system is an Intel\u00AE platform.";
inline constexpr const wchar_t* Note4 =
    L"During the updating process, DO NOT shut down or restart the system to prevent an incomplete "
    L"update.";
inline constexpr const wchar_t* Continue = L"Do you want to continue ?";
inline constexpr const wchar_t* Wait = L"Updating , please wait ...";
// The wait-text animation, one step a second.
inline constexpr const wchar_t* WaitSteps[5] = {
    L"Updating , please wait .",   L"Updating , please wait ..",    L"Updating , please wait ...",
    L"Updating , please wait ....", L"Updating , please wait .....",
};
inline constexpr const wchar_t* DoNotShutDown = L"DO NOT shut down or restart the system.";
inline constexpr const wchar_t* Completed = L"BIOS update is completed. Do you want to restart the computer?";
inline constexpr const wchar_t* UpdateFailed = L"BIOS update fail.";
inline constexpr const wchar_t* WrongFile = L"BIOS file is not correct.";
inline constexpr const wchar_t* NoMeDriver =
    L"This tool is for BIOS update to support New Processors. Please ensure that the Intel\u00AE "
    L"Management Engine Interface driver is properly installed before using this tool.";

// Why a flash did not start: the guards before the flash (FlashGuards.h).
inline constexpr const wchar_t* OnBattery =
    L"The BIOS was not updated: this computer is running on battery. Please connect the AC adapter, then "
    L"press Yes again.";
inline constexpr const wchar_t* BatteryLow =
    L"The BIOS was not updated: the battery is below 10 %. Please leave the AC adapter connected until the "
    L"battery has reached 10 %, then press Yes again.";
inline constexpr const wchar_t* PowerUnreadable =
    L"The BIOS was not updated: the power state of this computer could not be read. Please make sure the AC "
    L"adapter is connected, then press Yes again.";
// No advice to suspend by other means: a suspension from Control Panel may
// last until it is resumed by hand.
inline constexpr const wchar_t* BitLockerNotSuspended =
    L"The BIOS was not updated: BitLocker protection of the Windows drive could not be suspended for one "
    L"restart. Please restart the computer and run this tool again. If this happens again, please contact "
    L"your IT support.";
inline constexpr const wchar_t* BitLockerUnreadable =
    L"The BIOS was not updated: it could not be read whether BitLocker protects the Windows drive. Please "
    L"press Yes to try again, or restart the computer and run this tool again.";
// Beside the completion text when the guard suspended BitLocker.
inline constexpr const wchar_t* BitLockerSuspended = L"BitLocker protection is suspended until the next restart.";
// Windows 7 suspends until protection is resumed by hand: the user suspends
// it, and resumes it right after the restart.
inline constexpr const wchar_t* BitLockerNoRestartCount =
    L"The BIOS was not updated: this version of Windows cannot suspend BitLocker for one restart only. Please "
    L"suspend protection in Control Panel (BitLocker Drive Encryption), press Yes again, and resume protection "
    L"there right after the restart.";
// Beside the completion text when the user had suspended BitLocker (Windows 7).
inline constexpr const wchar_t* BitLockerStaysSuspended =
    L"BitLocker protection stays suspended. Please resume it in Control Panel (BitLocker Drive Encryption) right "
    L"after the restart.";

// A second copy of the tool, started while the first one runs.
inline constexpr const wchar_t* AnotherUpdateRunning = L"Another BIOS update is already running.";
// While the ME version probe has not answered yet.
inline constexpr const wchar_t* CheckingMeVersion = L"Checking the ME firmware version, please wait ...";
// Beside the completion text when the ME versions could not be read.
inline constexpr const wchar_t* MeVersionUnknown =
    L"The ME firmware version could not be read, so the ME firmware was not updated.";
// The BIOS was flashed, the ME update after it failed: the restart is still needed.
inline constexpr const wchar_t* MeUpdateFailed =
    L"The BIOS was updated, but the ME firmware update failed. Restart the computer to finish the BIOS "
    L"update. Do you want to restart the computer?";

// Shown as they stand in every language.
inline constexpr const wchar_t* Title = L"Corvault";
inline constexpr const wchar_t* Version = L"V" BIOSUPDATE_VERSION_WTEXT;
inline constexpr const wchar_t* PercentSuffix = L" %";

// The window's text (the task-bar name); the form's Caption stays "Update".
inline constexpr const wchar_t* WindowText = L"BIOS update tool";
inline constexpr const wchar_t* FormCaption = L"Update";

}  // namespace texts
