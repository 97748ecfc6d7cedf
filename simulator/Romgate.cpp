// Stand-in for the board maker's ROM tool (Tool\Romgate.exe). It answers in
// BIOSInfo.ini in its working directory, the file the update tool reads:
//   -GetROMInfo          [ROM Information] Model=<board model>
//   -GetFileInfo <file>  [File Information] Model=<capsule model>, CheckStatus=<0..4>
//   -FlashBIOS <file>    checks again, then writes the payload into the ROM file
//                        (or, with FlashInChild, hands that to -FlashChild)
//   -FlashChild <file>   the flash of FlashInChild, in a process of its own
#include "Board.h"
#include "Capsule.h"
#include "StandIn.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <memory>

namespace {

constexpr int kExitWrongModel = 6;
constexpr int kExitRomNotWritten = 7;
constexpr int kExitChildNotStarted = 9;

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
  sim::HangIfAsked(board, sim::Step::GetROMInfo);
  std::wstring result = self.WorkingFolder() + L"BIOSInfo.ini";
  std::vector<std::pair<const wchar_t*, std::wstring>> keys;
  if (board.answerModels) keys.emplace_back(L"Model", board.model);
  if (!WriteSection(result, L"ROM Information", keys))
    return self.Fail(sim::kExitResultFile, L"cannot write " + result);
  return 0;
}

// Frees what the security functions allocate for their caller.
struct LocalFreeDeleter {
  void operator()(void* memory) const { LocalFree(memory); }
};

// capsule-folder.txt in the kit: the folder of the capsule and its owner and
// DACL as SDDL, one per line, so a test sees who could have changed the
// file. A record of an earlier run is removed first, and none is left when
// the folder's security cannot be read.
void RecordCapsuleFolder(const sim::StandIn& self, const std::wstring& capsule) {
  std::wstring record = self.KitFolder() + L"capsule-folder.txt";
  DeleteFileW(record.c_str());
  std::wstring full = sim::FullPath(capsule);
  std::size_t slash = full.find_last_of(L"\\/");
  if (slash == std::wstring::npos) {
    self.Warn(L"no folder in " + full + L"; nothing recorded");
    return;
  }
  std::wstring folder = full.substr(0, slash);
  if (!folder.empty() && folder.back() == L':') folder += L'\\';
  const SECURITY_INFORMATION parts = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  PSECURITY_DESCRIPTOR raw = nullptr;
  DWORD error = GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT, parts, nullptr, nullptr, nullptr,
                                      nullptr, &raw);
  if (error != ERROR_SUCCESS) {
    self.Warn(L"cannot read the security of " + folder + L" (error " + std::to_wstring(error) +
              L"); nothing recorded");
    return;
  }
  std::unique_ptr<void, LocalFreeDeleter> descriptor(raw);
  wchar_t* rawSddl = nullptr;
  if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor.get(), SDDL_REVISION_1, parts,
                                                            &rawSddl, nullptr)) {
    self.Warn(L"cannot express the security of " + folder + L" as SDDL; nothing recorded");
    return;
  }
  std::unique_ptr<wchar_t, LocalFreeDeleter> sddl(rawSddl);
  std::string text = sim::ToUtf8(folder + L"\r\n" + sddl.get() + L"\r\n");
  if (!sim::WriteFileAtomically(record, text.data(), text.size())) self.Warn(L"cannot write " + record);
}

// Another program of the user's (a sync client, say) replaces the file
// while the update tool waits between the check and the flash.
void SwapCapsule(const sim::StandIn& self, const sim::Board& board, const std::wstring& capsule) {
  std::wstring target = board.swapTarget.empty() ? sim::FullPath(capsule) : board.swapTarget;
  if (!CopyFileW(board.swapWith.c_str(), target.c_str(), FALSE)) {
    self.Warn(L"cannot copy " + board.swapWith + L" over " + target + L" (error " +
              std::to_wstring(GetLastError()) + L")");
    return;
  }
  self.JournalEvent(L"SWAPPED", {target, board.swapWith});
}

