// The quiet mode as a deployment engine runs it: the real BIOSUpdate.exe
// started with a command line on a fresh copy of the kit (the board
// simulator standing in for the board), its exit code read when it ends.
// Each scenario checks the code, what the board holds, which programs ran
// (the simulator's journal), that no window appeared, the log line by line
// as CMTrace reads it, the JSON result, and the registry record.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <windows.h>
#include <bcrypt.h>

#include "Board.h"
#include "KitCopy.h"
#include "Scenario.h"
#include "ToolDriver.h"

namespace e2e {
namespace {

constexpr DWORD RunTimeoutMs = 120000;

// What the kit and the machine look like before the run.
enum class Setup {
  None,
  NoMeDriver,     // the ME interface driver's value is missing
  LockHeld,       // another copy holds the machine-wide lock
  CapsuleAbsent,  // the named capsule is not there
  PendingSame,    // this boot waits for the restart after a flash of the same capsule
  PendingOther,   // this boot waits for the restart after a flash of another capsule
};

// What a scenario expects of the board: nothing flashed, flashed, flashed and the ME updated.
enum class Board { Untouched, Flashed, FlashedAndMeUpdated };

struct QuietCase {
  const char* Name;
  const wchar_t* Arguments;  // %CAPSULE% is the capsule's full path, %KIT% the kit
  const wchar_t* Capsule;
  std::function<void(BoardSettings&)> Change;
  Setup Before;
  DWORD Code;
  Board Outcome;
  bool Asks;     // the ROM tool is asked about the board and the file
  bool Flashes;  // the ROM tool is asked to flash
  bool Detects;  // the detection value names this capsule afterwards (else it is left as it was)
};

constexpr const wchar_t* RecordKey = L"SOFTWARE\\Corvault\\BIOSUpdate";
// What the detection value held before the run: an earlier flash of another capsule.
constexpr const wchar_t* EarlierFlash = L"00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

// The capsule's SHA-256 as the record spells it: 64 lower-case hex digits.
std::wstring Sha256Hex(const std::vector<unsigned char>& Bytes) {
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  unsigned char digest[32] = {};
  if (BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0) != 0) {
    return L"";
  }
  BCRYPT_HASH_HANDLE hash = nullptr;
  bool hashed = BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0) == 0;
  hashed = hashed && BCryptHashData(hash, const_cast<PUCHAR>(Bytes.data()), static_cast<ULONG>(Bytes.size()), 0) == 0;
  hashed = hashed && BCryptFinishHash(hash, digest, sizeof(digest), 0) == 0;
  if (hash != nullptr) {
    BCryptDestroyHash(hash);
  }
  BCryptCloseAlgorithmProvider(algorithm, 0);
  std::wstring hex;
  for (unsigned char byte : digest) {
    hex += L"0123456789abcdef"[byte >> 4];
    hex += L"0123456789abcdef"[byte & 15];
  }
  return hashed ? hex : L"";
}

std::wstring RecordedText(const wchar_t* Name) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, RecordKey, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS) {
    return L"(no record)";
  }
  wchar_t text[256] = {};
  DWORD size = sizeof(text) - sizeof(wchar_t);
  DWORD type = 0;
  const LONG read = RegQueryValueExW(key, Name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
  RegCloseKey(key);
  return read == ERROR_SUCCESS && type == REG_SZ ? std::wstring(text) : L"(none)";
}

