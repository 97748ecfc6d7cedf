// RunStep against real process trees built by the tree program (treeprog):
// a program that starts a helper on the side and exits at once, one that
// hangs, one whose helper hangs, batch files, and a tool that itself runs
// inside a job.
#include <gtest/gtest.h>

#include <sstream>

#include "TestSupport.h"
#include "update/ProcessTree.h"
#include "update/UpdateRun.h"

namespace {

using apptest::FileExists;
using apptest::ReadTextFile;

// Long enough for the tree program and its helper to start under Wine on a
// busy machine; the hanging processes sleep far longer.
constexpr DWORD ShortLimitMs = 3000;
constexpr DWORD HelperDelayMs = 700;

String Quoted(const String& Path) {
  return L"\"" + Path + L"\"";
}

std::vector<std::string> Lines(const std::string& Text) {
  std::vector<std::string> lines;
  std::istringstream stream(Text);
  for (std::string line; std::getline(stream, line);) {
    lines.push_back(line);
  }
  return lines;
}

std::string Narrow(const String& Text) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, Text.c_str(), static_cast<int>(Text.size()), nullptr, 0,
                                    nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, Text.c_str(), static_cast<int>(Text.size()), bytes.data(), n, nullptr,
                      nullptr);
  return bytes;
}

// True when no process has the id any more (or it has ended).
bool ProcessIsGone(DWORD Pid) {
  HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, Pid);
  if (process == nullptr) {
    return true;
  }
  const bool ended = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
  CloseHandle(process);
  return ended;
}

// A folder with spaces holding a copy of the tree program, as a board
// maker's tools sit in a downloads folder.
class ProcessTreeTest : public ::testing::Test {
protected:
  ProcessTreeTest() : FTools(FScratch.Path() + L"tree tools\\") {
    CreateDirectoryW(FTools.c_str(), nullptr);
    CopyFileW(apptest::WinPath(APP_TEST_TREEPROG).c_str(), Program().c_str(), FALSE);
  }
  String Program() const { return FTools + L"treeprog.exe"; }
  const String& Tools() const { return FTools; }
  StepResult Run(const String& Parameters, DWORD LimitMs = NoTimeLimit) const {
    return RunStep(Program(), FTools, Parameters, LimitMs);
  }

private:
  apptest::ScratchFolder FScratch{L"tree"};
  String FTools;
};

TEST_F(ProcessTreeTest, TheStepEndsOnlyWhenTheHelperTheProgramStartedHasEnded) {
  // The program starts a helper on the side, which writes its file after a
  // while, and exits 7 at once; the helper exits 0.
  const String done = Tools() + L"done.txt";
  const StepResult result =
      Run(L"code 7 spawn sleep " + std::to_wstring(HelperDelayMs) + L" write " + Quoted(done));
  ASSERT_EQ(result.Ending, StepEnding::Exited);
  EXPECT_TRUE(FileExists(done));
  EXPECT_EQ(result.ExitCode, 7u);
  EXPECT_GE(result.ElapsedMs, HelperDelayMs);
  const DWORD helper = std::stoul(ReadTextFile(Tools() + L"spawned-pid.txt"));
  EXPECT_TRUE(ProcessIsGone(helper));
}

TEST_F(ProcessTreeTest, AJobNestedByTheProgramEmptyingDoesNotEndTheStep) {
  // The program puts a helper into a job of its own, the helper ends (that
  // job's count reaches 0, which the port of every job above it hears), and
  // the program goes on writing for a while.
  const String done = Tools() + L"done.txt";
  const StepResult result =
      Run(L"nest 0 sleep " + std::to_wstring(HelperDelayMs) + L" write " + Quoted(done) + L" code 4");
  ASSERT_EQ(result.Ending, StepEnding::Exited);
  EXPECT_TRUE(FileExists(done));
  EXPECT_EQ(result.ExitCode, 4u);
  EXPECT_GE(result.ElapsedMs, HelperDelayMs);
}

TEST_F(ProcessTreeTest, TheExitCodeIsTheProgramsOwnNotItsHelpers) {
  struct Case {
    const wchar_t* Parameters;
    DWORD ExitCode;
  };
  const Case cases[] = {
      {L"code 0", 0},
      {L"code 3", 3},
      {L"code 0 spawn code 5", 0},
      {L"code 9 spawn code 0", 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.Parameters));
    const StepResult result = Run(c.Parameters);
    ASSERT_EQ(result.Ending, StepEnding::Exited);
    EXPECT_EQ(result.ExitCode, c.ExitCode);
  }
}

TEST_F(ProcessTreeTest, RunAndWaitWaitsForTheWholeTreeToo) {
  const String done = Tools() + L"done.txt";
  EXPECT_EQ(RunAndWait(Program(), Tools(),
                       L"code 7 spawn sleep " + std::to_wstring(HelperDelayMs) + L" write " + Quoted(done)),
            std::optional<DWORD>(7));
  EXPECT_TRUE(FileExists(done));
  EXPECT_EQ(RunAndWait(Tools() + L"missing.exe", Tools(), L""), std::nullopt);
}

