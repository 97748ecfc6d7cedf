#include "app/UpdateWorker.h"

#include <objbase.h>
#include <shellapi.h>

#include <memory>
#include <vector>

#include "app/FlashGuards.h"
#include "app/UpdateEvents.h"

namespace {

// ShellExecuteExW may use COM; the worker thread has none of its own. The
// guard leaves a thread that already chose another apartment as it was.
class ComScope {
public:
  ComScope() : FInitialized(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) {}
  ~ComScope() {
    if (FInitialized) {
      CoUninitialize();
    }
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;

private:
  bool FInitialized;
};

// Model values of the result file keep at most 259 characters.
constexpr DWORD ModelChars = 260;
// "CheckStatus" when the ROM tool wrote none: not fit to flash.
constexpr int MissingCheckStatus = 99;

bool FileExists(const String& Path) {
  const DWORD attributes = GetFileAttributesW(Path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

String ReadModel(const String& ResultFile, const wchar_t* Section) {
  std::vector<wchar_t> buffer(ModelChars, L'\0');
  GetPrivateProfileStringW(Section, L"Model", L"", buffer.data(), ModelChars, ResultFile.c_str());
  return String(buffer.data());
}

// The ROM tool takes the file as one argument; a path with spaces must not
// reach it as several. Windows paths hold no quote character.
String Quoted(const String& Path) {
  return L"\"" + Path + L"\"";
}

}  // namespace

std::optional<DWORD> RunAndWait(const String& Program, const String& Directory,
                                const String& Parameters) {
  ComScope com;
  SHELLEXECUTEINFOW info = {};
  info.cbSize = sizeof(info);
  // SEE_MASK_FLAG_NO_UI: a missing program must not bring up the shell's
  // error box; the caller judges the missing result instead.
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
  info.hwnd = nullptr;
  info.lpVerb = L"open";
  info.lpFile = Program.c_str();
  info.lpParameters = Parameters.c_str();
  info.lpDirectory = Directory.c_str();
  info.nShow = SW_HIDE;
  if (!ShellExecuteExW(&info) || info.hProcess == nullptr) {
    return std::nullopt;
  }
  WaitForSingleObject(info.hProcess, INFINITE);
  DWORD exitCode = 0;
  const BOOL gotCode = GetExitCodeProcess(info.hProcess, &exitCode);
  CloseHandle(info.hProcess);
  if (!gotCode) {
    return std::nullopt;
  }
  return exitCode;
}

void RunUpdate(const UpdateJob& Job) {
  // Every path is the folder (which ends with a backslash) followed by a
  // part that starts with one; the doubled backslash is accepted by the system.
  const String& folder = Job.Folder;
  const String installer = folder + L"\\Tool\\QoUpIo\\QoUpIoIns.exe";
  const String installerDirectory = folder + L"\\Tool\\QoUpIo";
  const String romTool = folder + L"\\Tool\\Romgate.exe";
  const String resultFile = folder + L"\\BIOSInfo.ini";
  const String meTool = folder + (Job.Wow64 ? L"\\FWUpdLcl64.exe" : L"\\FWUpdLcl.exe");
  const String meParameters = Job.LargeBiosFile ? L"-f Mefw5M.BIN" : L"-f Mefw.BIN";
  const String biosFile = Quoted(Job.BiosFile);

  RunAndWait(installer, installerDirectory, L"");

  // A result file left from an earlier run must not stand in for this
  // run's answer.
  DeleteFileW(resultFile.c_str());
  RunAndWait(romTool, folder, L"-GetROMInfo");
  RunAndWait(romTool, folder, L"-GetFileInfo " + biosFile);

  if (!FileExists(resultFile)) {
    RaiseEvent(Job.Window, FailTimer);
    return;
  }
  const String romModel = ReadModel(resultFile, L"ROM Information");
  const String fileModel = ReadModel(resultFile, L"File Information");
  const int checkStatus = static_cast<int>(GetPrivateProfileIntW(
      L"File Information", L"CheckStatus", MissingCheckStatus, resultFile.c_str()));
  DeleteFileW(resultFile.c_str());

  // Case counts: "ABC" is not the board "abc".
  if (romModel != fileModel) {
    RaiseEvent(Job.Window, WrongFileTimer);
    return;
  }
  if (checkStatus != 0) {
    RaiseEvent(Job.Window, FailTimer);
    return;
  }

  // Guards before the flash: mains power, and BitLocker suspended for one
  // restart. A refusal has raised its own event; nothing is flashed.
  if (!PassFlashGuards(Job.Window)) {
    return;
  }
  // End of the guards.

  StartFlashCreep(Job.Window);
  // A flash that could not be started or that the ROM tool reports as failed
  // (exit code other than 0) ends the run as a failure, before the ME update.
  const std::optional<DWORD> flashed = RunAndWait(romTool, folder, L"-FlashBIOS " + biosFile);
  if (!flashed || *flashed != 0) {
    StopFlashCreep(Job.Window);
    RaiseEvent(Job.Window, FailTimer);
    return;
  }
  if (Job.MeUpdateNeeded) {
    const std::optional<DWORD> meUpdated = RunAndWait(meTool, folder, meParameters);
    if (meUpdated && *meUpdated != 0) {
      StopFlashCreep(Job.Window);
      RaiseEvent(Job.Window, FailTimer);
      return;
    }
  }
  StopFlashCreep(Job.Window);
  RaiseEvent(Job.Window, FinishTimer);
}

DWORD WINAPI UpdateWorker(LPVOID Job) {
  const std::unique_ptr<UpdateJob> job(static_cast<UpdateJob*>(Job));
  RunUpdate(*job);
  return 0;
}
