/*
 * Drives the BIOS update tool from another process, much as a user at the desktop does: it starts
 * the tool, finds its windows, reads what they show, posts clicks and keys, and saves screenshots.
 * Launch gives a ToolProcess its process, and Start goes on to find the main window that the
 * window calls work on. Each look reads the windows afresh; the waits repeat such a look through
 * WaitUntil until it fits or time runs out, and then leave the reason with Describe's picture in
 * FError. Launch also enters the object in liveTools, shared under liveToolsLock with a watch
 * thread that ends the tools of a hanging test. MeDriverValue and RunQuiet stand apart: one
 * prepares the registry, the other runs the tool to its end.
 */
#include "ToolDriver.h"

#include <commctrl.h>
#include <wincodec.h>
#include <wrl/client.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "KitCopy.h"

using Microsoft::WRL::ComPtr;

namespace e2e {

namespace {

// The file-name box of the common open dialog (a combo box with an edit).
constexpr int FileNameBox = 0x47C;
// The text of a system message box.
constexpr int MessageBoxText = 0xFFFF;
// A sent message to a window of a hung process must not hang the driver.
constexpr UINT SendTimeoutMs = 5000;

// For another process's window GetWindowTextW takes the title the system keeps and sends no
// message, so a tool that has stopped answering cannot block it. Titles are cut at 511 characters.
std::wstring WindowText(HWND Window) {
  wchar_t text[512] = {};
  GetWindowTextW(Window, text, 512);
  return text;
}

// The text an edit control holds lives in the control, not in the window's
// own title: it has to be asked for.
std::wstring AskedText(HWND Window) {
  // Holds 1023 characters and the terminator. CompleteFileDialog compares this text with the whole
  // path, so a longer path would never read back as equal.
  wchar_t text[1024] = {};
  DWORD_PTR copied = 0;
  if (!SendMessageTimeoutW(Window, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG,
                           SendTimeoutMs, &copied)) {
    // A control that does not answer in time reads as empty, just like one that holds nothing.
    return {};
  }
  return text;
}

std::wstring ClassOf(HWND Window) {
  wchar_t name[128] = {};
  GetClassNameW(Window, name, 128);
  return name;
}

DWORD ProcessOf(HWND Window) {
  DWORD process = 0;
  GetWindowThreadProcessId(Window, &process);
  return process;
}

// Carries the filter into CollectWindow and the matches out, through the one LPARAM the
// enumeration passes along.
struct WindowSearch {
  DWORD Process;  // 0: every window
  std::vector<HWND> Found;
};

// A named CALLBACK function, not a lambda: on 32-bit Windows the system
// calls it with __stdcall, which a lambda's function pointer is not.
BOOL CALLBACK CollectWindow(HWND Window, LPARAM Param) {
  auto* search = reinterpret_cast<WindowSearch*>(Param);
  if (search->Process == 0 || ProcessOf(Window) == search->Process) {
    search->Found.push_back(Window);
  }
  // TRUE goes on to the next window; FALSE would end the enumeration at this one.
  return TRUE;
}

// The visible and the hidden ones, in the order EnumWindows gives them. Process must be a real id:
// 0 would collect the windows of the whole desktop.
std::vector<HWND> TopLevelWindows(DWORD Process) {
  WindowSearch search{Process, {}};
  EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&search));
  return search.Found;
}

// EnumChildWindows goes down into the children's own children too, so controls at any depth are
// found. The filter is 0 because the parent already limits the search.
std::vector<HWND> Children(HWND Parent) {
  WindowSearch search{0, {}};
  EnumChildWindows(Parent, CollectWindow, reinterpret_cast<LPARAM>(&search));
  return search.Found;
}

const char* Flag(bool Value, const char* Yes, const char* No) { return Value ? Yes : No; }

// Frees a screen or memory DC, a bitmap and COM at the end of a capture.
struct CaptureResources {
  HDC Screen = nullptr;
  HDC Memory = nullptr;
  HBITMAP Bitmap = nullptr;
  HGDIOBJ Old = nullptr;
  bool Com = false;
  ~CaptureResources() {
    if (Memory != nullptr) {
      // A bitmap cannot be deleted while a DC holds it: the DC gets its old one back first, and
      // the bitmap is deleted after the DC.
      if (Old != nullptr) {
        SelectObject(Memory, Old);
      }
      DeleteDC(Memory);
    }
    if (Bitmap != nullptr) {
      DeleteObject(Bitmap);
    }
    if (Screen != nullptr) {
      ReleaseDC(nullptr, Screen);
    }
    if (Com) {
      CoUninitialize();
    }
  }
};

}  // namespace

