// The quiet front end's command line and the exit code each outcome gets.
#include <gtest/gtest.h>

#include <windows.h>

#include <set>
#include <string>

#include "TrustedFolders.h"
#include "update/MachineRecord.h"
#include "update/RunRecords.h"
#include "quiet/CommandLine.h"
#include "quiet/QuietRun.h"

namespace {

using quiet::Mode;
using quiet::ParseArguments;
using update::ExitCode;

TEST(CommandLine, SwitchesInEitherSpellingAndCase) {
  struct Case {
    std::vector<std::wstring> Arguments;
    Mode RunMode;
    std::wstring Capsule, Log, Result;
    bool Restart;
    int MinimumBattery;
  };
  const Case cases[] = {
      {{}, Mode::Window, L"", L"", L"", false, 10},
      {{L"/install", L"C:\\a b\\x.cap"}, Mode::Install, L"C:\\a b\\x.cap", L"", L"", false, 10},
      {{L"-CHECK", L"x.cap", L"/Log:C:\\l.log", L"-result=r.json"}, Mode::Check, L"x.cap", L"C:\\l.log", L"r.json",
       false, 10},
      {{L"/Install", L"x.cap", L"/RESTART", L"/minbattery:35"}, Mode::Install, L"x.cap", L"", L"", true, 35},
      // A floor below the tool's own is kept at 10.
      {{L"/install", L"x.cap", L"-MinBattery=5"}, Mode::Install, L"x.cap", L"", L"", false, 10},
      {{L"/?"}, Mode::Usage, L"", L"", L"", false, 10},
      {{L"-help"}, Mode::Usage, L"", L"", L"", false, 10},
      {{L"/Status", L"/result:C:\\s.json", L"-log=s.log"}, Mode::Status, L"", L"s.log", L"C:\\s.json", false, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.Arguments));
    const quiet::ParseResult parsed = ParseArguments(c.Arguments);
    ASSERT_TRUE(parsed.Parsed.has_value()) << testing::PrintToString(parsed.Error);
    EXPECT_EQ(parsed.Parsed->RunMode, c.RunMode);
    EXPECT_EQ(parsed.Parsed->Capsule, c.Capsule);
    EXPECT_EQ(parsed.Parsed->LogFile, c.Log);
    EXPECT_EQ(parsed.Parsed->ResultFile, c.Result);
    EXPECT_EQ(parsed.Parsed->Restart, c.Restart);
    EXPECT_EQ(parsed.Parsed->MinimumBattery, c.MinimumBattery);
  }
}

TEST(CommandLine, BadArgumentsAreRefusedWithAReason) {
  const std::vector<std::vector<std::wstring>> cases = {
      {L"/install"},                         // no capsule
      {L"/check", L"/log:x"},                // a switch where the capsule goes
      {L"x.cap"},                            // no mode
      {L"/install", L"x.cap", L"y.cap"},     // two capsules
      {L"/install", L"x.cap", L"/check", L"y.cap"},
      {L"/install", L"x.cap", L"/force"},    // nothing skips a guard
      {L"/install", L"x.cap", L"/skipbattery"},
      {L"/install", L"x.cap", L"/log"},      // a file is needed
      {L"/install", L"x.cap", L"/log:"},
      {L"/install", L"x.cap", L"/restart:yes"},
      {L"/install", L"x.cap", L"/minbattery:abc"},
      {L"/install", L"x.cap", L"/minbattery:101"},
      {L"/install", L"x.cap", L"/minbattery:-5"},
      {L"/install:x.cap"},
      {L"/"},
      // /status reads only: a capsule or a switch of an update makes a recipe wrong.
      {L"/status", L"x.cap"},
      {L"/status", L"/restart"},
      {L"/status", L"/minbattery:50"},
      {L"/status:x"},
      {L"/status", L"/install", L"x.cap"},
  };
  for (const auto& arguments : cases) {
    SCOPED_TRACE(testing::PrintToString(arguments));
    const quiet::ParseResult parsed = ParseArguments(arguments);
    EXPECT_FALSE(parsed.Parsed.has_value());
    EXPECT_FALSE(parsed.Error.empty());
  }
  // Bad arguments are logged where a /log switch among them says.
  EXPECT_EQ(quiet::LogFileNamed({L"/install", L"x.cap", L"/force", L"-LOG=C:\\l.log"}), L"C:\\l.log");
  EXPECT_EQ(quiet::LogFileNamed({L"/install", L"x.cap", L"/log:"}), L"");
}

