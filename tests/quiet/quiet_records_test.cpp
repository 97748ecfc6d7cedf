// The quiet run's records where no run takes place or where it ends in a
// restart: every record is written before the restart is asked for, only a
// plain success becomes "restart started", a refused restart is told; the
// usage never shows a box; bad arguments leave a log line and an event.
// The restart, the event log and the registry record go through their seams
// or test keys: nothing here restarts or reports for real.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/Handles.h"
#include "platform/Seams.h"
#include "TrustedFolders.h"
#include "quiet/QuietRun.h"
#include "update/AdminOnlyTarget.h"
#include "update/CmTraceLog.h"
#include "update/EventLog.h"
#include "update/MachineRecord.h"

namespace {

using platform::seams::ScopedSeam;
using update::ExitCode;

// Gives the file's bytes as they are. Sharing both read and write lets it read a log that is still
// open for writing, as the restart check below does. A file that cannot be opened gives an empty
// string, just like an empty one.
std::string ReadAll(const std::wstring& Path) {
  const UniqueHandle file(CreateFileW(Path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, 0, nullptr));
  std::string text;
  if (!file) {
    return text;
  }
  char buffer[4096];
  DWORD read = 0;
  // At the end of the file ReadFile succeeds with zero bytes read, so both conditions are needed
  // to stop.
  while (ReadFile(file.get(), buffer, sizeof(buffer), &read, nullptr) && read != 0) {
    text.append(buffer, read);
  }
  return text;
}

// The last line that ends in CRLF, without its ending; text after that ending is left out, and
// text with no CRLF comes back whole. For "a\r\nb\r\n" end is 4, the search from 3 finds the
// ending at 1, and substr(3, 1) gives "b".
std::string LastLine(const std::string& Text) {
  const std::size_t end = Text.rfind("\r\n");
  if (end == std::string::npos) {
    return Text;
  }
  const std::size_t start = Text.rfind("\r\n", end - 1);
  return Text.substr(start == std::string::npos ? 0 : start + 2, end - (start == std::string::npos ? 0 : start + 2));
}

// Reads LastExitCode from the 64-bit view of the registry. A missing key, a missing value or
// another type gives nullopt, so "no record" stays distinct from a recorded 0.
std::optional<DWORD> RecordedCode(const std::wstring& Key) {
  HKEY opened = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, Key.c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &opened) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  const UniqueHKey key(opened);
  DWORD value = 0;
  DWORD size = sizeof(value);
  DWORD type = 0;
  if (RegQueryValueExW(key.get(), L"LastExitCode", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
          ERROR_SUCCESS ||
      type != REG_DWORD) {
    return std::nullopt;
  }
  return value;
}

// Empties what an earlier run may have left before making the folder. Errors in removing are
// ignored, but create_directories throws when it fails. The path is returned so that a const
// member can be initialised with it.
std::wstring MadeFolder(const std::wstring& Path) {
  std::error_code ignored;
  std::filesystem::remove_all(Path, ignored);
  std::filesystem::create_directories(Path);
  return Path;
}

// The records go into a folder of the test's own, which counts as admin-only
// (Wine keeps no DACLs) and stands for ProgramData, where the default log goes.
class QuietRecords : public ::testing::Test {
protected:
  // The keys are globals of the process. Members are initialised before this body runs, so
  // FSavedKey and FSavedSourceKey already hold the old values. The event source lies under FKey,
  // so deleting that one tree removes both.
  QuietRecords() {
    update::MachineRecordKey = FKey;
    update::EventSourceKey = FKey + L"\\EventSource";
  }
  ~QuietRecords() override {
    update::MachineRecordKey = FSavedKey;
    update::EventSourceKey = FSavedSourceKey;
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, FKey.c_str());
  }

  // Static because it runs in the initialiser of the first member, when no other member exists
  // yet. The process id keeps test processes that run at the same time apart.
  static std::wstring TempFolder() {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    return std::wstring(temp) + L"quiet-records-" + std::to_wstring(GetCurrentProcessId());
  }
  std::wstring DefaultLog() const { return FFolder + L"\\Corvault\\BIOSUpdate\\Logs\\BIOSUpdate.log"; }

