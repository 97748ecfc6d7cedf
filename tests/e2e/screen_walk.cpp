// Walks the real BIOSUpdate.exe of a kit through its screens, as a user
// would, and saves a picture of each: the start screen, a chosen file, the
// flashing view, the completion view (then No), in a second run the failure
// view of a capsule made for another board (then Exit), then the notice
// shown without the ME interface driver, and the start screen in Thai and in
// Japanese. The kit's board must take long enough to flash for the flashing
// view to show (the demo board's board.ini does). The driver's registry
// value and the kit's language setting file are put back as they were.
//
// Usage: screen_walk <kit folder> <folder for the pictures>
// Prints the name of each picture it saved, one a line.
#include <windows.h>

#include <cstdio>
#include <optional>
#include <string>

#include "KitCopy.h"
#include "ScreenReader.h"
#include "ToolDriver.h"

namespace {

using e2e::ToolProcess;
using e2e::ToolView;

// Each screen starts as after a restart, as a person restarts after a flash:
// a restart drops the record's volatile boot key, so the next start is not
// held for the restart the walk's own flash asked for.
bool StartInANewBoot(ToolProcess& Tool, const std::wstring& Kit, DWORD TimeoutMs) {
  RegDeleteKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Corvault\\BIOSUpdate\\Boot", KEY_WOW64_64KEY, 0);
  return Tool.Start(Kit, TimeoutMs);
}

// Time for the window to paint what a view changed before it is pictured.
constexpr DWORD SettleMs = 800;

class Walk {
public:
  Walk(std::wstring Kit, std::wstring Screens)
      : FKit(std::move(Kit)), FScreens(std::move(Screens)), FSlowness(e2e::KitSlowness(FKit)) {}