// The factor for waits on the kit in KitFolder. A tool that is not a 32-bit x86 program gets 1.
// For one that is, BIOSUPDATE_SLOWNESS decides when it is a positive number: "3" gives 3, while
// "0", "-2", "fast" or no variable at all give ShippedKitSlowness.
DWORD KitSlowness(const std::wstring& KitFolder) {
  if (PeMachine(KitFolder + L"\\BIOSUpdate.exe") != IMAGE_FILE_MACHINE_I386) {
    return 1;
  }
  const char* text = std::getenv("BIOSUPDATE_SLOWNESS");
  const int factor = text != nullptr ? std::atoi(text) : 0;
  return factor > 0 ? static_cast<DWORD>(factor) : ShippedKitSlowness;
}

// Looks first and checks the clock after, so Condition runs at least once, even with a timeout of
// 0, and once more after the last sleep. With 1000 ms and steps of 200 it is asked at about 0, 200
// and so on up to 1000. The call can overrun by a step and by the time Condition itself takes.
bool WaitUntil(const std::function<bool()>& Condition, DWORD TimeoutMs, DWORD StepMs) {
  const ULONGLONG deadline = GetTickCount64() + TimeoutMs;
  for (;;) {
    if (Condition()) {
      return true;
    }
    if (GetTickCount64() >= deadline) {
      return false;
    }
    Sleep(StepMs);
  }
}

// ---------------------------------------------------------------------------
// MeDriverValue

MeDriverValue::MeDriverValue(bool Installed, REGSAM View) : FView(View) {
  for (const wchar_t* key : {L"Software\\Intel\\AMT", L"Software\\Intel\\ME"}) {
    // Existed starts false and turns true when the data has been read as well: a missing key or
    // value is remembered as "delete it again".
    Saved saved{key, false, REG_NONE, {}};
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key, 0, KEY_QUERY_VALUE | FView, &handle) == ERROR_SUCCESS) {
      DWORD size = 0;
      // Asked without a buffer first, which gives the size; the second call then fetches that many
      // bytes.
      if (RegQueryValueExW(handle, L"MEIVersion", nullptr, &saved.Type, nullptr, &size) == ERROR_SUCCESS) {
        saved.Data.resize(size);
        saved.Existed = RegQueryValueExW(handle, L"MEIVersion", nullptr, &saved.Type, saved.Data.data(),
                                         &size) == ERROR_SUCCESS;
      }
      RegCloseKey(handle);
    }
    FSaved.push_back(std::move(saved));
  }
  // Creating the key opens it when it is there already. The value is written under the first key
  // alone and removed from the second, so the tool finds it in one place or, without Installed, in
  // none.
  for (std::size_t i = 0; i < FSaved.size(); ++i) {
    HKEY handle = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, FSaved[i].Key, 0, nullptr, 0, KEY_SET_VALUE | FView, nullptr, &handle,
                        nullptr) != ERROR_SUCCESS) {
      FOk = false;
      continue;
    }
    // The tool asks the AMT key first; the value there is enough.
    if (Installed && i == 0) {
      static const wchar_t Version[] = L"11.8.50.3425";
      // The size of a REG_SZ counts bytes and includes the terminator: 12 characters and the zero
      // make 26 bytes.
      FOk &= RegSetValueExW(handle, L"MEIVersion", 0, REG_SZ, reinterpret_cast<const BYTE*>(Version),
                            sizeof(Version)) == ERROR_SUCCESS;
    } else {
      const LSTATUS status = RegDeleteValueW(handle, L"MEIVersion");
      // A value that was not there is as good as one deleted.
      FOk &= status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND;
    }
    RegCloseKey(handle);
  }
}

// Puts each value back with its saved type and bytes, or deletes it where there was none. Keys the
// constructor had to create stay. A key that cannot be opened is passed over, since a destructor
// has no result to report it in.
MeDriverValue::~MeDriverValue() {
  for (const Saved& saved : FSaved) {
    HKEY handle = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, saved.Key, 0, nullptr, 0, KEY_SET_VALUE | FView, nullptr, &handle,
                        nullptr) != ERROR_SUCCESS) {
      continue;
    }
    if (saved.Existed) {
      RegSetValueExW(handle, L"MEIVersion", 0, saved.Type, saved.Data.data(),
                     static_cast<DWORD>(saved.Data.size()));
    } else {
      RegDeleteValueW(handle, L"MEIVersion");
    }
    RegCloseKey(handle);
  }
}

// ---------------------------------------------------------------------------
// ToolView

const char* ViewName(ToolView View) {
  switch (View) {
    case ToolView::Gone: return "no window";
    case ToolView::Start: return "start";
    case ToolView::FileChosen: return "file chosen";
    case ToolView::Busy: return "between screens";
    case ToolView::Flashing: return "flashing";
    case ToolView::Completion: return "completion";
    case ToolView::Failure: return "failure";
    case ToolView::NoDriver: return "ME driver notice";
  }
  return "?";
}

