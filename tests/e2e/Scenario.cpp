#include "Scenario.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace e2e {
namespace {

constexpr DWORD StartMs = 60000;
constexpr DWORD ViewMs = 10000;
constexpr DWORD ChooseFileMs = 30000;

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

}  // namespace e2e
