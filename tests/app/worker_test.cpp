// The update worker against the board simulator's stand-ins in a kit folder
// laid out by the test: which programs run, in which folder, with which
// arguments, what the board's ROM ends up holding, and which event the run
// raises on a plain window of the test thread.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "app/UpdateEvents.h"
#include "app/UpdateWorker.h"

namespace {

using apptest::BoardSettings;
using apptest::TestKit;

const std::string Payload = "ROM IMAGE OF THE TEST BOARD";

class WorkerTest : public ::testing::Test {
protected:
  // Runs the worker on this thread and answers the events it left armed.
  std::vector<UINT_PTR> Run(TestKit& Kit, const String& Capsule, bool MeUpdate = false, bool Wow64 = false,
                            bool Large = false) {
    UpdateJob job;
    job.Window = FWindow.Handle();
    job.Folder = Kit.Path();
    job.BiosFile = Capsule;
    job.MeUpdateNeeded = MeUpdate;
    job.Wow64 = Wow64;
    job.LargeBiosFile = Large;
    RunUpdate(job);
    EXPECT_FALSE(IsFlashCreepRunning());
    return FWindow.TakeArmed();
  }
  static std::vector<String> Programs(const TestKit& Kit) {
    std::vector<String> programs;
    for (const auto& run : Kit.Journal()) {
      programs.push_back(run.Program + (run.Arguments.empty() ? L"" : L" " + run.Arguments[0]));
    }
    return programs;
  }
  apptest::EventWindow FWindow;
};

const std::vector<UINT_PTR> Finished = {FinishTimer};
const std::vector<UINT_PTR> Failed = {FailTimer};
const std::vector<UINT_PTR> WrongFile = {WrongFileTimer};

TEST_F(WorkerTest, GoodCapsuleIsFlashedWithEachProgramInItsFolder) {
  TestKit kit;
  // A folder with spaces: the file must reach the ROM tool as one argument.
  const String folder = kit.Path() + L"my capsules\\";
  CreateDirectoryW(folder.c_str(), nullptr);
  const String capsule = folder + L"new bios.cap";
  TestKit::MakeCapsule(capsule, "SIMBOARD-TEST", Payload);

  EXPECT_EQ(Run(kit, capsule), Finished);

  const auto journal = kit.Journal();
  ASSERT_EQ(journal.size(), 4u);
  const String root = apptest::NormalFolder(kit.Path());
  EXPECT_EQ(journal[0].Program, L"QoUpIoIns.exe");
  EXPECT_EQ(journal[0].Directory, root + L"\\Tool\\QoUpIo");
  EXPECT_TRUE(journal[0].Arguments.empty());
  const std::vector<std::vector<String>> arguments = {
      {L"-GetROMInfo"}, {L"-GetFileInfo", capsule}, {L"-FlashBIOS", capsule}};
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(journal[i + 1].Program, L"Romgate.exe");
    EXPECT_EQ(journal[i + 1].Directory, root);
    EXPECT_EQ(journal[i + 1].Arguments, arguments[i]);
  }
  EXPECT_EQ(apptest::ReadTextFile(kit.RomFile()), Payload);
  EXPECT_FALSE(apptest::FileExists(kit.Path() + L"BIOSInfo.ini"));
}

TEST_F(WorkerTest, MeUpdateFollowsTheFlashWithTheToolAndImageOfTheSystem) {
  struct Case {
    bool Wow64;
    bool Large;
    const wchar_t* Tool;
    const wchar_t* Image;
  };
  const Case cases[] = {
      {false, false, L"FWUpdLcl.exe", L"Mefw.BIN"},
      {true, true, L"FWUpdLcl64.exe", L"Mefw5M.BIN"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Tool);
    TestKit kit;
    const String capsule = kit.Path() + L"bios.cap";
    TestKit::MakeCapsule(capsule, "SIMBOARD-TEST", Payload);
    EXPECT_EQ(Run(kit, capsule, true, c.Wow64, c.Large), Finished);
    const auto journal = kit.Journal();
    ASSERT_EQ(journal.size(), 5u);
    EXPECT_EQ(journal[3].Arguments.at(0), L"-FlashBIOS");
    EXPECT_EQ(journal[4].Program, c.Tool);
    EXPECT_EQ(journal[4].Directory, apptest::NormalFolder(kit.Path()));
    EXPECT_EQ(journal[4].Arguments, (std::vector<String>{L"-f", c.Image}));
    EXPECT_EQ(apptest::ReadTextFile(kit.RomFile()), Payload);
    // Both simulated images carry the version the board now reports.
    EXPECT_NE(kit.BoardIni().find("MeVersion=11.8.55.3510"), std::string::npos);
  }
}

