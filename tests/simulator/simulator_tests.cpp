// The board simulator's stand-ins, run as real child processes on a kit
// folder laid out for each test. The kit's own name holds a blank, and the
// programs are started as the update tool starts them (ShellExecuteExW,
// hidden, paths composed from the folder with its closing backslash), so
// every case also proves that such paths arrive whole.
#include <gtest/gtest.h>

#include "Board.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <shellapi.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "BuildPath.h"
#include "Journal.h"

namespace fs = std::filesystem;

namespace {

constexpr const wchar_t* kBoardModel = L"SIM-TEST-A1";
constexpr const wchar_t* kBoardMe = L"10.0.0.7";
constexpr const wchar_t* kImageMe = L"12.0.3.1";
constexpr const wchar_t* kImage5MMe = L"12.0.9.9";
constexpr const char* kOriginalRom = "ORIGINAL ROM OF THE TEST BOARD";
constexpr DWORD kChildTimeoutMs = 60000;

constexpr int kExitUsage = 100;
constexpr int kExitNoBoard = 101;

std::wstring HostPath(const char* path) { return testpaths::HostPath(path); }

std::string ToUtf8(const std::wstring& text) {
  if (text.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(size_t(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::wstring Ini(const fs::path& file, const wchar_t* section, const wchar_t* key) {
  wchar_t buffer[512];
  GetPrivateProfileStringW(section, key, L"<absent>", buffer, 512, file.wstring().c_str());
  return buffer;
}

ULONGLONG Ticks(const FILETIME& time) { return (ULONGLONG(time.dwHighDateTime) << 32) | time.dwLowDateTime; }

// When a file was last written, in FILETIME ticks; 0 when it is missing.
ULONGLONG LastWritten(const fs::path& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(path.wstring().c_str(), GetFileExInfoStandard, &data)) return 0;
  return Ticks(data.ftLastWriteTime);
}

// Waits for a child without letting a hung one hang the test run; with
// endedAt, also reports when the child ended (FILETIME ticks), as the system
// recorded it.
DWORD WaitAndClose(HANDLE process, ULONGLONG* endedAt = nullptr) {
  DWORD code = 0xDEAD;
  if (WaitForSingleObject(process, kChildTimeoutMs) != WAIT_OBJECT_0) {
    ADD_FAILURE() << "child process did not end within " << kChildTimeoutMs << " ms";
    TerminateProcess(process, 0xDEAD);
    WaitForSingleObject(process, 5000);
  }
  GetExitCodeProcess(process, &code);
  if (endedAt != nullptr) {
    FILETIME created{}, ended{}, kernel{}, user{};
    GetProcessTimes(process, &created, &ended, &kernel, &user);
    *endedAt = Ticks(ended);
  }
  CloseHandle(process);
  return code;
}

// Starts a program exactly as the update tool does: shell "open", no owner,
// hidden, keep the process handle.
DWORD RunLikeTheTool(const std::wstring& program, const std::wstring& folder,
                     const std::wstring& parameters, ULONGLONG* endedAt = nullptr) {
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS;
  info.lpVerb = L"open";
  info.lpFile = program.c_str();
  info.lpParameters = parameters.c_str();
  info.lpDirectory = folder.c_str();
  info.nShow = SW_HIDE;
  if (!ShellExecuteExW(&info) || info.hProcess == nullptr) {
    ADD_FAILURE() << "cannot start " << ToUtf8(program);
    return 0xDEAD;
  }
  return WaitAndClose(info.hProcess, endedAt);
}

// Starts a command line with its standard output and error going to a file,
// as a person at a console would see them.
// Wine may hold the child's inherited handle a moment after the child ends,
// so each run gets a file of its own and the kit's removal takes it away.
DWORD RunCapturingOutput(std::wstring commandLine, const fs::path& folder, std::string& output) {
  static int runs = 0;
  fs::path outFile = folder / (L"captured-output-" + std::to_wstring(++runs) + L".txt");
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE out = CreateFileW(outFile.wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           &sa, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) {
    ADD_FAILURE() << "cannot create the output file";
    return 0xDEAD;
  }
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = out;
  si.hStdError = out;
  PROCESS_INFORMATION pi{};
  BOOL started = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0,
                                nullptr, folder.wstring().c_str(), &si, &pi);
  CloseHandle(out);
  if (!started) {
    ADD_FAILURE() << "cannot start " << ToUtf8(commandLine);
    return 0xDEAD;
  }
  CloseHandle(pi.hThread);
  DWORD code = WaitAndClose(pi.hProcess);
  output = ReadBytes(outFile);
  return code;
}

// A command line run in a job of its own, as the update tool runs each
// tool: the test can wait for the started process, and then for every
// process it started in turn. Whatever still runs at the end is ended.
class JobRun {
public:
  JobRun(std::wstring commandLine, const std::wstring& folder) {
    FJob = CreateJobObjectW(nullptr, nullptr);
    FPort = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1);
    JOBOBJECT_ASSOCIATE_COMPLETION_PORT port{FJob, FPort};
    if (FJob == nullptr || FPort == nullptr ||
        !SetInformationJobObject(FJob, JobObjectAssociateCompletionPortInformation, &port, sizeof port)) {
      ADD_FAILURE() << "cannot make a job with a completion port";
      return;
    }
    STARTUPINFOW si{};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi{};
    // Suspended until it is in the job, so nothing it starts escapes it.
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                        folder.c_str(), &si, &pi)) {
      ADD_FAILURE() << "cannot start " << ToUtf8(commandLine);
      return;
    }
    FProcess = pi.hProcess;
    if (!AssignProcessToJobObject(FJob, FProcess)) ADD_FAILURE() << "cannot put the process in the job";
    ResumeThread(pi.hThread);
    CloseHandle(pi.hThread);
  }
  ~JobRun() {
    if (FJob != nullptr && !FAllEnded) {
      TerminateJobObject(FJob, 0xDEAD);
      WaitForAll(5000);
    }
    if (FProcess != nullptr) CloseHandle(FProcess);
    if (FPort != nullptr) CloseHandle(FPort);
    if (FJob != nullptr) CloseHandle(FJob);
  }
  JobRun(const JobRun&) = delete;
  JobRun& operator=(const JobRun&) = delete;

