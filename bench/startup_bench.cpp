// Start-up: BIOSUpdate.exe from its start until its first window is painted
// (the program is idle, waiting for input, with its window shown), against
// bare_window.exe started the same way under the same Wine: the least a Win32
// program does to show and paint a window of the same size. Rounds alternate
// between the two; the best round of each counts.
//
// Before its window shows, the tool runs the ME probe (a batch file and the
// ME tool's stand-in) when the ME interface driver looks installed, as it
// does here. Those child programs are not the tool's own work: they are
// started alone, the same way (ShellExecuteEx, hidden, waited for), in the
// same rounds, and taken off. Goal: the tool's own part at most 1.5 times
// the bare window.
//
// The tool runs from a copy of the kit in a scratch folder; the registry
// value that shows the driver is made for the run when it is missing and
// removed again after.
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "BenchClock.h"

namespace {

constexpr double kGoal = 1.5;
constexpr int kRounds = 5;
constexpr wchar_t kDriverKey[] = L"Software\\Intel\\AMT";
constexpr wchar_t kWindowText[] = L"BIOS update tool";

// Wine shows the host's root folder as drive Z:.
std::wstring WindowsPath(const char* unixPath) {
  std::wstring out = L"Z:";
  for (const char* p = unixPath; *p; ++p) out += *p == '/' ? L'\\' : static_cast<wchar_t>(*p);
  return out;
}

std::wstring ProgramFolder() {
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring s = path;
  return s.substr(0, s.find_last_of(L'\\') + 1);
}

struct ShownWindow {
  DWORD Process;
  bool Found;
};

BOOL CALLBACK FindShown(HWND wnd, LPARAM param) {
  auto* want = reinterpret_cast<ShownWindow*>(param);
  DWORD pid = 0;
  GetWindowThreadProcessId(wnd, &pid);
  if (pid == want->Process && IsWindowVisible(wnd)) want->Found = true;
  return !want->Found;
}

// Seconds from the start of `exe` until it waits for input with a window
// shown; the program is ended after. Negative when that never happens.
double SecondsToFirstWindow(const std::wstring& exe, const std::wstring& folder) {
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  std::wstring command = L"\"" + exe + L"\"";
  const double t0 = bench::Now();
  if (!CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &si, &pi))
    return -1;
  double seconds = -1;
  // Idle with no window yet would be a program still starting (a child it
  // waits for, say): wait again until a window shows.
  for (int tries = 0; tries < 600; ++tries) {
    if (WaitForInputIdle(pi.hProcess, 60000) != 0) break;
    ShownWindow shown{pi.dwProcessId, false};
    EnumWindows(FindShown, reinterpret_cast<LPARAM>(&shown));
    if (shown.Found) {
      seconds = bench::Now() - t0;
      break;
    }
    Sleep(1);
  }
  TerminateProcess(pi.hProcess, 0);
  WaitForSingleObject(pi.hProcess, 10000);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return seconds;
}

// The probe's child programs alone, started as the tool starts them.
double SecondsOfProbe(const std::wstring& folder) {
  const std::wstring probe = folder + L"\\fwprobe.bat";
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI | SEE_MASK_NOASYNC;
  info.lpVerb = L"open";
  info.lpFile = probe.c_str();
  info.lpParameters = L"";
  info.lpDirectory = folder.c_str();
  info.nShow = SW_HIDE;
  const double t0 = bench::Now();
  if (!ShellExecuteExW(&info) || info.hProcess == nullptr) return -1;
  WaitForSingleObject(info.hProcess, INFINITE);
  const double seconds = bench::Now() - t0;
  CloseHandle(info.hProcess);
  return seconds;
}

// Makes the driver look installed for the run; undone on the way out when
// it was made here.
class DriverValue {
 public:
  DriverValue() {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kDriverKey, 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
      return;
    if (RegQueryValueExW(key, L"MEIVersion", nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
      const wchar_t version[] = L"11.8.50.3425";
      FMade = RegSetValueExW(key, L"MEIVersion", 0, REG_SZ, reinterpret_cast<const BYTE*>(version),
                             sizeof version) == ERROR_SUCCESS;
    }
    RegCloseKey(key);
  }
  ~DriverValue() {
    HKEY key = nullptr;
    if (FMade && RegOpenKeyExW(HKEY_LOCAL_MACHINE, kDriverKey, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
      RegDeleteValueW(key, L"MEIVersion");
      RegCloseKey(key);
    }
  }
  DriverValue(const DriverValue&) = delete;
  DriverValue& operator=(const DriverValue&) = delete;

 private:
  bool FMade = false;
};

}  // namespace

int main() {
  namespace fs = std::filesystem;
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const fs::path kit = fs::path(temp) / L"startup_bench_kit";
  std::error_code ec;
  fs::remove_all(kit, ec);
  fs::copy(WindowsPath(KIT_FOLDER), kit, fs::copy_options::recursive, ec);
  if (ec) {
    std::printf("start-up: could not copy the kit: %s\n", ec.message().c_str());
    return 1;
  }
  const std::wstring folder = kit.wstring();
  const std::wstring tool = folder + L"\\BIOSUpdate.exe";
  const std::wstring bare = ProgramFolder() + L"bare_window.exe";

  double toolBest = 1e300, probeBest = 1e300, bareBest = 1e300;
  bool failed = false;
  {
    DriverValue driver;
    // One start of each first: DLLs and fonts come from the disk cache after.
    SecondsToFirstWindow(tool, folder);
    SecondsToFirstWindow(bare, ProgramFolder());
    for (int round = 0; round < kRounds; ++round) {
      const double t = SecondsToFirstWindow(tool, folder);
      const double p = SecondsOfProbe(folder);
      const double b = SecondsToFirstWindow(bare, ProgramFolder());
      failed = failed || t < 0 || p < 0 || b < 0;
      toolBest = std::min(toolBest, t);
      probeBest = std::min(probeBest, p);
      bareBest = std::min(bareBest, b);
    }
  }
  fs::remove_all(kit, ec);
  if (failed) {
    std::printf("start-up: a program did not show its window\n");
    return 1;
  }
  const double own = toolBest - probeBest;
  const double ratio = own / bareBest;
  std::printf("start-up to the first painted window (best of %d alternating rounds)\n", kRounds);
  std::printf("  bare Win32 window program:            %8.1f ms\n", bareBest * 1e3);
  std::printf("  BIOSUpdate.exe, all of it:            %8.1f ms\n", toolBest * 1e3);
  std::printf("  the ME probe's child programs alone:  %8.1f ms\n", probeBest * 1e3);
  std::printf("  the tool's own part:                  %8.1f ms = %.2f x the bare window (goal <= %.1f): %s\n",
              own * 1e3, ratio, kGoal, bench::Verdict(ratio <= kGoal));
  return 0;
}