  // The order of the members matters: the folder must exist before it is trusted, stands for
  // ProgramData or is part of the log and result paths. Destruction goes the other way round.
  const std::wstring FFolder = MadeFolder(TempFolder());
  const updatetest::TrustedFolders FTrusted{FFolder};
  ScopedSeam<std::function<std::wstring()>> FProgramData{update::CmTraceLog::ProgramDataSeam,
                                                         [this] { return FFolder; }};
  struct Removal {
    std::wstring Folder;
    ~Removal() {
      std::error_code ignored;
      // The overload with an error code is used because an exception leaving a destructor would
      // end the test process.
      std::filesystem::remove_all(Folder, ignored);
    }
  } FRemoval{FFolder};  // after every log and seam is gone

  const std::wstring FKey = L"SOFTWARE\\CorvaultTest\\QuietRecords-" + std::to_wstring(GetCurrentProcessId());
  // Must be read before the constructor's body puts FKey in its place, or the destructor would
  // restore the test key.
  const std::wstring FSavedKey = update::MachineRecordKey;
  const std::wstring FSavedSourceKey = update::EventSourceKey;
  std::wstring FLog = FFolder + L"\\run.log";
  std::wstring FResult = FFolder + L"\\result.json";
  // The ids of the reported events, in order. Declared before FEventSeam, whose function appends
  // to it, so it outlives that seam.
  std::vector<DWORD> FEvents;
  ScopedSeam<update::ReportEventFn> FEventSeam{update::ReportEventSeam,
                                              [this](WORD, DWORD Id, const std::vector<std::wstring>&) {
                                                FEvents.push_back(Id);
                                                return true;
                                              }};
};