  // WAIT_OBJECT_0 once the started process has ended (its exit code in
  // code), WAIT_TIMEOUT while it still runs.
  DWORD WaitForStarted(DWORD timeoutMs, DWORD& code) const {
    code = 0xDEAD;
    if (FProcess == nullptr) return WAIT_FAILED;
    DWORD waited = WaitForSingleObject(FProcess, timeoutMs);
    if (waited == WAIT_OBJECT_0) GetExitCodeProcess(FProcess, &code);
    return waited;
  }
  // The started process's exit code; a test failure when it does not end.
  DWORD ExitCodeOfStarted() const {
    DWORD code = 0xDEAD;
    if (WaitForStarted(kChildTimeoutMs, code) != WAIT_OBJECT_0)
      ADD_FAILURE() << "the started process did not end within " << kChildTimeoutMs << " ms";
    return code;
  }
  // True once no process of the job is left.
  bool WaitForAll(DWORD timeoutMs) {
    ULONGLONG deadline = GetTickCount64() + timeoutMs;
    while (!FAllEnded && FPort != nullptr) {
      ULONGLONG now = GetTickCount64();
      if (now >= deadline) break;
      DWORD message = 0;
      ULONG_PTR key = 0;
      LPOVERLAPPED detail = nullptr;
      if (!GetQueuedCompletionStatus(FPort, &message, &key, &detail, DWORD(deadline - now))) break;
      if (key == ULONG_PTR(FJob) && message == JOB_OBJECT_MSG_ACTIVE_PROCESS_ZERO) FAllEnded = true;
    }
    return FAllEnded;
  }
  void EndAll() { TerminateJobObject(FJob, 0xDEAD); }

private:
  HANDLE FJob = nullptr;
  HANDLE FPort = nullptr;
  HANDLE FProcess = nullptr;
  bool FAllEnded = false;
};

using sim::JournalLine;

class SimKit : public ::testing::Test {
protected:
  void SetUp() override {
    static int counter = 0;
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    FRoot = fs::path(temp) / (L"sim kit " + std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(++counter));
    fs::remove_all(FRoot);
    fs::create_directories(FRoot / L"Tool" / L"QoUpIo");
    fs::path build = HostPath(SIM_BUILD_DIR);
    fs::path source = HostPath(SIM_SOURCE_DIR);
    fs::copy_file(build / L"QoUpIoIns.exe", FRoot / L"Tool" / L"QoUpIo" / L"QoUpIoIns.exe");
    fs::copy_file(build / L"Romgate.exe", FRoot / L"Tool" / L"Romgate.exe");
    fs::copy_file(build / L"FWUpdLcl.exe", FRoot / L"FWUpdLcl.exe");
    fs::copy_file(build / L"FWUpdLcl64.exe", FRoot / L"FWUpdLcl64.exe");
    fs::copy_file(source / L"fwprobe.bat", FRoot / L"fwprobe.bat");
    fs::copy_file(source / L"fwprobe64.bat", FRoot / L"fwprobe64.bat");
    FMkcap = build / L"mkcap.exe";
    WriteImage(L"Mefw.BIN", kImageMe);
    WriteImage(L"Mefw5M.BIN", kImage5MMe);
    WriteBoard();
    WriteBytes(FRoot / L"board.rom", kOriginalRom);
  }

  void TearDown() override {
    // A child's handle can outlive the child briefly under Wine.
    std::error_code error;
    for (int attempt = 0; attempt < 40; ++attempt) {
      fs::remove_all(FRoot, error);
      if (!error) break;
      Sleep(50);
    }
  }

  // The folder as the update tool holds it: with its closing backslash.
  std::wstring Folder() const { return FRoot.wstring() + L"\\"; }
  // The folder as a child reports its working directory.
  std::wstring Plain() const { return FRoot.wstring(); }
  fs::path Root() const { return FRoot; }
  fs::path ResultFile() const { return FRoot / L"BIOSInfo.ini"; }

  void WriteBoard(int flashSeconds = 0, int flashResult = 0, int meResult = 0) {
    std::wstring text = L"[Board]\r\nModel=" + std::wstring(kBoardModel) +
                        L"\r\nRom=board.rom\r\nMeVersion=" + kBoardMe +
                        L"\r\nFlashSeconds=" + std::to_wstring(flashSeconds) +
                        L"\r\nFlashResult=" + std::to_wstring(flashResult) +
                        L"\r\nMeResult=" + std::to_wstring(meResult) + L"\r\n";
    WriteBytes(FRoot / L"board.ini", ToUtf8(text));
  }

  void WriteImage(const wchar_t* name, const wchar_t* version) {
    WriteBytes(FRoot / name, "[ME Image]\r\nVersion=" + ToUtf8(version) + "\r\n");
  }

