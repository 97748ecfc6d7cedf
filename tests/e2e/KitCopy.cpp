/*
 * Builds a scratch copy of a kit for one scenario and turns what the runs leave in it into values
 * that tests can compare. The KitCopy constructor empties the target folder, copies the kit
 * without its board files and capsules, adds the named capsules and writes a new board, stopping
 * at the first failure with a text in FError. After a run, ReadJournal parses the log and replaces
 * folder names that differ between runs with fixed marks. StartUpRuns, CheckRuns and operator+
 * build expected lists of the same entries, which are compared field by field.
 */
#include "KitCopy.h"

#include "BuildPath.h"
#include "Journal.h"

#include <algorithm>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace e2e {

namespace {

// Files of the kit that a scenario gets fresh: the board and what runs on
// it leave behind.
const wchar_t* const BoardFiles[] = {L"board.ini", L"board.rom", L"simulator.log",
                                     L"BIOSInfo.ini", L"version_file", L"version_fw"};

bool IsBoardFile(const std::wstring& Name) {
  for (const wchar_t* file : BoardFiles) {
    if (_wcsicmp(Name.c_str(), file) == 0) {
      return true;
    }
  }
  return false;
}

// The casts through unsigned char matter where char is signed: a byte 0x80 would otherwise widen
// to 0xFFFFFF80 and spoil the higher bytes. The bytes 34 12 00 00 give 0x1234. There is no bounds
// check, so the caller must know that At + 3 lies inside Bytes.
std::uint32_t Le32(const std::string& Bytes, std::size_t At) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(Bytes[At])) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(Bytes[At + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(Bytes[At + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<unsigned char>(Bytes[At + 3])) << 24;
}

std::wstring FoldDirectory(std::wstring Directory) {
  std::wstring folded;
  for (wchar_t c : Directory) {
    if (c == L'\\' && !folded.empty() && folded.back() == L'\\') {
      continue;
    }
    folded += c;
  }
  // A path of three characters, such as C:\, keeps its backslash, because C: alone means the
  // current directory of that drive.
  if (folded.size() > 3 && folded.back() == L'\\') {
    folded.pop_back();
  }
  return folded;
}

// The names in Folder, without "." and "..".
std::vector<WIN32_FIND_DATAW> FolderEntries(const std::wstring& Folder) {
  std::vector<WIN32_FIND_DATAW> entries;
  WIN32_FIND_DATAW data = {};
  HANDLE find = FindFirstFileW((Folder + L"\\*").c_str(), &data);
  // A missing folder gives an empty list, just like an empty one. RemoveTree relies on this when
  // there is no older copy.
  if (find == INVALID_HANDLE_VALUE) {
    return entries;
  }
  do {
    if (wcscmp(data.cFileName, L".") != 0 && wcscmp(data.cFileName, L"..") != 0) {
      entries.push_back(data);
    }
  } while (FindNextFileW(find, &data));
  // The search is closed before the caller sees the list; an open one would keep RemoveTree from
  // removing the folder.
  FindClose(find);
  return entries;
}

bool IsFolder(const WIN32_FIND_DATAW& Entry) {
  return (Entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Folder and every folder above it that is missing.
bool MakeFolders(const std::wstring& Folder) {
  for (std::size_t at = Folder.find(L'\\', 3); at != std::wstring::npos; at = Folder.find(L'\\', at + 1)) {
    CreateDirectoryW(Folder.substr(0, at).c_str(), nullptr);
  }
  return CreateDirectoryW(Folder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

// The target folder is made first, so empty folders are copied too. The first failure ends the
// whole copy and leaves what was copied so far.
bool CopyTree(const std::wstring& From, const std::wstring& To) {
  if (!MakeFolders(To)) {
    return false;
  }
  for (const WIN32_FIND_DATAW& entry : FolderEntries(From)) {
    const std::wstring from = From + L"\\" + entry.cFileName;
    const std::wstring to = To + L"\\" + entry.cFileName;
    if (IsFolder(entry) ? !CopyTree(from, to) : !CopyFileW(from.c_str(), to.c_str(), FALSE)) {
      return false;
    }
  }
  return true;
}

}  // namespace

// Trims closing backslashes so that callers can append "\\" and a name; a bare drive root keeps
// its own.
std::wstring HostPath(const std::string& UnixPath) {
  std::wstring path = testpaths::HostPath(UnixPath);
  while (path.size() > 3 && path.back() == L'\\') {
    path.pop_back();
  }
  return path;
}

std::string ToUtf8(const std::wstring& Text) {
  if (Text.empty()) {
    return {};
  }
  // The first call measures, the second fills. Passing the length makes n count no terminator and
  // keeps embedded nulls. Empty text has to return earlier, as the API treats a length of 0 as an
  // error.
  const int n = WideCharToMultiByte(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), nullptr, 0,
                                    nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::wstring FromUtf8(const std::string& Text) {
  if (Text.empty()) {
    return {};
  }
  // With flags of 0, malformed UTF-8 does not make the call fail, so damaged text still comes back
  // as something a test can print.
  const int n = MultiByteToWideChar(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), out.data(), n);
  return out;
}

WORD PeMachine(const std::wstring& Path) {
  const std::optional<std::string> bytes = ReadFileBytes(Path);
  // The minimum of 0x40 bytes is what makes the four-byte read at 0x3C valid.
  if (!bytes || bytes->size() < 0x40 || bytes->compare(0, 2, "MZ") != 0) {
    return 0;
  }
  // The DOS header's last field is where the PE header starts; the machine
  // follows the "PE\0\0" signature.
  const std::size_t pe = Le32(*bytes, 0x3C);
  if (pe + 6 > bytes->size() || bytes->compare(pe, 4, std::string("PE\0\0", 4)) != 0) {
    return 0;
  }
  // The field is little-endian: the bytes 64 86 give 0x8664, IMAGE_FILE_MACHINE_AMD64.
  return static_cast<WORD>(static_cast<unsigned char>((*bytes)[pe + 4]) |
                           static_cast<unsigned char>((*bytes)[pe + 5]) << 8);
}

// A file that cannot be opened gives nullopt, an empty file an empty string; callers can tell the
// two apart.
std::optional<std::string> ReadFileBytes(const std::wstring& Path) {
  std::ifstream in(fs::path(Path), std::ios::binary);
  if (!in) {
    return std::nullopt;
  }
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool WriteFileBytes(const std::wstring& Path, const std::string& Bytes) {
  std::ofstream out(fs::path(Path), std::ios::binary | std::ios::trunc);
  out.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
  return static_cast<bool>(out);
}

bool FileExists(const std::wstring& Path) {
  const DWORD attributes = GetFileAttributesW(Path.c_str());
  // A folder of that name does not count as a file.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Failures inside the loop are not reported on the spot: whatever stays behind makes
// RemoveDirectoryW fail for its folder and so for the folders above. A folder that does not exist
// counts as removed.
bool RemoveTree(const std::wstring& Folder) {
  for (const WIN32_FIND_DATAW& entry : FolderEntries(Folder)) {
    const std::wstring path = Folder + L"\\" + entry.cFileName;
    if (IsFolder(entry)) {
      RemoveTree(path);
    } else {
      // DeleteFileW refuses read-only files, so the attribute is cleared first.
      SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      DeleteFileW(path.c_str());
    }
  }
  return RemoveDirectoryW(Folder.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND ||
         GetLastError() == ERROR_PATH_NOT_FOUND;
}

std::vector<std::wstring> MissingKitFiles(const std::wstring& Folder) {
  static const wchar_t* const Needed[] = {
      L"BIOSUpdate.exe", L"QoMultiLang.dll", L"Pixlode.dll", L"Tintwork.dll", L"Language\\th.po",
      L"resource\\button\\button_n.png", L"resource\\button\\button_d.png", L"resource\\button\\button_o.png",
      L"resource\\button\\button_un.png", L"resource\\background\\BG.png", L"resource\\background\\torvane.png",
      L"Tool\\QoUpIo\\QoUpIoIns.exe", L"Tool\\Romgate.exe", L"FWUpdLcl.exe", L"FWUpdLcl64.exe", L"Mefw.BIN",
      L"Mefw5M.BIN", L"fwprobe.bat", L"fwprobe64.bat", L"capsules\\demo.cap", L"capsules\\demo large.cap",
      L"capsules\\wrong model.cap", L"capsules\\damaged.cap"};
  // Collects all the absent names instead of stopping at the first, so one failed check can list
  // them together. An empty result means the kit is complete.
  std::vector<std::wstring> missing;
  for (const wchar_t* file : Needed) {
    if (!FileExists(Folder + L"\\" + file)) {
      missing.push_back(file);
    }
  }
  return missing;
}

// GoogleTest finds this by argument-dependent lookup when a comparison fails, so it must stay in
// the namespace of JournalEntry. The brackets make empty arguments and spaces visible.
void PrintTo(const JournalEntry& Entry, std::ostream* Out) {
  *Out << ToUtf8(Entry.Program) << " in [" << ToUtf8(Entry.Directory) << "]";
  for (const std::wstring& argument : Entry.Arguments) {
    *Out << " [" << ToUtf8(argument) << "]";
  }
}

// Kit must be written as ReadJournal would give it, without a closing backslash or as PrivateKit,
// because entries are compared as exact text.
std::vector<JournalEntry> StartUpRuns(const std::wstring& Kit, bool Wow64) {
  const wchar_t* probe = Wow64 ? L"fwprobe64.bat" : L"fwprobe.bat";
  const wchar_t* tool = Wow64 ? L"FWUpdLcl64.exe" : L"FWUpdLcl.exe";
  return {{probe, Kit, {}}, {tool, Kit, {L"-probe", Kit + L"\\Mefw.BIN"}}};
}

std::vector<JournalEntry> CheckRuns(const std::wstring& Kit, const std::wstring& Capsule) {
  // The installer is expected in its own folder, while Romgate.exe, which lies in Tool, is
  // expected to run with the kit folder as its working directory.
  return {{L"QoUpIoIns.exe", Kit + L"\\Tool\\QoUpIo", {}},
          {L"Romgate.exe", Kit, {L"-GetROMInfo"}},
          {L"Romgate.exe", Kit, {L"-GetFileInfo", Capsule}}};
}

// A is taken by value, so the caller's list stays unchanged and a chain of + can move its
// temporaries along. The runs of A come before those of B.
std::vector<JournalEntry> operator+(std::vector<JournalEntry> A, const std::vector<JournalEntry>& B) {
  A.insert(A.end(), B.begin(), B.end());
  return A;
}

std::wstring PrivateCopy(const std::wstring& Name) {
  return std::wstring(PrivateCopyMark) + L"\\" + Name;
}

std::wstring PrivateCopyOf(const std::wstring& Path) {
  // Without a separator find_last_of gives npos, and npos + 1 is 0, so the whole text is the name.
  const std::wstring name = Path.substr(Path.find_last_of(L"\\/") + 1);
  // The empty check is needed because all_of is true for an empty range. "demo.cap" stays as it
  // is; "demo large.cap" has a space and becomes "capsule.cap".
  const bool plain = !name.empty() && std::all_of(name.begin(), name.end(), [](wchar_t c) {
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'.' ||
           c == L'-' || c == L'_';
  });
  return PrivateCopy(plain ? name : L"capsule.cap");
}

// A path in a run's private folder (directly under ProgramData,
// "BIOSUpdate-" and a GUID), as the journal reads it: the folder itself is
// PrivateKit, the capsule copy in a folder of the same form inside it
// PrivateCopy(its name), anything else PrivateKit and its place there.
bool FoldPrivatePath(std::wstring& Path) {
  wchar_t programData[MAX_PATH] = {};
  const DWORD length = GetEnvironmentVariableW(L"ProgramData", programData, MAX_PATH);
  // A length of 0 means the variable is not set; MAX_PATH or more means the buffer was too small
  // and holds no usable text. Path is left unchanged whenever the result is false.
  if (length == 0 || length >= MAX_PATH) {
    return false;
  }
  // Tests for the prefix and 36 more characters, the length of a GUID with its hyphens, ending at
  // the end of the path or at a backslash. The 36 characters themselves are not examined.
  const auto folderAt = [&Path](std::size_t Start) {
    const std::wstring name = L"BIOSUpdate-";
    return Path.size() >= Start + name.size() + 36 && _wcsnicmp(Path.c_str() + Start, name.c_str(), name.size()) == 0 &&
           (Path.size() == Start + name.size() + 36 || Path[Start + name.size() + 36] == L'\\');
  };
  const std::wstring parent = std::wstring(programData) + L"\\";
  if (Path.size() <= parent.size() || _wcsnicmp(Path.c_str(), parent.c_str(), parent.size()) != 0 ||
      !folderAt(parent.size())) {
    return false;
  }
  // The index just behind the private folder's name; 11 is the length of "BIOSUpdate-". With
  // C:\ProgramData the parent takes 15 characters, so rest is 62.
  const std::size_t rest = parent.size() + 11 + 36;
  // True when the path ends at the folder's name or has just one more character, the closing
  // backslash.
  if (rest >= Path.size() - 1) {
    Path = PrivateKit;
    return true;
  }
  // A second such folder directly inside, followed by a single file name. With rest at 62 the
  // inner folder starts at 63 and the file name at 111. A deeper path, or the inner folder alone,
  // goes on to the general case below.
  if (folderAt(rest + 1) && Path.find(L'\\', rest + 1 + 11 + 36 + 1) == std::wstring::npos &&
      Path.size() > rest + 1 + 11 + 36 + 1) {
    Path = PrivateCopy(Path.substr(rest + 1 + 11 + 36 + 1));
    return true;
  }
  // The text from rest starts with the backslash, so it joins onto the mark without another one.
  Path = PrivateKit + Path.substr(rest);
  return true;
}


// A missing log gives an empty list, the same as a log with no runs in it.
std::vector<JournalEntry> ReadJournal(const std::wstring& Path) {
  std::vector<JournalEntry> entries;
  const std::optional<std::string> bytes = ReadFileBytes(Path);
  if (!bytes) {
    return entries;
  }
  for (const sim::JournalLine& fields : sim::ParseJournal(*bytes)) {
    JournalEntry entry;
    entry.Program = fields[0];
    if (fields.size() > 1) {
      // Doubled backslashes are folded first, because FoldPrivatePath compares against a prefix
      // with single ones. Arguments skip this step and keep their doubled backslashes.
      entry.Directory = FoldDirectory(fields[1]);
      FoldPrivatePath(entry.Directory);
    }
    // Arguments start at the third field. A line with one or two fields gives begin() + size(),
    // which is end(), so the range is empty instead of running past the end.
    entry.Arguments.assign(fields.begin() + (fields.size() > 2 ? 2 : fields.size()), fields.end());
    for (std::wstring& argument : entry.Arguments) {
      FoldPrivatePath(argument);
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::optional<Capsule> ReadCapsule(const std::wstring& Path) {
  const std::optional<std::string> bytes = ReadFileBytes(Path);
  constexpr std::size_t HeaderSize = 20;
  // The 20 header bytes hold the mark at 0, the model length in two bytes at 8 and the payload
  // size in four bytes at 12. Checking the size first keeps the reads below in range.
  if (!bytes || bytes->size() < HeaderSize || bytes->compare(0, 8, "SIMBCAP1") != 0) {
    return std::nullopt;
  }
  const std::size_t modelLength = static_cast<unsigned char>((*bytes)[8]) |
                                  static_cast<std::size_t>(static_cast<unsigned char>((*bytes)[9])) << 8;
  const std::size_t payloadSize = Le32(*bytes, 12);
  // The sizes must add up exactly: a model of 5 and a payload of 100 bytes need a file of 125.
  // Cut-off files and files with extra bytes are both turned down.
  if (bytes->size() != HeaderSize + modelLength + payloadSize) {
    return std::nullopt;
  }
  return Capsule{bytes->substr(HeaderSize, modelLength), bytes->substr(HeaderSize + modelLength)};
}

std::wstring MeImageVersion(const std::wstring& Path) {
  wchar_t version[64] = {};
  // A missing file, section or key gives an empty string. Path should be a full one, since the
  // profile functions look for a bare file name in the Windows folder.
  GetPrivateProfileStringW(L"ME Image", L"Version", L"", version, 64, Path.c_str());
  return version;
}

// Callers must check Error() before using the copy: after a failure the object still exists, with
// the folder only partly filled.
KitCopy::KitCopy(const std::wstring& Source, const std::wstring& Folder, const BoardSettings& Board,
                 const std::vector<std::wstring>& Capsules)
    : FFolder(Folder) {
  // Every scenario starts in a new start of Windows, as the tool's record
  // tells one from the next: a restart drops the record's volatile boot key.
  // A flash in an earlier scenario must not leave this one waiting for its
  // restart.
  RegDeleteKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Corvault\\BIOSUpdate\\Boot", KEY_WOW64_64KEY, 0);
  // The old copy must go before anything is made, or its files would mix with the new ones. Making
  // capsules also makes the kit folder above it.
  if (!RemoveTree(FFolder) || !MakeFolders(File(L"capsules"))) {
    FError = "cannot make the kit folder " + ToUtf8(FFolder);
    return;
  }
  for (const WIN32_FIND_DATAW& entry : FolderEntries(Source)) {
    const std::wstring name = entry.cFileName;
    // The capsules folder is left out here so that just the named ones arrive in the loop below.
    if (IsBoardFile(name) || _wcsicmp(name.c_str(), L"capsules") == 0) {
      continue;
    }
    const std::wstring from = Source + L"\\" + name;
    if (IsFolder(entry) ? !CopyTree(from, File(name)) : !CopyFileW(from.c_str(), File(name).c_str(), FALSE)) {
      FError = "cannot copy " + ToUtf8(from) + " into " + ToUtf8(FFolder);
      return;
    }
  }
  for (const std::wstring& capsule : Capsules) {
    const std::wstring from = Source + L"\\capsules\\" + capsule;
    if (!CopyFileW(from.c_str(), CapsulePath(capsule).c_str(), FALSE)) {
      FError = "cannot copy the capsule " + ToUtf8(from);
      return;
    }
  }

  std::string model = Board.Model;
  if (model.empty()) {
    // The sample capsules are made for the kit's demo board.
    const std::optional<Capsule> demo = ReadCapsule(Source + L"\\capsules\\demo.cap");
    if (!demo) {
      FError = "the kit's capsules\\demo.cap is missing or not a capsule";
      return;
    }
    model = demo->Model;
  }
  // The profile reader keeps a comment after a value, so none is written.
  const std::string ini = "[Board]\r\nModel=" + model + "\r\nRom=board.rom\r\nMeVersion=" + Board.MeVersion +
                          "\r\nFlashSeconds=" + std::to_string(Board.FlashSeconds) +
                          "\r\nFlashResult=" + std::to_string(Board.FlashResult) +
                          "\r\nMeResult=" + std::to_string(Board.MeResult) +
                          "\r\nFlashCrash=" + (Board.FlashCrash ? "1" : "0") +
                          "\r\nCheckStatusText=" + Board.CheckStatusText +
                          "\r\nAnswerModels=" + (Board.AnswerModels ? "1" : "0") +
                          "\r\nSwapWith=" + Board.SwapWith + "\r\nSwapTarget=" + Board.SwapTarget +
                          "\r\nRecordCapsuleFolder=" + (Board.RecordCapsuleFolder ? "1" : "0") +
                          "\r\nFlashInChild=" + (Board.FlashInChild ? "1" : "0") +
                          "\r\nJournalWrites=" + (Board.JournalWrites ? "1" : "0") +
                          "\r\nHangIn=" + Board.HangIn + "\r\nHangSeconds=" + std::to_string(Board.HangSeconds) +
                          "\r\nKeepOldBios=" + (Board.KeepOldBios ? "1" : "0") + "\r\n";
  if (!WriteFileBytes(File(L"board.ini"), ini) || !WriteFileBytes(File(L"board.rom"), OriginalRom)) {
    FError = "cannot write the board into " + ToUtf8(FFolder);
  }
}

std::string KitCopy::Rom() const {
  // A missing board.rom reads as an empty string, so it cannot be told from an empty chip here.
  return ReadFileBytes(File(L"board.rom")).value_or(std::string());
}

// Reads board.ini at the time of the call, so it can show what a run has changed there. A missing
// key gives an empty string.
std::wstring KitCopy::BoardValue(const wchar_t* Key) const {
  wchar_t value[260] = {};
  GetPrivateProfileStringW(L"Board", Key, L"", value, 260, File(L"board.ini").c_str());
  return value;
}

}  // namespace e2e