// Hands FinishQuietRun a finished record, so no update runs. The records are checked twice: inside
// the restart seam, at the moment the restart is asked for, and again after the return, when a
// refusal may have changed the code.
TEST_F(QuietRecords, EveryRecordIsWrittenBeforeTheRestartAndOnlyPlainSuccessBecomes1641) {
  struct Case {
    ExitCode RunCode;
    bool RestartAsked;  // /restart
    bool Accepted;      // the system accepts the restart
    bool Requested;     // a restart is asked for
    ExitCode Final;
  };
  const Case cases[] = {
      {ExitCode::RestartNeeded, true, true, true, ExitCode::RestartStarted},
      {ExitCode::MeUpdateFailed, true, true, true, ExitCode::MeUpdateFailed},
      {ExitCode::MeStateUnknown, true, true, true, ExitCode::MeStateUnknown},
      {ExitCode::RestartNeeded, true, false, true, ExitCode::RestartNeeded},
      {ExitCode::MeUpdateFailed, true, false, true, ExitCode::MeUpdateFailed},
      {ExitCode::RestartNeeded, false, true, false, ExitCode::RestartNeeded},
      {ExitCode::WrongFile, true, true, false, ExitCode::WrongFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(update::ExitCodeName(c.RunCode)) + (c.RestartAsked ? " /restart" : "") +
                 (c.Accepted ? "" : ", refused"));
    // Without a fresh start, the files and events of the case before could satisfy the checks of
    // this one.
    DeleteFileW(FLog.c_str());
    DeleteFileW(FResult.c_str());
    FEvents.clear();
    quiet::Options options;
    options.RunMode = quiet::Mode::Install;
    options.Capsule = L"C:\\Packages\\board.cap";
    options.LogFile = FLog;
    options.ResultFile = FResult;
    options.Restart = c.RestartAsked;
    update::RunRecord record;
    record.Mode = L"install";
    record.Code = c.RunCode;
    // WrongFile is the one case that needs no restart, so /restart must not lead to a request
    // there.
    record.RestartNeeded = c.RunCode != ExitCode::WrongFile;

    int requests = 0;
    // The code the records must hold when the restart is asked for: 3010 (RestartNeeded) is
    // already told as 1641 (RestartStarted), while the ME codes stay as they are.
    const std::string told = std::to_string(static_cast<unsigned>(
        c.RunCode == ExitCode::RestartNeeded ? ExitCode::RestartStarted : c.RunCode));
    // Runs inside FinishQuietRun, so its checks see the records as a real restart would leave
    // them.
    ScopedSeam restart(platform::seams::RestartSeam, platform::seams::RestartFn([&] {
      ++requests;
      // By now every record says how the run ended.
      EXPECT_NE(LastLine(ReadAll(FLog)).find("ended: exit code " + told + " ("), std::string::npos)
          << LastLine(ReadAll(FLog));
      EXPECT_NE(ReadAll(FResult).find("\"exitCode\": " + told + ","), std::string::npos);
      // The leading 2 is the first digit of the year, so an end time left empty would not match.
      EXPECT_NE(ReadAll(FResult).find("\"endUtc\": \"2"), std::string::npos);
      EXPECT_EQ(RecordedCode(FKey), std::optional<DWORD>(std::stoul(told)));
      // Compares the whole list: exactly one event has been reported by now.
      EXPECT_EQ(FEvents, std::vector<DWORD>{static_cast<DWORD>(std::stoul(told))});
      // Set last, so that no file or registry call of the checks overwrites it. ERROR_NOT_READY is
      // 21, the number expected in the log's refusal line below.
      SetLastError(c.Accepted ? ERROR_SUCCESS : ERROR_NOT_READY);
      return c.Accepted;
    }));
    update::CmTraceLog log(FLog);
    const ExitCode code = quiet::FinishQuietRun(options, log, record);

    EXPECT_EQ(code, c.Final);
    EXPECT_EQ(requests, c.Requested ? 1 : 0);
    const std::string final = std::to_string(static_cast<unsigned>(c.Final));
    const std::string text = ReadAll(FLog);
    // Only the last line counts. When the restart of a 3010 run is refused, the line with 1641 was
    // already there during the request, and a later one must say 3010.
    EXPECT_NE(LastLine(text).find("ended: exit code " + final + " ("), std::string::npos) << LastLine(text);
    EXPECT_NE(ReadAll(FResult).find("\"exitCode\": " + final + ","), std::string::npos);
    EXPECT_EQ(RecordedCode(FKey), std::optional<DWORD>(std::stoul(final)));
    // The last event, not the whole list, because a refused restart may add one to the event
    // reported before the request.
    EXPECT_EQ(FEvents.back(), static_cast<DWORD>(std::stoul(final)));
    EXPECT_EQ(text.find("the restart was refused: error 21") != std::string::npos, c.Requested && !c.Accepted);
    if (c.Requested) {
      EXPECT_NE(text.find("Windows is asked to restart in 15 s"), std::string::npos);
    }
  }
}

// Runs the usage once with a console that takes the text and once without. The box seam stays in
// place for both runs and only counts.
TEST_F(QuietRecords, TheUsageNeverShowsABox) {
  int boxes = 0;
  ScopedSeam box(platform::seams::MessageBoxSeam,
                 platform::seams::MessageBoxFn([&boxes](HWND, const String&, const String&, UINT) {
                   ++boxes;
                   return IDOK;
                 }));
  for (const bool console : {true, false}) {
    SCOPED_TRACE(console ? "with a console" : "without a console");
    DeleteFileW(FLog.c_str());
    std::vector<std::wstring> shown;
    // The return value says whether a console took the text; false sends the usage to the log.
    ScopedSeam output(quiet::UsageToConsoleSeam, quiet::UsageOutputFn([&](const std::wstring& Text) {
                        shown.push_back(Text);
                        return console;
                      }));
    // Asking for the usage is a success, with or without a console. The /log switch puts any log
    // into the test's own file.
    EXPECT_EQ(quiet::QuietMain({L"/?", L"/log:" + FLog}), 0);
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], quiet::UsageText());
    // Without a console the usage goes to the log.
    EXPECT_EQ(ReadAll(FLog).find("BIOSUpdate.exe [/check | /install]") != std::string::npos, !console);
  }
  EXPECT_EQ(boxes, 0);
  EXPECT_FALSE(RecordedCode(FKey).has_value());
}

