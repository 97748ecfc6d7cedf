// Stand-in for the board maker's ROM tool (Tool\Romgate.exe). It answers in
// BIOSInfo.ini in its working directory, the file the update tool reads:
//   -GetROMInfo          [ROM Information] Model=<board model>
//   -GetFileInfo <file>  [File Information] Model=<capsule model>, CheckStatus=<0..4>
//   -FlashBIOS <file>    checks again, then writes the payload into the ROM file
#include "Board.h"
#include "Capsule.h"
#include "StandIn.h"

#include <windows.h>

namespace {

constexpr int kExitWrongModel = 6;
constexpr int kExitRomNotWritten = 7;

const char* const kUsage =
    "Romgate.exe -GetROMInfo | -GetFileInfo <capsule> | -FlashBIOS <capsule>";

// Each answer replaces its own section whole, so a key left by an earlier
// run can never pass for this run's answer.
bool WriteSection(const std::wstring& file, const wchar_t* section,
                  const std::vector<std::pair<const wchar_t*, std::wstring>>& keys) {
  bool ok = true;
  WritePrivateProfileStringW(section, nullptr, nullptr, file.c_str());
  for (const auto& [key, value] : keys)
    ok = WritePrivateProfileStringW(section, key, value.c_str(), file.c_str()) && ok;
  // Flushes the profile cache: the caller reads the file as soon as we exit.
  WritePrivateProfileStringW(nullptr, nullptr, nullptr, file.c_str());
  return ok;
}

LONG WINAPI EndWithoutDebugger(EXCEPTION_POINTERS*) {
  return EXCEPTION_EXECUTE_HANDLER;
}

int GetRomInfo(const sim::StandIn& self) {
  sim::Board board;
  std::wstring why;
  if (!sim::LoadBoard(self.KitFolder(), board, why)) return self.Fail(sim::kExitNoBoard, why);
  std::wstring result = self.WorkingFolder() + L"BIOSInfo.ini";
  std::vector<std::pair<const wchar_t*, std::wstring>> keys;
  if (board.answerModels) keys.emplace_back(L"Model", board.model);
  if (!WriteSection(result, L"ROM Information", keys))
    return self.Fail(sim::kExitResultFile, L"cannot write " + result);
  return 0;
}

int GetFileInfo(const sim::StandIn& self, const std::wstring& capsule) {
  // Without a board the check still runs: only the faults below need one.
  sim::Board board;
  std::wstring why;
  const bool hasBoard = sim::LoadBoard(self.KitFolder(), board, why);
  sim::CapsuleCheck check = sim::CheckCapsule(capsule);
  std::vector<std::pair<const wchar_t*, std::wstring>> keys;
  if (!check.model.empty() && (!hasBoard || board.answerModels))
    keys.emplace_back(L"Model", sim::FromUtf8(check.model));
  keys.emplace_back(L"CheckStatus", hasBoard && !board.checkStatusText.empty()
                                        ? board.checkStatusText
                                        : std::to_wstring(static_cast<int>(check.status)));
  std::wstring result = self.WorkingFolder() + L"BIOSInfo.ini";
  if (!WriteSection(result, L"File Information", keys))
    return self.Fail(sim::kExitResultFile, L"cannot write " + result);
  return check.status;
}

int FlashBios(const sim::StandIn& self, const std::wstring& capsule) {
  sim::Board board;
  std::wstring why;
  if (!sim::LoadBoard(self.KitFolder(), board, why)) return self.Fail(sim::kExitNoBoard, why);
  // The caller has checked the file already, but it may have changed since:
  // nothing reaches the ROM without passing the checks here again.
  sim::CapsuleCheck check = sim::CheckCapsule(capsule);
  if (check.status != sim::CapsuleFit)
    return self.Fail(check.status, L"refused " + capsule + L": check status " +
                                       std::to_wstring(static_cast<int>(check.status)));
  if (sim::FromUtf8(check.model) != board.model)
    return self.Fail(kExitWrongModel, L"refused " + capsule + L": it is for " +
                                          sim::FromUtf8(check.model) + L", the board is " +
                                          board.model);
  Sleep(static_cast<DWORD>(board.flashSeconds) * 1000);
  if (board.flashCrash) {
    // A real unhandled exception; the filter keeps the system's crash box and
    // debugger away, so the process ends with the exception's code at once,
    // the ROM file untouched.
    SetUnhandledExceptionFilter(EndWithoutDebugger);
    RaiseException(EXCEPTION_ACCESS_VIOLATION, EXCEPTION_NONCONTINUABLE, 0, nullptr);
  }
  if (board.flashResult != 0)
    return self.Fail(board.flashResult, L"flash failed (FlashResult in board.ini); ROM unchanged");
  if (!sim::WriteFileAtomically(board.romPath, check.payload.data(), check.payload.size()))
    return self.Fail(kExitRomNotWritten, L"cannot write " + board.romPath);
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  sim::StandIn self(argc, argv, SIM_KIT_DEPTH,
                    "the board maker's ROM tool (board model, capsule check, flash)");
  const auto& args = self.Args();
  if (args.size() == 1 && sim::EqualsNoCase(args[0], L"-GetROMInfo")) return GetRomInfo(self);
  if (args.size() == 2 && sim::EqualsNoCase(args[0], L"-GetFileInfo"))
    return GetFileInfo(self, args[1]);
  if (args.size() == 2 && sim::EqualsNoCase(args[0], L"-FlashBIOS")) return FlashBios(self, args[1]);
  return self.Usage(kUsage);
}