// Folds the finer views into the ones the tests wait for: a completed run and one whose ME update
// failed are both Completion, a refused file is still FileChosen. View relies on this to tell a
// harmless double match from a real doubt. The switch has no default, so a compiler that checks
// enum switches can point at a new ViewId.
ToolView ToolViewOf(views::ViewId Id) {
  using views::ViewId;
  switch (Id) {
    case ViewId::Start: return ToolView::Start;
    case ViewId::NoDriver: return ToolView::NoDriver;
    case ViewId::FileChosen:
    case ViewId::GuardRefused: return ToolView::FileChosen;
    case ViewId::RunStarting:
    case ViewId::QuickRunUp: return ToolView::Busy;
    case ViewId::Flashing:
    case ViewId::RunUp: return ToolView::Flashing;
    case ViewId::Completed:
    case ViewId::QuickCompleted:
    case ViewId::MeUpdateFailed:
    case ViewId::QuickMeUpdateFailed: return ToolView::Completion;
    case ViewId::UpdateFailed:
    case ViewId::WrongFile: return ToolView::Failure;
  }
  return ToolView::Busy;
}

// ---------------------------------------------------------------------------
// The hang watch
//
// A tool whose window thread stops answering must fail its test, not hang
// the whole program: a screen reader's read (WM_GETOBJECT, then COM calls
// into the tool) waits as long as the tool's thread does, and so does the
// event listener's. A watch thread looks at the running test once a second;
// when one test has run past HangLimit, it says so with what each tool still
// running shows, and ends those tools. The blocked call then returns (the
// thread it waited for is gone) and the test fails on its own terms.

namespace {

constexpr auto HangLimit = std::chrono::minutes(8);

// Guards liveTools, and also keeps its objects alive for the watch: a destructor has to take this
// lock before it goes on. Describe and End run with it held, so neither may take it; a std::mutex
// cannot be locked twice by one thread.
std::mutex liveToolsLock;
std::set<ToolProcess*> liveTools;

// Set once the last test has ended: the program's objects (GoogleTest's
// own among them) are destroyed after that, so the watch must not look
// again.
std::atomic<bool> watchOver{false};

// GoogleTest calls this after the last test, while its own objects still exist.
class EndOfWatch : public ::testing::EmptyTestEventListener {
  void OnTestProgramEnd(const ::testing::UnitTest&) override { watchOver = true; }
};

// Looks once a second and times the current test from the look that first saw it, so the count may
// start about a second late. It acts at most once per test; the next test, or the gap between two,
// resets it.
void WatchForHangs() {
  const ::testing::TestInfo* watched = nullptr;
  auto since = std::chrono::steady_clock::now();
  bool ended = false;
  for (;;) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    if (watchOver) {
      return;
    }
    const ::testing::TestInfo* running = ::testing::UnitTest::GetInstance()->current_test_info();
    const auto now = std::chrono::steady_clock::now();
    // Between tests the pointer is null. That counts as a change too, so the time a finished test
    // took is not carried over to the next one.
    if (running != watched) {
      watched = running;
      since = now;
      ended = false;
      continue;
    }
    if (running == nullptr || ended || now - since < HangLimit) {
      continue;
    }
    ended = true;
    std::ostringstream report;
    report << "[hang watch] " << running->test_suite_name() << "." << running->name() << " has run for "
           << std::chrono::duration_cast<std::chrono::seconds>(now - since).count()
           << " s; ending the tools it started:";
    // Taken before the loop and held to its end: no tool can be destroyed while it is described
    // and ended here.
    const std::lock_guard<std::mutex> lock(liveToolsLock);
    for (ToolProcess* tool : liveTools) {
      report << tool->Describe();
      tool->End();
    }
    std::fprintf(stderr, "%s\n", report.str().c_str());
    std::fflush(stderr);
  }
}

// Started with the first tool (on the test's own thread, between the
// events GoogleTest reports); it ends with the last test.
void StartHangWatch() {
  static std::once_flag started;
  // GoogleTest takes ownership of an appended listener and deletes it, hence the bare new.
  std::call_once(started, [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new EndOfWatch);
    // Detached, as nothing joins it: the thread returns at its next look after watchOver is set.
    std::thread(WatchForHangs).detach();
  });
}

}  // namespace

// ---------------------------------------------------------------------------
// ToolProcess

ToolProcess::~ToolProcess() {
  {
    // Leaves the list before the handle is touched, so that the watch never meets a half-destroyed
    // object. The lock is released before the wait below, which can take 10 seconds. Erasing an
    // object that was never launched does nothing.
    const std::lock_guard<std::mutex> lock(liveToolsLock);
    liveTools.erase(this);
  }
  if (FProcess == nullptr) {
    return;
  }
  if (Running()) {
    // Ends this one process; programs the tool has started go on.
    // KilledDuringItsFlashThenStartedAgain depends on that.
    TerminateProcess(FProcess, 255);
    // TerminateProcess returns before the process is gone, and until then the kit's files can
    // still be in use.
    WaitForSingleObject(FProcess, 10000);
  }
  CloseHandle(FProcess);
}