// Only /force is wrong here, yet the whole command line is refused. The /log switch after it is
// still honoured, so the reason can be read from FLog.
TEST_F(QuietRecords, BadArgumentsLeaveALogLineAndAnEventButNoRecord) {
  EXPECT_EQ(quiet::QuietMain({L"/install", L"x.cap", L"/force", L"/log:" + FLog}), 2);
  const std::string text = ReadAll(FLog);
  EXPECT_NE(text.find("bad arguments: unknown switch: /force"), std::string::npos) << text;
  EXPECT_NE(LastLine(text).find("ended: exit code 2 (BadArguments)"), std::string::npos) << text;
  EXPECT_EQ(FEvents, std::vector<DWORD>{2u});
  EXPECT_FALSE(RecordedCode(FKey).has_value());
}

// An engine that asked for a log or a result where the tool must not write
// gets neither a run nor a flash: the run ends before anything is touched,
// with BadArguments and the reason in the default log.
TEST_F(QuietRecords, ARefusedLogOrResultEndsTheRunBeforeAnythingIsTouched) {
  // A folder users may write (made by hand under ProgramData, say).
  const std::wstring open = MadeFolder(FFolder + L"\\open");
  // For this one folder the seam answers with a descriptor that lets BUILTIN\Users (BU) create
  // files (DC) and subfolders (LC). Other paths go to the seam that was set before; it is captured
  // before the replacement, since reading it inside the function would make the function call
  // itself.
  ScopedSeam security(update::AdminOnlyTarget::FolderSecuritySeam,
                      [open, previous = update::AdminOnlyTarget::FolderSecuritySeam](const std::wstring& Path,
                                                                                      HANDLE Folder) {
                        return Path == open ? std::wstring(L"O:BAD:AI(A;OICIID;FA;;;SY)(A;OICIID;FA;;;BA)"
                                                           L"(A;CIID;DCLCRPCR;;;BU)")
                                            : previous(Path, Folder);
                      });
  // A second name of a file elsewhere in the result's place.
  const std::wstring other = FFolder + L"\\other.txt";
  const std::wstring linked = FFolder + L"\\linked.json";
  // CreateHardLinkW fails when the new name already exists.
  std::filesystem::remove(linked);
  {
    // The block closes the handle before the tool runs; with a share mode of 0, an open one would
    // keep others from opening the file.
    const UniqueHandle file(CreateFileW(other.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    ASSERT_TRUE(file);
  }
  ASSERT_TRUE(CreateHardLinkW(linked.c_str(), other.c_str(), nullptr));

  const struct {
    const char* Name;
    std::vector<std::wstring> Arguments;
  } cases[] = {
      {"an install's result in a folder users may write",
       {L"/install", L"C:\\Packages\\board.cap", L"/result:" + open + L"\\result.json"}},
      {"a check's log in a folder users may write",
       {L"/check", L"C:\\Packages\\board.cap", L"/log:" + open + L"\\run.log"}},
      {"the status's result in a folder users may write", {L"/status", L"/result:" + open + L"\\status.json"}},
      {"an install's result on a second name of another file",
       {L"/install", L"C:\\Packages\\board.cap", L"/result:" + linked}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    FEvents.clear();
    // Removed for each case, so the reason found below comes from this run.
    DeleteFileW(DefaultLog().c_str());
    EXPECT_EQ(quiet::QuietMain(c.Arguments), 2);
    EXPECT_TRUE(std::filesystem::is_empty(open));
    // The file was created empty and shares its data with linked.json, so anything written through
    // the second name would show here.
    EXPECT_EQ(ReadAll(other), "");
    // Read from the default log even where /log names another file, because that file is the one
    // refused.
    const std::string text = ReadAll(DefaultLog());
    EXPECT_NE(text.find("is refused ("), std::string::npos) << text;
    EXPECT_NE(text.find("): nothing was done"), std::string::npos) << text;
    EXPECT_NE(LastLine(text).find("ended: exit code 2 (BadArguments)"), std::string::npos) << text;
    EXPECT_EQ(FEvents, std::vector<DWORD>{2u});
    EXPECT_FALSE(RecordedCode(FKey).has_value());
  }
}

}  // namespace
