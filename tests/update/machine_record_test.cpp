// The machine's record of a run in the registry, the pending restart that
// ends with the boot, the Application event and its message table inside the
// built tool. Real registry keys of the test's own, removed afterwards.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "BuildPath.h"
#include "platform/Handles.h"
#include "update/CmTraceLog.h"
#include "update/EventLog.h"
#include "update/MachineRecord.h"

namespace {

using update::ExitCode;

constexpr const wchar_t* TestParent = L"SOFTWARE\\CorvaultTest";

std::wstring TestKey(const wchar_t* Name) {
  return std::wstring(TestParent) + L"\\" + Name + L"-" + std::to_wstring(GetCurrentProcessId());
}

UniqueHKey OpenKey(const std::wstring& Path, REGSAM View) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, Path.c_str(), 0, KEY_READ | KEY_WRITE | View, &key) != ERROR_SUCCESS) {
    return UniqueHKey();
  }
  return UniqueHKey(key);
}

// Removes Path and everything under it, and the test parent when it is left empty.
void RemoveKey(const std::wstring& Path) {
  RegDeleteTreeW(OpenKey(TestParent, KEY_WOW64_64KEY).get(), Path.substr(wcslen(TestParent) + 1).c_str());
  RegDeleteKeyExW(HKEY_LOCAL_MACHINE, TestParent, KEY_WOW64_64KEY, 0);
}

struct Value {
  DWORD Type = REG_NONE;
  std::wstring Text;
  DWORD Number = 0;
};

// A value as it stands; Type REG_NONE when it is missing.
Value ReadValue(HKEY Key, const wchar_t* Name) {
  Value value;
  DWORD bytes = 0;
  if (Key == nullptr || RegQueryValueExW(Key, Name, nullptr, &value.Type, nullptr, &bytes) != ERROR_SUCCESS) {
    return Value();
  }
  std::vector<BYTE> data(bytes + sizeof(wchar_t));
  RegQueryValueExW(Key, Name, nullptr, &value.Type, data.data(), &bytes);
  if (value.Type == REG_DWORD) {
    memcpy(&value.Number, data.data(), sizeof(DWORD));
  } else {
    value.Text = reinterpret_cast<const wchar_t*>(data.data());
  }
  return value;
}

void SetText(HKEY Key, const wchar_t* Name, DWORD Type, const std::wstring& Text) {
  RegSetValueExW(Key, Name, 0, Type, reinterpret_cast<const BYTE*>(Text.c_str()),
                 static_cast<DWORD>((Text.size() + 1) * sizeof(wchar_t)));
}

void SetNumber(HKEY Key, const wchar_t* Name, DWORD Number) {
  RegSetValueExW(Key, Name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&Number), sizeof(Number));
}

update::RunRecord FlashedRun() {
  update::RunRecord run;
  run.Mode = L"install";
  run.Code = ExitCode::RestartNeeded;
  run.RestartNeeded = true;
  run.Flashed = true;
  run.ToolVersion = L"4.00.01";
  run.Capsule = L"C:\\Packages\\board v2.cap";
  run.CapsuleSha256 = L"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
  run.EndUtc.wYear = 2026;
  run.EndUtc.wMonth = 12;
  run.EndUtc.wDay = 16;
  run.EndUtc.wHour = 9;
  run.EndUtc.wMinute = 5;
  run.EndUtc.wSecond = 7;
  return run;
}

update::RunRecord RefusedCheck() {
  update::RunRecord run;
  run.Mode = L"check";
  run.Code = ExitCode::WrongFile;
  run.ToolVersion = L"4.00.01";
  run.Capsule = L"C:\\Packages\\other.cap";
  return run;
}

class MachineRecordTest : public ::testing::Test {
protected:
  MachineRecordTest() { update::MachineRecordKey = FKey; }
  ~MachineRecordTest() override {
    update::MachineRecordKey = FSaved;
    RemoveKey(FKey);
  }

