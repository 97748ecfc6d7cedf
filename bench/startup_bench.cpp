// Start-up: BIOSUpdate.exe from its start until its first window is painted
// (the program is idle, waiting for input, with its window shown), against
// bare_window.exe started the same way under the same Wine: the least a Win32
// program does to show and paint a window of the same size. Rounds alternate
// between the two; the best round of each counts.
//
// Before its window shows, the tool runs the ME probe (a batch file and the
// ME tool's stand-in) when the ME interface driver looks installed. Those
// child programs are not the tool's own work: the tool's own part is timed
// without the driver (no probe runs), and with it the whole start and the
// probe's programs alone (started the same way: ShellExecuteEx, hidden,
// waited for) are shown beside it. Goal: the tool's own part at most 1.5
// times the bare window.
//
// The tool runs from a copy of the kit in a scratch folder; the registry
// value that shows the driver is put back as it was found.
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <filesystem>
#include <string>

#include "BenchClock.h"
#include "Pixlode/PixlodeApi.h"
#include "QoMultiLang/QoMultiLangApi.h"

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

// The registry value by which the ME interface driver looks installed; put
// back as it was found when the run ends.
class DriverValue {
 public:
  DriverValue() {
    HKEY key = Open();
    if (!key) return;
    DWORD size = sizeof FOriginal;
    FHadValue = RegQueryValueExW(key, L"MEIVersion", nullptr, nullptr, reinterpret_cast<BYTE*>(FOriginal), &size) ==
                ERROR_SUCCESS;
    RegCloseKey(key);
  }
  ~DriverValue() {
    if (FHadValue)
      Set(FOriginal);
    else
      Remove();
  }
  DriverValue(const DriverValue&) = delete;
  DriverValue& operator=(const DriverValue&) = delete;

  void Set(const wchar_t* version = L"11.8.50.3425") {
    if (HKEY key = Open()) {
      RegSetValueExW(key, L"MEIVersion", 0, REG_SZ, reinterpret_cast<const BYTE*>(version),
                     static_cast<DWORD>((wcslen(version) + 1) * sizeof(wchar_t)));
      RegCloseKey(key);
    }
  }
  void Remove() {
    if (HKEY key = Open()) {
      RegDeleteValueW(key, L"MEIVersion");
      RegCloseKey(key);
    }
  }

 private:
  static HKEY Open() {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kDriverKey, 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
      return nullptr;
    return key;
  }
  bool FHadValue = false;
  wchar_t FOriginal[128] = {};
};

int32_t PIXLODE_CALL ReadFromFile(void* context, void* buffer, int32_t count) {
  DWORD got = 0;
  if (!ReadFile(static_cast<HANDLE>(context), buffer, static_cast<DWORD>(count), &got, nullptr)) return -1;
  return static_cast<int32_t>(got);
}

// Seconds to load Pixlode.dll from the kit and decode the skin's six
// pictures with it, WIC's first start included, as the tool's start does.
double SecondsOfSkinPictures(const std::wstring& folder) {
  const double t0 = bench::Now();
  HMODULE dll = LoadLibraryW((folder + L"\\Pixlode.dll").c_str());
  if (!dll) return -1;
  auto read = reinterpret_cast<ReadPngExFn>(reinterpret_cast<void (*)()>(GetProcAddress(dll, "ReadPngEx")));
  auto free = reinterpret_cast<FreePngDataFn>(reinterpret_cast<void (*)()>(GetProcAddress(dll, "FreePngData")));
  for (const wchar_t* name : {L"background\\BG.png", L"button\\button_n.png", L"button\\button_d.png",
                              L"button\\button_o.png", L"button\\button_un.png", L"background\\torvane.png"}) {
    HANDLE file = CreateFileW((folder + L"\\resource\\" + name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    PngData data{};
    if (read && free && read(&data, ReadFromFile, file)) free(&data);
    CloseHandle(file);
  }
  return bench::Now() - t0;
}

// Seconds to load QoMultiLang.dll from the kit and have it choose its
// language and translate the first text.
double SecondsOfLanguage(const std::wstring& folder) {
  const double t0 = bench::Now();
  HMODULE dll = LoadLibraryW((folder + L"\\QoMultiLang.dll").c_str());
  if (!dll) return -1;
  auto translate =
      reinterpret_cast<QoTranslateStrFn>(reinterpret_cast<void (*)()>(GetProcAddress(dll, "QoTranslateStr")));
  wchar_t buffer[64];
  if (translate) translate(L"Yes", buffer, 64);
  return bench::Now() - t0;
}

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

  double ownBest = 1e300, bareBest = 1e300, toolBest = 1e300, probeBest = 1e300;
  bool failed = false;
  {
    DriverValue driver;
    // Without the driver the tool runs no probe: what it does to its first
    // window is its own work. Against the bare window, in alternating rounds.
    driver.Remove();
    // One start of each first: DLLs and fonts come from the disk cache after.
    SecondsToFirstWindow(tool, folder);
    SecondsToFirstWindow(bare, ProgramFolder());
    for (int round = 0; round < kRounds; ++round) {
      const double t = SecondsToFirstWindow(tool, folder);
      const double b = SecondsToFirstWindow(bare, ProgramFolder());
      failed = failed || t < 0 || b < 0;
      ownBest = std::min(ownBest, t);
      bareBest = std::min(bareBest, b);
    }
    // With the driver, as on a machine with it: the whole start, and the
    // probe's child programs alone.
    driver.Set();
    for (int round = 0; round < kRounds; ++round) {
      const double t = SecondsToFirstWindow(tool, folder);
      const double p = SecondsOfProbe(folder);
      failed = failed || t < 0 || p < 0;
      toolBest = std::min(toolBest, t);
      probeBest = std::min(probeBest, p);
    }
  }
  // Where the tool's own part goes, measured once each in this process (the
  // first load of a library is what the tool's start pays).
  const double pictures = SecondsOfSkinPictures(folder);
  const double language = SecondsOfLanguage(folder);
  fs::remove_all(kit, ec);
  if (failed) {
    std::printf("start-up: a program did not show its window\n");
    return 1;
  }
  const double ratio = ownBest / bareBest;
  std::printf("start-up to the first painted window (best of %d alternating rounds)\n", kRounds);
  std::printf("  bare Win32 window program:                    %8.1f ms\n", bareBest * 1e3);
  std::printf("  BIOSUpdate.exe, its own part (no ME driver):  %8.1f ms = %.2f x the bare window (goal <= %.1f): %s\n",
              ownBest * 1e3, ratio, kGoal, bench::Verdict(ratio <= kGoal));
  std::printf("  BIOSUpdate.exe with the ME driver, all of it: %8.1f ms\n", toolBest * 1e3);
  std::printf("  the ME probe's child programs alone:          %8.1f ms\n", probeBest * 1e3);
  std::printf("where the tool's own part goes beyond the bare window (%.1f ms):\n", (ownBest - bareBest) * 1e3);
  std::printf("  Pixlode.dll and the six skin pictures (WIC's first start): %8.1f ms\n", pictures * 1e3);
  std::printf("  QoMultiLang.dll, its language chosen:                     %8.1f ms\n", language * 1e3);
  std::printf("  the rest (the tool's own libraries, widgets, outline, first paint): %.1f ms\n",
              (ownBest - bareBest - pictures - language) * 1e3);
  return 0;
}
