// The process entry of BIOSUpdate.exe. With arguments, the quiet front end
// runs (quiet/QuietRun.h); without, one update per machine, then the
// application object, the main window Form1, and the message loop.
#include <windows.h>

#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "update/MachineUpdateLock.h"
#include "app/MainForm.h"
#include "app/Texts.h"
#include "platform/BitLocker.h"
#include "platform/ComApartment.h"
#include "platform/Forms.h"
#include "platform/LibrarySearch.h"
#include "platform/Seams.h"
#include "quiet/CommandLine.h"
#include "quiet/QuietRun.h"
#include "support/QoMultiLangDll.h"
#include "update/CmTraceLog.h"
#include "update/ExitCodes.h"
#include "update/PrivateRun.h"
#include "update/RunRecords.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // The tool runs elevated from wherever it was unpacked: before anything
  // loads a library, only the system folder is searched.
  const bool librarySearchRestricted = platform::RestrictLibrarySearch();
  // COM's security is the process's, set once before any COM call: the
  // BitLocker provider answers only packet privacy with impersonation. The
  // main thread stays in its apartment for the process's life.
  const platform::ComApartment apartment;
  platform::bitlocker::InitializeComSecurity();
  const std::vector<std::wstring> arguments = quiet::ProcessArguments();
  if (!arguments.empty()) {
    return quiet::QuietMain(arguments, librarySearchRestricted);
  }
  if (!librarySearchRestricted) {
    // The window still runs (a person chose to start it), but the log says
    // that a library planted beside the tool could have been loaded.
    update::CmTraceLog(update::CmTraceLog::DefaultPath())
        .Write(update::LogType::Warning, L"BIOSUpdate",
               L"the library search could not be restricted to the system folder (this Windows lacks "
               L"SetDefaultDllDirectories)");
  }
  // Before any file is touched: a second copy deletes, writes and starts
  // nothing. The lock is held until the process ends.
  const MachineUpdateLock updateLock;
  // The log of earlier runs only when there is something to say.
  std::unique_ptr<update::CmTraceLog> log;
  const auto openLog = [&log]() -> update::CmTraceLog& {
    if (!log) {
      log = std::make_unique<update::CmTraceLog>(update::CmTraceLog::DefaultPath());
    }
    return *log;
  };
  if (updateLock.State() == LockState::Unavailable) {
    // Not "another copy": the reason goes to the log, where an admin looks.
    RecordEndedBeforeRun(L"", L"window", update::ExitCode::UnexpectedError, updateLock.Reason());
    platform::seams::ShowMessageBox(nullptr, TranslateText(texts::UpdateFailed), texts::WindowText,
                                    MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
    return static_cast<int>(update::ExitCode::UnexpectedError);
  }
  // The lock is free while a killed copy's flash may still go on: that
  // counts as another copy too.
  std::unique_ptr<PrivateRun> privateRun;
  EarlierRuns earlier;
  const PrivateRunStart started =
      updateLock.Held() ? PrivateRun::Begin(platform::seams::ToolFolder(), privateRun, earlier)
                        : PrivateRunStart::EarlierRunGoesOn;
  if (earlier.StillRunning || !earlier.Interrupted.empty() || !earlier.NotRemoved.empty()) {
    LogEarlierRuns(openLog(), LogComponent, earlier);
  }
  if (started == PrivateRunStart::EarlierRunGoesOn) {
    // The first copy's registry record stays its own; this one leaves a log
    // line and an event.
    log.reset();
    RecordEndedBeforeRun(L"", L"window", update::ExitCode::AnotherUpdateRunning,
                         L"another BIOS update is running on this machine");
    platform::seams::ShowMessageBox(nullptr, TranslateText(texts::AnotherUpdateRunning), texts::WindowText,
                                    MB_OK | MB_ICONINFORMATION | MB_SETFOREGROUND);
    // 1618, what installers answer when another installation is running.
    return static_cast<int>(update::ExitCode::AnotherUpdateRunning);
  }
  if (started != PrivateRunStart::Ready) {
    // No maker program runs from a folder others may write.
    log.reset();
    RecordEndedBeforeRun(L"", L"window", update::ExitCode::UnexpectedError, PrivateRunStartText(started));
    platform::seams::ShowMessageBox(nullptr, TranslateText(texts::UpdateFailed), texts::WindowText,
                                    MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
    return static_cast<int>(update::ExitCode::UnexpectedError);
  }
  try {
    Application->Initialize();
    // The task-bar button is the main window's, showing its text.
    Application->SetMainFormOnTaskBar(true);
    Application->CreateForm(Form1);
    Application->Run();
  } catch (Exception& error) {
    RecordEndedBeforeRun(L"", L"window", update::ExitCode::UnexpectedError,
                         L"the window could not run: " + error.Message());
    Application->ShowException(&error);
  } catch (...) {
    RecordEndedBeforeRun(L"", L"window", update::ExitCode::UnexpectedError, L"the window could not run");
    // Anything else is reported as a platform exception without a message.
    Exception error(L"");
    Application->ShowException(&error);
  }
  return 0;
}