// Starts the tool without waiting for a window, for runs that show just a message box; FWindow
// stays null until Start sets it. One launch per object, since a second would overwrite the
// process handle.
bool ToolProcess::Launch(const std::wstring& Folder) {
  const std::wstring exe = Folder + L"\\BIOSUpdate.exe";
  // Quoted because the kit folder has a blank in its name, and kept in a string of its own because
  // CreateProcessW may write into the command line.
  std::wstring commandLine = L"\"" + exe + L"\"";
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info = {};
  // The tool runs the stand-ins from its private copy: they find the kit's
  // board through the environment the tool inherits (simulator/README.md).
  SetEnvironmentVariableW(L"BIOSUPDATE_SIM_BOARD", Folder.c_str());
  if (!CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, Folder.c_str(),
                      &startup, &info)) {
    FError = "cannot start " + ToUtf8(exe) + " (error " + std::to_string(GetLastError()) + ")";
    return false;
  }
  CloseHandle(info.hThread);
  // The open handle keeps the exit code readable after the end, and keeps the system from giving
  // the process id to another process meanwhile.
  FProcess = info.hProcess;
  FProcessId = info.dwProcessId;
  StartHangWatch();
  // Entered last, when the fields that Describe and End read are set.
  const std::lock_guard<std::mutex> lock(liveToolsLock);
  liveTools.insert(this);
  return true;
}

// Called from the watch thread, so it neither waits nor closes the handle; the destructor does
// both on the test's side.
void ToolProcess::End() const {
  if (Running()) {
    TerminateProcess(FProcess, 255);
  }
}

bool ToolProcess::Start(const std::wstring& Folder, DWORD TimeoutMs) {
  if (!Launch(Folder)) {
    return false;
  }
  // True in two cases, a window found or a tool that has ended, so that an early exit does not use
  // up the whole timeout. FWindow tells them apart below.
  const bool found = WaitUntil(
      [this] {
        for (HWND window : TopLevelWindows(FProcessId)) {
          // A message box carries the same text; the window is not a dialog.
          if (IsWindowVisible(window) && WindowText(window) == ToolWindowText && ClassOf(window) != L"#32770") {
            FWindow = window;
            return true;
          }
        }
        return !Running();
      },
      TimeoutMs);
  if (FWindow == nullptr) {
    // No window although the wait succeeded means the tool ended; a failed wait means time ran out
    // with the tool still running.
    FError = found ? "the tool ended before it showed its window"
                   : "no window \"BIOS update tool\" within " + std::to_string(TimeoutMs) + " ms";
    FError += Describe();
    return false;
  }
  return true;
}

bool ToolProcess::Running() const {
  // A process handle is signalled once the process ends, so a wait of 0 ms that times out means it
  // still runs.
  return FProcess != nullptr && WaitForSingleObject(FProcess, 0) == WAIT_TIMEOUT;
}

// Empty when the tool was not started, still runs after TimeoutMs, or its code cannot be read. The
// wait has to come first: for a running process GetExitCodeProcess succeeds too and gives 259.
std::optional<DWORD> ToolProcess::WaitForExit(DWORD TimeoutMs) {
  if (FProcess == nullptr || WaitForSingleObject(FProcess, TimeoutMs) != WAIT_OBJECT_0) {
    return std::nullopt;
  }
  DWORD code = 0;
  if (!GetExitCodeProcess(FProcess, &code)) {
    return std::nullopt;
  }
  return code;
}

// The visible children with exactly this text, enabled or not. All matches are returned, so that
// callers can insist on one and refuse an ambiguous caption.
std::vector<HWND> ToolProcess::Shown(const std::wstring& Text) const {
  std::vector<HWND> shown;
  if (FWindow == nullptr || !IsWindow(FWindow)) {
    return shown;
  }
  for (HWND child : Children(FWindow)) {
    if (IsWindowVisible(child) && WindowText(child) == Text) {
      shown.push_back(child);
    }
  }
  return shown;
}

// The first match in enumeration order, hidden ones included. Windows ignores case in class names,
// hence the comparison without it.
HWND ToolProcess::ChildOfClass(const wchar_t* ClassName) const {
  if (FWindow == nullptr || !IsWindow(FWindow)) {
    return nullptr;
  }
  for (HWND child : Children(FWindow)) {
    if (_wcsicmp(ClassOf(child).c_str(), ClassName) == 0) {
      return child;
    }
  }
  return nullptr;
}

std::wstring ToolProcess::FileBoxText() const {
  HWND box = ChildOfClass(L"Edit");
  return box != nullptr ? AskedText(box) : std::wstring();
}

// -1 when there is no bar or it does not answer, which keeps a failure apart from a bar at 0.
int ToolProcess::ProgressPosition() const {
  HWND bar = ChildOfClass(PROGRESS_CLASSW);
  DWORD_PTR position = 0;
  if (bar == nullptr ||
      !SendMessageTimeoutW(bar, PBM_GETPOS, 0, 0, SMTO_ABORTIFHUNG, SendTimeoutMs, &position)) {
    return -1;
  }
  return static_cast<int>(position);
}