  bool Run() {
    {
      ToolProcess tool;
      if (!Step(StartInANewBoot(tool, FKit, Scaled(60000)), tool, "start the tool") ||
          !Step(tool.WaitForView(ToolView::Start, Scaled(20000)), tool, "the start screen") ||
          !Shot(tool, L"1-start.png") ||
          !Step(tool.ChooseFile(FKit + L"\\capsules\\demo.cap", Scaled(30000)), tool, "choose demo.cap") ||
          !Step(tool.WaitForView(ToolView::FileChosen, Scaled(10000)), tool, "the chosen file") ||
          !Shot(tool, L"2-file-chosen.png") || !Step(tool.Click(L"Yes"), tool, "press Yes") ||
          !Step(tool.WaitForView(ToolView::Flashing, Scaled(60000)), tool, "the flashing view")) {
        return false;
      }
      // Let the wait text move on once.
      Sleep(Scaled(1500));
      if (!Shot(tool, L"3-flashing.png") ||
          !Step(tool.WaitForView(ToolView::Completion, Scaled(180000)), tool, "the completion view") ||
          !Shot(tool, L"4-completion.png") || !Step(tool.Click(L"No"), tool, "press No") ||
          !Step(tool.WaitForExit(Scaled(20000)).has_value(), tool, "the tool ends after No")) {
        return false;
      }
    }
    {
      ToolProcess tool;
      if (!Step(StartInANewBoot(tool, FKit, Scaled(60000)), tool, "start the tool again") ||
          !Step(tool.WaitForView(ToolView::Start, Scaled(20000)), tool, "the start screen") ||
          !Step(tool.ChooseFile(FKit + L"\\capsules\\wrong model.cap", Scaled(30000)), tool, "choose wrong model.cap") ||
          !Step(tool.WaitForView(ToolView::FileChosen, Scaled(10000)), tool, "the chosen file") ||
          !Step(tool.Click(L"Yes"), tool, "press Yes") ||
          !Step(tool.WaitForView(ToolView::Failure, Scaled(60000)), tool, "the failure view") ||
          !Shot(tool, L"5-failure.png") || !Step(tool.Click(L"Exit"), tool, "press Exit") ||
          !Step(tool.WaitForExit(Scaled(20000)).has_value(), tool, "the tool ends after Exit")) {
        return false;
      }
    }
    {
      // Gone from both views: a 32-bit tool reads the Wow6432Node keys.
      e2e::MeDriverValue noDriver(false, KEY_WOW64_64KEY);
      e2e::MeDriverValue noDriver32(false, KEY_WOW64_32KEY);
      ToolProcess tool;
      if (!Step(noDriver.Ok() && noDriver32.Ok(), tool, "remove the ME driver's registry value") ||
          !Step(StartInANewBoot(tool, FKit, Scaled(60000)), tool, "start the tool without the ME driver") ||
          !Step(tool.WaitForView(ToolView::NoDriver, Scaled(20000)), tool, "the notice") ||
          !Shot(tool, L"6-no-driver.png") || !Step(tool.Click(L"No"), tool, "press No") ||
          !Step(tool.WaitForExit(Scaled(20000)).has_value(), tool, "the tool ends after No")) {
        return false;
      }
    }
    return StartIn("Thai", L"7-start-thai.png") && StartIn("Japanese", L"8-start-japanese.png");
  }

private:
  // The start screen with the language setting file naming Language; the
  // kit's own setting file (if any) is put back afterwards.
  bool StartIn(const std::string& Language, const std::wstring& Picture) {
    const std::wstring setting = FKit + L"\\QoMultiLang.ini";
    const auto saved = e2e::ReadFileBytes(setting);
    struct PutBack {
      const std::wstring& Path;
      const std::optional<std::string>& Bytes;
      ~PutBack() {
        if (Bytes) {
          e2e::WriteFileBytes(Path, *Bytes);
        } else {
          DeleteFileW(Path.c_str());
        }
      }
    } putBack{setting, saved};
    ToolProcess tool;
    const std::string what = "the start screen in " + Language;
    // The captions are translated: the start screen is known by what a
    // screen reader reads, the nine lines of the window, the title and the
    // empty file box among them.
    const bool shown =
        Step(e2e::WriteFileBytes(setting, "[Language]\r\nName=" + Language + "\r\n"), tool,
             "write the language setting file") &&
        Step(StartInANewBoot(tool, FKit, Scaled(60000)), tool, what.c_str()) &&
        Step(e2e::WaitUntil(
                 [&] {
                   const auto lines = e2e::ReadScreen(tool.Window());
                   return lines.size() == 9 && lines[1] == "text \"Corvault\"" && lines[5] == "edit \"\"";
                 },
                 20000),
             tool, what.c_str()) &&
        Shot(tool, Picture);
    if (!shown) {
      return false;
    }
    // No update runs: the window closes as the system's close keystroke asks.
    tool.RequestClose();
    return Step(tool.WaitForExit(20000).has_value(), tool, "the tool ends when its window is closed");
  }

  static bool Step(bool Done, const ToolProcess& Tool, const char* What) {
    if (!Done) {
      std::fprintf(stderr, "screen_walk: %s: %s\n", What, Tool.Error().c_str());
    }
    return Done;
  }

  bool Shot(const ToolProcess& Tool, const std::wstring& Name) {
    Sleep(Scaled(SettleMs));
    std::string error;
    if (!e2e::SaveWindowPng(Tool.Window(), FScreens + L"\\" + Name, &error)) {
      std::fprintf(stderr, "screen_walk: %s: %s\n", e2e::ToUtf8(Name).c_str(), error.c_str());
      return false;
    }
    std::printf("%s\n", e2e::ToUtf8(Name).c_str());
    std::fflush(stdout);
    return true;
  }

  // Every wait is the 64-bit kit's times the kit's slowness factor.
  DWORD Scaled(DWORD Ms) const { return Ms * FSlowness; }

  std::wstring FKit;
  std::wstring FScreens;
  DWORD FSlowness;
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: screen_walk <kit folder> <folder for the pictures>\n");
    return 2;
  }
  const std::wstring kit = argv[1];
  const std::wstring screens = argv[2];
  CreateDirectoryW(screens.c_str(), nullptr);
  for (const std::wstring& file : e2e::MissingKitFiles(kit)) {
    std::fprintf(stderr, "screen_walk: the kit lacks %s\n", e2e::ToUtf8(file).c_str());
  }
  return Walk(kit, screens).Run() ? 0 : 1;
}
