// The board simulator's stand-ins, run as real child processes on a kit
// folder laid out for each test. The kit's own name holds a blank, and the
// programs are started as the update tool starts them (ShellExecuteExW,
// hidden, paths composed from the folder with its closing backslash), so
// every case also proves that such paths arrive whole.
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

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

// Wine shows the host's root folder as drive Z:.
std::wstring HostPath(const char* path) {
  std::wstring out = L"Z:";
  for (const char* p = path; *p; ++p) out += *p == '/' ? L'\\' : static_cast<wchar_t>(*p);
  return out;
}

std::string ToUtf8(const std::wstring& text) {
  if (text.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(size_t(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::wstring FromUtf8(const std::string& text) {
  if (text.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
  std::wstring out(size_t(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), out.data(), n);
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

// Waits for a child without letting a hung one hang the test run.
DWORD WaitAndClose(HANDLE process) {
  DWORD code = 0xDEAD;
  if (WaitForSingleObject(process, kChildTimeoutMs) != WAIT_OBJECT_0) {
    ADD_FAILURE() << "child process did not end within " << kChildTimeoutMs << " ms";
    TerminateProcess(process, 0xDEAD);
    WaitForSingleObject(process, 5000);
  }
  GetExitCodeProcess(process, &code);
  CloseHandle(process);
  return code;
}

// Starts a program exactly as the update tool does: shell "open", no owner,
// hidden, keep the process handle.
DWORD RunLikeTheTool(const std::wstring& program, const std::wstring& folder,
                     const std::wstring& parameters) {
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
  return WaitAndClose(info.hProcess);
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

using JournalLine = std::vector<std::wstring>;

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

  std::vector<JournalLine> Journal() const {
    std::wstring text = FromUtf8(ReadBytes(FRoot / L"simulator.log"));
    std::vector<JournalLine> lines;
    std::size_t start = 0;
    while (start < text.size()) {
      std::size_t end = text.find(L"\r\n", start);
      if (end == std::wstring::npos) end = text.size();
      std::wstring line = text.substr(start, end - start);
      JournalLine fields;
      std::size_t from = 0;
      for (;;) {
        std::size_t tab = line.find(L'\t', from);
        fields.push_back(line.substr(from, tab == std::wstring::npos ? std::wstring::npos : tab - from));
        if (tab == std::wstring::npos) break;
        from = tab + 1;
      }
      lines.push_back(fields);
      start = end + 2;
    }
    return lines;
  }

private:
  fs::path FRoot;
  fs::path FMkcap;
};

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

}  // namespace
