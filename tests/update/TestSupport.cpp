/*
 * Builds throwaway folders in which the update tests run copies of simulator programs, and reads
 * back what those programs logged. A scratch folder lives as long as its object; a test kit is
 * such a folder filled with the programs and a board.ini that describes the board, and its journal
 * is parsed from simulator.log in the same folder. Text is UTF-8 in the files and UTF-16 towards
 * Windows, so the helpers convert at that border. Apart from the folders, one registry key under
 * HKEY_LOCAL_MACHINE is saved on construction and put back on destruction, so the saving object
 * must outlive every change a test makes to the key.
 */
#include "TestSupport.h"

#include <shellapi.h>

#include <atomic>
#include <stdexcept>

#include "BuildPath.h"
#include "Capsule.h"

namespace apptest {

namespace {

// The first call measures and the second converts. The length is passed explicitly, so no
// terminator is counted in n. Empty text returns early because the API treats a length of zero as
// an error.
std::wstring Widen(const std::string& Utf8) {
  if (Utf8.empty()) {
    return std::wstring();
  }
  const int n = MultiByteToWideChar(CP_UTF8, 0, Utf8.data(), static_cast<int>(Utf8.size()), nullptr, 0);
  std::wstring text(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, Utf8.data(), static_cast<int>(Utf8.size()), text.data(), n);
  return text;
}

void CopyInto(const char* UnixSource, const String& Target) {
  const String source = WinPath(UnixSource);
  if (!CopyFileW(source.c_str(), Target.c_str(), FALSE)) {
    throw std::runtime_error("cannot copy a simulator file into the test kit");
  }
}

// The result is ignored: the ScratchFolder constructor calls this before its folder exists. The
// flags suppress every dialog, which would otherwise hold up an unattended run.
void RemoveTree(const String& Folder) {
  // SHFileOperation wants a double-null-terminated list.
  String list = Folder;
  if (!list.empty() && list.back() == L'\\') {
    list.pop_back();
  }
  // This null and the one c_str() adds make the two that end the list.
  list.push_back(L'\0');
  SHFILEOPSTRUCTW op = {};
  op.wFunc = FO_DELETE;
  op.pFrom = list.c_str();
  op.fFlags = FOF_NOCONFIRMATION | FOF_NOERRORUI | FOF_SILENT;
  SHFileOperationW(&op);
}

// Empty fields are kept: "a\t\tb" gives "a", "" and "b". There is always at least one field, even
// for an empty line, so Journal may read fields[0] unchecked.
std::vector<String> SplitTabs(const String& Line) {
  std::vector<String> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t tab = Line.find(L'\t', start);
    fields.push_back(Line.substr(start, tab == String::npos ? String::npos : tab - start));
    if (tab == String::npos) {
      return fields;
    }
    start = tab + 1;
  }
}

}  // namespace

String WithBackslash(String Folder) {
  if (Folder.empty() || Folder.back() != L'\\') {
    Folder += L'\\';
  }
  return Folder;
}

String WinPath(const char* UnixPath) {
  return testpaths::HostPath(UnixPath);
}

String SkinPicture(const char* Relative) {
  return WinPath((std::string(APP_TEST_RESOURCE_DIR) + "/" + Relative).c_str());
}

// Replaces the whole file and shares it with nobody while writing, so it throws if another process
// holds the file open without allowing that. Empty input still leaves an empty file.
void WriteBinaryFile(const String& Path, const std::vector<std::uint8_t>& Bytes) {
  HANDLE file = CreateFileW(Path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    throw std::runtime_error("cannot write a test file");
  }
  DWORD written = 0;
  if (!Bytes.empty()) {
    WriteFile(file, Bytes.data(), static_cast<DWORD>(Bytes.size()), &written, nullptr);
  }
  CloseHandle(file);
}

// A file that cannot be opened gives the same empty result as an empty one, so a kit whose
// simulator.log was never written has an empty journal. Write sharing lets the file be read while
// a program still has it open for writing.
std::vector<std::uint8_t> ReadBinaryFile(const String& Path) {
  std::vector<std::uint8_t> bytes;
  HANDLE file = CreateFileW(Path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return bytes;
  }
  LARGE_INTEGER size = {};
  GetFileSizeEx(file, &size);
  bytes.resize(static_cast<std::size_t>(size.QuadPart));
  DWORD read = 0;
  if (!bytes.empty()) {
    ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr);
  }
  // Keeps just the bytes that arrived, in case fewer were read than the size promised.
  bytes.resize(read);
  CloseHandle(file);
  return bytes;
}

std::string Utf8(const String& Text) {
  if (Text.empty()) {
    return std::string();
  }
  const int n = WideCharToMultiByte(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), nullptr, 0, nullptr,
                                    nullptr);
  std::string bytes(n, '\0');
  WideCharToMultiByte(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), bytes.data(), n, nullptr, nullptr);
  return bytes;
}

