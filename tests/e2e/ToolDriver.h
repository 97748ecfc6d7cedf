// Drives the real BIOSUpdate.exe from another process, as a user would: it
// finds the tool's window by its text, reads the state of its windowed
// controls (the skin buttons, the file box and the progress bar have windows
// of their own; the labels do not), clicks the buttons with mouse messages,
// fills the real file dialog, and watches the process end.
//
// Class index:
//   MeDriverValue   the ME interface driver's registry value, set or removed
//                   for one scenario and put back afterwards
//   ToolView        the screens of the tool as its windowed controls show them,
//                   recognised by the window's own table of views (app/Views.h)
//   ToolProcess     one running BIOSUpdate.exe and its window
#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/Views.h"

namespace e2e {

// The tool's window text.
inline constexpr const wchar_t* ToolWindowText = L"BIOS update tool";

// How many times longer than the 64-bit development kit the tool of the kit
// in KitFolder takes here: 1 for a 64-bit BIOSUpdate.exe; for the shipped
// 32-bit one, whose code is emulated where the kernel cannot execute it,
// ShippedKitSlowness. BIOSUPDATE_SLOWNESS in the environment replaces the
// 32-bit factor (a slower machine). Every wait of a run on the kit is scaled
// by this one factor.
inline constexpr DWORD ShippedKitSlowness = 4;
DWORD KitSlowness(const std::wstring& KitFolder);

// Polls Condition every StepMs until it holds or TimeoutMs has passed.
bool WaitUntil(const std::function<bool()>& Condition, DWORD TimeoutMs, DWORD StepMs = 100);

// "MEIVersion" under HKLM\Software\Intel\AMT (and ...\ME) in this program's
// registry view, which is the tool's: both are built for the same machine
// word, so a 32-bit pair reads the Wow6432Node keys alike.
class MeDriverValue {
public:
  // Installed: the AMT key holds MEIVersion. Not installed: neither key does.
  // View: 0 for this program's own registry view, or KEY_WOW64_32KEY /
  // KEY_WOW64_64KEY for that view of 64-bit Windows (a 32-bit tool driven
  // from a 64-bit program reads the 32-bit view).
  explicit MeDriverValue(bool Installed, REGSAM View = 0);
  // Puts back the values as they were before.
  ~MeDriverValue();
  MeDriverValue(const MeDriverValue&) = delete;
  MeDriverValue& operator=(const MeDriverValue&) = delete;
  bool Ok() const { return FOk; }

private:
  struct Saved {
    const wchar_t* Key;
    bool Existed;
    DWORD Type;
    std::vector<BYTE> Data;
  };
  std::vector<Saved> FSaved;
  REGSAM FView = 0;
  bool FOk = true;
};

// The screens as the tests wait for them. Each stands for one or more views
// of the window's table whose windowed widgets (the skin buttons by caption,
// enabled state and place, the file box, the progress bar) look as the
// window shows them; the labels have no windows and are not compared.
enum class ToolView {
  Gone,        // no window (not yet, or the process ended)
  Start,       // start: file box, Browse, Yes disabled, No
  FileChosen,  // file chosen, or a guard's refusal: file box, Browse, Yes and No enabled
  Busy,        // run starting, run-up without the flashing view, or no view of the table
  Flashing,    // flashing, or the run-up after it: the progress bar
  Completion,  // completion (also after a failed ME update): restart ("Yes") and No
  Failure,     // update failed or wrong file: only Exit
  NoDriver,    // the notice: no file box, no Browse, Yes disabled, No enabled
};
const char* ViewName(ToolView View);
// The screen a view of the table counts as.
ToolView ToolViewOf(views::ViewId Id);

class ToolProcess {
public:
  ToolProcess() = default;
  // Ends the tool if it still runs (a scenario that failed half-way).
  ~ToolProcess();
  ToolProcess(const ToolProcess&) = delete;
  ToolProcess& operator=(const ToolProcess&) = delete;

  // Starts Folder\BIOSUpdate.exe with Folder as its current directory (the
  // ME version probe leaves its files there) and waits for its window.
  bool Start(const std::wstring& Folder, DWORD TimeoutMs = 60000);
  // Starts it the same way without waiting for anything.
  bool Launch(const std::wstring& Folder);
  // What went wrong in the last call that returned false.
  const std::string& Error() const { return FError; }