  // Sets keys of board.ini from lines "Key=value" with CR LF: a key that is
  // there already loses its line, as the profile reader takes the first.
  void SetInBoard(const std::wstring& lines) {
    auto split = [](const std::string& text) {
      std::vector<std::string> out;
      for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 2;
      }
      return out;
    };
    auto key = [](const std::string& line) { return line.substr(0, line.find('=')); };
    const std::vector<std::string> settings = split(ToUtf8(lines));
    std::string kept;
    for (const std::string& line : split(ReadBytes(FRoot / L"board.ini"))) {
      bool replaced = std::any_of(settings.begin(), settings.end(),
                                  [&](const std::string& s) { return key(s) == key(line); });
      if (!replaced) kept += line + "\r\n";
    }
    for (const std::string& line : settings) kept += line + "\r\n";
    WriteBytes(FRoot / L"board.ini", kept);
  }

  std::wstring BoardMeVersion() const { return Ini(FRoot / L"board.ini", L"Board", L"MeVersion"); }

  // Runs mkcap with the given options, writing the capsule to path.
  void MakeCapsule(const fs::path& path, const std::wstring& options) {
    std::string output;
    std::wstring command = L"\"" + FMkcap.wstring() + L"\" " + options + L" \"" + path.wstring() + L"\"";
    DWORD code = RunCapturingOutput(command, FRoot, output);
    ASSERT_EQ(code, 0u) << output;
  }

  DWORD Romgate(const std::wstring& parameters) {
    return RunLikeTheTool(Folder() + L"\\Tool\\Romgate.exe", Folder(), parameters);
  }

  std::vector<JournalLine> Journal() const { return sim::ParseJournal(ReadBytes(FRoot / L"simulator.log")); }

  // Waits, on change notifications of the kit folder, until the journal has
  // `line`; false when it has not after timeoutMs.
  bool WaitForJournalLine(const JournalLine& line, DWORD timeoutMs) const {
    HANDLE change = FindFirstChangeNotificationW(
        FRoot.wstring().c_str(), FALSE, FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_SIZE |
                                            FILE_NOTIFY_CHANGE_LAST_WRITE);
    if (change == INVALID_HANDLE_VALUE) return false;
    ULONGLONG deadline = GetTickCount64() + timeoutMs;
    bool found = false;
    for (;;) {
      const auto journal = Journal();
      found = std::find(journal.begin(), journal.end(), line) != journal.end();
      ULONGLONG now = GetTickCount64();
      if (found || now >= deadline) break;
      if (WaitForSingleObject(change, DWORD(deadline - now)) != WAIT_OBJECT_0) continue;
      FindNextChangeNotification(change);
    }
    FindCloseChangeNotification(change);
    return found;
  }

private:
  fs::path FRoot;
  fs::path FMkcap;
};

// The journal as the stand-ins write it and as the batch files' echo does:
// what FormatJournalLine writes, ParseJournal reads back field by field.
TEST(Journal, LinesAndFieldsReadBackAsWritten) {
  const JournalLine run = {L"Romgate.exe", L"C:\\BIOS kit", L"-FlashBIOS", L"C:\\a b\\demo.cap"};
  const JournalLine probe = {L"fwprobe.bat", L"C:\\kit", L""};  // echo's "%*" without arguments
  const JournalLine event = {L"FWUpdLcl.exe", L"C:\\kit", L"ME-WRITTEN", L"11.8.50.3425"};
  const std::string written = ToUtf8(sim::FormatJournalLine(run) + L"\r\n" + sim::FormatJournalLine(probe) +
                                     L"\n\r\n" + sim::FormatJournalLine(event));
  EXPECT_EQ(sim::ParseJournal(written), (std::vector<JournalLine>{run, probe, event}));

  struct Case {
    const char* Name;
    std::string Bytes;
    std::vector<JournalLine> Lines;
  };
  const Case cases[] = {
      {"empty", "", {}},
      {"blank lines only", "\r\n\n", {}},
      {"no tab", "QoUpIoIns.exe\r\n", {{L"QoUpIoIns.exe"}}},
      {"UTF-8 beyond ASCII", "Romgate.exe\tC:\\Kit \xC3\xA4\r\n", {{L"Romgate.exe", L"C:\\Kit \u00E4"}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sim::ParseJournal(c.Bytes), c.Lines) << c.Name;
  }
}

TEST_F(SimKit, DriverInstallerJournalsItselfInItsFolderAndSucceeds) {
  DWORD code = RunLikeTheTool(Folder() + L"\\Tool\\QoUpIo\\QoUpIoIns.exe",
                              Folder() + L"\\Tool\\QoUpIo", L"");
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(Journal(), (std::vector<JournalLine>{{L"QoUpIoIns.exe", Plain() + L"\\Tool\\QoUpIo"}}));
}

TEST_F(SimKit, RomInfoReportsTheBoardModelInTheWorkingDirectory) {
  EXPECT_EQ(Romgate(L"-GetROMInfo"), 0u);
  EXPECT_EQ(Ini(ResultFile(), L"ROM Information", L"Model"), kBoardModel);
  EXPECT_EQ(Journal(), (std::vector<JournalLine>{{L"Romgate.exe", Plain(), L"-GetROMInfo"}}));
}

TEST_F(SimKit, FileInfoAnswersModelAndCheckStatusAndKeepsTheRomAnswer) {
  // Cases run in this order on one result file, so each must replace what
  // the one before it wrote (a good capsule's model before a foreign file).
  struct Case {
    const char* name;
    std::wstring options;  // mkcap options; empty: the file is made by `make`
    void (*make)(const fs::path&);
    std::wstring model;
    int status;
  };
  auto notACapsule = [](const fs::path& p) { WriteBytes(p, "just some text, not a capsule\r\n"); };
  auto nothing = [](const fs::path&) {};
  // The model field is outside the payload's checksum; a line break in it
  // would forge a key of the result file.
  auto forgedModel = [](const fs::path& p) {
    std::string bytes = ReadBytes(p);
    std::string forged = "X\r\n[ROM Information]\r\nModel=OTHER-MODEL\r";
    bytes.replace(20, forged.size(), forged);
    WriteBytes(p, bytes);
  };
  const std::wstring longModel(40, L'A');
  const std::vector<Case> cases = {
      {"good", L"--model SIM-TEST-A1 --size 4096", nothing, kBoardModel, 0},
      {"wrong magic", L"--model SIM-TEST-A1 --size 4096 --damage magic", nothing, L"<absent>", 2},
      {"other model", L"--model SIM-TEST-B2 --size 4096", nothing, L"SIM-TEST-B2", 0},
      {"not a capsule", L"", notACapsule, L"<absent>", 2},
      {"bad checksum", L"--model SIM-TEST-A1 --size 4096 --damage checksum", nothing, kBoardModel, 4},
      {"truncated", L"--model SIM-TEST-A1 --size 4096 --damage truncate", nothing, L"<absent>", 3},
      {"forged model", L"--model " + longModel + L" --size 4096", forgedModel, L"<absent>", 3},
      {"missing file", L"", nothing, L"<absent>", 1},
  };
  ASSERT_EQ(Romgate(L"-GetROMInfo"), 0u);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path capsule = Root() / L"case.cap";
    fs::remove(capsule);
    if (!c.options.empty()) MakeCapsule(capsule, c.options);
    c.make(capsule);
    DWORD code = Romgate(L"-GetFileInfo \"" + capsule.wstring() + L"\"");
    EXPECT_EQ(code, DWORD(c.status));
    EXPECT_EQ(Ini(ResultFile(), L"File Information", L"Model"), c.model);
    EXPECT_EQ(Ini(ResultFile(), L"File Information", L"CheckStatus"), std::to_wstring(c.status));
    EXPECT_EQ(Ini(ResultFile(), L"ROM Information", L"Model"), kBoardModel);
  }
}