// The machine as the case wants it: a new start of Windows (the volatile
// boot key gone), an earlier flash named by the detection value, and, for
// a pending restart, this boot tied to it as the tool ties it.
bool PrepareRecord(Setup Before, const std::wstring& CapsuleHash) {
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, RecordKey);
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, RecordKey, 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &key,
                      nullptr) != ERROR_SUCCESS) {
    return false;
  }
  const auto setText = [](HKEY Key, const wchar_t* Name, const std::wstring& Text) {
    return RegSetValueExW(Key, Name, 0, REG_SZ, reinterpret_cast<const BYTE*>(Text.c_str()),
                          static_cast<DWORD>((Text.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
  };
  const bool pending = Before == Setup::PendingSame || Before == Setup::PendingOther;
  bool ok = setText(key, L"FlashedCapsuleSha256", Before == Setup::PendingSame ? CapsuleHash : EarlierFlash);
  if (pending) {
    const std::wstring bootId = L"{5eed0000-0000-0000-0000-000000000001}";
    const DWORD one = 1;
    ok &= RegSetValueExW(key, L"RestartPending", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof(one)) ==
          ERROR_SUCCESS;
    ok &= setText(key, L"RestartPendingBootId", bootId);
    HKEY boot = nullptr;
    ok &= RegCreateKeyExW(key, L"Boot", 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr,
                          &boot, nullptr) == ERROR_SUCCESS;
    if (boot != nullptr) {
      ok &= setText(boot, L"BootId", bootId);
      RegCloseKey(boot);
    }
  }
  RegCloseKey(key);
  return ok;
}

std::wstring Expand(std::wstring Text, const std::wstring& Capsule, const std::wstring& Kit) {
  for (const auto& [token, value] : {std::pair<std::wstring, std::wstring>{L"%CAPSULE%", Capsule}, {L"%KIT%", Kit}}) {
    for (std::size_t at = Text.find(token); at != std::wstring::npos; at = Text.find(token, at + value.size())) {
      Text.replace(at, token.size(), value);
    }
  }
  return Text;
}

// Every line of a CMTrace log: message, then each attribute CMTrace reads.
bool IsCmTraceLine(const std::string& Line) {
  static const std::regex format(
      R"(<!\[LOG\[[^\r\n]*\]LOG\]!><time="\d\d:\d\d:\d\d\.\d\d\d[+-]\d{3}" date="\d\d-\d\d-\d{4}" )"
      R"(component="[^"]+" context="[^"]*" type="[123]" thread="\d+" file="[^"]*">)");
  return std::regex_match(Line, format);
}

std::optional<DWORD> RecordedExitCode() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Corvault\\BIOSUpdate", 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY,
                    &key) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  DWORD value = 0;
  DWORD size = sizeof(value);
  DWORD type = 0;
  const LONG read = RegQueryValueExW(key, L"LastExitCode", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(key);
  if (read != ERROR_SUCCESS || type != REG_DWORD) {
    return std::nullopt;
  }
  return value;
}

class QuietRun : public ::testing::TestWithParam<QuietCase> {};

TEST_P(QuietRun, AnswersWithItsExitCodeAndItsRecords) {
  const QuietCase& c = GetParam();
  MeDriverValue driver(c.Before != Setup::NoMeDriver);
  ASSERT_TRUE(driver.Ok());
  BoardSettings board;
  if (c.Change) {
    c.Change(board);
  }
  const std::vector<std::wstring> capsules =
      c.Capsule != nullptr && c.Before != Setup::CapsuleAbsent ? std::vector<std::wstring>{c.Capsule}
                                                               : std::vector<std::wstring>{};
  const auto kitCopy = MakeScenarioKit(board, capsules);
  ASSERT_EQ(kitCopy->Error(), "");
  const KitCopy& kit = *kitCopy;
  const std::wstring capsule = kit.CapsulePath(c.Capsule != nullptr ? c.Capsule : L"demo.cap");
  // The records in a folder the run makes itself: the tool writes them only
  // into a folder that no one but SYSTEM, Administrators and TrustedInstaller
  // may write, or one it made (Wine shows every other folder as its user's).
  const std::wstring log = kit.File(L"records\\run.log");
  const std::wstring result = kit.File(L"records\\run.json");
  const auto capsuleBytes = ReadFileBytes(capsule);
  const std::wstring capsuleHash =
      capsuleBytes ? Sha256Hex(std::vector<unsigned char>(capsuleBytes->begin(), capsuleBytes->end())) : L"";
  ASSERT_EQ(capsuleHash.size(), c.Before == Setup::CapsuleAbsent ? 0u : 64u);
  ASSERT_TRUE(PrepareRecord(c.Before, capsuleHash));
  const std::wstring detectionBefore = RecordedText(L"FlashedCapsuleSha256");
  HANDLE lock = INVALID_HANDLE_VALUE;
  if (c.Before == Setup::LockHeld) {
    // Another copy holds the machine's lock file open, unshared.
    wchar_t programData[MAX_PATH] = {};
    ASSERT_GT(GetEnvironmentVariableW(L"ProgramData", programData, MAX_PATH), 0u);
    std::wstring folder = std::wstring(programData) + L"\\Corvault";
    CreateDirectoryW(folder.c_str(), nullptr);
    folder += L"\\BIOSUpdate";
    CreateDirectoryW(folder.c_str(), nullptr);
    lock = CreateFileW((folder + L"\\update.lock").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, 0,
                       nullptr);
    ASSERT_NE(lock, INVALID_HANDLE_VALUE);
  }

  const std::wstring arguments =
      Expand(c.Arguments, L"\"" + capsule + L"\"", kit.Folder()) + L" \"/log:" + log + L"\" \"/result:" + result + L"\"";
  const QuietRunResult run = RunQuiet(kit.Folder(), arguments, RunTimeoutMs);
  if (lock != INVALID_HANDLE_VALUE) {
    CloseHandle(lock);
  }
  ASSERT_TRUE(run.ExitCode.has_value()) << run.Error;
  EXPECT_EQ(*run.ExitCode, c.Code);
  EXPECT_FALSE(run.ShowedAWindow) << run.Error;

  // The board.
  const auto image = ReadCapsule(capsule);
  if (c.Outcome == Board::Untouched) {
    EXPECT_EQ(kit.Rom(), KitCopy::OriginalRom);
  } else {
    ASSERT_TRUE(image.has_value());
    EXPECT_TRUE(kit.Rom() == image->Payload) << "the ROM does not hold the capsule's payload";
  }
  EXPECT_EQ(kit.BoardValue(L"MeVersion") == MeImageVersion(kit.File(L"Mefw.BIN")),
            c.Outcome == Board::FlashedAndMeUpdated);

  // Which programs ran: the probe with a driver, the checks when asked, the
  // flash when flashed.
  const std::wstring folder = kit.Folder();
  const std::vector<JournalEntry> journal = kit.Journal();
  bool flashAsked = false;
  bool checksAsked = false;
  for (const JournalEntry& entry : journal) {
    flashAsked = flashAsked || (!entry.Arguments.empty() && entry.Arguments[0] == L"-FlashBIOS");
    checksAsked = checksAsked || (!entry.Arguments.empty() && entry.Arguments[0] == L"-GetFileInfo");
  }
  EXPECT_EQ(checksAsked, c.Asks);
  EXPECT_EQ(flashAsked, c.Flashes);
  // A machine that waits for its restart runs none of the maker's programs.
  if (c.Before == Setup::PendingSame || c.Before == Setup::PendingOther) {
    EXPECT_TRUE(journal.empty()) << journal.size() << " programs ran";
  }

  // The detection value: only a flash names its capsule; every other run
  // leaves it as it was.
  EXPECT_EQ(RecordedText(L"FlashedCapsuleSha256"), c.Detects ? capsuleHash : detectionBefore);

  // The log, line by line as CMTrace reads it, ending with the exit code.
  const auto text = ReadFileBytes(log);
  ASSERT_TRUE(text.has_value()) << "no log";
  std::size_t lines = 0;
  std::string last;
  // UTF-8, with its mark at the start of the file.
  EXPECT_EQ(text->rfind("\xEF\xBB\xBF", 0), 0u);
  for (std::size_t start = 3; start < text->size();) {
    std::size_t end = text->find("\r\n", start);
    ASSERT_NE(end, std::string::npos) << "a line without CR LF";
    const std::string line = text->substr(start, end - start);
    EXPECT_TRUE(IsCmTraceLine(line)) << line;
    last = line;
    ++lines;
    start = end + 2;
  }
  EXPECT_GE(lines, c.Code == 2 ? 1u : 2u);
  EXPECT_NE(last.find("exit code " + std::to_string(c.Code)), std::string::npos) << last;

  if (c.Code == 2) {
    // Bad arguments: nothing touched but the default log.
    EXPECT_FALSE(FileExists(result));
    return;
  }
  // The result names the code; the registry records it (another copy's run
  // leaves the record to that copy).
  const auto document = ReadFileBytes(result);
  ASSERT_TRUE(document.has_value()) << "no result";
  EXPECT_NE(document->find("\"exitCode\": " + std::to_string(c.Code) + ","), std::string::npos) << *document;
  // Every result says when the run ended; the ME probe, one of the board
  // maker's programs, is a step of its own wherever the checks ran.
  EXPECT_NE(document->find("\"endUtc\": \"20"), std::string::npos) << *document;
  EXPECT_EQ(document->find("\"ME probe\"") != std::string::npos, c.Asks) << *document;
  if (c.Code != 1618) {
    EXPECT_EQ(RecordedExitCode(), std::optional<DWORD>(c.Code));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Kit, QuietRun,
    ::testing::Values(
        QuietCase{"install_good", L"/install %CAPSULE%", L"demo.cap", nullptr, Setup::None, 3010,
                  Board::FlashedAndMeUpdated, true, true, true},
        QuietCase{"install_wrong_model", L"-INSTALL %CAPSULE%", L"wrong model.cap", nullptr, Setup::None, 11,
                  Board::Untouched, true, false, false},
        QuietCase{"install_damaged", L"/install %CAPSULE%", L"damaged.cap", nullptr, Setup::None, 12,
                  Board::Untouched, true, false, false},
        QuietCase{"failed_flash", L"/install %CAPSULE%", L"demo.cap", [](BoardSettings& b) { b.FlashResult = 5; },
                  Setup::None, 19, Board::Untouched, true, true, false},
        QuietCase{"crashed_flash", L"/install %CAPSULE%", L"demo.cap", [](BoardSettings& b) { b.FlashCrash = true; },
                  Setup::None, 19, Board::Untouched, true, true, false},
        QuietCase{"me_update_failed", L"/install %CAPSULE%", L"demo.cap", [](BoardSettings& b) { b.MeResult = 7; },
                  Setup::None, 20, Board::Flashed, true, true, true},
        QuietCase{"me_state_unknown", L"/install %CAPSULE%", L"demo.cap",
                  [](BoardSettings& b) { b.MeVersion = "unknown"; }, Setup::None, 21, Board::Flashed, true, true, true},
        QuietCase{"no_me_driver", L"/install %CAPSULE%", L"demo.cap", nullptr, Setup::NoMeDriver, 22,
                  Board::Untouched, false, false, false},
        QuietCase{"another_copy_running", L"/install %CAPSULE%", L"demo.cap", nullptr, Setup::LockHeld, 1618,
                  Board::Untouched, false, false, false},
        QuietCase{"bad_arguments", L"/install %CAPSULE% /force", L"demo.cap", nullptr, Setup::None, 2,
                  Board::Untouched, false, false, false},
        QuietCase{"missing_capsule", L"/install %CAPSULE%", L"demo.cap", nullptr, Setup::CapsuleAbsent, 10,
                  Board::Untouched, false, false, false},
        QuietCase{"check_good", L"/check %CAPSULE%", L"demo.cap", nullptr, Setup::None, 0, Board::Untouched, true,
                  false, false},
        QuietCase{"check_wrong_model", L"/Check %CAPSULE%", L"wrong model.cap", nullptr, Setup::None, 11,
                  Board::Untouched, true, false, false},
        QuietCase{"check_damaged", L"/check %CAPSULE%", L"damaged.cap", nullptr, Setup::None, 12, Board::Untouched,
                  true, false, false},
        QuietCase{"check_failed_flash_board", L"/check %CAPSULE%", L"demo.cap",
                  [](BoardSettings& b) { b.FlashResult = 5; }, Setup::None, 0, Board::Untouched, true, false, false},
        QuietCase{"check_no_me_driver", L"/check %CAPSULE%", L"demo.cap", nullptr, Setup::NoMeDriver, 22,
                  Board::Untouched, false, false, false},
        QuietCase{"pending_same_capsule", L"/install %CAPSULE%", L"demo.cap", nullptr, Setup::PendingSame, 3010,
                  Board::Untouched, false, false, false},
        QuietCase{"pending_other_capsule", L"/install %CAPSULE%", L"demo.cap", nullptr, Setup::PendingOther, 24,
                  Board::Untouched, false, false, false},
        QuietCase{"check_pending_other_capsule", L"/check %CAPSULE%", L"demo.cap", nullptr, Setup::PendingOther, 24,
                  Board::Untouched, false, false, false},
        QuietCase{"check_missing_capsule", L"-check %CAPSULE%", L"demo.cap", nullptr, Setup::CapsuleAbsent, 10,
                  Board::Untouched, false, false, false}),
    [](const ::testing::TestParamInfo<QuietCase>& Info) { return std::string(Info.param.Name); });

// The BIOS Windows reports as running: its copy of the SMBIOS strings, a
// volatile key Wine makes at its start as Windows does at each boot. A
// simulated start of Windows writes the simulated board's version there and
// drops the tool's volatile Boot key; the end of the scope puts back what
// was there.
class SimulatedMachine {
 public:
  SimulatedMachine() {
    HKEY key = nullptr;
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, BiosKey, 0, nullptr, REG_OPTION_VOLATILE,
                    KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr, &key, nullptr);
    FKey = key;
    for (const wchar_t* name : Names) {
      FSaved.push_back(Read(name));
    }
    // No earlier run's record may stand for this story's.
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Corvault\\BIOSUpdate");
  }
  ~SimulatedMachine() {
    for (std::size_t i = 0; i < std::size(Names); ++i) {
      if (FSaved[i]) {
        Write(Names[i], *FSaved[i]);
      } else if (FKey != nullptr) {
        RegDeleteValueW(FKey, Names[i]);
      }
    }
    if (FKey != nullptr) RegCloseKey(FKey);
  }
  SimulatedMachine(const SimulatedMachine&) = delete;
  SimulatedMachine& operator=(const SimulatedMachine&) = delete;

  bool Ok() const { return FKey != nullptr; }
  // A start of Windows on a board that runs BiosVersion.
  void Start(const std::wstring& BiosVersion) {
    Write(L"BIOSVendor", L"Corvault Simulated");
    Write(L"BIOSVersion", BiosVersion);
    Write(L"BIOSReleaseDate", L"12/01/2026");
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Corvault\\BIOSUpdate\\Boot");
  }

 private:
  static constexpr const wchar_t* BiosKey = L"HARDWARE\\DESCRIPTION\\System\\BIOS";
  static constexpr const wchar_t* Names[] = {L"BIOSVendor", L"BIOSVersion", L"BIOSReleaseDate"};
  std::optional<std::wstring> Read(const wchar_t* Name) const {
    wchar_t text[256] = {};
    DWORD bytes = sizeof text;
    DWORD type = 0;
    if (FKey == nullptr || RegQueryValueExW(FKey, Name, nullptr, &type, reinterpret_cast<BYTE*>(text), &bytes) !=
                               ERROR_SUCCESS || type != REG_SZ) {
      return std::nullopt;
    }
    return std::wstring(text);
  }
  void Write(const wchar_t* Name, const std::wstring& Text) {
    RegSetValueExW(FKey, Name, 0, REG_SZ, reinterpret_cast<const BYTE*>(Text.c_str()),
                   static_cast<DWORD>((Text.size() + 1) * sizeof(wchar_t)));
  }
  HKEY FKey = nullptr;
  std::vector<std::optional<std::wstring>> FSaved;
};

struct StoryCase {
  const char* Name;
  bool KeepOldBios;         // the board refuses the flashed image at its next start
  DWORD AfterRestart;       // what /status answers after the restart
  const char* Status;       // and the result's status
};

class BiosUpdateStory : public ::testing::TestWithParam<StoryCase> {};

// install -> 3010 -> /status pending restart -> the restart -> /status
// applied (or not applied), and the next update run writes the verdict down.
TEST_P(BiosUpdateStory, StatusFollowsAFlashAcrossARestart) {
  const StoryCase& c = GetParam();
  MeDriverValue driver(true);
  ASSERT_TRUE(driver.Ok());
  BoardSettings board;
  board.KeepOldBios = c.KeepOldBios;
  const auto kitCopy = MakeScenarioKit(board, {L"demo.cap"});
  ASSERT_EQ(kitCopy->Error(), "");
  const KitCopy& kit = *kitCopy;
  SimulatedMachine machine;
  ASSERT_TRUE(machine.Ok());
  const std::wstring before = sim::ImageBiosVersion(kit.File(L"board.rom"));
  ASSERT_FALSE(before.empty());
  machine.Start(before);
  const std::wstring capsule = L"\"" + kit.CapsulePath(L"demo.cap") + L"\"";
  // Each run's log and result in a folder that run makes itself: the tool
  // writes them only into a folder that no one but SYSTEM, Administrators and
  // TrustedInstaller may write, or one it made (Wine shows every other folder
  // as its user's, the ones an earlier run made included).
  const auto records = [&](const wchar_t* Result) {
    return kit.File(std::wstring(L"records-") + Result + L"\\" + Result);
  };
  const auto logOf = [&](const wchar_t* Result) {
    return kit.File(std::wstring(L"records-") + Result + L"\\run.log");
  };
  const auto run = [&](const std::wstring& Arguments, const wchar_t* Result) {
    const QuietRunResult ran = RunQuiet(
        kit.Folder(), Arguments + L" \"/log:" + logOf(Result) + L"\" \"/result:" + records(Result) + L"\"",
        RunTimeoutMs);
    EXPECT_FALSE(ran.ShowedAWindow) << ran.Error;
    return ran.ExitCode.value_or(0xFFFFFFFF);
  };
  const auto status = [&](const wchar_t* Result) {
    const auto document = ReadFileBytes(records(Result));
    if (!document) return std::string("(no result)");
    const std::size_t at = document->find("\"biosUpdate\"");
    if (at == std::string::npos) return std::string("(no biosUpdate)");
    const std::string rest = document->substr(at);
    std::smatch found;
    static const std::regex field(R"re("status": (null|"[^"]*"))re");
    return std::regex_search(rest, found, field) ? found[1].str() : std::string("(no status)");
  };

  EXPECT_EQ(run(L"/status", L"none.json"), 32u);
  EXPECT_EQ(status(L"none.json"), "\"none\"");
  EXPECT_EQ(run(L"/install " + capsule, L"install.json"), 3010u);
  EXPECT_EQ(RecordedText(L"BiosVersion"), before);
  EXPECT_EQ(RecordedText(L"BiosUpdateStatus"), L"pending restart");
  EXPECT_EQ(run(L"/status", L"pending.json"), 3010u);
  EXPECT_EQ(status(L"pending.json"), "\"pending restart\"");
  const auto pending = ReadFileBytes(records(L"pending.json"));
  ASSERT_TRUE(pending.has_value());
  EXPECT_NE(pending->find("\"replacedBios\": \"Corvault Simulated, " + ToUtf8(before) + ", 12/01/2026\""),
            std::string::npos)
      << *pending;

  // The restart: the board runs what its ROM holds (or keeps its old BIOS),
  // and Windows starts again.
  std::wstring running;
  std::wstring why;
  ASSERT_TRUE(sim::RestartBoard(kit.Folder() + L"\\", running, why)) << ToUtf8(why);
  EXPECT_EQ(running != before, !c.KeepOldBios);
  machine.Start(running);

  EXPECT_EQ(run(L"/status", L"after.json"), c.AfterRestart);
  EXPECT_EQ(status(L"after.json"), std::string("\"") + c.Status + "\"");
  // /status changed nothing; the next update run writes the verdict down.
  EXPECT_EQ(RecordedText(L"BiosUpdateStatus"), L"pending restart");
  EXPECT_EQ(run(L"/check " + capsule, L"check.json"), 0u);
  EXPECT_EQ(RecordedText(L"BiosUpdateStatus"), FromUtf8(c.Status));
  EXPECT_EQ(RecordedText(L"BiosVersion"), running);
  const auto text = ReadFileBytes(logOf(L"check.json"));
  ASSERT_TRUE(text.has_value());
  EXPECT_NE(text->find(std::string("the new BIOS was ") + c.Status), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Kit, BiosUpdateStory,
    ::testing::Values(StoryCase{"taken", false, 0, "applied"}, StoryCase{"kept_old_bios", true, 30, "not applied"}),
    [](const ::testing::TestParamInfo<StoryCase>& Info) { return std::string(Info.param.Name); });

}  // namespace
}  // namespace e2e