  UniqueHKey Record() const { return OpenKey(FKey, KEY_WOW64_64KEY); }
  UniqueHKey Boot() const { return OpenKey(FKey + L"\\Boot", KEY_WOW64_64KEY); }
  // What a restart does to the record: Windows drops the volatile boot key.
  void Restart() const { RegDeleteKeyExW(HKEY_LOCAL_MACHINE, (FKey + L"\\Boot").c_str(), KEY_WOW64_64KEY, 0); }

  const std::wstring FKey = TestKey(L"MachineRecord");
  const std::wstring FSaved = update::MachineRecordKey;
};

TEST_F(MachineRecordTest, TheRunsOutcomeReadsBackFromThe64BitView) {
  ASSERT_TRUE(update::WriteMachineRecord(FlashedRun()));

  const UniqueHKey record = Record();
  ASSERT_TRUE(record);
  struct Expected {
    const wchar_t* Name;
    DWORD Type;
    std::wstring Text;
    DWORD Number;
  };
  const Expected values[] = {
      {L"LastExitCode", REG_DWORD, L"", 3010},
      {L"LastExitCodeName", REG_SZ, L"RestartNeeded", 0},
      {L"LastOutcome", REG_SZ, update::OutcomeSentence(ExitCode::RestartNeeded, L"install"), 0},
      {L"LastRunUtc", REG_SZ, L"2026-12-16T09:05:07Z", 0},
      {L"LastCapsuleSha256", REG_SZ, FlashedRun().CapsuleSha256, 0},
      {L"LastMode", REG_SZ, L"install", 0},
      {L"ToolVersion", REG_SZ, L"4.00.01", 0},
      {L"RestartPending", REG_DWORD, L"", 1},
  };
  for (const Expected& expected : values) {
    const Value value = ReadValue(record.get(), expected.Name);
    EXPECT_EQ(value.Type, expected.Type) << expected.Name;
    EXPECT_EQ(value.Text, expected.Text) << expected.Name;
    EXPECT_EQ(value.Number, expected.Number) << expected.Name;
  }
  EXPECT_NE(ReadValue(record.get(), L"LastOutcome").Text.find(L"flashed"), std::wstring::npos);
  // The boot the restart is pending in is this one.
  const Value bootId = ReadValue(record.get(), L"RestartPendingBootId");
  EXPECT_EQ(bootId.Type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(bootId.Text.size(), 38u) << "a GUID in braces";
  EXPECT_EQ(bootId.Text, ReadValue(Boot().get(), L"BootId").Text);
  // Not in the 32-bit view, where a 64-bit script would not look.
  EXPECT_FALSE(OpenKey(FKey, KEY_WOW64_32KEY));
}

TEST_F(MachineRecordTest, ARunWithoutAFlashRewritesEveryValueOfTheLastOne) {
  ASSERT_TRUE(update::WriteMachineRecord(FlashedRun()));
  Restart();
  ASSERT_TRUE(update::WriteMachineRecord(RefusedCheck()));

  const UniqueHKey record = Record();
  EXPECT_EQ(ReadValue(record.get(), L"LastExitCode").Number, 11u);
  EXPECT_EQ(ReadValue(record.get(), L"LastExitCodeName").Text, L"WrongFile");
  EXPECT_EQ(ReadValue(record.get(), L"LastOutcome").Text, update::OutcomeSentence(ExitCode::WrongFile, L"check"));
  EXPECT_EQ(ReadValue(record.get(), L"LastMode").Text, L"check");
  // Empty, not left over from the flash.
  const Value hash = ReadValue(record.get(), L"LastCapsuleSha256");
  EXPECT_EQ(hash.Type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(hash.Text, L"");
  EXPECT_EQ(ReadValue(record.get(), L"RestartPending").Number, 0u);
  EXPECT_EQ(ReadValue(record.get(), L"RestartPendingBootId").Text, L"");
  // Without an end time the record takes the time of writing.
  EXPECT_EQ(ReadValue(record.get(), L"LastRunUtc").Text.size(), 20u);
  EXPECT_FALSE(update::IsRestartPending());
}

TEST_F(MachineRecordTest, TheRestartIsPendingUntilWindowsStartsAgain) {
  EXPECT_FALSE(update::IsRestartPending()) << "no record yet";

  ASSERT_TRUE(update::WriteMachineRecord(FlashedRun()));
  EXPECT_TRUE(update::IsRestartPending());
  // A second run in the same boot names the same boot.
  const std::wstring firstId = ReadValue(Record().get(), L"RestartPendingBootId").Text;
  ASSERT_TRUE(update::WriteMachineRecord(FlashedRun()));
  EXPECT_EQ(ReadValue(Record().get(), L"RestartPendingBootId").Text, firstId);
  EXPECT_TRUE(update::IsRestartPending());

  // The record names another boot than this one.
  SetText(Record().get(), L"RestartPendingBootId", REG_SZ, L"{00000000-0000-0000-0000-000000000000}");
  EXPECT_FALSE(update::IsRestartPending());
  SetText(Record().get(), L"RestartPendingBootId", REG_SZ, firstId);
  EXPECT_TRUE(update::IsRestartPending());

  // A restart drops the volatile boot key: the restart has happened.
  ASSERT_EQ(RegDeleteKeyExW(HKEY_LOCAL_MACHINE, (FKey + L"\\Boot").c_str(), KEY_WOW64_64KEY, 0), ERROR_SUCCESS);
  EXPECT_FALSE(update::IsRestartPending());
  // The value itself stays until the next run rewrites it.
  EXPECT_EQ(ReadValue(Record().get(), L"RestartPending").Number, 1u);
  // The next pending restart belongs to the new boot.
  ASSERT_TRUE(update::WriteMachineRecord(FlashedRun()));
  EXPECT_NE(ReadValue(Record().get(), L"RestartPendingBootId").Text, firstId);
  EXPECT_TRUE(update::IsRestartPending());
}

TEST_F(MachineRecordTest, TheBootKeyLivesInMemoryOnly) {
  ASSERT_TRUE(update::WriteMachineRecord(FlashedRun()));
  // Only a volatile key refuses a lasting subkey.
  HKEY child = nullptr;
  EXPECT_EQ(RegCreateKeyExW(Boot().get(), L"Lasting", 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ, nullptr,
                            &child, nullptr),
            ERROR_CHILD_MUST_BE_VOLATILE);
  if (child != nullptr) {
    RegCloseKey(child);
  }
}

// A Boot key that lasts across restarts (made by hand, or left by an older
// copy) would name every start of Windows alike: it proves no restart
// pending, and the next record makes it anew, in memory only.
TEST_F(MachineRecordTest, ALastingBootKeyIsMadeAnewAndProvesNothingPending) {
  const std::wstring plantedId = L"{11111111-2222-3333-4444-555555555555}";
  HKEY record = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, FKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &record, nullptr),
            ERROR_SUCCESS);
  UniqueHKey recordKey(record);
  HKEY lasting = nullptr;
  ASSERT_EQ(RegCreateKeyExW(recordKey.get(), L"Boot", 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &lasting, nullptr),
            ERROR_SUCCESS);
  UniqueHKey lastingKey(lasting);
  SetText(lastingKey.get(), L"BootId", REG_SZ, plantedId);
  HKEY grandchild = nullptr;
  ASSERT_EQ(RegCreateKeyExW(lastingKey.get(), L"Older", 0, nullptr, REG_OPTION_NON_VOLATILE,
                            KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &grandchild, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(grandchild);
  lastingKey.reset();
  SetNumber(recordKey.get(), L"RestartPending", 1);
  SetText(recordKey.get(), L"RestartPendingBootId", REG_SZ, plantedId);

  EXPECT_FALSE(update::IsRestartPending());

  ASSERT_TRUE(update::WriteMachineRecord(FlashedRun()));
  const std::wstring bootId = ReadValue(Boot().get(), L"BootId").Text;
  EXPECT_NE(bootId, plantedId);
  EXPECT_EQ(ReadValue(Record().get(), L"RestartPendingBootId").Text, bootId);
  EXPECT_TRUE(update::IsRestartPending());
  HKEY child = nullptr;
  EXPECT_EQ(RegCreateKeyExW(Boot().get(), L"Lasting", 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ, nullptr,
                            &child, nullptr),
            ERROR_CHILD_MUST_BE_VOLATILE);
  if (child != nullptr) {
    RegCloseKey(child);
  }
}

TEST_F(MachineRecordTest, EveryRunThatLeftTheBiosFlashedLeavesARestartPending) {
  struct Case {
    ExitCode Code;
    bool FlagSet;
    bool Pending;
  };
  const Case cases[] = {
      {ExitCode::RestartNeeded, false, true},  {ExitCode::RestartStarted, false, true},
      {ExitCode::MeUpdateFailed, false, true}, {ExitCode::MeStateUnknown, false, true},
      {ExitCode::Success, false, false},       {ExitCode::FlashFailed, false, false},
      {ExitCode::UnexpectedError, true, true},
  };
  for (const Case& c : cases) {
    Restart();
    update::RunRecord run = FlashedRun();
    run.Code = c.Code;
    run.RestartNeeded = c.FlagSet;
    ASSERT_TRUE(update::WriteMachineRecord(run));
    EXPECT_EQ(ReadValue(Record().get(), L"RestartPending").Number, c.Pending ? 1u : 0u)
        << update::ExitCodeName(c.Code);
    EXPECT_EQ(update::IsRestartPending(), c.Pending) << update::ExitCodeName(c.Code);
  }
}

// The detection value names a capsule only after its flash: a rule on it
// must not call a machine installed after a refusal or a check.
TEST_F(MachineRecordTest, OnlyAFlashNamesItsCapsuleInTheDetectionValue) {
  update::RunRecord refused = RefusedCheck();
  refused.CapsuleSha256 = L"1111111111111111111111111111111111111111111111111111111111111111";
  ASSERT_TRUE(update::WriteMachineRecord(refused));
  EXPECT_EQ(ReadValue(Record().get(), L"FlashedCapsuleSha256").Type, static_cast<DWORD>(REG_NONE));
  EXPECT_EQ(ReadValue(Record().get(), L"LastCapsuleSha256").Text, refused.CapsuleSha256);

  const update::RunRecord flashed = FlashedRun();
  ASSERT_TRUE(update::WriteMachineRecord(flashed));
  EXPECT_EQ(ReadValue(Record().get(), L"FlashedCapsuleSha256").Text, flashed.CapsuleSha256);
  EXPECT_EQ(ReadValue(Record().get(), L"FlashedUtc").Text, L"2026-12-16T09:05:07Z");

  // Every later run that did not flash, whatever its code, leaves both.
  Restart();
  for (ExitCode code : update::AllExitCodes) {
    update::RunRecord later = refused;
    later.Code = code;
    later.Mode = code == ExitCode::Success ? L"check" : L"install";
    later.EndUtc = {};
    ASSERT_TRUE(update::WriteMachineRecord(later));
    EXPECT_EQ(ReadValue(Record().get(), L"FlashedCapsuleSha256").Text, flashed.CapsuleSha256)
        << update::ExitCodeName(code);
    EXPECT_EQ(ReadValue(Record().get(), L"FlashedUtc").Text, L"2026-12-16T09:05:07Z") << update::ExitCodeName(code);
    EXPECT_EQ(ReadValue(Record().get(), L"LastExitCode").Number, static_cast<DWORD>(code));
    Restart();
  }
}

// Until Windows starts again the record keeps the restart pending and names
// the capsule it waits for, whatever runs meanwhile.
TEST_F(MachineRecordTest, APendingRestartOutlivesTheRunsThatDidNotFlash) {
  EXPECT_EQ(update::PendingFlashSha256(), std::nullopt) << "no record yet";
  const update::RunRecord flashed = FlashedRun();
  ASSERT_TRUE(update::WriteMachineRecord(flashed));
  EXPECT_EQ(update::PendingFlashSha256(), std::optional<std::wstring>(flashed.CapsuleSha256));

  for (ExitCode code : {ExitCode::WrongFile, ExitCode::Success, ExitCode::RestartFirst, ExitCode::CapsuleMissing}) {
    update::RunRecord later = RefusedCheck();
    later.Code = code;
    ASSERT_TRUE(update::WriteMachineRecord(later));
    EXPECT_EQ(ReadValue(Record().get(), L"RestartPending").Number, 1u) << update::ExitCodeName(code);
    EXPECT_EQ(update::PendingFlashSha256(), std::optional<std::wstring>(flashed.CapsuleSha256))
        << update::ExitCodeName(code);
  }

  Restart();
  EXPECT_EQ(update::PendingFlashSha256(), std::nullopt);
  ASSERT_TRUE(update::WriteMachineRecord(RefusedCheck()));
  EXPECT_EQ(ReadValue(Record().get(), L"RestartPending").Number, 0u);
}

TEST_F(MachineRecordTest, AKeyThatCannotBeWrittenIsReportedNotThrown) {
  ASSERT_TRUE(update::WriteMachineRecord(FlashedRun()));
  // A lasting key cannot live under the volatile one.
  update::MachineRecordKey = FKey + L"\\Boot\\Record";
  EXPECT_FALSE(update::WriteMachineRecord(FlashedRun()));
  EXPECT_FALSE(update::IsRestartPending());
}

TEST(OutcomeSentence, EveryCodeHasASentenceOfItsOwn) {
  std::vector<std::wstring> seen;
  for (ExitCode code : update::AllExitCodes) {
    const std::wstring sentence = update::OutcomeSentence(code, L"install");
    EXPECT_FALSE(sentence.empty()) << update::ExitCodeName(code);
    EXPECT_EQ(sentence.back(), L'.') << update::ExitCodeName(code);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), sentence), 0) << update::ExitCodeName(code);
    seen.push_back(sentence);
  }
  // A check that found nothing wrong says so, not that the tool just ended.
  EXPECT_NE(update::OutcomeSentence(ExitCode::Success, L"check"), update::OutcomeSentence(ExitCode::Success, L"window"));
}