TEST_F(SimKit, QuotedPathWithBlanksArrivesWholeAndAnUnquotedOneIsRefused) {
  fs::create_directories(Root() / L"my capsules");
  fs::path capsule = Root() / L"my capsules" / L"demo board.cap";
  MakeCapsule(capsule, L"--model SIM-TEST-A1 --size 1000");

  EXPECT_EQ(Romgate(L"-GetFileInfo \"" + capsule.wstring() + L"\""), 0u);
  EXPECT_EQ(Ini(ResultFile(), L"File Information", L"CheckStatus"), L"0");
  ASSERT_EQ(Journal().size(), 1u);
  EXPECT_EQ(Journal()[0], (JournalLine{L"Romgate.exe", Plain(), L"-GetFileInfo", capsule.wstring()}));

  // Unquoted, the path falls apart into several arguments: the ROM tool
  // refuses to guess and answers nothing.
  fs::remove(ResultFile());
  EXPECT_EQ(Romgate(L"-GetFileInfo " + capsule.wstring()), DWORD(kExitUsage));
  EXPECT_FALSE(fs::exists(ResultFile()));
  std::wstring path = capsule.wstring();
  std::size_t pieces = 1 + std::count(path.begin(), path.end(), L' ');
  EXPECT_EQ(Journal().at(1).size(), 3 + pieces);
}

TEST_F(SimKit, FlashWritesThePayloadIntoTheRom) {
  std::string payload = "NEW FIRMWARE \x01\x02\x03 for the test board";
  WriteBytes(Root() / L"payload.bin", payload);
  fs::path capsule = Root() / L"new.cap";
  MakeCapsule(capsule, L"--model SIM-TEST-A1 --payload \"" + (Root() / L"payload.bin").wstring() + L"\"");

  EXPECT_EQ(Romgate(L"-FlashBIOS \"" + capsule.wstring() + L"\""), 0u);
  EXPECT_EQ(ReadBytes(Root() / L"board.rom"), payload);
  EXPECT_EQ(Journal().back(), (JournalLine{L"Romgate.exe", Plain(), L"-FlashBIOS", capsule.wstring()}));
}

// The flash changes the chip, not the BIOS that runs; the next start runs
// the flashed image, unless the board keeps its old one.
TEST_F(SimKit, AFlashChangesTheRunningBiosOnlyAtTheNextStart) {
  std::string payload = "NEW FIRMWARE for the restart";
  WriteBytes(Root() / L"payload.bin", payload);
  fs::path capsule = Root() / L"new.cap";
  MakeCapsule(capsule, L"--model SIM-TEST-A1 --payload \"" + (Root() / L"payload.bin").wstring() + L"\"");
  for (bool keepsOld : {false, true}) {
    SCOPED_TRACE(keepsOld ? "keeps its old BIOS" : "runs the new one");
    WriteBoard();
    SetInBoard(keepsOld ? L"KeepOldBios=1\r\n" : L"");
    WriteBytes(Root() / L"board.rom", kOriginalRom);
    const std::wstring before = sim::ImageBiosVersion((Root() / L"board.rom").wstring());
    ASSERT_EQ(before.rfind(L"SIM-", 0), 0u);

    EXPECT_EQ(Romgate(L"-FlashBIOS \"" + capsule.wstring() + L"\""), 0u);
    EXPECT_EQ(Ini(Root() / L"board.ini", L"Board", L"BiosVersion"), before);
    std::wstring running;
    std::wstring why;
    ASSERT_TRUE(sim::RestartBoard(Folder(), running, why)) << ToUtf8(why);
    const std::wstring flashed = sim::ImageBiosVersion((Root() / L"board.rom").wstring());
    EXPECT_NE(flashed, before);
    EXPECT_EQ(running, keepsOld ? before : flashed);
    EXPECT_EQ(Ini(Root() / L"board.ini", L"Board", L"BiosVersion"), running);
  }
}

