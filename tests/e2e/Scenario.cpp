#include "Scenario.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

namespace e2e {
namespace {

constexpr DWORD StartMs = 60000;
constexpr DWORD ViewMs = 10000;
constexpr DWORD ChooseFileMs = 30000;
// From Yes: a short flash, the ME update and the run-up to 100.
constexpr DWORD CompletionMs = 120000;
constexpr DWORD ExitMs = 20000;

}  // namespace

std::wstring SourceKit() {
  return HostPath(E2E_KIT_DIR);
}

std::wstring ScenarioFolder() {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(test->test_suite_name()) + "." + test->name();
  // Parameterised tests are named "Suite/Name/0".
  std::replace(name.begin(), name.end(), '/', '_');
  return HostPath(E2E_SCRATCH) + L"\\" + FromUtf8(name) + L"\\BIOS kit";
}

DWORD Scaled(DWORD Ms) {
  static const DWORD slowness = KitSlowness(SourceKit());
  return Ms * slowness;
}

std::unique_ptr<KitCopy> MakeScenarioKit(const BoardSettings& Board, const std::vector<std::wstring>& Capsules) {
  std::string missing;
  for (const std::wstring& file : MissingKitFiles(SourceKit())) {
    missing += " " + ToUtf8(file);
  }
  EXPECT_EQ(missing, "") << "the kit " << E2E_KIT_DIR << " lacks these files";
  auto kit = std::make_unique<KitCopy>(SourceKit(), ScenarioFolder(), Board, Capsules);
  EXPECT_EQ(kit->Error(), "");
  return kit;
}

void StartWithFile(ToolProcess& Tool, const KitCopy& Kit, const std::wstring& Capsule) {
  ASSERT_TRUE(Tool.Start(Kit.Folder(), Scaled(StartMs))) << Tool.Error();
  ASSERT_TRUE(Tool.WaitForView(ToolView::Start, Scaled(ViewMs))) << Tool.Error();
  ASSERT_TRUE(Tool.ChooseFile(Capsule, Scaled(ChooseFileMs))) << Tool.Error();
  EXPECT_EQ(ToUtf8(Tool.FileBoxText()), ToUtf8(Capsule));
  ASSERT_TRUE(Tool.WaitForView(ToolView::FileChosen, Scaled(ViewMs))) << Tool.Error();
}

void UpdateWithKeysAlone(ToolProcess& Tool, const KitCopy& Kit, const std::wstring& Capsule) {
  ASSERT_TRUE(Tool.Start(Kit.Folder(), Scaled(StartMs))) << Tool.Error();
  ASSERT_TRUE(Tool.WaitForView(ToolView::Start, Scaled(ViewMs))) << Tool.Error();
  // The start screen invites Browse; Tab goes round No and the file box
  // back to it (Yes waits for a file).
  ASSERT_TRUE(Tool.WaitForFocus(L"Browse", Scaled(ViewMs))) << Tool.Error();
  ASSERT_TRUE(Tool.PressKey(VK_TAB));
  ASSERT_TRUE(Tool.WaitForFocus(L"No", Scaled(ViewMs))) << Tool.Error();
  ASSERT_TRUE(Tool.PressKey(VK_TAB));
  ASSERT_TRUE(Tool.PressKey(VK_TAB));
  ASSERT_TRUE(Tool.WaitForFocus(L"Browse", Scaled(ViewMs))) << Tool.Error();

  // Enter on Browse opens the file dialog (the system's own, which the
  // keyboard works as any dialog); the chosen file moves the focus to Yes.
  ASSERT_TRUE(Tool.PressKey(VK_RETURN));
  ASSERT_TRUE(Tool.CompleteFileDialog(Capsule, Scaled(ChooseFileMs))) << Tool.Error();
  EXPECT_EQ(ToUtf8(Tool.FileBoxText()), ToUtf8(Capsule));
  ASSERT_TRUE(Tool.WaitForView(ToolView::FileChosen, Scaled(ViewMs))) << Tool.Error();
  ASSERT_TRUE(Tool.WaitForFocus(L"Yes", Scaled(ViewMs))) << Tool.Error();

  // Space on Yes starts the run; Esc while it runs leaves nothing.
  ASSERT_TRUE(Tool.PressKey(VK_SPACE));
  ASSERT_TRUE(WaitUntil([&] { return Tool.View() != ToolView::FileChosen; }, Scaled(ViewMs))) << Tool.Describe();
  EXPECT_FALSE(Tool.Enabled(L"No"));
  ASSERT_TRUE(Tool.PressKey(VK_ESCAPE));
  ASSERT_TRUE(Tool.WaitForView(ToolView::Completion, Scaled(CompletionMs))) << Tool.Error();
  EXPECT_TRUE(Tool.Running()) << "Esc during the run ended the tool";

  // The restart question invites the restart ("Yes"); Tab reaches No and
  // comes back, and Esc answers No.
  ASSERT_TRUE(Tool.WaitForFocus(L"Yes", Scaled(ViewMs))) << Tool.Error();
  ASSERT_TRUE(Tool.PressKey(VK_TAB));
  ASSERT_TRUE(Tool.WaitForFocus(L"No", Scaled(ViewMs))) << Tool.Error();
  ASSERT_TRUE(Tool.PressKey(VK_TAB));
  ASSERT_TRUE(Tool.WaitForFocus(L"Yes", Scaled(ViewMs))) << Tool.Error();
  ASSERT_TRUE(Tool.PressKey(VK_ESCAPE));
  EXPECT_EQ(Tool.WaitForExit(Scaled(ExitMs)), std::optional<DWORD>(0)) << Tool.Describe();
}

}  // namespace e2e

