// Start-up: BIOSUpdate.exe from its start until its first window is painted
// (the program is idle, waiting for input, with its window shown), against
// bare_window.exe started the same way under the same Wine: the least a Win32
// program does to show and paint a window of the same size. Rounds alternate
// between the two; the median round of each counts. The first round, right
// after the kit is copied, is printed apart: it is what a user's first
// double-click meets (libraries and pictures not yet in the disk cache).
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
#include <cstring>
#include <cwchar>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "BenchClock.h"
#include "app/WindowShape.h"
#include "platform/BitLocker.h"
#include "update/MachineUpdateLock.h"
#include "update/PrivateRun.h"
#include "Pixlode/PixlodeApi.h"
#include "QoMultiLang/QoMultiLangApi.h"

namespace {

constexpr double kGoal = 1.5;
constexpr int kRounds = 7;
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

constexpr const wchar_t* kSkinFiles[] = {L"background\\BG.png",    L"button\\button_n.png",  L"button\\button_d.png",
                                         L"button\\button_o.png", L"button\\button_un.png", L"background\\torvane.png"};

volatile uint8_t gCopySink;  // keeps the copy below from being left out

// Seconds of the tool's skin decode as it is now: Pixlode.dll loaded (the
// tool binds it before any picture), the six files read, and the pixels the
// build decoded into its resources copied for them (about 840 KB).
double SecondsOfBuiltInSkin(const std::wstring& folder) {
  const double t0 = bench::Now();
  if (!LoadLibraryW((folder + L"\\Pixlode.dll").c_str())) return -1;
  std::vector<uint8_t> pixels(840 * 1024), copy(pixels.size());
  for (const wchar_t* name : kSkinFiles) {
    HANDLE file = CreateFileW((folder + L"\\resource\\" + name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    uint8_t buffer[16384];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    }
    CloseHandle(file);
  }
  std::memcpy(copy.data(), pixels.data(), pixels.size());
  gCopySink = copy[copy.size() / 2];
  return bench::Now() - t0;
}

// Seconds to decode the skin's six pictures through Pixlode.dll, WIC's first
// start included: what the tool's start paid before it carried its skin
// decoded, and still pays for a picture other than the built one.
double SecondsOfLibraryDecode(const std::wstring& folder) {
  const double t0 = bench::Now();
  HMODULE dll = LoadLibraryW((folder + L"\\Pixlode.dll").c_str());
  if (!dll) return -1;
  auto read = reinterpret_cast<ReadPngExFn>(reinterpret_cast<void (*)()>(GetProcAddress(dll, "ReadPngEx")));
  auto free = reinterpret_cast<FreePngDataFn>(reinterpret_cast<void (*)()>(GetProcAddress(dll, "FreePngData")));
  for (const wchar_t* name : kSkinFiles) {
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

// Seconds to take and give back the machine-wide update lock (its file in
// the admin-only folder under ProgramData), as the tool does before anything
// else.
double SecondsOfLock() {
  const double t0 = bench::Now();
  {
    const MachineUpdateLock lock;
    if (!lock.Held()) return -1;
  }
  return bench::Now() - t0;
}

// What the start does between the lock and the window: the earlier runs
// reviewed, the private folder made and the maker's files copied into it
// (then removed again, as a run's end does).
double SecondsOfPrivateRun(const std::wstring& Kit) {
  const MachineUpdateLock lock;
  if (!lock.Held()) return -1;
  const double t0 = bench::Now();
  std::unique_ptr<PrivateRun> run;
  EarlierRuns earlier;
  if (PrivateRun::Begin(Kit + L"\\", run, earlier) != PrivateRunStart::Ready) return -1;
  const double t1 = bench::Now();
  run.reset();
  return t1 - t0;
}

// COM's process-wide security levels, set once before the window (the
// BitLocker reader's WMI calls need them).
double SecondsOfComSecurity() {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  const double t0 = bench::Now();
  platform::bitlocker::InitializeComSecurity();
  return bench::Now() - t0;
}

LRESULT CALLBACK PictureWindowProc(HWND wnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_PAINT) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(wnd, &ps);
    HDC memory = CreateCompatibleDC(dc);
    auto* picture = reinterpret_cast<HBITMAP>(GetWindowLongPtrW(wnd, GWLP_USERDATA));
    HGDIOBJ old = SelectObject(memory, picture);
    BITMAP bm{};
    GetObjectW(picture, sizeof bm, &bm);
    BitBlt(dc, 0, 0, bm.bmWidth, bm.bmHeight, memory, 0, 0, SRCCOPY);
    SelectObject(memory, old);
    DeleteDC(memory);
    EndPaint(wnd, &ps);
    return 0;
  }
  return DefWindowProcW(wnd, msg, wParam, lParam);
}

struct WindowSplit {
  double Outline = -1;     // the window made and cut to the background's outline
  double FirstPaint = -1;  // shown and painted once with the background
};

// The background decoded (apart from the timing), then a borderless window
// of its size cut to its outline, and its first paint: the window part of the
// tool's start without its widgets.
WindowSplit SecondsOfWindow(const std::wstring& folder) {
  WindowSplit split;
  HMODULE dll = LoadLibraryW((folder + L"\\Pixlode.dll").c_str());
  auto read = dll ? reinterpret_cast<ReadPngExFn>(reinterpret_cast<void (*)()>(GetProcAddress(dll, "ReadPngEx")))
                  : nullptr;
  auto free = dll ? reinterpret_cast<FreePngDataFn>(reinterpret_cast<void (*)()>(GetProcAddress(dll, "FreePngData")))
                  : nullptr;
  if (!read || !free) return split;
  HANDLE file = CreateFileW((folder + L"\\resource\\background\\BG.png").c_str(), GENERIC_READ, FILE_SHARE_READ,
                            nullptr, OPEN_EXISTING, 0, nullptr);
  PngData data{};
  const bool decoded = read(&data, ReadFromFile, file) != 0;
  CloseHandle(file);
  if (!decoded) return split;
  const int w = static_cast<int>(data.Width), h = static_cast<int>(data.Height);
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = w;
  bi.bmiHeader.biHeight = -h;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP picture = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  const int step = data.ColorType == 6 ? 4 : 3;
  for (int y = 0; y < h; ++y) {
    const uint8_t* s = data.Rows[y];
    auto* d = static_cast<uint8_t*>(bits) + static_cast<size_t>(y) * w * 4;
    for (int x = 0; x < w; ++x, s += step, d += 4) {
      d[0] = s[2];
      d[1] = s[1];
      d[2] = s[0];
      d[3] = 255;
    }
  }
  free(&data);

  WNDCLASSW wc{};
  wc.lpfnWndProc = PictureWindowProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"StartupBenchPicture";
  RegisterClassW(&wc);
  const double t0 = bench::Now();
  HWND wnd = CreateWindowExW(0, wc.lpszClassName, kWindowText, WS_POPUP, 0, 0, w, h, nullptr, nullptr,
                             wc.hInstance, nullptr);
  SetWindowLongPtrW(wnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(picture));
  SetWindowRgn(wnd, CreateRegionFromBitmap(picture, 0xFF00FF, 0), FALSE);
  const double t1 = bench::Now();
  ShowWindow(wnd, SW_SHOWNOACTIVATE);
  UpdateWindow(wnd);
  GdiFlush();
  const double t2 = bench::Now();
  DestroyWindow(wnd);
  DeleteObject(picture);
  split.Outline = t1 - t0;
  split.FirstPaint = t2 - t1;
  return split;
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

  std::vector<double> own, bareTimes, withDriver, probe;
  double coldOwn = -1, coldBare = -1;
  bool failed = false;
  {
    DriverValue driver;
    // Without the driver the tool runs no probe: what it does to its first
    // window is its own work. Against the bare window, in alternating rounds;
    // the first round is the cold start.
    driver.Remove();
    for (int round = 0; round <= kRounds; ++round) {
      const double t = SecondsToFirstWindow(tool, folder);
      const double b = SecondsToFirstWindow(bare, ProgramFolder());
      failed = failed || t < 0 || b < 0;
      if (round == 0) {
        coldOwn = t;
        coldBare = b;
        continue;
      }
      own.push_back(t);
      bareTimes.push_back(b);
    }
    // With the driver, as on a machine with it: the whole start, and the
    // probe's child programs alone.
    driver.Set();
    for (int round = 0; round < kRounds; ++round) {
      const double t = SecondsToFirstWindow(tool, folder);
      const double p = SecondsOfProbe(folder);
      failed = failed || t < 0 || p < 0;
      withDriver.push_back(t);
      probe.push_back(p);
    }
  }
  // Where the tool's own part goes, measured once each in this process (the
  // first load of a library is what the tool's start pays).
  const double pictures = SecondsOfBuiltInSkin(folder);
  const double libraryDecode = SecondsOfLibraryDecode(folder);
  const double language = SecondsOfLanguage(folder);
  const double comSecurity = SecondsOfComSecurity();
  const double lock = SecondsOfLock();
  const double privateRun = SecondsOfPrivateRun(folder);
  const WindowSplit window = SecondsOfWindow(folder);
  fs::remove_all(kit, ec);
  if (lock < 0 || privateRun < 0) {
    std::printf("start-up: the lock or the private run could not be measured\n");
    failed = true;
  }
  if (failed) {
    std::printf("start-up: a program did not show its window\n");
    return 1;
  }
  const double ownMs = bench::Median(own) * 1e3;
  const double bareMs = bench::Median(bareTimes) * 1e3;
  const double ratio = ownMs / bareMs;
  std::printf("start-up to the first painted window (median of %d alternating rounds after a cold first one)\n",
              kRounds);
  std::printf("  bare Win32 window program:                    %8.1f ms (cold first round %.1f ms)\n", bareMs,
              coldBare * 1e3);
  std::printf("  BIOSUpdate.exe, its own part (no ME driver):  %8.1f ms (cold first round %.1f ms = %.2f x the bare "
              "window's)\n",
              ownMs, coldOwn * 1e3, coldOwn / coldBare);
  std::printf("  BIOSUpdate.exe with the ME driver, all of it: %8.1f ms\n", bench::Median(withDriver) * 1e3);
  std::printf("  the ME probe's child programs alone:          %8.1f ms\n", bench::Median(probe) * 1e3);
  const double known = pictures + language + comSecurity + lock + privateRun + window.Outline + window.FirstPaint;
  std::printf("where the tool's own part goes beyond the bare window (%.1f ms), each measured apart:\n",
              ownMs - bareMs);
  std::printf("  skin decode: Pixlode.dll bound, six files read, built-in pixels copied: %6.1f ms\n", pictures * 1e3);
  std::printf("    (the library decoding them instead, WIC's first start included:      %6.1f ms)\n",
              libraryDecode * 1e3);
  std::printf("  language: QoMultiLang.dll, its language chosen:                       %6.1f ms\n", language * 1e3);
  std::printf("  COM security: the process-wide levels WMI needs, set once:             %6.1f ms\n",
              comSecurity * 1e3);
  std::printf("  lock: the machine-wide update lock file taken and given back:          %6.1f ms\n", lock * 1e3);
  std::printf("  private run: earlier runs reviewed, folder made, maker's files copied: %6.1f ms\n",
              privateRun * 1e3);
  std::printf("  records and log: none before the first paint (the run writes them)    %6.1f ms\n", 0.0);
  std::printf("  window and regions: the window made and cut to BG.png's outline:      %6.1f ms\n",
              window.Outline * 1e3);
  std::printf("  first paint: the window shown and painted with the background:        %6.1f ms\n",
              window.FirstPaint * 1e3);
  // The bare window paints too: the first paint is shown for its size, and
  // only the parts the bare window has no counterpart of are taken away.
  std::printf("  the rest (the other libraries the tool loads, its widgets, their heavier first paint): %.1f ms\n",
              ownMs - bareMs - (known - window.FirstPaint) * 1e3);
  bench::PrintGoal("start-up, tool's own part / bare window", ratio, true, kGoal);
  return 0;
}
