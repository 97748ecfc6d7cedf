#include "app/UpdateWorker.h"

#include <memory>

#include "app/FlashGuards.h"
#include "app/ProcessTree.h"
#include "app/RomAnswer.h"
#include "app/UpdateEvents.h"

namespace {

// The ROM tool takes the file as one argument; a path with spaces must not
// reach it as several. Windows paths hold no quote character.
String Quoted(const String& Path) {
  return L"\"" + Path + L"\"";
}

}  // namespace

std::optional<DWORD> RunAndWait(const String& Program, const String& Directory,
                                const String& Parameters) {
  const StepResult result = RunStep(Program, Directory, Parameters, NoTimeLimit);
  if (result.Ending != StepEnding::Exited) {
    return std::nullopt;
  }
  return result.ExitCode;
}

bool RemoveStaleFile(const String& Path) {
  if (DeleteFileW(Path.c_str())) {
    return true;
  }
  const DWORD error = GetLastError();
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
    return true;
  }
  return GetFileAttributesW(Path.c_str()) == INVALID_FILE_ATTRIBUTES &&
         (GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND);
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

  // A result file left from an earlier run must not stand in for this run's
  // answer; one that cannot be deleted (read-only, locked) ends the run
  // before any tool is asked.
  if (!RemoveStaleFile(resultFile)) {
    RaiseEvent(Job.Window, FailTimer);
    return;
  }

  RunAndWait(installer, installerDirectory, L"");
  RunAndWait(romTool, folder, L"-GetROMInfo");
  RunAndWait(romTool, folder, L"-GetFileInfo " + biosFile);

  const RomVerdict verdict = JudgeRomAnswer(resultFile);
  DeleteFileW(resultFile.c_str());
  if (verdict == RomVerdict::WrongFile) {
    RaiseEvent(Job.Window, WrongFileTimer);
    return;
  }
  if (verdict != RomVerdict::FitToFlash) {
    RaiseEvent(Job.Window, FailTimer);
    return;
  }

  // Guards before the flash: mains power, and BitLocker suspended for one
  // restart. A refusal has raised its own event; nothing is flashed.
  if (!PassFlashGuards(Job.Window)) {
    return;
  }

  StartFlashCreep(Job.Window);
  // A flash that could not be started or that the ROM tool reports as failed
  // (exit code other than 0, a crash included) ends the run as a failure,
  // before the ME update.
  const std::optional<DWORD> flashed = RunAndWait(romTool, folder, L"-FlashBIOS " + biosFile);
  if (!flashed || *flashed != 0) {
    StopFlashCreep(Job.Window);
    RaiseEvent(Job.Window, FailTimer);
    return;
  }
  // An ME update that is needed but cannot be started, or whose outcome
  // cannot be read, has not happened: that is no completed update.
  if (Job.MeUpdateNeeded) {
    const std::optional<DWORD> meUpdated = RunAndWait(meTool, folder, meParameters);
    if (!meUpdated || *meUpdated != 0) {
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
