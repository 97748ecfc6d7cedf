// The process entry of BIOSUpdate.exe. With arguments, the quiet front end
// runs (quiet/QuietRun.h); without, one update per machine, then the
// application object, the main window Form1, and the message loop.
#include <windows.h>

#include <exception>
#include <string>
#include <vector>

#include "update/MachineUpdateLock.h"
#include "app/MainForm.h"
#include "app/Texts.h"
#include "platform/Forms.h"
#include "platform/LibrarySearch.h"
#include "platform/Seams.h"
#include "quiet/CommandLine.h"
#include "quiet/QuietRun.h"
#include "support/QoMultiLangDll.h"
#include "update/ExitCodes.h"
#include "update/RunRecords.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // The tool runs elevated from wherever it was unpacked: before anything
  // loads a library, only the system folder is searched.
  platform::RestrictLibrarySearch();
  const std::vector<std::wstring> arguments = quiet::ProcessArguments();
  if (!arguments.empty()) {
    return quiet::QuietMain(arguments);
  }
  // Before any file is touched: a second copy deletes, writes and starts
  // nothing. The lock is held until the process ends.
  const MachineUpdateLock updateLock;
  if (!updateLock.Held()) {
    // The first copy's registry record stays its own; this one leaves a log
    // line and an event.
    RecordEndedBeforeRun(L"", L"window", update::ExitCode::AnotherUpdateRunning,
                         L"another BIOS update is running on this machine");
    platform::seams::ShowMessageBox(nullptr, TranslateText(texts::AnotherUpdateRunning), texts::WindowText,
                                    MB_OK | MB_ICONINFORMATION | MB_SETFOREGROUND);
    // 1618, what installers answer when another installation is running.
    return static_cast<int>(update::ExitCode::AnotherUpdateRunning);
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