// Takes down what is visible now, for views::Matches to compare with the known views. A visible
// child that is neither an edit nor a progress bar is entered as a button, whatever its class.
views::WindowedLook ToolProcess::Look() const {
  views::WindowedLook look;
  if (FWindow == nullptr || !IsWindow(FWindow)) {
    return look;
  }
  for (HWND child : Children(FWindow)) {
    if (!IsWindowVisible(child)) {
      continue;
    }
    const std::wstring cls = ClassOf(child);
    if (_wcsicmp(cls.c_str(), L"Edit") == 0) {
      look.FileBoxShown = true;
    } else if (_wcsicmp(cls.c_str(), PROGRESS_CLASSW) == 0) {
      look.ProgressBarShown = true;
    } else {
      // The window is borderless: its client area starts at its corner.
      RECT place = {};
      GetWindowRect(child, &place);
      // The rectangle is passed as two points, from screen to window coordinates: in a window at
      // (300, 200), a child at (320, 250) gets Left 20 and Top 50.
      MapWindowPoints(nullptr, FWindow, reinterpret_cast<POINT*>(&place), 2);
      look.Buttons.push_back({WindowText(child), IsWindowEnabled(child) != FALSE, static_cast<int>(place.left),
                              static_cast<int>(place.top)});
    }
  }
  return look;
}

// Names the view from one look. Several ids may match as long as they fold into the same ToolView:
// Completed and MeUpdateFailed together still give Completion. Ids of two different ToolViews, or
// no match at all, give Busy, so a window caught while it changes is not taken for a settled view.
// A hidden window counts as Gone.
ToolView ToolProcess::View() const {
  if (FWindow == nullptr || !IsWindow(FWindow) || !IsWindowVisible(FWindow)) {
    return ToolView::Gone;
  }
  const views::WindowedLook look = Look();
  std::optional<ToolView> seen;
  for (views::ViewId id : views::AllViews()) {
    if (!views::Matches(look, id)) {
      continue;
    }
    if (seen && *seen != ToolViewOf(id)) {
      return ToolView::Busy;
    }
    seen = ToolViewOf(id);
  }
  return seen.value_or(ToolView::Busy);
}

// The tool's state as text to append to a failure message, hence the line break at its start. It
// reads the live windows piece by piece, so on a changing window the view and the list of matching
// ids can differ.
std::string ToolProcess::Describe() const {
  std::ostringstream out;
  out << "\n  process: " << Flag(Running(), "running", "ended");
  if (!Running() && FProcess != nullptr) {
    DWORD code = 0;
    GetExitCodeProcess(FProcess, &code);
    out << " with exit code " << code;
  }
  if (FWindow == nullptr || !IsWindow(FWindow)) {
    out << "\n  window: none";
  } else {
    out << "\n  view: " << ViewName(View()) << " (looks like:";
    const views::WindowedLook look = Look();
    for (views::ViewId id : views::AllViews()) {
      if (views::Matches(look, id)) {
        out << " " << views::ViewName(id) << ";";
      }
    }
    out << ")";
    for (HWND child : Children(FWindow)) {
      const std::wstring cls = ClassOf(child);
      const bool edit = _wcsicmp(cls.c_str(), L"Edit") == 0;
      out << "\n  " << ToUtf8(cls) << " \"" << ToUtf8(edit ? AskedText(child) : WindowText(child)) << "\" "
          << Flag(IsWindowVisible(child), "shown", "hidden") << ", "
          << Flag(IsWindowEnabled(child), "enabled", "disabled");
      if (_wcsicmp(cls.c_str(), PROGRESS_CLASSW) == 0) {
        out << ", position " << ProgressPosition();
      }
    }
  }
  // Outside the window branch on purpose: a copy that refuses to start shows a message box and no
  // window.
  const std::wstring boxes = MessageBoxes();
  if (!boxes.empty()) {
    out << "\n  message box: " << ToUtf8(boxes);
  }
  return out.str();
}

// Polls, so a view that comes and goes between two looks is missed: wait for views that stay.
bool ToolProcess::WaitForView(ToolView Wanted, DWORD TimeoutMs) {
  if (WaitUntil([&] { return View() == Wanted; }, TimeoutMs)) {
    return true;
  }
  FError = std::string("no ") + ViewName(Wanted) + " view within " + std::to_string(TimeoutMs) + " ms" +
           Describe();
  return false;
}

// False also when no shown child, or more than one, has the caption.
bool ToolProcess::Enabled(const std::wstring& Caption) const {
  const std::vector<HWND> shown = Shown(Caption);
  return shown.size() == 1 && IsWindowEnabled(shown[0]);
}

bool ToolProcess::Click(const std::wstring& Caption) {
  const std::vector<HWND> shown = Shown(Caption);
  // Just the disabled case is refused here; a missing or ambiguous caption is reported by the call
  // below.
  if (shown.size() == 1 && !IsWindowEnabled(shown[0])) {
    FError = "the button \"" + ToUtf8(Caption) + "\" is disabled" + Describe();
    return false;
  }
  return ClickEvenIfDisabled(Caption);
}