TEST(ExitCodes, EachOutcomeHasItsCodeAndNoFailureIsZero) {
  struct Case {
    RunResult Result;
    RunCause Cause;
    FlashRefusal Refusal;
    MeDecision Me;
    ExitCode Code;
  };
  const Case cases[] = {
      {RunResult::CheckPassed, RunCause::None, FlashRefusal::None, MeDecision::Needed, ExitCode::Success},
      {RunResult::Completed, RunCause::None, FlashRefusal::None, MeDecision::Needed, ExitCode::RestartNeeded},
      {RunResult::Completed, RunCause::None, FlashRefusal::None, MeDecision::NotNeeded, ExitCode::RestartNeeded},
      {RunResult::Completed, RunCause::None, FlashRefusal::None, MeDecision::Unknown, ExitCode::MeStateUnknown},
      {RunResult::MeUpdateFailed, RunCause::MeUpdateFailed, FlashRefusal::None, MeDecision::Needed,
       ExitCode::MeUpdateFailed},
      {RunResult::WrongFile, RunCause::RomAnswer, FlashRefusal::None, MeDecision::Needed, ExitCode::WrongFile},
      {RunResult::Failed, RunCause::RomAnswer, FlashRefusal::None, MeDecision::Needed, ExitCode::CheckFailed},
      {RunResult::Failed, RunCause::StaleAnswer, FlashRefusal::None, MeDecision::Needed, ExitCode::CheckFailed},
      {RunResult::Failed, RunCause::CapsuleCopy, FlashRefusal::None, MeDecision::Needed, ExitCode::CapsuleMissing},
      {RunResult::Failed, RunCause::TimedOut, FlashRefusal::None, MeDecision::Needed, ExitCode::TimedOut},
      {RunResult::Failed, RunCause::CapsuleChanged, FlashRefusal::None, MeDecision::Needed, ExitCode::CapsuleChanged},
      {RunResult::Failed, RunCause::FlashFailed, FlashRefusal::None, MeDecision::Needed, ExitCode::FlashFailed},
      {RunResult::Failed, RunCause::None, FlashRefusal::None, MeDecision::Needed, ExitCode::UnexpectedError},
      {RunResult::GuardRefused, RunCause::None, FlashRefusal::OnBattery, MeDecision::Needed, ExitCode::OnBattery},
      {RunResult::GuardRefused, RunCause::None, FlashRefusal::BatteryLow, MeDecision::Needed, ExitCode::BatteryLow},
      {RunResult::GuardRefused, RunCause::None, FlashRefusal::PowerUnreadable, MeDecision::Needed,
       ExitCode::PowerUnreadable},
      {RunResult::GuardRefused, RunCause::None, FlashRefusal::BitLockerNotSuspended, MeDecision::Needed,
       ExitCode::BitLockerNotSuspended},
      {RunResult::GuardRefused, RunCause::None, FlashRefusal::BitLockerNoRestartCount, MeDecision::Needed,
       ExitCode::BitLockerNotSuspended},
      {RunResult::GuardRefused, RunCause::None, FlashRefusal::BitLockerUnreadable, MeDecision::Needed,
       ExitCode::BitLockerUnreadable},
      // A restart pending in this start of Windows: the same capsule is done
      // but for the restart, another one must wait for it.
      {RunResult::FlashedBefore, RunCause::RestartPending, FlashRefusal::None, MeDecision::Unknown,
       ExitCode::RestartNeeded},
      {RunResult::RestartFirst, RunCause::RestartPending, FlashRefusal::None, MeDecision::Unknown,
       ExitCode::RestartFirst},
  };
  for (const Case& c : cases) {
    RunOutcome outcome;
    outcome.Result = c.Result;
    outcome.Cause = c.Cause;
    outcome.Refusal = c.Refusal;
    outcome.Me = c.Me;
    EXPECT_EQ(ExitCodeFor(outcome), c.Code) << update::ExitCodeName(c.Code);
  }
}

// What the engines rely on: distinct codes with distinct names, none above
// 65535 (the engines read a code as unsigned, so a negative one would read as
// 4294967295), and only success is 0.
TEST(ExitCodes, TheTableIsWhatEnginesCanRead) {
  std::set<std::uint32_t> codes;
  std::set<std::string> names;
  for (ExitCode code : update::AllExitCodes) {
    const auto value = static_cast<std::uint32_t>(code);
    EXPECT_LE(value, 65535u);
    EXPECT_TRUE(codes.insert(value).second) << value;
    EXPECT_TRUE(names.insert(update::ExitCodeName(code)).second) << update::ExitCodeName(code);
    EXPECT_EQ(value == 0, code == ExitCode::Success);
  }
  EXPECT_EQ(static_cast<std::uint32_t>(ExitCode::RestartNeeded), 3010u);
  EXPECT_EQ(static_cast<std::uint32_t>(ExitCode::RestartStarted), 1641u);
  EXPECT_EQ(static_cast<std::uint32_t>(ExitCode::AnotherUpdateRunning), 1618u);
}

// A run whose process could not restrict its library search refuses before
// the lock and before any file or program, and the log says why.
TEST(QuietRun, RefusesWhenTheLibrarySearchCouldNotBeRestricted) {
  wchar_t temp[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, temp);
  // The log in a folder of the test's own, counted as admin-only (Wine keeps no DACLs).
  const std::wstring folder = std::wstring(temp) + L"quiet-library-search-" + std::to_wstring(GetCurrentProcessId());
  CreateDirectoryW(folder.c_str(), nullptr);
  const updatetest::TrustedFolders trusted(folder);
  const std::wstring log = folder + L"\\run.log";
  DeleteFileW(log.c_str());
  const std::wstring savedKey = update::MachineRecordKey;
  update::MachineRecordKey = L"SOFTWARE\\Corvault\\BIOSUpdateTest\\QuietLibrarySearch";
  quiet::Options options;
  options.RunMode = Mode::Check;
  // A capsule that is not there; the second run, with the search
  // restricted, gets past the refusal (and ends later, its own way).
  options.Capsule = std::wstring(temp) + L"no such capsule.cap";
  options.LogFile = log;
  EXPECT_EQ(quiet::RunQuiet(options, false), ExitCode::UnexpectedError);
  quiet::RunQuiet(options, true);
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Corvault\\BIOSUpdateTest\\QuietLibrarySearch");
  update::MachineRecordKey = savedKey;
  std::string text;
  HANDLE file = CreateFileW(log.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                            nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(file, buffer, sizeof(buffer), &read, nullptr) && read > 0) {
      text.append(buffer, read);
    }
    CloseHandle(file);
  }
  DeleteFileW(log.c_str());
  RemoveDirectoryW(folder.c_str());
  // Said once: by the run that could not restrict it, not by the other.
  const std::string said = "library search could not be restricted";
  const std::size_t first = text.find(said);
  EXPECT_NE(first, std::string::npos) << text;
  EXPECT_EQ(text.find(said, first + 1), std::string::npos) << text;
}

}  // namespace