namespace e2e {
namespace {

bool ProcessRuns(const wchar_t* Name) {
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) {
    return true;
  }
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof(entry);
  bool found = false;
  for (BOOL more = Process32FirstW(snapshot, &entry); more && !found; more = Process32NextW(snapshot, &entry)) {
    found = _wcsicmp(entry.szExeFile, Name) == 0;
  }
  CloseHandle(snapshot);
  return found;
}

std::size_t Count(const std::vector<JournalEntry>& Journal, const JournalEntry& Entry) {
  return static_cast<std::size_t>(std::count(Journal.begin(), Journal.end(), Entry));
}

}  // namespace

void KilledDuringItsFlashThenStartedAgain(bool Wow64) {
  BoardSettings board;
  // Long enough for the second copy to start beside it, on either kit.
  board.FlashSeconds = static_cast<int>(Scaled(15000) / 1000);
  board.JournalWrites = true;
  const auto kit = MakeScenarioKit(board, {L"demo.cap"});
  ASSERT_TRUE(kit->Error().empty()) << kit->Error();
  const std::wstring capsule = kit->CapsulePath(L"demo.cap");
  const auto image = ReadCapsule(capsule);
  ASSERT_TRUE(image.has_value());
  const JournalEntry flash{L"Romgate.exe", PrivateKit, {L"-FlashBIOS", PrivateCopyOf(capsule)}};
  const auto flashStarted = [&] { return Count(kit->Journal(), flash) == 1; };
  {
    ToolProcess killed;
    ASSERT_NO_FATAL_FAILURE(StartWithFile(killed, *kit, capsule));
    ASSERT_TRUE(killed.Click(L"Yes")) << killed.Error();
    ASSERT_TRUE(WaitUntil(flashStarted, Scaled(60000))) << "the flash did not start" << killed.Describe();
  }  // ended as Task Manager ends it
  ASSERT_TRUE(ProcessRuns(L"Romgate.exe")) << "the flash ended with the tool";

  ToolProcess second;
  ASSERT_TRUE(second.Launch(kit->Folder())) << second.Error();
  ASSERT_TRUE(second.WaitForMessageBox(Scaled(30000))) << second.Error();
  EXPECT_EQ(ToUtf8(second.MessageBoxes()), "BIOS update tool: Another BIOS update is already running.");
  ASSERT_TRUE(second.CloseMessageBoxes());
  EXPECT_EQ(second.WaitForExit(Scaled(20000)), std::optional<DWORD>(1618)) << second.Describe();

  // The killed copy's flash goes on to its end, alone.
  ASSERT_TRUE(WaitUntil([] { return !ProcessRuns(L"Romgate.exe"); }, Scaled(120000)));
  const std::vector<JournalEntry> journal = kit->Journal();
  EXPECT_EQ(Count(journal, flash), 1u);
  EXPECT_EQ(Count(journal, JournalEntry{L"Romgate.exe", PrivateKit, {L"ROM-WRITTEN", kit->File(L"board.rom")}}), 1u);
  EXPECT_TRUE(kit->Rom() == image->Payload) << "the killed copy's flash did not finish";
  // Nothing of the second copy: no probe, no tool.
  const wchar_t* probe = Wow64 ? L"fwprobe64.bat" : L"fwprobe.bat";
  EXPECT_EQ(std::count_if(journal.begin(), journal.end(), [&](const JournalEntry& e) { return e.Program == probe; }),
            1);

  // Afterwards a run goes as usual, and the next start found the killed
  // run's folder and removed it (its log says interrupted).
  // In a folder the run makes: the tool writes its log only into folders no
  // one but SYSTEM, Administrators and TrustedInstaller may write, or that
  // it made (Wine shows every other folder as its user's).
  const std::wstring log = kit->File(L"after\\run.log");
  const QuietRunResult again =
      RunQuiet(kit->Folder(), L"/install \"" + capsule + L"\" \"/log:" + log + L"\"", Scaled(120000));
  EXPECT_EQ(again.ExitCode, std::optional<DWORD>(3010)) << again.Error;
  EXPECT_EQ(Count(kit->Journal(), flash), 2u);
  const auto text = ReadFileBytes(log);
  ASSERT_TRUE(text.has_value());
  EXPECT_NE(text->find("ended without its records (interrupted)"), std::string::npos) << *text;
}