  HWND Window() const { return FWindow; }
  bool Running() const;
  // Ends the process at once (exit code 255), as Task Manager does.
  void End() const;
  std::optional<DWORD> WaitForExit(DWORD TimeoutMs);

  // The screen the window shows: the one all views of the table that look
  // like the window count as; Busy when none does, or when views of
  // different screens would (the table cannot tell them apart).
  ToolView View() const;
  // What the window shows through its own windows: the shown child windows
  // other than the file box and the bar are the skin buttons.
  views::WindowedLook Look() const;
  // The windowed controls' states and any message box, for failure reports.
  std::string Describe() const;
  bool WaitForView(ToolView View, DWORD TimeoutMs);

  // The shown child windows whose text is Text (the skin buttons' window
  // text is their caption).
  std::vector<HWND> Shown(const std::wstring& Text) const;
  // Clicks the one shown button with this caption: mouse move, left button
  // down and up at its centre. Fails when it is not there or not enabled.
  bool Click(const std::wstring& Caption);
  // The same click posted to the button whether it is enabled or not, as a
  // stray click or another program could: what the tool makes of it is its
  // own business. Fails only when the button is not shown.
  bool ClickEvenIfDisabled(const std::wstring& Caption);
  bool Enabled(const std::wstring& Caption) const;
  // Whether the tool shows a dialog box (the file dialog, a message box).
  bool ShowsDialog() const { return !Dialogs().empty(); }
  // Browse (captioned BrowseCaption), then the file dialog: Path into its
  // file-name box, then OK. True when the dialog closed and the file box
  // shows a path.
  bool ChooseFile(const std::wstring& Path, DWORD TimeoutMs = 30000, const std::wstring& BrowseCaption = L"Browse");
  // The file dialog once it is open (however it was opened): Path into its
  // file-name box, then OK, as ChooseFile.
  bool CompleteFileDialog(const std::wstring& Path, DWORD TimeoutMs = 30000);

  // The keyboard, as a person without a mouse uses the tool: the window of
  // the tool's UI thread that has the focus (the tool's window itself or one
  // of its controls; null when none has it).
  HWND FocusedWindow() const;
  // The window text of the focused control (a skin button's caption); "" for
  // the tool's window itself or no focus.
  std::wstring FocusedCaption() const;
  bool WaitForFocus(const std::wstring& Caption, DWORD TimeoutMs);
  // A key pressed and released where the focus is (the tool's window when
  // nothing has it): WM_KEYDOWN and WM_KEYUP posted to that window, which
  // the tool's message loop handles as typed keys.
  bool PressKey(WORD Key);
  // The text of the file box (Edit1).
  std::wstring FileBoxText() const;
  int ProgressPosition() const;
  // Asks the window to close, as the system's close keystroke does.
  void RequestClose() const;
  // Texts of the message boxes the tool shows, one a line.
  std::wstring MessageBoxes() const;
  bool WaitForMessageBox(DWORD TimeoutMs);
  // Presses OK on every message box the tool shows.
  bool CloseMessageBoxes();

private:
  HWND ChildOfClass(const wchar_t* ClassName) const;
  HWND FileDialog() const;
  std::vector<HWND> Dialogs() const;

  HANDLE FProcess = nullptr;
  DWORD FProcessId = 0;
  HWND FWindow = nullptr;
  std::string FError;
};

// One quiet run of the tool, as a deployment engine starts it: the command
// line Arguments after the program, the kit as the current directory, and
// the exit code read when it ends. While it runs, the windows of its process
// are watched: a quiet run must show none.
struct QuietRunResult {
  std::optional<DWORD> ExitCode;  // none: it did not start or did not end in time
  bool ShowedAWindow = false;
  std::string Error;
};
QuietRunResult RunQuiet(const std::wstring& Folder, const std::wstring& Arguments, DWORD TimeoutMs);

// The window's pixels as they are on the screen, saved as a PNG file.
bool SaveWindowPng(HWND Window, const std::wstring& Path, std::string* Error);

}  // namespace e2e