int GetFileInfo(const sim::StandIn& self, const std::wstring& capsule) {
  // Without a board the check still runs: only the faults below need one.
  sim::Board board;
  std::wstring why;
  const bool hasBoard = sim::LoadBoard(self.KitFolder(), board, why);
  if (hasBoard) sim::HangIfAsked(board, sim::Step::GetFileInfo);
  if (hasBoard && board.recordCapsuleFolder) RecordCapsuleFolder(self, capsule);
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
  if (hasBoard && !board.swapWith.empty()) SwapCapsule(self, board, capsule);
  return check.status;
}

// The caller has checked the file already, but it may have changed since:
// nothing reaches the ROM without passing the checks here again. 0 when the
// capsule is fit and made for the board.
int CheckForFlash(const sim::StandIn& self, const sim::Board& board, const std::wstring& capsule,
                  sim::CapsuleCheck& check) {
  check = sim::CheckCapsule(capsule);
  if (check.status != sim::CapsuleFit)
    return self.Fail(check.status, L"refused " + capsule + L": check status " +
                                       std::to_wstring(static_cast<int>(check.status)));
  if (sim::FromUtf8(check.model) != board.model)
    return self.Fail(kExitWrongModel, L"refused " + capsule + L": it is for " +
                                          sim::FromUtf8(check.model) + L", the board is " +
                                          board.model);
  return 0;
}

// The flash itself: FlashSeconds, then the crash or the result board.ini
// asks for, else the payload into the ROM file.
int WriteRom(const sim::StandIn& self, const sim::Board& board, const sim::CapsuleCheck& check) {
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
  // The flash changes the chip, not the BIOS that runs: that one is pinned
  // before the write, and changes only at the next start (RestartBoard).
  if (!sim::PinRunningBios(board))
    return self.Fail(kExitRomNotWritten, L"cannot write the running BIOS into " + board.iniPath);
  if (!sim::WriteFileAtomically(board.romPath, check.payload.data(), check.payload.size()))
    return self.Fail(kExitRomNotWritten, L"cannot write " + board.romPath);
  if (board.journalWrites) self.JournalEvent(L"ROM-WRITTEN", {board.romPath});
  return 0;
}

int FlashBios(const sim::StandIn& self, const std::wstring& capsule) {
  sim::Board board;
  std::wstring why;
  if (!sim::LoadBoard(self.KitFolder(), board, why)) return self.Fail(sim::kExitNoBoard, why);
  sim::HangIfAsked(board, sim::Step::FlashBIOS);
  sim::CapsuleCheck check;
  if (int refused = CheckForFlash(self, board, capsule, check)) return refused;
  if (!board.flashInChild) return WriteRom(self, board, check);
  // Like a ROM tool that reports success as soon as it has handed the flash
  // on: only the child's ROM-WRITTEN line says when the flash is done.
  DWORD error = ERROR_SUCCESS;
  if (!self.StartCopy({L"-FlashChild", capsule}, error))
    return self.Fail(kExitChildNotStarted, L"cannot start the flash's child process (error " +
                                               std::to_wstring(error) + L")");
  return 0;
}

int FlashChild(const sim::StandIn& self, const std::wstring& capsule) {
  sim::Board board;
  std::wstring why;
  if (!sim::LoadBoard(self.KitFolder(), board, why)) return self.Fail(sim::kExitNoBoard, why);
  sim::CapsuleCheck check;
  if (int refused = CheckForFlash(self, board, capsule, check)) return refused;
  return WriteRom(self, board, check);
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
  // Not in the usage text: only -FlashBIOS with FlashInChild starts it.
  if (args.size() == 2 && sim::EqualsNoCase(args[0], L"-FlashChild")) return FlashChild(self, args[1]);
  return self.Usage(kUsage);
}