TEST_F(ProcessTreeTest, APassedTimeLimitEndsEveryProcessOfTheTree) {
  struct Case {
    const char* Name;
    String Parameters;
    const wchar_t* PidFile;  // names the process that still runs at the limit
  };
  const Case cases[] = {
      {"the program hangs", L"pid " + Quoted(Tools() + L"program-pid.txt") + L" sleep 60000", L"program-pid.txt"},
      // The program exits 0 at once; the helper it started hangs.
      {"the helper hangs", L"spawn sleep 60000", L"spawned-pid.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const String pidFile = Tools() + c.PidFile;
    DeleteFileW(pidFile.c_str());
    const StepResult result = Run(c.Parameters, ShortLimitMs);
    EXPECT_EQ(result.Ending, StepEnding::TimedOut);
    EXPECT_GE(result.ElapsedMs, ShortLimitMs);
    ASSERT_TRUE(FileExists(pidFile)) << "the tree had not started within the limit";
    EXPECT_TRUE(ProcessIsGone(std::stoul(ReadTextFile(pidFile))));
  }
}

TEST_F(ProcessTreeTest, WhatCannotBeStartedIsNotStarted) {
  struct Case {
    const char* Name;
    String Program;
    String Directory;
  };
  const Case cases[] = {
      {"missing program", Tools() + L"missing.exe", Tools()},
      {"missing batch file", Tools() + L"missing.bat", Tools()},
      {"a folder", Tools().substr(0, Tools().size() - 1), Tools()},
      {"a folder named like a batch file", Tools() + L"folder.bat", Tools()},
      {"missing working directory", Program(), Tools() + L"nowhere"},
  };
  CreateDirectoryW((Tools() + L"folder.bat").c_str(), nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const StepResult result = RunStep(c.Program, c.Directory, L"write " + Quoted(Tools() + L"ran.txt"), 10000);
    EXPECT_EQ(result.Ending, StepEnding::NotStarted);
    // The log says why: the system's error of the call that failed.
    EXPECT_NE(result.StartError, 0u);
    EXPECT_FALSE(FileExists(Tools() + L"ran.txt"));
  }
}

TEST_F(ProcessTreeTest, ParametersAndWorkingDirectoryArriveAsGiven) {
  const String work = Tools() + L"work dir\\";
  CreateDirectoryW(work.c_str(), nullptr);
  const String record = work + L"the record.txt";
  const StepResult result = RunStep(Program(), work, L"record " + Quoted(record) + L" \"two words\" plain", 30000);
  ASSERT_EQ(result.Ending, StepEnding::Exited);
  EXPECT_EQ(result.ExitCode, 0u);
  const std::vector<std::string> lines = Lines(ReadTextFile(record));
  const std::vector<std::string> expected = {Narrow(apptest::NormalFolder(work)), "record", Narrow(record),
                                             "two words", "plain"};
  EXPECT_EQ(lines, expected);
}

TEST_F(ProcessTreeTest, ABatchFileRunsThroughTheSystemsCmdAndItsTreeIsWaitedFor) {
  // Called as the version probe is: the folder with its closing backslash,
  // then "\name.bat". %COMSPEC% points nowhere: cmd comes from the system folder.
  wchar_t comspec[MAX_PATH] = {};
  GetEnvironmentVariableW(L"COMSPEC", comspec, MAX_PATH);
  SetEnvironmentVariableW(L"COMSPEC", L"Z:\\nowhere\\cmd.exe");
  for (const wchar_t* name : {L"probe tree.bat", L"PROBE TREE 2.CMD"}) {
    SCOPED_TRACE(Narrow(name));
    const String done = Tools() + L"done.txt";
    const String record = Tools() + L"batch record.txt";
    DeleteFileW(done.c_str());
    DeleteFileW(record.c_str());
    apptest::WriteTextFile(Tools() + name,
                           "@echo off\r\n"
                           "\"%~dp0treeprog.exe\" code 0 spawn sleep " + std::to_string(HelperDelayMs) +
                               " write \"%~dp0done.txt\"\r\n"
                               "\"%~dp0treeprog.exe\" record %1\r\n"
                               "exit /b 4\r\n");
    const StepResult result = RunStep(Tools() + L"\\" + name, Tools(), Quoted(record), NoTimeLimit);
    ASSERT_EQ(result.Ending, StepEnding::Exited) << "system error " << result.StartError;
    EXPECT_EQ(result.ExitCode, 4u);
    EXPECT_TRUE(FileExists(done));
    const std::vector<std::string> lines = Lines(ReadTextFile(record));
    const std::vector<std::string> expected = {Narrow(apptest::NormalFolder(Tools())), "record",
                                               Narrow(record)};
    EXPECT_EQ(lines, expected);
  }
  SetEnvironmentVariableW(L"COMSPEC", comspec);
}

// The tool started by a deployment engine runs inside the engine's job;
// whether or not that job lets processes leave it, a step's tree is watched
// whole. (Where jobs cannot nest, Windows 7, a closed job gives NotStarted;
// Wine, like Windows 8 and later, nests them.)
TEST_F(ProcessTreeTest, AToolInsideAJobStillWaitsForTheWholeTree) {
  for (const wchar_t* job : {L"open", L"closed"}) {
    SCOPED_TRACE(Narrow(job));
    const String result = Tools() + L"runstep-result.txt";
    const String done = Tools() + L"done.txt";
    for (const String& file : {result, done}) {
      DeleteFileW(file.c_str());
    }
    // The runner is started plainly, outside any job of the test's.
    String commandLine = Quoted(Program()) + L" job " + job + L" runstep " + Quoted(result) + L" " +
                         Quoted(done) + L" code 7 spawn sleep " + std::to_wstring(HelperDelayMs) + L" write " +
                         Quoted(done);
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION runner = {};
    ASSERT_TRUE(CreateProcessW(Program().c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                               nullptr, Tools().c_str(), &startup, &runner));
    CloseHandle(runner.hThread);
    const DWORD waited = WaitForSingleObject(runner.hProcess, 60000);
    DWORD runnerExit = 0;
    GetExitCodeProcess(runner.hProcess, &runnerExit);
    CloseHandle(runner.hProcess);
    ASSERT_EQ(waited, WAIT_OBJECT_0);
    ASSERT_EQ(runnerExit, 0u);
    EXPECT_EQ(ReadTextFile(result), "Exited 7 1");
  }
}

}  // namespace