// The bytes go out unchanged, with no byte order mark and no newline translation; callers write
// "\r\n" themselves.
void WriteTextFile(const String& Path, const std::string& Utf8) {
  WriteBinaryFile(Path, std::vector<std::uint8_t>(Utf8.begin(), Utf8.end()));
}

std::string ReadTextFile(const String& Path) {
  const std::vector<std::uint8_t> bytes = ReadBinaryFile(Path);
  return std::string(bytes.begin(), bytes.end());
}

bool FileExists(const String& Path) {
  const DWORD attributes = GetFileAttributesW(Path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The process id separates test programs running side by side and the serial separates folders
// within one: Name "kit" in process 1234 gives "kit 1234-0\", then "kit 1234-1\".
ScratchFolder::ScratchFolder(const String& Name) {
  static std::atomic<unsigned> serial{0};
  const String root = WithBackslash(WinPath(APP_TEST_SCRATCH));
  CreateDirectoryW(root.c_str(), nullptr);
  FPath = root + Name + L" " + std::to_wstring(GetCurrentProcessId()) + L"-" +
          std::to_wstring(serial.fetch_add(1)) + L"\\";
  // Windows reuses process ids, so an ended run may have left a folder of this name, and
  // CreateDirectoryW fails on one that exists.
  RemoveTree(FPath);
  if (!CreateDirectoryW(FPath.c_str(), nullptr)) {
    throw std::runtime_error("cannot make a scratch folder");
  }
}

ScratchFolder::~ScratchFolder() {
  RemoveTree(FPath);
}

// If a copy throws here, the base class is already complete, so its destructor still removes the
// folder.
TestKit::TestKit(const BoardSettings& Board, const String& Name) : ScratchFolder(Name) {
  const String folder = Path();
  // CreateDirectoryW makes one level at a time, so Tool comes before Tool\QoUpIo.
  CreateDirectoryW((folder + L"Tool").c_str(), nullptr);
  CreateDirectoryW((folder + L"Tool\\QoUpIo").c_str(), nullptr);
  CopyInto(APP_TEST_QOUPIOINS, folder + L"Tool\\QoUpIo\\QoUpIoIns.exe");
  CopyInto(APP_TEST_ROMGATE, folder + L"Tool\\Romgate.exe");
  CopyInto(APP_TEST_FWUPDLCL, folder + L"FWUpdLcl.exe");
  CopyInto(APP_TEST_FWUPDLCL64, folder + L"FWUpdLcl64.exe");
  const std::string simulator = APP_TEST_SIM_SOURCE;
  for (const char* file : {"Mefw.BIN", "Mefw5M.BIN", "fwprobe.bat", "fwprobe64.bat"}) {
    CopyInto((simulator + "/" + file).c_str(), folder + Widen(file));
  }
  WriteBoard(Board);
}

// Writes the complete file each time, so a test can change the board between runs, and nothing
// from the earlier settings survives. Strings go in unescaped: a line break in one would start a
// new entry.
void TestKit::WriteBoard(const BoardSettings& Board) {
  WriteTextFile(Path() + L"board.ini",
                "[Board]\r\nModel=" + Board.Model + "\r\nRom=board.rom\r\nMeVersion=" + Board.MeVersion +
                    "\r\nFlashSeconds=0\r\nFlashResult=" + std::to_string(Board.FlashResult) +
                    "\r\nMeResult=" + std::to_string(Board.MeResult) +
                    "\r\nFlashCrash=" + (Board.FlashCrash ? "1" : "0") +
                    "\r\nCheckStatusText=" + Board.CheckStatusText +
                    "\r\nAnswerModels=" + (Board.AnswerModels ? "1" : "0") +
                    "\r\nSwapWith=" + Board.SwapWith + "\r\nSwapTarget=" + Board.SwapTarget +
                    "\r\nRecordCapsuleFolder=" + (Board.RecordCapsuleFolder ? "1" : "0") +
                    "\r\nFlashInChild=" + (Board.FlashInChild ? "1" : "0") +
                    "\r\nJournalWrites=" + (Board.JournalWrites ? "1" : "0") + "\r\nHangIn=" + Board.HangIn +
                    "\r\nHangSeconds=" + std::to_string(Board.HangSeconds) + "\r\n");
}

void TestKit::UseFakeRomTool(const std::string& Answer) {
  CopyInto(APP_TEST_FAKEROM, Path() + L"Tool\\Romgate.exe");
  WriteTextFile(Path() + L"fakerom-answer.ini", Answer);
}

void TestKit::AddSkin() {
  CreateDirectoryW((Path() + L"resource").c_str(), nullptr);
  CreateDirectoryW((Path() + L"resource\\button").c_str(), nullptr);
  CreateDirectoryW((Path() + L"resource\\background").c_str(), nullptr);
  const std::string resource = APP_TEST_RESOURCE_DIR;
  for (const char* file : {"button/button_n.png", "button/button_d.png", "button/button_o.png",
                           "button/button_un.png", "background/BG.png", "background/torvane.png"}) {
    String target = Widen(file);
    // The names use forward slashes for the source path; the target needs backslashes.
    for (wchar_t& c : target) {
      if (c == L'/') {
        c = L'\\';
      }
    }
    CopyInto((resource + "/" + file).c_str(), Path() + L"resource\\" + target);
  }
}

void TestKit::RemoveRomTool() {
  DeleteFileW((Path() + L"Tool\\Romgate.exe").c_str());
}

void TestKit::MakeCapsule(const String& Path, const std::string& Model, const std::string& Payload) {
  WriteBinaryFile(Path, sim::MakeCapsule(Model, std::vector<std::uint8_t>(Payload.begin(), Payload.end())));
}

// Turns each non-blank log line into a run: program, folder, then arguments, separated by tabs.
std::vector<TestKit::Run> TestKit::Journal() const {
  const std::wstring text = Widen(ReadTextFile(Path() + L"simulator.log"));
  std::vector<Run> runs;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find(L'\n', start);
    if (end == std::wstring::npos) {
      end = text.size();
    }
    std::wstring line = text.substr(start, end - start);
    start = end + 1;
    // Tabs are not trimmed, so an empty last argument survives as a field.
    while (!line.empty() && (line.back() == L'\r' || line.back() == L' ')) {
      line.pop_back();
    }
    if (line.empty()) {
      continue;
    }
    std::vector<String> fields = SplitTabs(line);
    Run run;
    run.Program = fields[0];
    run.Directory = fields.size() > 1 ? NormalFolder(fields[1]) : String();
    // Fields "p", "C:\kit", "/a", "/b" give the arguments "/a" and "/b". With two fields or fewer
    // the range is end to end, hence empty, and never starts past the end.
    run.Arguments.assign(fields.size() > 2 ? fields.begin() + 2 : fields.end(), fields.end());
    runs.push_back(run);
  }
  return runs;
}

// Brings spellings of a folder to one form for comparing: "C:\\kit\" becomes "C:\kit". The result
// is not meant for opening, as "C:\" becomes "C:" and a leading double backslash shrinks to one.
String NormalFolder(String Folder) {
  String folded;
  for (wchar_t c : Folder) {
    if (!(c == L'\\' && !folded.empty() && folded.back() == L'\\')) {
      folded += c;
    }
  }
  while (!folded.empty() && folded.back() == L'\\') {
    folded.pop_back();
  }
  return folded;
}

// Records three states for the destructor: no key, a key without MEIVersion, or a key with it. The
// value is read twice, first for its size, and its type is kept so that it goes back as it was.
SavedMeKey::SavedMeKey(const String& Key) : FKey(Key) {
  HKEY key = nullptr;
  FExisted = RegOpenKeyExW(HKEY_LOCAL_MACHINE, FKey.c_str(), 0, KEY_QUERY_VALUE, &key) == ERROR_SUCCESS;
  if (FExisted) {
    DWORD size = 0;
    if (RegQueryValueExW(key, L"MEIVersion", nullptr, &FType, nullptr, &size) == ERROR_SUCCESS) {
      FHadValue = true;
      FData.resize(size);
      RegQueryValueExW(key, L"MEIVersion", nullptr, &FType, FData.data(), &size);
    }
    RegCloseKey(key);
  }
}

SavedMeKey::~SavedMeKey() {
  if (!FExisted) {
    Remove();
    return;
  }
  HKEY key = nullptr;
  // Opens the key or makes it again, since the test may have removed it.
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, FKey.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) ==
      ERROR_SUCCESS) {
    if (FHadValue) {
      RegSetValueExW(key, L"MEIVersion", 0, FType, FData.data(), static_cast<DWORD>(FData.size()));
    } else {
      RegDeleteValueW(key, L"MEIVersion");
    }
    RegCloseKey(key);
  }
}

void SavedMeKey::Make(bool WithValue) {
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, FKey.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS) {
    throw std::runtime_error("cannot make a registry key");
  }
  if (WithValue) {
    const wchar_t version[] = L"11.8.50.3425";
    // The size is in bytes and includes the terminator, as REG_SZ expects: 13 characters, 26
    // bytes.
    RegSetValueExW(key, L"MEIVersion", 0, REG_SZ, reinterpret_cast<const BYTE*>(version), sizeof(version));
  } else {
    // The key may have held a value before, so leaving it unset is not enough.
    RegDeleteValueW(key, L"MEIVersion");
  }
  RegCloseKey(key);
}

// Results are ignored, so removing a key that is already gone is no error.
void SavedMeKey::Remove() {
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, FKey.c_str());
  RegDeleteKeyW(HKEY_LOCAL_MACHINE, FKey.c_str());
}


}  // namespace apptest
