#include "update/PrivateCapsule.h"

#include <windows.h>
#include <objbase.h>
#include <sddl.h>
#include <shlobj.h>

#include <cstdio>
#include <utility>
#include <vector>

#include "platform/Handles.h"
#include "platform/SecurityDescriptor.h"
#include "update/PrivateRun.h"

namespace {

// Owner Administrators; protected, so nothing of ProgramData's own entries
// (which let Users make and fill folders) is inherited; full control for
// SYSTEM and Administrators, handed down to the copy; no entry for anyone
// else, so no user process can read, replace or delete the copy.
constexpr const wchar_t* PrivateFolderSecurity = L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";

constexpr const wchar_t* FallbackName = L"capsule.cap";
constexpr std::size_t LongestPlainName = 64;
// Drawing a name that exists already is next to impossible by chance; many
// in a row mean someone fills the names, and the run is refused.
constexpr int FolderAttempts = 16;
constexpr DWORD CopyChunk = 1u << 20;

String ProgramDataFolder() {
  PWSTR path = nullptr;
  String folder;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_ProgramData, 0, nullptr, &path)) && path != nullptr) {
    folder = path;
  }
  CoTaskMemFree(path);
  return folder;
}

String RandomFolderName() {
  return NameWithNewGuid(L"BIOSUpdate-");
}


// Inside the run's private folder, so that a killed run's copy goes with
// it; ProgramData without one.
String CapsuleParentFolder() {
  const PrivateRun* run = ActivePrivateRun();
  return run != nullptr ? run->Folder() : ProgramDataFolder();
}

}  // namespace

String PrivateCapsule::MakePrivateFolder(String Parent) {
  if (Parent.empty()) {
    return String();
  }
  if (Parent.back() != L'\\') {
    Parent += L'\\';
  }
  const platform::SecurityDescriptor descriptor(PrivateFolderSecurity);
  if (descriptor.Get() == nullptr) {
    return String();
  }
  SECURITY_ATTRIBUTES attributes = {};
  attributes.nLength = sizeof(attributes);
  attributes.lpSecurityDescriptor = descriptor.Get();
  attributes.bInheritHandle = FALSE;
  for (int attempt = 0; attempt < FolderAttempts; ++attempt) {
    const String name = PrivateCapsule::FolderNameSeam();
    if (name.empty()) {
      return String();
    }
    const String folder = Parent + name;
    if (PrivateCapsule::CreateFolderSeam(folder, attributes)) {
      return folder;
    }
    if (GetLastError() != ERROR_ALREADY_EXISTS) {
      return String();
    }
  }
  return String();
}