// ProgramData in a scratch folder whose folders count as admin-only (Wine
// keeps no DACLs), for the stable copy of the message file.
class ScratchProgramData {
public:
  ScratchProgramData() {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    Path = std::wstring(temp) + L"event-programdata-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(Path.c_str(), nullptr);
    update::CmTraceLog::ProgramDataSeam = [this] { return Path; };
    update::CmTraceLog::FolderSecuritySeam = [](const std::wstring&, HANDLE) {
      return std::wstring(update::CmTraceLog::LogFolderSecurity);
    };
  }
  ~ScratchProgramData() {
    update::CmTraceLog::ProgramDataSeam = FSavedProgramData;
    update::CmTraceLog::FolderSecuritySeam = FSavedSecurity;
    const std::wstring tool = Path + L"\\Corvault\\BIOSUpdate";
    DeleteFileW((tool + L"\\EventMessages.exe").c_str());
    for (const std::wstring& folder : {tool + L"\\Logs", tool, Path + L"\\Corvault", Path}) {
      RemoveDirectoryW(folder.c_str());
    }
  }
  std::wstring MessageFile() const { return Path + L"\\Corvault\\BIOSUpdate\\EventMessages.exe"; }
  std::wstring Path;

private:
  const std::function<std::wstring()> FSavedProgramData = update::CmTraceLog::ProgramDataSeam;
  const std::function<std::wstring(const std::wstring&, HANDLE)> FSavedSecurity =
      update::CmTraceLog::FolderSecuritySeam;
};