// Posted messages go straight to the button's queue and skip the input system, which would keep a
// real click from a disabled window. The mouse pointer stays where it is. True means the click was
// posted, not that it had an effect: wait for that separately.
bool ToolProcess::ClickEvenIfDisabled(const std::wstring& Caption) {
  const std::vector<HWND> shown = Shown(Caption);
  if (shown.size() != 1) {
    FError = std::to_string(shown.size()) + " shown buttons \"" + ToUtf8(Caption) + "\"" + Describe();
    return false;
  }
  HWND button = shown[0];
  RECT client = {};
  GetClientRect(button, &client);
  // Mouse messages carry client coordinates: the middle of an 80 by 24 button is (40, 12).
  const LPARAM at = MAKELPARAM((client.right - client.left) / 2, (client.bottom - client.top) / 2);
  // Posted, not sent: a click that opens a modal dialog must not hold this
  // program until the dialog closes.
  PostMessageW(button, WM_MOUSEMOVE, 0, at);
  PostMessageW(button, WM_LBUTTONDOWN, MK_LBUTTON, at);
  PostMessageW(button, WM_LBUTTONUP, 0, at);
  return true;
}

// #32770 is the system's dialog class, which the file dialog and message boxes share. FileDialog
// and MessageBoxes tell the two apart by the file-name box.
std::vector<HWND> ToolProcess::Dialogs() const {
  std::vector<HWND> dialogs;
  for (HWND window : TopLevelWindows(FProcessId)) {
    if (IsWindowVisible(window) && ClassOf(window) == L"#32770") {
      dialogs.push_back(window);
    }
  }
  return dialogs;
}

HWND ToolProcess::FileDialog() const {
  for (HWND dialog : Dialogs()) {
    if (GetDlgItem(dialog, FileNameBox) != nullptr) {
      return dialog;
    }
  }
  return nullptr;
}

// One line per box, "title: text". Dialogs are matched by process and not by owner, so this works
// after Launch alone as well.
std::wstring ToolProcess::MessageBoxes() const {
  std::wstring texts;
  for (HWND dialog : Dialogs()) {
    if (GetDlgItem(dialog, FileNameBox) != nullptr) {
      continue;
    }
    HWND text = GetDlgItem(dialog, MessageBoxText);
    if (!texts.empty()) {
      texts += L"\n";
    }
    texts += WindowText(dialog) + L": " + (text != nullptr ? AskedText(text) : std::wstring());
  }
  return texts;
}

bool ToolProcess::WaitForMessageBox(DWORD TimeoutMs) {
  if (WaitUntil([this] { return !MessageBoxes().empty(); }, TimeoutMs)) {
    return true;
  }
  FError = "no message box within " + std::to_string(TimeoutMs) + " ms" + Describe();
  return false;
}

// Presses OK in each box and returns without waiting for them to close. True when at least one
// took the message.
bool ToolProcess::CloseMessageBoxes() {
  bool closed = false;
  for (HWND dialog : Dialogs()) {
    if (GetDlgItem(dialog, FileNameBox) == nullptr) {
      // The post stands left of ||, so it is made for each box even after one has succeeded.
      closed = PostMessageW(dialog, WM_COMMAND, IDOK, 0) != FALSE || closed;
    }
  }
  return closed;
}

bool ToolProcess::ChooseFile(const std::wstring& Path, DWORD TimeoutMs, const std::wstring& BrowseCaption) {
  if (!Click(BrowseCaption)) {
    return false;
  }
  return CompleteFileDialog(Path, TimeoutMs);
}

// The second half of choosing a file, apart from ChooseFile so that the dialog can also be opened
// by key. TimeoutMs applies to each of three waits, for the dialog, the filled box and the closed
// dialog: 30000 can take about 90 seconds.
bool ToolProcess::CompleteFileDialog(const std::wstring& Path, DWORD TimeoutMs) {
  HWND dialog = nullptr;
  // The assignment keeps the handle that ended the wait, so the steps below work on that same
  // dialog.
  if (!WaitUntil([&] { return (dialog = FileDialog()) != nullptr; }, TimeoutMs)) {
    FError = "no file dialog after Browse" + Describe();
    return false;
  }
  HWND box = GetDlgItem(dialog, FileNameBox);
  // A dialog found while it still sets itself up may put its own text in
  // the box after this one: the path is read back before OK.
  const bool filled = WaitUntil(
      [&] {
        // The message's own result is ignored, as the text read back decides. Each round, 200 ms
        // apart, sets the text again.
        DWORD_PTR done = 0;
        SendMessageTimeoutW(box, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(Path.c_str()), SMTO_ABORTIFHUNG,
                            SendTimeoutMs, &done);
        return AskedText(box) == Path;
      },
      TimeoutMs, 200);
  if (!filled) {
    FError = "the file dialog's name box does not take the path" + Describe();
    return false;
  }
  PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
  // The dialog going away is not enough, because Cancel closes it too. The box is just checked for
  // some text here; callers compare it with the path.
  if (!WaitUntil([&] { return !IsWindow(dialog) && !FileBoxText().empty(); }, TimeoutMs)) {
    FError = std::string("the file dialog did not close with a path in the file box (the dialog ") +
             (IsWindow(dialog) ? (IsWindowVisible(dialog) ? "is still shown" : "is still there, hidden") : "closed") +
             ")" + Describe();
    return false;
  }
  return true;
}

