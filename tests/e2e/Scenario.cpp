#include "Scenario.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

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
