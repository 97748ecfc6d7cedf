// Reads the tool's window from another process as a screen reader does:
// through Microsoft Active Accessibility (AccessibleObjectFromWindow, the
// children of the window's client object) and the WinEvents the tool raises
// (an out-of-context hook, as screen readers hold one).
//
// An element is written as one line: its role, then its name or value, then
// the states that matter to a user, for example
//   client "BIOS update tool"      the window's client area
//   text "Select BIOS file."       a label as shown
//   button "Yes" unavailable       a skin button, disabled
//   edit "Z:\kit\capsules\demo.cap" the file box and what it holds
//   progress bar 42%               the progress bar's value
// ("focused" follows a focused element inside the window, "invisible" a
// hidden one.)
//
// Class index:
//   ReadScreen     the window's client object and its shown children, a line each
//   PressButton    a button's default action, as UI automation presses it
//   ScreenEvents   the events heard from one window while it lives
#pragma once

#include <windows.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace e2e {

// The client object of Window, then its children in the order a screen
// reader walks them. A line "error: ..." says what could not be read.
std::vector<std::string> ReadScreen(HWND Window);

// Carries out the default action of the one shown, enabled button named Name
// (a skin button clicks); false when there is no such button or it refused.
bool PressButton(HWND Window, const std::wstring& Name);

class ScreenEvents {
public:
  // Starts listening to the WinEvents of Window's process before it returns.
  explicit ScreenEvents(HWND Window);
  // Stops listening.
  ~ScreenEvents();
  ScreenEvents(const ScreenEvents&) = delete;
  ScreenEvents& operator=(const ScreenEvents&) = delete;

  bool Listening() const { return FListening; }
  // The elements of the events of this kind that Window raised for its
  // children so far (EVENT_SYSTEM_ALERT, EVENT_OBJECT_NAMECHANGE, ...), each
  // read as the event arrived.
  std::vector<std::string> Heard(DWORD Event) const;

private:
  void Listen();
  static void CALLBACK OnEvent(HWINEVENTHOOK Hook, DWORD Event, HWND Window, LONG Object, LONG Child, DWORD Thread,
                               DWORD Time);

  // How long stopping waits for the listener before it ends the tool.
  static constexpr DWORD StopTimeoutMs = 30000;

  struct Record {
    DWORD Event;
    std::string Line;
  };
  HWND FWindow;
  DWORD FProcess = 0;
  DWORD FThreadId = 0;
  bool FListening = false;
  mutable std::mutex FLock;
  std::vector<Record> FRecords;
  std::thread FThread;
};

}  // namespace e2e