// GetFocus sees the calling thread's focus alone; GetGUIThreadInfo reads that of the tool's window
// thread. Null when nothing there has the focus.
HWND ToolProcess::FocusedWindow() const {
  if (FWindow == nullptr) {
    return nullptr;
  }
  GUITHREADINFO info = {};
  info.cbSize = sizeof info;
  if (!GetGUIThreadInfo(GetWindowThreadProcessId(FWindow, nullptr), &info)) {
    return nullptr;
  }
  return info.hwndFocus;
}

// Empty when nothing, or the main window itself, has the focus: neither is a control a caption
// could name.
std::wstring ToolProcess::FocusedCaption() const {
  HWND focus = FocusedWindow();
  if (focus == nullptr || focus == FWindow) {
    return std::wstring();
  }
  return WindowText(focus);
}

bool ToolProcess::WaitForFocus(const std::wstring& Caption, DWORD TimeoutMs) {
  if (WaitUntil([&] { return FocusedCaption() == Caption; }, TimeoutMs)) {
    return true;
  }
  FError = "the focus is not on \"" + ToUtf8(Caption) + "\" but on \"" + ToUtf8(FocusedCaption()) + "\"" +
           Describe();
  return false;
}

// Posts the press and the release to the window that has the focus now, both to the same one even
// if the press moves the focus. So wait for the focus to settle before the next key that depends
// on it. Tab, with scan code 0x0F, carries 0x000F0001 for the press and 0xC00F0001 for the
// release.
bool ToolProcess::PressKey(WORD Key) {
  HWND target = FocusedWindow();
  if (target == nullptr) {
    target = FWindow;
  }
  // Repeat count 1 and the key's scan code, as typed keys carry them; the
  // release has the previous-state and transition bits set.
  const LPARAM scan = static_cast<LPARAM>(MapVirtualKeyW(Key, MAPVK_VK_TO_VSC)) << 16;
  // Posted, not sent: a key that opens a modal dialog must not hold this
  // program until the dialog closes.
  if (!PostMessageW(target, WM_KEYDOWN, Key, scan | 1) ||
      !PostMessageW(target, WM_KEYUP, Key, scan | 1 | (LPARAM{3} << 30))) {
    FError = "the key could not be posted" + Describe();
    return false;
  }
  return true;
}

// Asks as the close button does, and the tool decides what follows. Needs the window from Start:
// given a null handle, PostMessageW posts to the calling thread instead.
void ToolProcess::RequestClose() const {
  PostMessageW(FWindow, WM_CLOSE, 0, 0);
}

// ---------------------------------------------------------------------------
// Screenshots