// The event log call recorded, the registration under a key of the test's own.
class RunEventTest : public ::testing::Test {
protected:
  struct Call {
    WORD Type;
    DWORD Id;
    std::vector<std::wstring> Strings;
  };

  RunEventTest() {
    update::EventSourceKey = FKey;
    update::ReportEventSeam = [this](WORD Type, DWORD Id, const std::vector<std::wstring>& Strings) {
      FCalls.push_back({Type, Id, Strings});
      return FAnswer;
    };
  }
  ~RunEventTest() override {
    update::EventSourceKey = FSavedKey;
    update::ReportEventSeam = FSavedSeam;
    RemoveKey(FKey);
  }

  UniqueHKey Source() const { return OpenKey(FKey, KEY_WOW64_64KEY); }

  // Every run here copies the message file into this ProgramData, not the
  // prefix's own.
  ScratchProgramData FProgramData;
  const std::wstring FKey = TestKey(L"EventSource");
  const std::wstring FSavedKey = update::EventSourceKey;
  const update::ReportEventFn FSavedSeam = update::ReportEventSeam;
  std::vector<Call> FCalls;
  bool FAnswer = true;
};

TEST_F(RunEventTest, TheEventsIdIsTheExitCodeAndItsTypeTheSeverity) {
  struct Case {
    ExitCode Code;
    WORD Type;
  };
  const Case cases[] = {
      {ExitCode::Success, EVENTLOG_INFORMATION_TYPE},      {ExitCode::RestartNeeded, EVENTLOG_INFORMATION_TYPE},
      {ExitCode::RestartStarted, EVENTLOG_INFORMATION_TYPE}, {ExitCode::MeUpdateFailed, EVENTLOG_WARNING_TYPE},
      {ExitCode::MeStateUnknown, EVENTLOG_WARNING_TYPE},   {ExitCode::AnotherUpdateRunning, EVENTLOG_WARNING_TYPE},
      {ExitCode::RestartFirst, EVENTLOG_WARNING_TYPE},
      {ExitCode::FlashFailed, EVENTLOG_ERROR_TYPE},        {ExitCode::BadArguments, EVENTLOG_ERROR_TYPE},
      {ExitCode::UnexpectedError, EVENTLOG_ERROR_TYPE},
  };
  for (const Case& c : cases) {
    update::RunRecord run = FlashedRun();
    run.Code = c.Code;
    FCalls.clear();
    EXPECT_TRUE(update::WriteRunEvent(run));
    ASSERT_EQ(FCalls.size(), 1u);
    EXPECT_EQ(FCalls[0].Type, c.Type) << update::ExitCodeName(c.Code);
    EXPECT_EQ(FCalls[0].Id, static_cast<DWORD>(c.Code));
    const std::vector<std::wstring> strings = {update::OutcomeSentence(c.Code, L"install"), run.Capsule,
                                               run.CapsuleSha256};
    EXPECT_EQ(FCalls[0].Strings, strings) << update::ExitCodeName(c.Code);
  }
}

