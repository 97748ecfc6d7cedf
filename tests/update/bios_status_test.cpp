// Did the new BIOS take? The firmware strings read from an SMBIOS table,
// the judgement of a flash against the BIOS that runs after the restart, and
// the story through the machine's record: a flash, a second answer in the
// same start of Windows, a restart (the volatile Boot key dropped), the
// verdict written once. Real registry keys of the test's own, removed after.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cwchar>
#include <utility>
#include <set>
#include <string>
#include <vector>

#include "platform/Handles.h"
#include "update/BiosUpdateStatus.h"
#include "update/FirmwareIdentity.h"
#include "update/MachineRecord.h"

namespace {

using update::BiosUpdateState;
using update::ExitCode;
using update::FirmwareIdentity;

// One SMBIOS structure: type, formatted part after the 4-byte header, strings.
struct Structure {
  std::uint8_t Type;
  std::vector<std::uint8_t> Formatted;
  std::vector<std::string> Strings;
};

std::vector<std::uint8_t> Table(const std::vector<Structure>& Structures) {
  std::vector<std::uint8_t> body;
  std::uint16_t handle = 0;
  for (const Structure& s : Structures) {
    body.push_back(s.Type);
    body.push_back(static_cast<std::uint8_t>(4 + s.Formatted.size()));
    body.push_back(static_cast<std::uint8_t>(handle & 0xFF));
    body.push_back(static_cast<std::uint8_t>(handle++ >> 8));
    body.insert(body.end(), s.Formatted.begin(), s.Formatted.end());
    for (const std::string& text : s.Strings) {
      body.insert(body.end(), text.begin(), text.end());
      body.push_back(0);
    }
    if (s.Strings.empty()) body.push_back(0);
    body.push_back(0);
  }
  // RawSMBIOSData: calling method, SMBIOS 3.4, DMI revision, table length.
  std::vector<std::uint8_t> data = {0, 3, 4, 0};
  const auto length = static_cast<std::uint32_t>(body.size());
  for (int i = 0; i < 4; ++i) data.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
  data.insert(data.end(), body.begin(), body.end());
  return data;
}

// Type 0: vendor string 1, version 2, starting segment (2 bytes), release
// date 3, ROM size. Type 1: manufacturer, product, version, serial.
const Structure Bios = {0, {1, 2, 0x00, 0xF0, 3, 0xFF}, {"Corvault Systems", "1.07  ", "03/14/2026"}};
const Structure System = {1, {1, 2, 3, 4}, {"Corvault", "CV-4400", "rev A", "5CG1234XYZ"}};
const Structure Board = {2, {1, 2}, {"Corvault", "BASEBOARD"}};
const Structure End = {127, {}, {}};

TEST(FirmwareIdentity, TheBiosAndSystemStringsComeFromTheirStructuresWhateverStandsAroundThem) {
  struct Case {
    const char* Name;
    std::vector<std::uint8_t> Data;
    FirmwareIdentity Expected;
  };
  const FirmwareIdentity whole = {L"Corvault Systems", L"1.07", L"03/14/2026", L"Corvault", L"CV-4400",
                                  L"5CG1234XYZ", L""};
  FirmwareIdentity biosOnly = whole;
  biosOnly.SystemManufacturer = biosOnly.SystemProduct = biosOnly.SerialNumber = L"";
  std::vector<std::uint8_t> cut = Table({Bios, System, End});
  cut.resize(cut.size() - 20);  // inside the system's strings
  std::vector<std::uint8_t> longer = Table({Bios, System, End});
  longer[4] = 0xFF;  // a table length past the data
  const Structure noDate = {0, {1, 2}, {"Corvault Systems", "1.07"}};  // an early, short type 0
  FirmwareIdentity withoutDate = whole;
  withoutDate.BiosReleaseDate = L"";
  const Structure oddText = {0, {1, 2, 0, 0, 5}, {"Cor\xE9vault", "   ", "x"}};
  const Case cases[] = {
      {"in order", Table({Bios, System, End}), whole},
      {"other structures first", Table({Board, System, Board, Bios, End}), whole},
      {"a table that was cut", cut, biosOnly},
      {"a length past the data", longer, whole},
      {"a short structure, a string number past its set", Table({noDate, System, End}), withoutDate},
      {"no header", {0, 3, 4}, FirmwareIdentity()},
      {"odd bytes and blanks", Table({oddText, End}), {L"Cor?vault", L"", L"", L"", L"", L"", L""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const FirmwareIdentity read = update::ParseSmbios(c.Data);
    EXPECT_EQ(read.BiosVendor, c.Expected.BiosVendor);
    EXPECT_EQ(read.BiosVersion, c.Expected.BiosVersion);
    EXPECT_EQ(read.BiosReleaseDate, c.Expected.BiosReleaseDate);
    EXPECT_EQ(read.SystemManufacturer, c.Expected.SystemManufacturer);
    EXPECT_EQ(read.SystemProduct, c.Expected.SystemProduct);
    EXPECT_EQ(read.SerialNumber, c.Expected.SerialNumber);
  }
}

// The system's copy of the strings is what Windows started on; a key of the
// test's own stands in for it. This machine has no DMI tables of its own, so
// what the copy lacks comes out empty, and the host name is always read.
TEST(FirmwareIdentity, TheRealReadingTakesTheSystemsCopyFirst) {
  const std::wstring saved = update::FirmwareRegistryKey;
  const std::wstring copy = L"SOFTWARE\\CorvaultTest\\Bios-" + std::to_wstring(GetCurrentProcessId());
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, copy.c_str(), 0, nullptr, REG_OPTION_VOLATILE,
                            KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  {
    UniqueHKey owned(key);
    const std::pair<const wchar_t*, const wchar_t*> values[] = {
        {L"BIOSVendor", L"Corvault Systems"}, {L"BIOSVersion", L"1.07 "}, {L"BIOSReleaseDate", L"03/14/2026"},
        {L"SystemManufacturer", L"Corvault"}, {L"SystemProductName", L"CV-4400"}};
    for (const auto& [name, text] : values) {
      RegSetValueExW(owned.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                     static_cast<DWORD>((wcslen(text) + 1) * sizeof(wchar_t)));
    }
  }
  update::FirmwareRegistryKey = copy;
  const FirmwareIdentity read = update::RealFirmwareIdentity();
  update::FirmwareRegistryKey = saved;
  RegDeleteKeyExW(HKEY_LOCAL_MACHINE, copy.c_str(), KEY_WOW64_64KEY, 0);
  RegDeleteKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\CorvaultTest", KEY_WOW64_64KEY, 0);

  EXPECT_EQ(read.BiosText(), L"Corvault Systems, 1.07, 03/14/2026");
  EXPECT_EQ(read.SystemManufacturer, L"Corvault");
  EXPECT_EQ(read.SystemProduct, L"CV-4400");
  wchar_t host[256] = {};
  DWORD length = 256;
  ASSERT_TRUE(GetComputerNameExW(ComputerNameDnsHostname, host, &length));
  EXPECT_EQ(read.HostName, host);
  EXPECT_FALSE(read.HostName.empty());
}

TEST(BiosUpdateStatus, AFlashIsJudgedByTheBootItRanInAndTheBiosThatRunsNow) {
  struct Case {
    const char* Name;
    update::FlashFacts Facts;
    BiosUpdateState State;
    ExitCode Code;
  };
  const std::wstring oldBios = L"Corvault, 1.07, 03/14/2026";
  const std::wstring newBios = L"Corvault, 1.08, 06/01/2026";
  const Case cases[] = {
      {"nothing recorded", {L"", L"", L"", L"{b}", oldBios}, BiosUpdateState::NoneRecorded, ExitCode::NoUpdateRecorded},
      {"flashed in this boot", {L"pending restart", L"{a}", oldBios, L"{a}", oldBios}, BiosUpdateState::PendingRestart,
       ExitCode::RestartNeeded},
      {"restarted, changed", {L"pending restart", L"{a}", oldBios, L"{b}", newBios}, BiosUpdateState::Applied,
       ExitCode::Success},
      {"restarted, no boot id yet", {L"pending restart", L"{a}", oldBios, L"", newBios}, BiosUpdateState::Applied,
       ExitCode::Success},
      {"restarted, unchanged", {L"pending restart", L"{a}", oldBios, L"{b}", oldBios}, BiosUpdateState::NotApplied,
       ExitCode::BiosNotApplied},
      {"settled before, still unchanged", {L"not applied", L"{a}", oldBios, L"{c}", oldBios},
       BiosUpdateState::NotApplied, ExitCode::BiosNotApplied},
      {"restarted, unreadable now", {L"pending restart", L"{a}", oldBios, L"{b}", L""}, BiosUpdateState::Unknown,
       ExitCode::BiosUnreadable},
      {"restarted, unreadable then", {L"pending restart", L"{a}", L"", L"{b}", newBios}, BiosUpdateState::Unknown,
       ExitCode::BiosUnreadable},
      {"a later update failed", {L"failed", L"{a}", oldBios, L"{b}", newBios}, BiosUpdateState::Failed,
       ExitCode::LastUpdateFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const BiosUpdateState state = update::JudgeBiosUpdate(c.Facts);
    EXPECT_EQ(state, c.State);
    EXPECT_EQ(update::StatusExitCode(state), c.Code);
  }
}

// Every answer of /status is a code of the table, and no two share one.
TEST(BiosUpdateStatus, EveryStateHasItsOwnDocumentedCode) {
  const BiosUpdateState states[] = {BiosUpdateState::NoneRecorded, BiosUpdateState::PendingRestart,
                                    BiosUpdateState::Applied,      BiosUpdateState::NotApplied,
                                    BiosUpdateState::Unknown,      BiosUpdateState::Failed};
  std::set<ExitCode> codes;
  std::set<std::wstring> names;
  for (BiosUpdateState state : states) {
    const ExitCode code = update::StatusExitCode(state);
    codes.insert(code);
    names.insert(update::BiosUpdateStateName(state));
    EXPECT_NE(std::find(std::begin(update::AllExitCodes), std::end(update::AllExitCodes), code),
              std::end(update::AllExitCodes));
  }
  EXPECT_EQ(codes.size(), std::size(states));
  EXPECT_EQ(names.size(), std::size(states));
}

// The tool's key pointed at one of the test's own for the scope.
class TestRecordKey {
 public:
  TestRecordKey()
      : FSaved(update::MachineRecordKey),
        FKey(L"SOFTWARE\\CorvaultTest\\BiosStatus-" + std::to_wstring(GetCurrentProcessId())) {
    update::MachineRecordKey = FKey;
  }
  ~TestRecordKey() {
    update::MachineRecordKey = FSaved;
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, FKey.c_str());
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\CorvaultTest", KEY_WOW64_64KEY, 0);
  }
  TestRecordKey(const TestRecordKey&) = delete;
  TestRecordKey& operator=(const TestRecordKey&) = delete;
  // What a restart does to the record: Windows drops the volatile Boot key.
  void Restart() const { RegDeleteTreeW(HKEY_LOCAL_MACHINE, (FKey + L"\\Boot").c_str()); }
  std::wstring Text(const wchar_t* Name) const {
    wchar_t text[512] = {};
    DWORD bytes = sizeof text;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, FKey.c_str(), Name, RRF_RT_REG_SZ, nullptr, text,
                     &bytes) != ERROR_SUCCESS) {
      return L"(missing)";
    }
    return text;
  }

 private:
  std::wstring FSaved;
  std::wstring FKey;
};

FirmwareIdentity Running(const wchar_t* Version) {
  return {L"Corvault", Version, L"03/14/2026", L"Corvault", L"CV-4400", L"5CG1234XYZ", L"PC-0042"};
}

update::RunRecord RecordOf(const wchar_t* Mode, ExitCode Code, const wchar_t* Version) {
  update::RunRecord run;
  run.Mode = Mode;
  run.Code = Code;
  run.RestartNeeded = Code == ExitCode::RestartNeeded;
  // As a run's outcome records it: 3010 here stands for a run that flashed.
  run.Flashed = Code == ExitCode::RestartNeeded;
  run.ToolVersion = L"4.00.01";
  run.Firmware = Running(Version);
  return run;
}

TEST(BiosUpdateStatus, TheRecordCarriesAFlashAcrossTheRestartAndAVerdictIsWrittenOnce) {
  struct Case {
    const char* Name;
    const wchar_t* AfterRestart;  // the BIOS that runs after the restart
    BiosUpdateState Verdict;
  };
  const Case cases[] = {
      {"taken", L"1.08", BiosUpdateState::Applied},
      {"kept its old image", L"1.07", BiosUpdateState::NotApplied},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TestRecordKey key;
    ASSERT_TRUE(update::WriteMachineRecord(RecordOf(L"install", ExitCode::RestartNeeded, L"1.07")));
    EXPECT_EQ(key.Text(L"BiosVersion"), L"1.07");
    EXPECT_EQ(key.Text(L"SystemSerialNumber"), L"5CG1234XYZ");
    EXPECT_EQ(key.Text(L"HostName"), L"PC-0042");
    EXPECT_EQ(key.Text(L"ReplacedBios"), L"Corvault, 1.07, 03/14/2026");
    EXPECT_EQ(key.Text(L"BiosUpdateStatus"), L"pending restart");
    const std::wstring flashedIn = key.Text(L"FlashedBootId");
    EXPECT_EQ(flashedIn.size(), 38u);

    // A check in the same boot changes nothing of the flash's.
    ASSERT_TRUE(update::WriteMachineRecord(RecordOf(L"check", ExitCode::OnBattery, L"1.07")));
    EXPECT_EQ(update::ReadBiosUpdateStatus(Running(L"1.07")).State, BiosUpdateState::PendingRestart);
    EXPECT_EQ(update::SettleBiosUpdate(Running(c.AfterRestart)), BiosUpdateState::NoneRecorded);
    EXPECT_EQ(key.Text(L"BiosUpdateStatus"), L"pending restart");
    EXPECT_EQ(key.Text(L"FlashedBootId"), flashedIn);

    key.Restart();
    const update::BiosUpdateStatus status = update::ReadBiosUpdateStatus(Running(c.AfterRestart));
    EXPECT_EQ(status.State, c.Verdict);
    EXPECT_EQ(status.ReplacedBios, L"Corvault, 1.07, 03/14/2026");
    EXPECT_EQ(key.Text(L"BiosUpdateStatus"), L"pending restart");  // reading wrote nothing
    EXPECT_EQ(update::SettleBiosUpdate(Running(c.AfterRestart)), c.Verdict);
    EXPECT_EQ(key.Text(L"BiosUpdateStatus"), update::BiosUpdateStateName(c.Verdict));
    EXPECT_EQ(update::SettleBiosUpdate(Running(c.AfterRestart)), BiosUpdateState::NoneRecorded);

    // An update that fails afterwards is what the machine's status says.
    ASSERT_TRUE(update::WriteMachineRecord(RecordOf(L"install", ExitCode::WrongFile, c.AfterRestart)));
    EXPECT_EQ(update::ReadBiosUpdateStatus(Running(c.AfterRestart)).State, BiosUpdateState::Failed);
    EXPECT_EQ(key.Text(L"BiosVersion"), c.AfterRestart);
  }
}

TEST(BiosUpdateStatus, ASecondAnswerInTheSameBootKeepsTheBiosTheFirstFlashReplaced) {
  TestRecordKey key;
  ASSERT_TRUE(update::WriteMachineRecord(RecordOf(L"install", ExitCode::RestartNeeded, L"1.07")));
  const std::wstring flashedUtc = key.Text(L"FlashedUtc");
  ASSERT_TRUE(update::WriteMachineRecord(RecordOf(L"install", ExitCode::RestartNeeded, L"1.07-changed")));
  EXPECT_EQ(key.Text(L"ReplacedBios"), L"Corvault, 1.07, 03/14/2026");
  EXPECT_EQ(key.Text(L"FlashedUtc"), flashedUtc);
  EXPECT_EQ(key.Text(L"BiosVersion"), L"1.07-changed");
}

}  // namespace