TEST_F(SimKit, FailedFlashLeavesTheRomUntouched) {
  struct Case {
    const char* name;
    int flashResult;
    std::wstring options;  // empty: no capsule file at all
    DWORD exitCode;
  };
  const std::vector<Case> cases = {
      {"injected failure", 3, L"--model SIM-TEST-A1 --size 2048", 3},
      {"bad checksum", 0, L"--model SIM-TEST-A1 --size 2048 --damage checksum", 4},
      {"truncated", 0, L"--model SIM-TEST-A1 --size 2048 --damage truncate", 3},
      {"other model", 0, L"--model SIM-TEST-B2 --size 2048", 6},
      {"missing file", 0, L"", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBoard(0, c.flashResult);
    fs::path capsule = Root() / L"flash.cap";
    fs::remove(capsule);
    if (!c.options.empty()) MakeCapsule(capsule, c.options);
    EXPECT_EQ(Romgate(L"-FlashBIOS \"" + capsule.wstring() + L"\""), c.exitCode);
    EXPECT_EQ(ReadBytes(Root() / L"board.rom"), kOriginalRom);
    for (const auto& entry : fs::directory_iterator(Root()))
      EXPECT_EQ(entry.path().filename().wstring().find(L"board.rom."), std::wstring::npos)
          << "left behind: " << ToUtf8(entry.path().filename().wstring());
  }
}

TEST_F(SimKit, FlashTakesFlashSeconds) {
  WriteBoard(1);
  fs::path capsule = Root() / L"slow.cap";
  MakeCapsule(capsule, L"--model SIM-TEST-A1 --size 100");
  ULONGLONG start = GetTickCount64();
  EXPECT_EQ(Romgate(L"-FlashBIOS \"" + capsule.wstring() + L"\""), 0u);
  EXPECT_GE(GetTickCount64() - start, 1000u);
}

TEST_F(SimKit, MeUpdateInstallsTheImageVersion) {
  struct Case {
    const wchar_t* program;
    const wchar_t* image;
    const wchar_t* version;
  };
  for (const Case& c : {Case{L"FWUpdLcl.exe", L"Mefw.BIN", kImageMe},
                        Case{L"FWUpdLcl64.exe", L"Mefw5M.BIN", kImage5MMe}}) {
    SCOPED_TRACE(ToUtf8(c.program));
    WriteBoard();
    fs::remove(Root() / L"simulator.log");
    std::wstring parameters = L"-f " + std::wstring(c.image);
    EXPECT_EQ(RunLikeTheTool(Folder() + L"\\" + c.program, Folder(), parameters), 0u);
    EXPECT_EQ(BoardMeVersion(), c.version);
    EXPECT_EQ(Journal(), (std::vector<JournalLine>{{c.program, Plain(), L"-f", c.image}}));
  }
}

TEST_F(SimKit, FailedMeUpdateLeavesTheVersion) {
  WriteBoard(0, 0, 5);
  EXPECT_EQ(RunLikeTheTool(Folder() + L"\\FWUpdLcl.exe", Folder(), L"-f Mefw.BIN"), 5u);
  EXPECT_EQ(BoardMeVersion(), kBoardMe);

  WriteBoard();
  EXPECT_EQ(RunLikeTheTool(Folder() + L"\\FWUpdLcl.exe", Folder(), L"-f NoSuchImage.BIN"), 8u);
  EXPECT_EQ(BoardMeVersion(), kBoardMe);
}

TEST_F(SimKit, ProbeWritesBothVersionFilesInTheWorkingDirectory) {
  struct Case {
    const wchar_t* batch;
    const wchar_t* program;
  };
  for (const Case& c : {Case{L"fwprobe.bat", L"FWUpdLcl.exe"}, Case{L"fwprobe64.bat", L"FWUpdLcl64.exe"}}) {
    SCOPED_TRACE(ToUtf8(c.batch));
    fs::remove(Root() / L"simulator.log");
    EXPECT_EQ(RunLikeTheTool(Folder() + L"\\" + c.batch, Folder(), L""), 0u);
    EXPECT_EQ(ReadBytes(Root() / L"version_file"), "FW Version: " + ToUtf8(kImageMe) + "\r\n");
    EXPECT_EQ(ReadBytes(Root() / L"version_fw"), "FW Version: " + ToUtf8(kBoardMe) + "\r\n");
    EXPECT_EQ(Journal(), (std::vector<JournalLine>{
                             {c.batch, Plain()},
                             {c.program, Plain(), L"-probe", Plain() + L"\\Mefw.BIN"},
                         }));
  }
}

TEST_F(SimKit, ProbeWithoutAnImageLeavesNoStaleVersionFile) {
  WriteBytes(Root() / L"version_file", "FW Version: 99.0.0.0\r\n");
  fs::remove(Root() / L"Mefw.BIN");
  RunLikeTheTool(Folder() + L"\\fwprobe.bat", Folder(), L"");
  EXPECT_FALSE(fs::exists(Root() / L"version_file"));
}

TEST_F(SimKit, WithoutABoardTheToolsAnswerNothing) {
  fs::remove(Root() / L"board.ini");
  EXPECT_EQ(Romgate(L"-GetROMInfo"), DWORD(kExitNoBoard));
  EXPECT_FALSE(fs::exists(ResultFile()));
  EXPECT_EQ(RunLikeTheTool(Folder() + L"\\FWUpdLcl.exe", Folder(), L"-f Mefw.BIN"), DWORD(kExitNoBoard));
  EXPECT_FALSE(fs::exists(Root() / L"board.ini"));
}

// The kit's own demo board and images: the probe must find the delivered
// image newer than the board's ME firmware (by the tool's text comparison of
// what follows "FW Version: "), so a demo run goes through the ME update.
TEST_F(SimKit, DemoBoardOfTheKitWantsTheDeliveredMeImage) {
  fs::path source = HostPath(SIM_SOURCE_DIR);
  for (const wchar_t* name : {L"board.ini", L"Mefw.BIN", L"Mefw5M.BIN"})
    fs::copy_file(source / name, Root() / name, fs::copy_options::overwrite_existing);
  EXPECT_EQ(RunLikeTheTool(Folder() + L"\\fwprobe.bat", Folder(), L""), 0u);
  std::string image = ReadBytes(Root() / L"version_file");
  std::string board = ReadBytes(Root() / L"version_fw");
  ASSERT_EQ(image.rfind("FW Version: ", 0), 0u) << image;
  ASSERT_EQ(board.rfind("FW Version: ", 0), 0u) << board;
  EXPECT_GT(image.substr(12), board.substr(12));

  for (const wchar_t* file : {L"Mefw.BIN", L"Mefw5M.BIN"}) {
    ASSERT_EQ(RunLikeTheTool(Folder() + L"\\FWUpdLcl.exe", Folder(), L"-f " + std::wstring(file)), 0u);
    EXPECT_EQ("FW Version: " + ToUtf8(BoardMeVersion()) + "\r\n", image) << ToUtf8(file);
  }
}

TEST_F(SimKit, RunByHandEachSaysItIsASimulator) {
  struct Case {
    std::wstring command;
    DWORD exitCode;
  };
  const std::vector<Case> cases = {
      {L"\"" + Plain() + L"\\Tool\\QoUpIo\\QoUpIoIns.exe\"", 0},
      {L"\"" + Plain() + L"\\Tool\\Romgate.exe\"", kExitUsage},
      {L"\"" + Plain() + L"\\FWUpdLcl.exe\"", kExitUsage},
      {L"\"" + Plain() + L"\\FWUpdLcl64.exe\"", kExitUsage},
      {L"cmd.exe /c \"\"" + Plain() + L"\\fwprobe.bat\"\"", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.command));
    std::string output;
    EXPECT_EQ(RunCapturingOutput(c.command, Root(), output), c.exitCode);
    EXPECT_NE(output.find("(simulator)"), std::string::npos) << output;
  }
}