TEST_F(RunEventTest, ARunWithoutACapsuleSaysSoInItsStrings) {
  update::RunRecord run;
  run.Mode = L"install";
  run.Code = ExitCode::BadArguments;
  ASSERT_TRUE(update::WriteRunEvent(run));
  ASSERT_EQ(FCalls.size(), 1u);
  const std::vector<std::wstring> strings = {update::OutcomeSentence(ExitCode::BadArguments, L"install"),
                                             L"(none)", L"(none)"};
  EXPECT_EQ(FCalls[0].Strings, strings);
}

TEST_F(RunEventTest, AnEventTheLogRefusedIsReported) {
  FAnswer = false;
  EXPECT_FALSE(update::WriteRunEvent(FlashedRun()));
  EXPECT_EQ(FCalls.size(), 1u);
}

std::wstring RunningExecutable() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return path;
}

std::vector<char> Bytes(const std::wstring& Path) {
  std::vector<char> bytes;
  HANDLE file = CreateFileW(Path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return bytes;
  }
  LARGE_INTEGER size = {};
  GetFileSizeEx(file, &size);
  bytes.resize(static_cast<std::size_t>(size.QuadPart));
  DWORD read = 0;
  ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
  CloseHandle(file);
  return bytes;
}

// The message file is a copy of the running tool in its admin-only folder
// under ProgramData, not whichever copy ran last; it is rewritten only when
// it differs, and the registration follows it.
TEST_F(RunEventTest, TheSourceIsRegisteredWithAStableCopyOfTheToolAsItsMessageFile) {
  const ScratchProgramData& programData = FProgramData;
  ASSERT_TRUE(update::WriteRunEvent(FlashedRun()));
  const UniqueHKey source = Source();
  ASSERT_TRUE(source);
  const Value file = ReadValue(source.get(), L"EventMessageFile");
  EXPECT_EQ(file.Type, static_cast<DWORD>(REG_EXPAND_SZ));
  EXPECT_EQ(file.Text, programData.MessageFile());
  EXPECT_NE(file.Text, RunningExecutable());
  const std::vector<char> tool = Bytes(RunningExecutable());
  ASSERT_FALSE(tool.empty());
  EXPECT_EQ(Bytes(programData.MessageFile()), tool);
  const Value types = ReadValue(source.get(), L"TypesSupported");
  EXPECT_EQ(types.Type, static_cast<DWORD>(REG_DWORD));
  EXPECT_EQ(types.Number, 7u);

  // The same tool again: the copy is left as it is.
  FILETIME before = {};
  {
    HANDLE copy = CreateFileW(programData.MessageFile().c_str(), GENERIC_READ | FILE_WRITE_ATTRIBUTES,
                              FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(copy, INVALID_HANDLE_VALUE);
    FILETIME old = {0x12345678, 0x01D00000};
    SetFileTime(copy, nullptr, nullptr, &old);
    GetFileTime(copy, nullptr, nullptr, &before);
    CloseHandle(copy);
  }
  ASSERT_TRUE(update::WriteRunEvent(FlashedRun()));
  {
    HANDLE copy = CreateFileW(programData.MessageFile().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(copy, INVALID_HANDLE_VALUE);
    FILETIME after = {};
    GetFileTime(copy, nullptr, nullptr, &after);
    CloseHandle(copy);
    EXPECT_EQ(CompareFileTime(&before, &after), 0);
  }

  // A copy that differs (an older tool's) is replaced.
  {
    HANDLE copy = CreateFileW(programData.MessageFile().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0,
                              nullptr);
    ASSERT_NE(copy, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(copy, "older", 5, &written, nullptr);
    CloseHandle(copy);
  }
  ASSERT_TRUE(update::WriteRunEvent(FlashedRun()));
  EXPECT_EQ(Bytes(programData.MessageFile()), tool);
  EXPECT_EQ(ReadValue(Source().get(), L"EventMessageFile").Text, programData.MessageFile());
}

// Without the tool's folder under ProgramData nothing is registered: no
// path a user could write, and an earlier registration stays.
TEST_F(RunEventTest, WithoutTheToolsFolderTheRegistrationStaysAsItWas) {
  const std::function<std::wstring()> saved = update::CmTraceLog::ProgramDataSeam;
  update::CmTraceLog::ProgramDataSeam = [] { return std::wstring(); };
  ASSERT_TRUE(update::RegisterRunEventSource(L"C:\\ProgramData\\Corvault\\BIOSUpdate\\EventMessages.exe"));
  EXPECT_TRUE(update::WriteRunEvent(FlashedRun()));
  EXPECT_EQ(FCalls.size(), 1u);
  EXPECT_EQ(ReadValue(Source().get(), L"EventMessageFile").Text,
            L"C:\\ProgramData\\Corvault\\BIOSUpdate\\EventMessages.exe");
  update::CmTraceLog::ProgramDataSeam = saved;
}

TEST_F(RunEventTest, ARegistrationThatDiffersIsRewritten) {
  {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, FKey.c_str(), 0, nullptr, 0, KEY_WRITE | KEY_WOW64_64KEY, nullptr,
                              &key, nullptr),
              ERROR_SUCCESS);
    UniqueHKey made(key);
    // An older copy of the tool, elsewhere; a plain string; only errors.
    SetText(made.get(), L"EventMessageFile", REG_SZ, L"C:\\Old\\BIOSUpdate.exe");
    SetNumber(made.get(), L"TypesSupported", 1);
  }
  ASSERT_TRUE(update::RegisterRunEventSource(L"C:\\Tools\\BIOSUpdate.exe"));
  EXPECT_EQ(ReadValue(Source().get(), L"EventMessageFile").Type, static_cast<DWORD>(REG_EXPAND_SZ));
  EXPECT_EQ(ReadValue(Source().get(), L"EventMessageFile").Text, L"C:\\Tools\\BIOSUpdate.exe");
  EXPECT_EQ(ReadValue(Source().get(), L"TypesSupported").Number, 7u);

  // Registered as wanted: nothing to change, still an answer of true.
  ASSERT_TRUE(update::RegisterRunEventSource(L"C:\\Tools\\BIOSUpdate.exe"));
  EXPECT_EQ(ReadValue(Source().get(), L"EventMessageFile").Text, L"C:\\Tools\\BIOSUpdate.exe");
}

TEST_F(RunEventTest, TheEventGoesOutWhenTheRegistrationCannotBeWritten) {
  // A lasting key cannot be made under a volatile one.
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, FKey.c_str(), 0, nullptr, REG_OPTION_VOLATILE,
                            KEY_WRITE | KEY_WOW64_64KEY, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  UniqueHKey volatileKey(key);
  update::EventSourceKey = FKey + L"\\BIOSUpdate";
  EXPECT_FALSE(update::RegisterRunEventSource(RunningExecutable()));

  EXPECT_TRUE(update::WriteRunEvent(FlashedRun()));
  EXPECT_EQ(FCalls.size(), 1u);
}

// The message table the registration points Event Viewer at.
#ifdef UPDATE_TEST_BIOSUPDATE
std::wstring WinPath(const char* UnixPath) {
  return testpaths::HostPath(UnixPath);
}

struct ModuleFree {
  void operator()(HMODULE Module) const { FreeLibrary(Module); }
};
using UniqueModule = std::unique_ptr<std::remove_pointer_t<HMODULE>, ModuleFree>;

// The text of message Id, with Strings inserted as Event Viewer does, or with
// the insertions left as they stand; empty when there is no such message.
std::wstring MessageText(HMODULE Module, DWORD Id, const std::vector<std::wstring>* Strings = nullptr) {
  std::vector<DWORD_PTR> arguments;
  DWORD flags = FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ALLOCATE_BUFFER;
  if (Strings != nullptr) {
    for (const std::wstring& text : *Strings) {
      arguments.push_back(reinterpret_cast<DWORD_PTR>(text.c_str()));
    }
    flags |= FORMAT_MESSAGE_ARGUMENT_ARRAY;
  } else {
    flags |= FORMAT_MESSAGE_IGNORE_INSERTS;
  }
  wchar_t* buffer = nullptr;
  const DWORD length =
      FormatMessageW(flags, Module, Id, 0, reinterpret_cast<wchar_t*>(&buffer), 0,
                     Strings != nullptr ? reinterpret_cast<va_list*>(arguments.data()) : nullptr);
  if (length == 0 || buffer == nullptr) {
    return L"";
  }
  std::wstring text(buffer, length);
  LocalFree(buffer);
  return text;
}

class MessageTable : public ::testing::Test {
protected:
  void SetUp() override {
    FModule.reset(LoadLibraryExW(WinPath(UPDATE_TEST_BIOSUPDATE).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
    ASSERT_TRUE(FModule) << "BIOSUpdate.exe cannot be opened, error " << GetLastError();
  }
  UniqueModule FModule;
};

TEST_F(MessageTable, TheToolHoldsATextForEveryExitCode) {
  for (ExitCode code : update::AllExitCodes) {
    const std::wstring text = MessageText(FModule.get(), static_cast<DWORD>(code));
    const std::string name = update::ExitCodeName(code);
    const std::wstring heading = L"exit code " + std::to_wstring(static_cast<DWORD>(code)) + L" (" +
                                 std::wstring(name.begin(), name.end()) + L")";
    EXPECT_NE(text.find(heading), std::wstring::npos) << name << ": " << std::string(text.begin(), text.end());
    EXPECT_NE(text.find(L"%1"), std::wstring::npos) << name;
  }
  // No message where there is no code.
  EXPECT_EQ(MessageText(FModule.get(), 3), L"");
}

TEST_F(MessageTable, TheEventsStringsFillTheText) {
  const std::vector<std::wstring> strings = {update::OutcomeSentence(ExitCode::RestartNeeded, L"install"),
                                             L"C:\\Packages\\board v2.cap", L"9f86d081"};
  const std::wstring text = MessageText(FModule.get(), 3010, &strings);
  for (const std::wstring& inserted : strings) {
    EXPECT_NE(text.find(inserted), std::wstring::npos) << std::string(inserted.begin(), inserted.end());
  }
  EXPECT_EQ(text.find(L"%"), std::wstring::npos);
}
#endif

}  // namespace