TEST_F(WorkerTest, RefusedFilesEndTheRunBeforeTheFlash) {
  struct Case {
    const char* Name;
    std::string CapsuleModel;
    bool Damaged;
    std::vector<UINT_PTR> Event;
  };
  const Case cases[] = {
      // Case counts: a capsule for "SIMBOARD-TEST" does not fit "simboard-test".
      {"wrong model", "simboard-test", false, WrongFile},
      {"damaged capsule", "SIMBOARD-TEST", true, Failed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TestKit kit;
    const String capsule = kit.Path() + L"bios.cap";
    TestKit::MakeCapsule(capsule, c.CapsuleModel, Payload);
    if (c.Damaged) {
      std::vector<std::uint8_t> bytes = apptest::ReadBinaryFile(capsule);
      bytes.back() ^= 0xFF;
      apptest::WriteBinaryFile(capsule, bytes);
    }
    EXPECT_EQ(Run(kit, capsule, true), c.Event);
    EXPECT_EQ(Programs(kit), (std::vector<String>{L"QoUpIoIns.exe", L"Romgate.exe -GetROMInfo",
                                                   L"Romgate.exe -GetFileInfo"}));
    EXPECT_FALSE(apptest::FileExists(kit.RomFile()));
    // The result file is gone also when the models differ.
    EXPECT_FALSE(apptest::FileExists(kit.Path() + L"BIOSInfo.ini"));
  }
}

TEST_F(WorkerTest, NoResultFileFailsBeforeAnyFlash) {
  TestKit kit;
  const String capsule = kit.Path() + L"bios.cap";
  TestKit::MakeCapsule(capsule, "SIMBOARD-TEST", Payload);
  kit.RemoveRomTool();
  EXPECT_EQ(Run(kit, capsule, true), Failed);
  EXPECT_EQ(Programs(kit), std::vector<String>{L"QoUpIoIns.exe"});
  EXPECT_FALSE(apptest::FileExists(kit.RomFile()));
}

TEST_F(WorkerTest, AStaleResultFileDoesNotStandInForTheRomToolsAnswer) {
  TestKit kit;
  // A ROM tool that answers nothing at all, and a result file from an
  // earlier run that would let the flash go ahead.
  kit.UseFakeRomTool("");
  DeleteFileW((kit.Path() + L"fakerom-answer.ini").c_str());
  apptest::WriteTextFile(kit.Path() + L"BIOSInfo.ini",
                         "[ROM Information]\r\nModel=SIMBOARD-TEST\r\n[File Information]\r\n"
                         "Model=SIMBOARD-TEST\r\nCheckStatus=0\r\n");
  EXPECT_EQ(Run(kit, kit.Path() + L"bios.cap"), Failed);
  EXPECT_EQ(Programs(kit), (std::vector<String>{L"QoUpIoIns.exe", L"Romgate.exe -GetROMInfo",
                                                 L"Romgate.exe -GetFileInfo"}));
}

TEST_F(WorkerTest, ResultFileAnswersTheSimulatorNeverGives) {
  struct Case {
    const char* Answer;
    std::vector<UINT_PTR> Event;
  };
  const Case cases[] = {
      // No CheckStatus: counts as 99, not fit.
      {"[ROM Information]\r\nModel=B1\r\n[File Information]\r\nModel=B1\r\n", Failed},
      // No model on either side is no match, whatever the check says.
      {"[File Information]\r\nCheckStatus=7\r\n", Failed},
      {"[file information]\r\ncheckstatus=0\r\n", Failed},
      {"[ROM Information]\r\nModel=B1\r\n[File Information]\r\nCheckStatus=0\r\n", WrongFile},
      {"[ROM Information]\r\nModel=ABC\r\n[File Information]\r\nModel=abc\r\nCheckStatus=0\r\n", WrongFile},
      // A check status that is not a number is no "fit".
      {"[ROM Information]\r\nModel=B1\r\n[File Information]\r\nModel=B1\r\nCheckStatus=FAIL\r\n", Failed},
      {"[ROM Information]\r\nModel=B1\r\n[File Information]\r\nModel=B1\r\nCheckStatus=0\r\n", Finished},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Answer);
    TestKit kit;
    kit.UseFakeRomTool(c.Answer);
    EXPECT_EQ(Run(kit, kit.Path() + L"any.cap"), c.Event);
    EXPECT_FALSE(apptest::FileExists(kit.Path() + L"BIOSInfo.ini"));
  }
}