bool SaveWindowPng(HWND Window, const std::wstring& Path, std::string* Error) {
  // Returns false, so that each failing step can report and leave in one statement. Error may be
  // null, and the code is added when there is one.
  auto fail = [Error](const char* What, HRESULT Code = S_OK) {
    if (Error != nullptr) {
      std::ostringstream out;
      out << What;
      if (Code != S_OK) {
        out << " (0x" << std::hex << static_cast<unsigned long>(Code) << ")";
      }
      *Error = out.str();
    }
    return false;
  };
  RECT bounds = {};
  if (!GetWindowRect(Window, &bounds) || bounds.right <= bounds.left || bounds.bottom <= bounds.top) {
    return fail("the window has no place on the screen");
  }
  const int width = bounds.right - bounds.left;
  const int height = bounds.bottom - bounds.top;

  // Declared before the COM pointers below and so destroyed after them: they are released before
  // CoUninitialize runs.
  CaptureResources res;
  // The screen, not the window: the window belongs to another process, and
  // the screen shows it as the user sees it, outline included.
  res.Screen = GetDC(nullptr);
  res.Memory = CreateCompatibleDC(res.Screen);
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(info.bmiHeader);
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top-down rows, as WIC takes them
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  res.Bitmap = CreateDIBSection(res.Screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (res.Screen == nullptr || res.Memory == nullptr || res.Bitmap == nullptr) {
    return fail("cannot make a bitmap for the screenshot");
  }
  res.Old = SelectObject(res.Memory, res.Bitmap);
  // CAPTUREBLT takes in layered windows, which a plain copy may leave out.
  if (!BitBlt(res.Memory, 0, 0, width, height, res.Screen, bounds.left, bounds.top, SRCCOPY | CAPTUREBLT)) {
    return fail("cannot copy the screen");
  }
  // GDI may still hold the copy in its batch; the flush completes it before the bitmap's memory is
  // read directly.
  GdiFlush();
  // Rows of a DIB are padded to a multiple of 4 bytes: 101 pixels take 303 bytes and a stride of
  // 304, 100 pixels take exactly 300.
  const UINT stride = (static_cast<UINT>(width) * 3 + 3) & ~3u;

  const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  // A thread that already has COM in the same mode also gets a success code and owes a matching
  // CoUninitialize. With another mode the call fails and must not be balanced, but COM is there to
  // use.
  res.Com = SUCCEEDED(init);
  ComPtr<IWICImagingFactory> factory;
  HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&factory));
  if (FAILED(hr)) return fail("no imaging factory", hr);
  ComPtr<IWICStream> stream;
  hr = factory->CreateStream(&stream);
  if (SUCCEEDED(hr)) hr = stream->InitializeFromFilename(Path.c_str(), GENERIC_WRITE);
  if (FAILED(hr)) return fail("cannot write the PNG file", hr);
  ComPtr<IWICBitmapEncoder> encoder;
  hr = factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder);
  if (SUCCEEDED(hr)) hr = encoder->Initialize(stream.Get(), WICBitmapEncoderNoCache);
  // From here each step runs only if those before it succeeded, so hr keeps the first failure for
  // the one report at the end.
  ComPtr<IWICBitmapFrameEncode> frame;
  if (SUCCEEDED(hr)) hr = encoder->CreateNewFrame(&frame, nullptr);
  if (SUCCEEDED(hr)) hr = frame->Initialize(nullptr);
  if (SUCCEEDED(hr)) hr = frame->SetSize(static_cast<UINT>(width), static_cast<UINT>(height));
  WICPixelFormatGUID format = GUID_WICPixelFormat24bppBGR;
  if (SUCCEEDED(hr)) hr = frame->SetPixelFormat(&format);
  // SetPixelFormat writes back the format the encoder will really use. With any other than 24-bit
  // BGR the rows below would be misread.
  if (SUCCEEDED(hr) && format != GUID_WICPixelFormat24bppBGR) hr = E_FAIL;
  if (SUCCEEDED(hr))
    hr = frame->WritePixels(static_cast<UINT>(height), stride, stride * static_cast<UINT>(height),
                            static_cast<BYTE*>(bits));
  // The frame has to be committed before the encoder, which then completes the file.
  if (SUCCEEDED(hr)) hr = frame->Commit();
  if (SUCCEEDED(hr)) hr = encoder->Commit();
  if (FAILED(hr)) return fail("cannot encode the PNG file", hr);
  return true;
}

// Runs the tool to its end and notes any window it shows. ExitCode stays empty when the tool could
// not be started or ran out of time, and Error then says which. The process is not in liveTools:
// TimeoutMs is its own limit.
QuietRunResult RunQuiet(const std::wstring& Folder, const std::wstring& Arguments, DWORD TimeoutMs) {
  QuietRunResult result;
  const std::wstring exe = Folder + L"\\BIOSUpdate.exe";
  std::wstring commandLine = L"\"" + exe + L"\" " + Arguments;
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION info = {};
  // The tool runs the stand-ins from its private copy: they find the kit's
  // board through the environment the tool inherits (simulator/README.md).
  SetEnvironmentVariableW(L"BIOSUPDATE_SIM_BOARD", Folder.c_str());
  if (!CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, Folder.c_str(),
                      &startup, &info)) {
    result.Error = "cannot start " + ToUtf8(exe) + " (error " + std::to_string(GetLastError()) + ")";
    return result;
  }
  CloseHandle(info.hThread);
  const DWORD started = GetTickCount();
  // Every 50 ms until it ends: any visible top-level window of the process.
  while (WaitForSingleObject(info.hProcess, 50) == WAIT_TIMEOUT) {
    // A window that stays open is noted again at each look, so Error can name it several times. It
    // is asked to close so that it does not hold up the run until the timeout.
    for (HWND window : TopLevelWindows(info.dwProcessId)) {
      if (IsWindowVisible(window)) {
        result.ShowedAWindow = true;
        result.Error += " window \"" + ToUtf8(WindowText(window)) + "\" of class " + ToUtf8(ClassOf(window));
        PostMessageW(window, WM_CLOSE, 0, 0);
      }
    }
    // The unsigned difference stays right when the 32-bit tick count wraps: from 0xFFFFFF00 to
    // 0x00000100 it is 0x200, or 512 ms.
    if (GetTickCount() - started > TimeoutMs) {
      // The 99 does not reach the caller: this path returns with ExitCode empty.
      TerminateProcess(info.hProcess, 99);
      WaitForSingleObject(info.hProcess, 5000);
      CloseHandle(info.hProcess);
      result.Error += " did not end within " + std::to_string(TimeoutMs) + " ms";
      return result;
    }
  }
  DWORD code = 0;
  if (GetExitCodeProcess(info.hProcess, &code)) {
    result.ExitCode = code;
  }
  CloseHandle(info.hProcess);
  return result;
}

}  // namespace e2e