// Another program of the user's replaces the capsule between the check and
// the flash: right after its answer, the ROM tool copies SwapWith over the
// capsule it was handed, or over SwapTarget.
TEST_F(SimKit, FileInfoSwapsTheCapsuleRightAfterItsAnswer) {
  fs::create_directories(Root() / L"my capsules");
  const fs::path handed = Root() / L"my capsules" / L"chosen board.cap";
  const fs::path named = Root() / L"my capsules" / L"original.cap";
  const fs::path swapIn = Root() / L"swap in.cap";
  MakeCapsule(swapIn, L"--model SIM-TEST-B2 --size 300");
  const std::string swapBytes = ReadBytes(swapIn);
  struct Case {
    const char* name;
    std::wstring settings;
    fs::path replaced;  // empty: nothing is replaced
  };
  const std::vector<Case> cases = {
      {"no SwapWith", L"", {}},
      {"the handed capsule, SwapWith in the kit", L"SwapWith=swap in.cap\r\n", handed},
      {"a named target, full paths",
       L"SwapWith=" + swapIn.wstring() + L"\r\nSwapTarget=" + named.wstring() + L"\r\n", named},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBoard();
    SetInBoard(c.settings);
    fs::remove(Root() / L"simulator.log");
    MakeCapsule(handed, L"--model SIM-TEST-A1 --size 200");
    MakeCapsule(named, L"--model SIM-TEST-A1 --size 100");
    const std::string handedBytes = ReadBytes(handed);
    const std::string namedBytes = ReadBytes(named);

    EXPECT_EQ(Romgate(L"-GetFileInfo \"" + handed.wstring() + L"\""), 0u);
    // The answer is about the file as it was checked.
    EXPECT_EQ(Ini(ResultFile(), L"File Information", L"Model"), kBoardModel);
    EXPECT_EQ(Ini(ResultFile(), L"File Information", L"CheckStatus"), L"0");
    EXPECT_EQ(ReadBytes(handed), c.replaced == handed ? swapBytes : handedBytes);
    EXPECT_EQ(ReadBytes(named), c.replaced == named ? swapBytes : namedBytes);
    std::vector<JournalLine> expected = {{L"Romgate.exe", Plain(), L"-GetFileInfo", handed.wstring()}};
    if (!c.replaced.empty())
      expected.push_back({L"Romgate.exe", Plain(), L"SWAPPED", c.replaced.wstring(), swapIn.wstring()});
    EXPECT_EQ(Journal(), expected);
  }
}

// A folder made with the DACL of sddl; with setAgain, the DACL is set once
// more after the folder exists. Wine keeps a folder's DACL as Unix mode bits,
// and the mode a folder is made with loses write for others to the umask.
void MakeFolderWithDacl(const fs::path& folder, const wchar_t* sddl, bool setAgain) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor, nullptr));
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
  BOOL made = CreateDirectoryW(folder.wstring().c_str(), &attributes);
  DWORD error = made ? ERROR_SUCCESS : GetLastError();
  if (made && setAgain) {
    PACL dacl = nullptr;
    BOOL present = FALSE, defaulted = FALSE;
    GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted);
    std::wstring name = folder.wstring();
    error = SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT,
                                  DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr,
                                  nullptr, dacl, nullptr);
  }
  LocalFree(descriptor);
  ASSERT_EQ(error, DWORD(ERROR_SUCCESS));
}

// The owner and DACL of a folder as SDDL, as this process reads them.
std::string FolderSecurity(const fs::path& folder) {
  const SECURITY_INFORMATION parts = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(folder.wstring().c_str(), SE_FILE_OBJECT, parts, nullptr, nullptr, nullptr,
                            nullptr, &descriptor) != ERROR_SUCCESS)
    return "<unreadable>";
  wchar_t* sddl = nullptr;
  std::string text = "<not convertible>";
  if (ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1, parts, &sddl, nullptr)) {
    text = ToUtf8(sddl);
    LocalFree(sddl);
  }
  LocalFree(descriptor);
  return text;
}

TEST_F(SimKit, FileInfoRecordsTheCapsuleFolderAndWhoMayWriteThere) {
  const fs::path record = Root() / L"capsule-folder.txt";
  struct Case {
    const char* name;
    const wchar_t* dacl;
    bool setAgain;
    bool everyoneListed;  // an entry for Everyone (WD) in the recorded DACL
  };
  const std::vector<Case> cases = {
      {"administrators and system only", L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)", false, false},
      {"everyone", L"D:P(A;OICI;FA;;;WD)", true, true},
  };
  int serial = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBoard();
    SetInBoard(L"RecordCapsuleFolder=1\r\n");
    const fs::path folder = Root() / (L"capsule folder " + std::to_wstring(++serial));
    MakeFolderWithDacl(folder, c.dacl, c.setAgain);
    const fs::path capsule = folder / L"board.cap";
    MakeCapsule(capsule, L"--model SIM-TEST-A1 --size 100");

    EXPECT_EQ(Romgate(L"-GetFileInfo \"" + capsule.wstring() + L"\""), 0u);
    EXPECT_EQ(Ini(ResultFile(), L"File Information", L"CheckStatus"), L"0");
    const std::string text = ReadBytes(record);
    const std::string security = FolderSecurity(folder);
    EXPECT_EQ(text, ToUtf8(folder.wstring()) + "\r\n" + security + "\r\n");
    // Owner and DACL, nothing else; and the folder's own, not its parent's.
    EXPECT_EQ(security.rfind("O:", 0), 0u) << security;
    EXPECT_NE(security.find("D:"), std::string::npos) << security;
    EXPECT_EQ(security.find("G:"), std::string::npos) << security;
    EXPECT_EQ(security.find(";;;WD)") != std::string::npos, c.everyoneListed) << security;
  }

  // A folder whose security cannot be read leaves no record, not even an
  // earlier one.
  WriteBytes(record, "stale record\r\n");
  EXPECT_EQ(Romgate(L"-GetFileInfo \"" + (Root() / L"no such folder" / L"board.cap").wstring() + L"\""), 1u);
  EXPECT_FALSE(fs::exists(record));

  // Without the setting nothing is recorded.
  WriteBoard();
  EXPECT_EQ(Romgate(L"-GetFileInfo \"" + (Root() / L"capsule folder 1" / L"board.cap").wstring() + L"\""), 0u);
  EXPECT_FALSE(fs::exists(record));
}