TEST_F(WorkerTest, FailedFlashOrMeUpdateIsAFailure) {
  struct Case {
    const char* Name;
    int FlashResult;
    int MeResult;
    bool FlashCrash;
    bool MeToolMissing;
    std::size_t Runs;  // the ME tool does not run after a failed flash
    bool RomWritten;
  };
  const Case cases[] = {
      {"flash fails", 5, 0, false, false, 4, false},
      {"flash crashes", 0, 0, true, false, 4, false},
      {"ME update fails", 0, 3, false, false, 5, true},
      // Needed but not there: the ME firmware was not updated.
      {"ME update tool missing", 0, 0, false, true, 4, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    BoardSettings board;
    board.FlashResult = c.FlashResult;
    board.MeResult = c.MeResult;
    board.FlashCrash = c.FlashCrash;
    TestKit kit(board);
    if (c.MeToolMissing) {
      DeleteFileW((kit.Path() + L"FWUpdLcl.exe").c_str());
    }
    const String capsule = kit.Path() + L"bios.cap";
    TestKit::MakeCapsule(capsule, "SIMBOARD-TEST", Payload);
    EXPECT_EQ(Run(kit, capsule, true), Failed);
    EXPECT_EQ(kit.Journal().size(), c.Runs);
    EXPECT_EQ(apptest::FileExists(kit.RomFile()), c.RomWritten);
  }
}

TEST_F(WorkerTest, AStaleResultFileThatCannotBeDeletedEndsTheRunBeforeAnyTool) {
  TestKit kit;
  const String capsule = kit.Path() + L"bios.cap";
  TestKit::MakeCapsule(capsule, "SIMBOARD-TEST", Payload);
  // An earlier answer that says "fit", read-only, so it survives the delete.
  const String stale = kit.Path() + L"BIOSInfo.ini";
  apptest::WriteTextFile(stale, "[ROM Information]\r\nModel=SIMBOARD-TEST\r\n[File Information]\r\n"
                                "Model=SIMBOARD-TEST\r\nCheckStatus=0\r\n");
  ASSERT_TRUE(SetFileAttributesW(stale.c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(Run(kit, capsule, true), Failed);
  EXPECT_TRUE(kit.Journal().empty());
  EXPECT_FALSE(apptest::FileExists(kit.RomFile()));
  SetFileAttributesW(stale.c_str(), FILE_ATTRIBUTE_NORMAL);

  // A folder in the answer's place cannot be deleted either.
  DeleteFileW(stale.c_str());
  ASSERT_TRUE(CreateDirectoryW(stale.c_str(), nullptr));
  EXPECT_EQ(Run(kit, capsule, true), Failed);
  EXPECT_TRUE(kit.Journal().empty());
  RemoveDirectoryW(stale.c_str());
}

TEST(RunAndWait, AnswersTheExitCodeOrNothingWhenNotLaunched) {
  TestKit kit;
  const String romTool = kit.Path() + L"\\Tool\\Romgate.exe";
  EXPECT_EQ(RunAndWait(romTool, kit.Path(), L"-GetROMInfo"), std::optional<DWORD>(0));
  DeleteFileW((kit.Path() + L"board.ini").c_str());
  // The simulator's exit code for a kit without a board.
  EXPECT_EQ(RunAndWait(romTool, kit.Path(), L"-GetROMInfo"), std::optional<DWORD>(101));
  // Not there: no process, and no error box either.
  EXPECT_EQ(RunAndWait(kit.Path() + L"\\Tool\\Missing.exe", kit.Path(), L""), std::nullopt);
}

}  // namespace