namespace {

// The last part of a path; a path that ends in a separator gives "".
String FileNameOf(const String& Path) {
  const std::size_t separator = Path.find_last_of(L"\\/");
  return separator == String::npos ? Path : Path.substr(separator + 1);
}

bool IsPlainCharacter(wchar_t c) {
  return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9') || c == L'.' ||
         c == L'-' || c == L'_';
}

bool IsLetterOrDigit(wchar_t c) {
  return IsPlainCharacter(c) && c != L'.' && c != L'-' && c != L'_';
}

// The system opens a device, not a file, for these names, whatever follows
// the first dot.
bool IsDeviceName(const String& Name) {
  String stem = Name.substr(0, Name.find(L'.'));
  for (wchar_t& c : stem) {
    if (c >= L'a' && c <= L'z') {
      c = static_cast<wchar_t>(c - L'a' + L'A');
    }
  }
  if (stem == L"CON" || stem == L"PRN" || stem == L"AUX" || stem == L"NUL") {
    return true;
  }
  return stem.size() == 4 && (stem.compare(0, 3, L"COM") == 0 || stem.compare(0, 3, L"LPT") == 0) &&
         stem[3] >= L'1' && stem[3] <= L'9';
}

// Shares reading only: while this handle is open the system refuses every
// other open for writing or deleting (renaming included), and one that
// shares no reading; the ROM tool opens the copy for reading and sharing
// reading, as every reader must. Nothing when the path is no disk file, or
// another program has it open for writing (a sharing violation).
UniqueHandle OpenHold(const String& Path) {
  UniqueHandle hold(CreateFileW(Path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (hold && GetFileType(hold.get()) != FILE_TYPE_DISK) {
    hold.reset();
  }
  return hold;
}

// A second before Time.
FILETIME SecondBefore(const FILETIME& Time) {
  ULARGE_INTEGER value;
  value.LowPart = Time.dwLowDateTime;
  value.HighPart = Time.dwHighDateTime;
  value.QuadPart -= 10'000'000;  // in 100 ns units
  FILETIME earlier;
  earlier.dwLowDateTime = value.LowPart;
  earlier.dwHighDateTime = value.HighPart;
  return earlier;
}

// Clears the read-only attribute and keeps the others.
void MakeWritable(const String& Path) {
  const DWORD attributes = GetFileAttributesW(Path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    SetFileAttributesW(Path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  }
}

}  // namespace

std::function<String()> PrivateCapsule::ParentFolderSeam = CapsuleParentFolder;
std::function<String()> PrivateCapsule::FolderNameSeam = RandomFolderName;
std::function<BOOL(const String&, SECURITY_ATTRIBUTES&)> PrivateCapsule::CreateFolderSeam =
    [](const String& Path, SECURITY_ATTRIBUTES& Attributes) { return CreateDirectoryW(Path.c_str(), &Attributes); };
std::function<void(const String&)> PrivateCapsule::WrittenSeam;

String PrivateCapsule::CopyName(const String& SourceName) {
  if (SourceName.empty() || SourceName.size() > LongestPlainName) {
    return FallbackName;
  }
  for (const wchar_t c : SourceName) {
    if (!IsPlainCharacter(c)) {
      return FallbackName;
    }
  }
  if (!IsLetterOrDigit(SourceName.front()) || SourceName.back() == L'.' || IsDeviceName(SourceName)) {
    return FallbackName;
  }
  return SourceName;
}

std::unique_ptr<PrivateCapsule> PrivateCapsule::Make(const String& Source) {
  // Writers are shut out while the source is read, so the copy is one
  // version of the file, not a mix of two.
  UniqueHandle source(CreateFileW(Source.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!source || GetFileType(source.get()) != FILE_TYPE_DISK) {
    return nullptr;
  }
  BY_HANDLE_FILE_INFORMATION information = {};
  LARGE_INTEGER size = {};
  if (!GetFileInformationByHandle(source.get(), &information) ||
      (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || !GetFileSizeEx(source.get(), &size) ||
      size.QuadPart <= 0 || size.QuadPart > LargestSource) {
    return nullptr;
  }
  const String folder = MakePrivateFolder(ParentFolderSeam());
  if (folder.empty()) {
    return nullptr;
  }
  // From here on the object owns the folder: a failed copy is removed with it.
  std::unique_ptr<PrivateCapsule> capsule(
      new PrivateCapsule(folder, folder + L"\\" + CopyName(FileNameOf(Source))));
  if (!capsule->CopyFrom(source.get(), size.QuadPart)) {
    return nullptr;
  }
  return capsule;
}

PrivateCapsule::PrivateCapsule(String Folder, String Path) : FFolder(std::move(Folder)), FPath(std::move(Path)) {}

PrivateCapsule::~PrivateCapsule() {
  // The hold shares no deleting: it goes first.
  FHold.reset();
  // Windows refuses to delete a read-only file or to remove a read-only folder.
  if (FCopyMade) {
    MakeWritable(FPath);
    DeleteFileW(FPath.c_str());
  }
  MakeWritable(FFolder);
  RemoveDirectoryW(FFolder.c_str());
}

bool PrivateCapsule::CopyFrom(HANDLE Source, std::int64_t SourceSize) {
  FILETIME began;
  GetSystemTimeAsFileTime(&began);
  // Reading attributes too: the state of the copy as written is read
  // through this handle.
  UniqueHandle copy(CreateFileW(FPath.c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!copy) {
    return false;
  }
  FCopyMade = true;
  platform::Sha256 readHash;
  std::vector<std::uint8_t> chunk(CopyChunk);
  std::int64_t copied = 0;
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(Source, chunk.data(), CopyChunk, &read, nullptr)) {
      return false;
    }
    if (read == 0) {
      break;
    }
    copied += read;
    // A file that grows while it is read is no longer the file that was chosen.
    if (copied > SourceSize) {
      return false;
    }
    DWORD written = 0;
    if (!readHash.Add(chunk.data(), read) || !WriteFile(copy.get(), chunk.data(), read, &written, nullptr) ||
        written != read) {
      return false;
    }
  }
  if (copied != SourceSize || !FlushFileBuffers(copy.get())) {
    return false;
  }
  // The copy's last-write time is set to a second before the copy began,
  // a time no later write can leave (a write sets the clock's time, coarse
  // as it is): a write in the gap before the hold shows even when it keeps
  // the size. Set explicitly, it also stays when this handle closes.
  const FILETIME stamp = SecondBefore(began);
  if (!SetFileTime(copy.get(), nullptr, nullptr, &stamp)) {
    return false;
  }
  const std::optional<FileState> asWritten = StateOf(copy.get());
  if (!asWritten || asWritten->Size != copied || !CloseHandle(copy.release())) {
    return false;
  }
  // The digest is of the bytes as read from the source, taken in the same
  // pass as the copy: the capsule is read once.
  const std::optional<platform::Sha256Digest> wasRead = readHash.Finish();
  if (!wasRead) {
    return false;
  }
  FSize = copied;
  FHash = *wasRead;

  // The hold cannot begin while the writing handle is open, so there is a
  // gap between the two: the hold counts as unchanged only on the same file
  // with the same size and last-write time. Otherwise StillMatches hashes
  // the copy through its hold before the flash.
  if (WrittenSeam) {
    WrittenSeam(FPath);
  }
  FHold = OpenHold(FPath);
  if (FHold) {
    const std::optional<FileState> held = StateOf(FHold.get());
    FHeldUnchanged = held && SameFileUnwritten(*held, *asWritten);
  }
  return true;
}

String PrivateCapsule::HashHex() const {
  return platform::HexOf(FHash);
}

bool PrivateCapsule::StillMatches() {
  if (!FHold) {
    // Another program had the copy open when the hold was to begin. Held
    // now, it cannot change again; what it holds is hashed below.
    FHold = OpenHold(FPath);
    if (!FHold) {
      return false;
    }
  }
  if (!FHeldUnchanged) {
    const std::optional<platform::Sha256Digest> now = platform::Sha256OfOpenFile(FHold.get());
    FHeldUnchanged = now && *now == FHash;
  }
  return FHeldUnchanged && PathLeadsToHeldCopy();
}

// The ROM tool opens the copy by its path: it must still lead to the held
// file, not to one put in its place (the hold keeps the file's name, but a
// file system may let its folder be renamed).
bool PrivateCapsule::PathLeadsToHeldCopy() const {
  // Attributes alone: such an open neither needs nor breaks any sharing.
  UniqueHandle named(CreateFileW(FPath.c_str(), FILE_READ_ATTRIBUTES,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                 0, nullptr));
  if (!named) {
    return false;
  }
  const std::optional<FileState> byPath = StateOf(named.get());
  const std::optional<FileState> held = StateOf(FHold.get());
  return byPath && held && SameFile(*byPath, *held);
}

std::optional<PrivateCapsule::FileState> PrivateCapsule::StateOf(HANDLE File) {
  BY_HANDLE_FILE_INFORMATION information = {};
  if (!GetFileInformationByHandle(File, &information)) {
    return std::nullopt;
  }
  FileState state;
  state.Volume = information.dwVolumeSerialNumber;
  state.IndexHigh = information.nFileIndexHigh;
  state.IndexLow = information.nFileIndexLow;
  state.Size = (static_cast<std::int64_t>(information.nFileSizeHigh) << 32) | information.nFileSizeLow;
  state.LastWrite = information.ftLastWriteTime;
  return state;
}

bool PrivateCapsule::SameFile(const FileState& A, const FileState& B) {
  return A.Volume == B.Volume && A.IndexHigh == B.IndexHigh && A.IndexLow == B.IndexLow;
}

bool PrivateCapsule::SameFileUnwritten(const FileState& A, const FileState& B) {
  return SameFile(A, B) && A.Size == B.Size && CompareFileTime(&A.LastWrite, &B.LastWrite) == 0;
}

String NameWithNewGuid(const wchar_t* Prefix) {
  GUID guid;
  if (FAILED(CoCreateGuid(&guid))) {
    return String();
  }
  wchar_t text[48];
  swprintf(text, 48, L"%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", static_cast<unsigned long>(guid.Data1),
           guid.Data2, guid.Data3, guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3], guid.Data4[4],
           guid.Data4[5], guid.Data4[6], guid.Data4[7]);
  return Prefix + String(text);
}
