#include "platform/Seams.h"

// InitiateSystemShutdownExW; WIN32_LEAN_AND_MEAN leaves winreg.h out.
#include <winreg.h>

namespace platform::seams {

int RealMessageBox(HWND Owner, const String& Text, const String& Caption, UINT Flags) {
  return MessageBoxW(Owner, Text.c_str(), Caption.c_str(), Flags);
}

void RealExitProcess(UINT Code) { ExitProcess(Code); }

bool RealRestart() {
  // ExitWindowsEx may report success without restarting when the caller is
  // not the interactive user (SYSTEM in session 0, where a deployment engine
  // runs the tool); this call is the one for a service. The planned
  // "Hardware: Installation" reason tells the event log why; the grace
  // period lets a signed-in user see it coming. Open programs are not forced
  // closed.
  wchar_t message[] = L"A BIOS update was installed. Windows restarts to finish it.";
  return InitiateSystemShutdownExW(nullptr, message, RestartGraceSeconds, FALSE, TRUE, RestartReason) != FALSE;
}

bool RealOpenDialog(OPENFILENAMEW& Ofn) { return GetOpenFileNameW(&Ofn) != FALSE; }

String RealToolFolder() {
  // Paths can be longer than MAX_PATH; GetModuleFileNameW truncates silently,
  // so grow the buffer until the whole path fits.
  String path(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return String();
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  std::size_t slash = path.find_last_of(L"\\/");
  return slash == String::npos ? String() : path.substr(0, slash + 1);
}

bool RealPowerStatus(SYSTEM_POWER_STATUS& Status) { return GetSystemPowerStatus(&Status) != FALSE; }

MessageBoxFn MessageBoxSeam = RealMessageBox;
ExitProcessFn ExitProcessSeam = RealExitProcess;
RestartFn RestartSeam = RealRestart;
OpenDialogFn OpenDialogSeam = RealOpenDialog;
ToolFolderFn ToolFolderSeam = RealToolFolder;
PowerStatusFn PowerStatusSeam = RealPowerStatus;
BitLockerStateFn BitLockerStateSeam = RealReadBitLockerState;
BitLockerSuspendFn BitLockerSuspendSeam = RealSuspendBitLockerForOneRestart;
BitLockerResumeFn BitLockerResumeSeam = RealResumeBitLocker;
BitLockerPlanFn BitLockerPlanSeam = RealPlanBitLockerSuspension;

// An emptied seam falls back to the real call rather than throwing bad_function_call.
int ShowMessageBox(HWND Owner, const String& Text, const String& Caption, UINT Flags) {
  return MessageBoxSeam ? MessageBoxSeam(Owner, Text, Caption, Flags) : RealMessageBox(Owner, Text, Caption, Flags);
}

void ExitProcessNow(UINT Code) {
  if (ExitProcessSeam)
    ExitProcessSeam(Code);
  else
    RealExitProcess(Code);
}

bool RequestRestart() { return RestartSeam ? RestartSeam() : RealRestart(); }

bool RunOpenDialog(OPENFILENAMEW& Ofn) { return OpenDialogSeam ? OpenDialogSeam(Ofn) : RealOpenDialog(Ofn); }

String ToolFolder() { return ToolFolderSeam ? ToolFolderSeam() : RealToolFolder(); }

bool ReadPowerStatus(SYSTEM_POWER_STATUS& Status) {
  return PowerStatusSeam ? PowerStatusSeam(Status) : RealPowerStatus(Status);
}

BitLockerState ReadBitLockerState() { return BitLockerStateSeam ? BitLockerStateSeam() : RealReadBitLockerState(); }

bool ResumeBitLocker() { return BitLockerResumeSeam ? BitLockerResumeSeam() : RealResumeBitLocker(); }

BitLockerSuspension SuspendBitLockerForOneRestart() {
  return BitLockerSuspendSeam ? BitLockerSuspendSeam() : RealSuspendBitLockerForOneRestart();
}

BitLockerSuspension PlanBitLockerSuspension() {
  return BitLockerPlanSeam ? BitLockerPlanSeam() : RealPlanBitLockerSuspension();
}

}  // namespace platform::seams