void ReplacedKitFilesChangeNothing(bool Wow64) {
  const auto kit = MakeScenarioKit(BoardSettings{}, {L"demo.cap", L"wrong model.cap"});
  ASSERT_TRUE(kit->Error().empty()) << kit->Error();
  const std::wstring capsule = kit->CapsulePath(L"demo.cap");
  const auto image = ReadCapsule(capsule);
  ASSERT_TRUE(image.has_value());

  ToolProcess tool;
  ASSERT_NO_FATAL_FAILURE(StartWithFile(tool, *kit, capsule));
  // The copy was made at the start: now a program of the user's replaces the
  // ROM tool in the kit folder and forges its answer there.
  const std::wstring romTool = kit->File(L"Tool\\Romgate.exe");
  ASSERT_TRUE(CopyFileW(kit->File(L"Tool\\QoUpIo\\QoUpIoIns.exe").c_str(), romTool.c_str(), FALSE));
  const std::string forged = "[BIOS]\r\nModel=FORGED\r\n[File]\r\nModel=FORGED\r\nCheckStatus=0\r\n";
  const std::wstring answer = kit->File(L"BIOSInfo.ini");
  const HANDLE file = CreateFileW(answer.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  WriteFile(file, forged.data(), static_cast<DWORD>(forged.size()), &written, nullptr);
  CloseHandle(file);

  ASSERT_TRUE(tool.Click(L"Yes")) << tool.Error();
  ASSERT_TRUE(tool.WaitForView(ToolView::Completion, Scaled(120000))) << tool.Error();
  EXPECT_TRUE(kit->Rom() == image->Payload);
  const std::vector<JournalEntry> updateRuns = {
      {L"Romgate.exe", PrivateKit, {L"-FlashBIOS", PrivateCopyOf(capsule)}},
      {Wow64 ? L"FWUpdLcl64.exe" : L"FWUpdLcl.exe", PrivateKit, {L"-f", L"Mefw.BIN"}},
  };
  EXPECT_EQ(kit->Journal(), StartUpRuns(PrivateKit, Wow64) + CheckRuns(PrivateKit, PrivateCopyOf(capsule)) + updateRuns);
  // The forged answer lies where it was put: the tool neither read nor deleted it.
  EXPECT_EQ(ReadFileBytes(answer), std::optional<std::string>(forged));
  ASSERT_TRUE(tool.Click(L"No")) << tool.Error();
  EXPECT_EQ(tool.WaitForExit(Scaled(20000)), std::optional<DWORD>(0)) << tool.Describe();
}

}  // namespace e2e
