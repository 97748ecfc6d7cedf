// The update worker against the board simulator's stand-ins in a kit folder
// laid out by the test: which programs run, in which folder, with which
// arguments, what the board's ROM ends up holding, and what became of the
// run (its outcome, and the event the window gets for it).
#include <gtest/gtest.h>

#include <thread>

#include "AppTestSupport.h"
#include "app/UpdateEvents.h"
#include "app/UpdateWorker.h"
#include "platform/Handles.h"
#include "platform/Seams.h"
#include "update/MachineRecord.h"
#include "update/PrivateCapsule.h"

namespace {

using apptest::BoardSettings;
using apptest::TestKit;
using platform::seams::ScopedSeam;

const std::string Payload = "ROM IMAGE OF THE TEST BOARD";

class WorkerTest : public ::testing::Test {
protected:
  // Runs the worker's thread entry on a thread of its own, as Yes starts it,
  // and answers the one-shot events it posted to the window; FOutcome keeps
  // what became of the run, FPosted all it posted.
  std::vector<UINT_PTR> Run(TestKit& Kit, const String& Capsule, MeDecision Me, bool Wow64 = false) {
    // Each run in a new start of Windows, unless the test keeps the boot: a
    // flash leaves the machine waiting for its restart.
    if (!FSameBoot) {
      RegDeleteKeyExW(HKEY_LOCAL_MACHINE, (update::MachineRecordKey + L"\\Boot").c_str(), KEY_WOW64_64KEY, 0);
    }
    auto job = std::make_unique<WindowUpdateJob>();
    job->Window = FWindow.Handle();
    job->Run.Folder = Kit.Path();
    job->Run.BiosFile = Capsule;
    job->Run.Me = Me;
    job->Run.Wow64 = Wow64;
    std::thread worker([&job] { UpdateWorker(job.release()); });
    worker.join();
    FOutcome = LastRunOutcome();
    FPosted = FWindow.TakePosted();
    EXPECT_TRUE(FWindow.TakeArmed().empty()) << "the worker's thread armed a timer on the window";
    return OneShotEvents(FPosted);
  }
  // The one-shot events among Posted, once the creep is seen to follow the
  // flash: every start stopped again, and both before the run's event.
  static std::vector<UINT_PTR> OneShotEvents(const std::vector<apptest::PostedEvent>& Posted) {
    std::vector<UINT_PTR> events;
    bool creeping = false;
    for (const apptest::PostedEvent& posted : Posted) {
      if (posted.Event == FlashCreepTimer) {
        EXPECT_TRUE(events.empty()) << "the creep changed after the run's event";
        EXPECT_EQ(posted.Change, creeping ? FlashCreepStops : FlashCreepStarts);
        creeping = !creeping;
      } else {
        EXPECT_EQ(posted.Change, 0);
        events.push_back(posted.Event);
      }
    }
    EXPECT_FALSE(creeping) << "the creep was never stopped";
    return events;
  }
  std::vector<UINT_PTR> Run(TestKit& Kit, const String& Capsule, bool MeUpdate = false, bool Wow64 = false) {
    return Run(Kit, Capsule, MeUpdate ? MeDecision::Needed : MeDecision::NotNeeded, Wow64);
  }
  // A capsule of the test board at Path.
  static String Capsule(const String& Path, std::size_t Size = 0) {
    std::string payload = Payload;
    payload.resize(std::max(payload.size(), Size), 'P');
    TestKit::MakeCapsule(Path, "SIMBOARD-TEST", payload);
    return Path;
  }
  static std::vector<String> Programs(const TestKit& Kit) {
    std::vector<String> programs;
    for (const auto& run : Kit.Journal()) {
      programs.push_back(run.Program + (run.Arguments.empty() ? L"" : L" " + run.Arguments[0]));
    }
    return programs;
  }
  apptest::EventWindow FWindow;
  RunOutcome FOutcome;
  std::vector<apptest::PostedEvent> FPosted;
  bool FSameBoot = false;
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
  // The ROM tool checks and flashes the run's private copy, one argument
  // whole, under a plain name ("new bios.cap" has a blank): in a folder of
  // its own directly under ProgramData, gone after the run.
  ASSERT_EQ(journal[2].Arguments.size(), 2u);
  const String handed = journal[2].Arguments[1];
  wchar_t programData[MAX_PATH] = {};
  ASSERT_GT(GetEnvironmentVariableW(L"ProgramData", programData, MAX_PATH), 0u);
  EXPECT_EQ(handed.rfind(String(programData) + L"\\BIOSUpdate-", 0), 0u) << handed;
  EXPECT_EQ(handed.substr(handed.rfind(L'\\')), L"\\capsule.cap");
  const std::vector<std::vector<String>> arguments = {
      {L"-GetROMInfo"}, {L"-GetFileInfo", handed}, {L"-FlashBIOS", handed}};
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(journal[i + 1].Program, L"Romgate.exe");
    EXPECT_EQ(journal[i + 1].Directory, root);
    EXPECT_EQ(journal[i + 1].Arguments, arguments[i]);
  }
  EXPECT_FALSE(apptest::FileExists(handed));
  EXPECT_FALSE(apptest::FileExists(handed.substr(0, handed.rfind(L'\\'))));
  EXPECT_EQ(apptest::ReadTextFile(kit.RomFile()), Payload);
  EXPECT_FALSE(apptest::FileExists(kit.Path() + L"BIOSInfo.ini"));
  EXPECT_EQ(FOutcome.Result, RunResult::Completed);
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
    // The large image goes with a capsule above ten million bytes, as the
    // private copy measures it.
    const String capsule = Capsule(kit.Path() + L"bios.cap", c.Large ? 10000001 : 0);
    EXPECT_EQ(Run(kit, capsule, true, c.Wow64), Finished);
    const auto journal = kit.Journal();
    ASSERT_EQ(journal.size(), 5u);
    EXPECT_EQ(journal[3].Arguments.at(0), L"-FlashBIOS");
    EXPECT_EQ(journal[4].Program, c.Tool);
    EXPECT_EQ(journal[4].Directory, apptest::NormalFolder(kit.Path()));
    EXPECT_EQ(journal[4].Arguments, (std::vector<String>{L"-f", c.Image}));
    EXPECT_EQ(apptest::ReadTextFile(kit.RomFile()).substr(0, Payload.size()), Payload);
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

// After a flash the machine waits for its restart: the same capsule again
// needs only that restart, another one must wait for it, and neither runs
// any of the board maker's programs. The restart ends the wait.
TEST_F(WorkerTest, AFlashWaitingForItsRestartIsNotFlashedAgainNorFollowedByAnother) {
  TestKit kit;
  const String capsule = Capsule(kit.Path() + L"bios.cap");
  ASSERT_EQ(Run(kit, capsule), Finished);
  ASSERT_EQ(FOutcome.Result, RunResult::Completed);
  const std::vector<String> flashed = Programs(kit);
  ASSERT_EQ(flashed.size(), 4u);
  ASSERT_TRUE(update::IsRestartPending());
  FSameBoot = true;

  const String other = kit.Path() + L"other.cap";
  TestKit::MakeCapsule(other, "SIMBOARD-TEST", "ANOTHER ROM IMAGE");
  const struct {
    const char* Name;
    String File;
    std::vector<UINT_PTR> Event;
    RunResult Result;
  } cases[] = {
      {"the same capsule", capsule, Finished, RunResult::FlashedBefore},
      {"another capsule", other, {GuardRefusedTimer}, RunResult::RestartFirst},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(Run(kit, c.File, true), c.Event);
    EXPECT_EQ(FOutcome.Result, c.Result);
    EXPECT_EQ(Programs(kit), flashed) << "a program ran";
    EXPECT_EQ(apptest::ReadTextFile(kit.RomFile()), Payload);
    // Still waiting, and still for the first capsule.
    EXPECT_TRUE(update::IsRestartPending());
  }

  // The restart: Windows drops the record's volatile boot key.
  FSameBoot = false;
  EXPECT_EQ(Run(kit, other), Finished);
  EXPECT_EQ(FOutcome.Result, RunResult::Completed);
  EXPECT_EQ(apptest::ReadTextFile(kit.RomFile()), "ANOTHER ROM IMAGE");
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
  EXPECT_EQ(Run(kit, Capsule(kit.Path() + L"bios.cap")), Failed);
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
    EXPECT_EQ(Run(kit, Capsule(kit.Path() + L"any.cap")), c.Event);
    EXPECT_FALSE(apptest::FileExists(kit.Path() + L"BIOSInfo.ini"));
  }
}

