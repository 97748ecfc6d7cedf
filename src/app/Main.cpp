// The process entry of BIOSUpdate.exe: the application object, the main
// window Form1, and the message loop. The tool reads no command line.
#include <windows.h>

#include <exception>

#include "app/MainForm.h"
#include "platform/Forms.h"
#include "platform/LibrarySearch.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // The tool runs elevated from wherever it was unpacked: before anything
  // loads a library, only the system folder is searched.
  platform::RestrictLibrarySearch();
  try {
    Application->Initialize();
    // The task-bar button is the main window's, showing its text.
    Application->SetMainFormOnTaskBar(true);
    Application->CreateForm(Form1);
    Application->Run();
  } catch (Exception& error) {
    Application->ShowException(&error);
  } catch (...) {
    // Anything else is reported as a platform exception without a message.
    Exception error(L"");
    Application->ShowException(&error);
  }
  return 0;
}