// The ROM tool with FlashInChild reports success once the checks pass and
// the flash is handed on; only the child's ROM-WRITTEN line says when the
// ROM was written.
TEST_F(SimKit, FlashInChildEndsBeforeItsChildWritesTheRom) {
  std::string payload = "FIRMWARE FLASHED BY THE CHILD";
  WriteBytes(Root() / L"payload.bin", payload);
  fs::create_directories(Root() / L"my capsules");
  const fs::path capsule = Root() / L"my capsules" / L"flash in child.cap";
  const std::wstring payloadOption = L" --payload \"" + (Root() / L"payload.bin").wstring() + L"\"";
  const JournalLine flashRun = {L"Romgate.exe", Plain(), L"-FlashBIOS", capsule.wstring()};
  const JournalLine childRun = {L"Romgate.exe", Plain(), L"-FlashChild", capsule.wstring()};
  const JournalLine romWritten = {L"Romgate.exe", Plain(), L"ROM-WRITTEN", Plain() + L"\\board.rom"};
  struct Case {
    const char* name;
    std::wstring settings;
    std::wstring options;  // mkcap options besides the payload
    DWORD exitCode;
    std::string romWhenItEnded;
    std::string romAtTheEnd;
    std::vector<JournalLine> journal;
  };
  const std::vector<Case> cases = {
      {"the child flashes", L"FlashInChild=1\r\nFlashSeconds=2\r\n", L"--model SIM-TEST-A1", 0, kOriginalRom,
       payload, {flashRun, childRun, romWritten}},
      {"the child's flash fails", L"FlashInChild=1\r\nFlashResult=3\r\n", L"--model SIM-TEST-A1", 0,
       kOriginalRom, kOriginalRom, {flashRun, childRun}},
      {"refused before any child", L"FlashInChild=1\r\n", L"--model SIM-TEST-B2", 6, kOriginalRom,
       kOriginalRom, {flashRun}},
      {"no child by default", L"", L"--model SIM-TEST-A1", 0, payload, payload, {flashRun}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteBoard();
    SetInBoard(c.settings);
    WriteBytes(Root() / L"board.rom", kOriginalRom);
    fs::remove(Root() / L"simulator.log");
    MakeCapsule(capsule, c.options + payloadOption);

    JobRun run(L"\"" + Plain() + L"\\Tool\\Romgate.exe\" -FlashBIOS \"" + capsule.wstring() + L"\"", Plain());
    EXPECT_EQ(run.ExitCodeOfStarted(), c.exitCode);
    EXPECT_EQ(ReadBytes(Root() / L"board.rom"), c.romWhenItEnded);
    ASSERT_TRUE(run.WaitForAll(kChildTimeoutMs));
    EXPECT_EQ(ReadBytes(Root() / L"board.rom"), c.romAtTheEnd);
    EXPECT_EQ(Journal(), c.journal);
  }
}

TEST_F(SimKit, JournalWritesMarksTheEndOfTheRomAndMeWrites) {
  WriteBoard();
  SetInBoard(L"JournalWrites=1\r\n");
  const fs::path capsule = Root() / L"journalled.cap";
  MakeCapsule(capsule, L"--model SIM-TEST-A1 --size 64");
  EXPECT_EQ(Romgate(L"-FlashBIOS \"" + capsule.wstring() + L"\""), 0u);
  EXPECT_EQ(RunLikeTheTool(Folder() + L"\\FWUpdLcl.exe", Folder(), L"-f Mefw.BIN"), 0u);
  EXPECT_EQ(Journal(), (std::vector<JournalLine>{
                           {L"Romgate.exe", Plain(), L"-FlashBIOS", capsule.wstring()},
                           {L"Romgate.exe", Plain(), L"ROM-WRITTEN", Plain() + L"\\board.rom"},
                           {L"FWUpdLcl.exe", Plain(), L"-f", L"Mefw.BIN"},
                           {L"FWUpdLcl.exe", Plain(), L"ME-WRITTEN", kImageMe},
                       }));

  // A write that fails leaves no such line.
  WriteBoard(0, 3, 5);
  SetInBoard(L"JournalWrites=1\r\n");
  fs::remove(Root() / L"simulator.log");
  EXPECT_EQ(Romgate(L"-FlashBIOS \"" + capsule.wstring() + L"\""), 3u);
  EXPECT_EQ(RunLikeTheTool(Folder() + L"\\FWUpdLcl.exe", Folder(), L"-f Mefw.BIN"), 5u);
  EXPECT_EQ(Journal(), (std::vector<JournalLine>{
                           {L"Romgate.exe", Plain(), L"-FlashBIOS", capsule.wstring()},
                           {L"FWUpdLcl.exe", Plain(), L"-f", L"Mefw.BIN"},
                       }));
}

// Each step HangIn names waits HangSeconds between its journal line and its
// work, then does the work as ever; the steps it does not name do not wait.
// The wait shows in the times the system records: the journal's last write
// (the step's own line), and the step's answer, or its process's end where
// it answers nothing.
TEST_F(SimKit, HangInHoldsTheNamedStepAndThenDoesItsWork) {
  const fs::path capsule = Root() / L"hang.cap";
  MakeCapsule(capsule, L"--model SIM-TEST-A1 --size 64");
  const std::string payload = ReadBytes(capsule).substr(20 + 11);
  struct Case {
    const wchar_t* step;     // as HangIn names it, in a case of its own
    std::wstring program;    // relative to the kit
    std::wstring folder;     // working directory, relative to the kit
    std::wstring parameters;
    fs::path answer;         // the file its work writes; empty: none
    std::function<void()> expectWorkDone;
  };
  const std::vector<Case> cases = {
      {L"qoupioins", L"Tool\\QoUpIo\\QoUpIoIns.exe", L"Tool\\QoUpIo", L"", {}, [] {}},
      {L"GETROMINFO", L"Tool\\Romgate.exe", L"", L"-GetROMInfo", ResultFile(),
       [&] { EXPECT_EQ(Ini(ResultFile(), L"ROM Information", L"Model"), kBoardModel); }},
      {L"GetFileInfo", L"Tool\\Romgate.exe", L"", L"-GetFileInfo \"" + capsule.wstring() + L"\"", ResultFile(),
       [&] { EXPECT_EQ(Ini(ResultFile(), L"File Information", L"CheckStatus"), L"0"); }},
      {L" Probe ", L"fwprobe.bat", L"", L"", Root() / L"version_fw",
       [&] { EXPECT_EQ(ReadBytes(Root() / L"version_fw"), "FW Version: " + ToUtf8(kBoardMe) + "\r\n"); }},
      {L"flashBios", L"Tool\\Romgate.exe", L"", L"-FlashBIOS \"" + capsule.wstring() + L"\"",
       Root() / L"board.rom", [&] { EXPECT_EQ(ReadBytes(Root() / L"board.rom"), payload); }},
      {L"MeUpdate", L"FWUpdLcl.exe", L"", L"-f Mefw.BIN", Root() / L"board.ini",
       [&] { EXPECT_EQ(BoardMeVersion(), kImageMe); }},
  };
  auto reset = [&](const std::wstring& settings) {
    WriteBoard();
    SetInBoard(settings);
    WriteBytes(Root() / L"board.rom", kOriginalRom);
    for (const wchar_t* file : {L"BIOSInfo.ini", L"version_file", L"version_fw"}) fs::remove(Root() / file);
  };
  constexpr ULONGLONG kTicksPerMs = 10000;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(ToUtf8(c.step));
    const std::wstring program = Folder() + L"\\" + c.program;
    const std::wstring folder = Folder() + L"\\" + c.folder;

    reset(L"HangIn=" + std::wstring(c.step) + L"\r\nHangSeconds=1\r\n");
    ULONGLONG ended = 0;
    EXPECT_EQ(RunLikeTheTool(program, folder, c.parameters, &ended), 0u);
    c.expectWorkDone();
    const ULONGLONG journalled = LastWritten(Root() / L"simulator.log");
    const ULONGLONG worked = c.answer.empty() ? ended : LastWritten(c.answer);
    ASSERT_NE(journalled, 0u);
    EXPECT_GE(worked, journalled + 900 * kTicksPerMs)
        << "worked " << (LONGLONG(worked) - LONGLONG(journalled)) / LONGLONG(kTicksPerMs) << " ms after the journal line";

    // Every other step named, for the default hour: this one does not wait.
    std::wstring others;
    for (std::size_t j = 0; j < cases.size(); ++j)
      if (j != i) others += std::wstring(others.empty() ? L"" : L",") + cases[j].step;
    reset(L"HangIn=" + others + L"\r\n");
    EXPECT_EQ(RunLikeTheTool(program, folder, c.parameters), 0u);
    c.expectWorkDone();
  }
}

