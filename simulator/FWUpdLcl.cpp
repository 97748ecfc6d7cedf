// Stand-in for Intel's ME firmware update tool (FWUpdLcl.exe, FWUpdLcl64.exe).
//   -f <image>      sets the board's MeVersion to the image's version
//   -probe <image>  writes version_file (the image's version) and version_fw
//                   (the board's MeVersion) into the working directory; the
//                   probe batch files call this form
#include "Board.h"
#include "StandIn.h"

#include <windows.h>

namespace {

constexpr int kExitBadImage = 8;

const char* const kUsage = "FWUpdLcl.exe -f <image> | -probe <image>";

std::wstring VersionLine(const std::wstring& version) { return L"FW Version: " + version + L"\r\n"; }

int Update(const sim::StandIn& self, const std::wstring& image) {
  sim::Board board;
  std::wstring why;
  if (!sim::LoadBoard(self.KitFolder(), board, why)) return self.Fail(sim::kExitNoBoard, why);
  sim::HangIfAsked(board, sim::Step::MeUpdate);
  std::wstring version;
  if (!sim::ReadMeImageVersion(image, version))
    return self.Fail(kExitBadImage, image + L" is not an ME image of the simulated board");
  if (board.meResult != 0)
    return self.Fail(board.meResult, L"ME update failed (MeResult in board.ini); MeVersion unchanged");
  if (!sim::SetBoardMeVersion(board, version))
    return self.Fail(sim::kExitNoBoard, L"cannot write " + board.iniPath);
  if (board.journalWrites) self.JournalEvent(L"ME-WRITTEN", {version});
  return 0;
}

int Probe(const sim::StandIn& self, const std::wstring& image) {
  sim::Board board;
  std::wstring why;
  std::wstring fileOut = self.WorkingFolder() + L"version_file";
  std::wstring fwOut = self.WorkingFolder() + L"version_fw";
  const bool hasBoard = sim::LoadBoard(self.KitFolder(), board, why);
  if (hasBoard) sim::HangIfAsked(board, sim::Step::Probe);
  // A version file left by an earlier run must not pass for this run's answer.
  DeleteFileW(fileOut.c_str());
  DeleteFileW(fwOut.c_str());
  if (!hasBoard) return self.Fail(sim::kExitNoBoard, why);
  std::wstring version;
  if (!sim::ReadMeImageVersion(image, version))
    return self.Fail(kExitBadImage, image + L" is not an ME image of the simulated board");
  std::string fileText = sim::ToUtf8(VersionLine(version));
  std::string fwText = sim::ToUtf8(VersionLine(board.meVersion));
  if (!sim::WriteFileAtomically(fileOut, fileText.data(), fileText.size()) ||
      !sim::WriteFileAtomically(fwOut, fwText.data(), fwText.size()))
    return self.Fail(sim::kExitResultFile, L"cannot write the version files in " + self.WorkingFolder());
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  sim::StandIn self(argc, argv, SIM_KIT_DEPTH, "Intel's ME firmware update tool");
  const auto& args = self.Args();
  if (args.size() == 2 && sim::EqualsNoCase(args[0], L"-f")) return Update(self, args[1]);
  if (args.size() == 2 && sim::EqualsNoCase(args[0], L"-probe")) return Probe(self, args[1]);
  return self.Usage(kUsage);
}