TEST_F(WorkerTest, AFailedFlashIsAFailureAndAFailedMeUpdateAfterItIsToldApart) {
  struct Case {
    const char* Name;
    int FlashResult;
    int MeResult;
    bool FlashCrash;
    bool MeToolMissing;
    std::size_t Runs;  // the ME tool does not run after a failed flash
    bool RomWritten;
    RunResult Result;
  };
  const Case cases[] = {
      {"flash fails", 5, 0, false, false, 4, false, RunResult::Failed},
      {"flash crashes", 0, 0, true, false, 4, false, RunResult::Failed},
      // The BIOS is new all the same: the restart still finishes it.
      {"ME update fails", 0, 3, false, false, 5, true, RunResult::MeUpdateFailed},
      // Needed but not there: the ME firmware was not updated.
      {"ME update tool missing", 0, 0, false, true, 4, true, RunResult::MeUpdateFailed},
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
    Run(kit, capsule, true);
    EXPECT_EQ(FOutcome.Result, c.Result);
    EXPECT_EQ(FOutcome.Flashed(), c.RomWritten);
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

TEST_F(WorkerTest, AnUnknownMeStateUpdatesNoMeFirmwareAndSaysSo) {
  TestKit kit;
  EXPECT_EQ(Run(kit, Capsule(kit.Path() + L"bios.cap"), MeDecision::Unknown), Finished);
  EXPECT_EQ(FOutcome.Result, RunResult::Completed);
  EXPECT_EQ(FOutcome.Me, MeDecision::Unknown);
  EXPECT_EQ(Programs(kit), (std::vector<String>{L"QoUpIoIns.exe", L"Romgate.exe -GetROMInfo",
                                                 L"Romgate.exe -GetFileInfo", L"Romgate.exe -FlashBIOS"}));
  EXPECT_NE(kit.BoardIni().find("MeVersion=11.8.50.3425"), std::string::npos);
}

// The chosen file can change or vanish between the check and the flash; the
// run checks and flashes a private copy, held read-only from its writing to
// the end of the run.
TEST_F(WorkerTest, WhatIsFlashedIsWhatWasChecked) {
  enum class Meddling { SwapTheChosenFile, SwapThePrivateCopy, WriterBeforeTheHold };
  struct Case {
    const char* Name;
    Meddling What;
    RunResult Result;
    RunCause Cause;
    bool Swapped;  // the ROM tool's swap went through
  };
  const Case cases[] = {
      // A sync client replaces the user's file: the copy stays as checked.
      {"the chosen file replaced", Meddling::SwapTheChosenFile, RunResult::Completed, RunCause::None, true},
      // Even with administrator rights the held copy cannot be replaced:
      // the checked copy is flashed.
      {"the private copy's replacement refused", Meddling::SwapThePrivateCopy, RunResult::Completed,
       RunCause::None, false},
      // A program that opened the copy for writing before it was held could
      // change it at any moment: no flash.
      {"the private copy open for writing", Meddling::WriterBeforeTheHold, RunResult::Failed,
       RunCause::CapsuleChanged, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    apptest::ScratchFolder chosen(L"chosen");
    const String capsule = Capsule(chosen.Path() + L"bios.cap");
    const String other = chosen.Path() + L"other.cap";
    TestKit::MakeCapsule(other, "SIMBOARD-TEST", "ANOTHER ROM IMAGE OF THE TEST BOARD");
    BoardSettings board;
    if (c.What != Meddling::WriterBeforeTheHold) {
      board.SwapWith = apptest::Utf8(other);
    }
    if (c.What == Meddling::SwapTheChosenFile) {
      board.SwapTarget = apptest::Utf8(capsule);
    }
    UniqueHandle writer;
    String heldOpen;
    ScopedSeam<std::function<void(const String&)>> gap(PrivateCapsule::WrittenSeam, [&](const String& Copy) {
      if (c.What == Meddling::WriterBeforeTheHold) {
        heldOpen = Copy;
        writer.reset(CreateFileW(Copy.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, 0, nullptr));
      }
    });
    TestKit kit(board);
    Run(kit, capsule);
    EXPECT_EQ(FOutcome.Result, c.Result);
    EXPECT_EQ(FOutcome.Cause, c.Cause);
    std::vector<String> programs = {L"QoUpIoIns.exe", L"Romgate.exe -GetROMInfo", L"Romgate.exe -GetFileInfo"};
    if (c.Swapped) {
      programs.push_back(L"Romgate.exe SWAPPED");
    }
    if (c.Result == RunResult::Completed) {
      programs.push_back(L"Romgate.exe -FlashBIOS");
      EXPECT_EQ(apptest::ReadTextFile(kit.RomFile()), Payload);
    } else {
      EXPECT_FALSE(apptest::FileExists(kit.RomFile()));
    }
    EXPECT_EQ(Programs(kit), programs);
    EXPECT_EQ(static_cast<bool>(writer), c.What == Meddling::WriterBeforeTheHold);
    // The run could not remove a copy that was open; its folder goes too.
    if (writer) {
      writer.reset();
      DeleteFileW(heldOpen.c_str());
      RemoveDirectoryW(heldOpen.substr(0, heldOpen.rfind(L'\\')).c_str());
    }
  }
}

TEST_F(WorkerTest, ACapsuleThatCannotBeCopiedEndsTheRunBeforeAnyTool) {
  TestKit kit;
  const String folder = kit.Path() + L"a folder.cap";
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  for (const String& capsule : {kit.Path() + L"gone.cap", folder}) {
    SCOPED_TRACE(apptest::Utf8(capsule));
    EXPECT_EQ(Run(kit, capsule), Failed);
    EXPECT_EQ(FOutcome.Cause, RunCause::CapsuleCopy);
    EXPECT_TRUE(kit.Journal().empty());
  }
}

// Steps before the flash that hang are ended at their limit, and nothing is
// flashed; the flash and the ME update are waited for however long they take.
TEST_F(WorkerTest, StepsBeforeTheFlashHaveTimeLimitsAndTheFlashHasNone) {
  StepTimeLimits shortLimits;
  shortLimits.DriverInstallerMs = 3000;
  shortLimits.RomInfoMs = 3000;
  shortLimits.FileInfoMs = 3000;
  shortLimits.ProbeMs = 3000;
  ScopedSeam limits(StepLimits, shortLimits);
  struct Case {
    const char* HangIn;
    int HangSeconds;
    RunResult Result;
    std::size_t Runs;  // journal lines up to the step that hung, or the whole run
  };
  const Case cases[] = {
      {"QoUpIoIns", 3600, RunResult::Failed, 1},
      {"GetROMInfo", 3600, RunResult::Failed, 2},
      {"GetFileInfo", 3600, RunResult::Failed, 3},
      // Longer than any limit above, and still waited for to the end.
      {"FlashBIOS,MeUpdate", 5, RunResult::Completed, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.HangIn);
    BoardSettings board;
    board.HangIn = c.HangIn;
    board.HangSeconds = c.HangSeconds;
    TestKit kit(board);
    Run(kit, Capsule(kit.Path() + L"bios.cap"), true);
    EXPECT_EQ(FOutcome.Result, c.Result);
    EXPECT_EQ(FOutcome.Cause, c.Result == RunResult::Failed ? RunCause::TimedOut : RunCause::None);
    EXPECT_EQ(kit.Journal().size(), c.Runs);
    EXPECT_EQ(apptest::FileExists(kit.RomFile()), c.Result == RunResult::Completed);
    EXPECT_FALSE(apptest::FileExists(kit.Path() + L"BIOSInfo.ini"));
  }
}

// A ROM tool that hands the flash to a child and exits 0 at once: the ME
// update starts only after the child wrote the ROM, and the run ends after it.
TEST_F(WorkerTest, AFlashHandedToAChildIsWaitedForBeforeTheMeUpdate) {
  BoardSettings board;
  board.FlashInChild = true;
  TestKit kit(board);
  EXPECT_EQ(Run(kit, Capsule(kit.Path() + L"bios.cap"), true), Finished);
  EXPECT_EQ(apptest::ReadTextFile(kit.RomFile()), Payload);
  EXPECT_EQ(Programs(kit), (std::vector<String>{L"QoUpIoIns.exe", L"Romgate.exe -GetROMInfo",
                                                 L"Romgate.exe -GetFileInfo", L"Romgate.exe -FlashBIOS",
                                                 L"Romgate.exe -FlashChild", L"Romgate.exe ROM-WRITTEN",
                                                 L"FWUpdLcl.exe -f", L"FWUpdLcl.exe ME-WRITTEN"}));
}

// The worker's thread only posts to the window, in the run's order: a flash
// starts and stops the creep before the outcome's event. It arms no timer:
// the window's own thread does that when the messages come.
TEST_F(WorkerTest, TheWorkerPostsItsEventsInTheirOrderAndArmsNoTimer) {
  using apptest::PostedEvent;
  struct Case {
    const char* Name;
    const char* RomToolAnswer;  // null: the simulator's own
    std::vector<PostedEvent> Posted;
  };
  const Case cases[] = {
      {"flashed", nullptr,
       {{FlashCreepTimer, FlashCreepStarts}, {FlashCreepTimer, FlashCreepStops}, {FinishTimer, 0}}},
      {"failed before the flash", "", {{FailTimer, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TestKit kit;
    if (c.RomToolAnswer != nullptr) {
      kit.UseFakeRomTool(c.RomToolAnswer);
    }
    Run(kit, Capsule(kit.Path() + L"bios.cap"));
    EXPECT_EQ(FPosted, c.Posted);
    // Nothing stands in for a timer either.
    MSG message;
    EXPECT_FALSE(PeekMessageW(&message, FWindow.Handle(), WM_TIMER, WM_TIMER, PM_REMOVE));
  }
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