// With the default HangSeconds a step holds until its processes are ended,
// as the update tool's time limit ends them: the journal shows the step,
// nothing of its work is done.
TEST_F(SimKit, HangForTheDefaultHourHoldsTheStepBeforeItsWork) {
  struct Case {
    const wchar_t* step;
    std::wstring commandLine;
    JournalLine hangingRun;
    fs::path answer;
  };
  const std::vector<Case> cases = {
      {L"GetROMInfo", L"\"" + Plain() + L"\\Tool\\Romgate.exe\" -GetROMInfo",
       {L"Romgate.exe", Plain(), L"-GetROMInfo"}, ResultFile()},
      {L"Probe", L"cmd.exe /c \"\"" + Plain() + L"\\fwprobe.bat\"\"",
       {L"FWUpdLcl.exe", Plain(), L"-probe", Plain() + L"\\Mefw.BIN"}, Root() / L"version_fw"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(ToUtf8(c.step));
    WriteBoard();
    SetInBoard(L"HangIn=" + std::wstring(c.step) + L"\r\n");
    JobRun run(c.commandLine, Plain());
    ASSERT_TRUE(WaitForJournalLine(c.hangingRun, kChildTimeoutMs));
    DWORD code = 0;
    EXPECT_EQ(run.WaitForStarted(2000, code), DWORD(WAIT_TIMEOUT));
    EXPECT_FALSE(fs::exists(c.answer));
    run.EndAll();
    EXPECT_TRUE(run.WaitForAll(kChildTimeoutMs));
  }
}

TEST_F(SimKit, AMisspeltHangStepMeansNoBoard) {
  WriteBoard();
  SetInBoard(L"HangIn=GetROMInfo,Flash\r\n");
  EXPECT_EQ(Romgate(L"-GetROMInfo"), DWORD(kExitNoBoard));
  EXPECT_FALSE(fs::exists(ResultFile()));
  // The driver installer needs no board: it still succeeds.
  EXPECT_EQ(RunLikeTheTool(Folder() + L"\\Tool\\QoUpIo\\QoUpIoIns.exe", Folder() + L"\\Tool\\QoUpIo", L""), 0u);
}

}  // namespace
