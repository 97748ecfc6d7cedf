/*
 * Opens and renames files in a folder that only SYSTEM, Administrators and TrustedInstaller may
 * write to. The constructor splits a file's path into folder and name; OpenFolder makes the folder
 * if it is missing, checks it and keeps its handle in FFolder, or leaves the reason in FRefusal.
 * Open and Rename then take bare names and resolve them against that handle, so the path is not
 * walked a second time. The identities of folders made here are kept in one set for the whole
 * process, guarded by a mutex.
 */
#include "update/AdminOnlyTarget.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <winternl.h>

#include <cstdint>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

#include "platform/SecurityDescriptor.h"
#include "update/SystemError.h"

namespace update {
namespace {

// Kept as text because IsAdministrative compares the string form that ConvertSidToStringSidW
// gives.
constexpr const wchar_t* LocalSystemSid = L"S-1-5-18";
constexpr const wchar_t* AdministratorsSid = L"S-1-5-32-544";
constexpr const wchar_t* TrustedInstallerSid = L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";

// What lets a holder put, change or remove something in a folder, or take
// it over: the generic forms as well as the file-specific ones.
constexpr ACCESS_MASK WritingRights = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_WRITE_EA | FILE_DELETE_CHILD |
                                      FILE_WRITE_ATTRIBUTES | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE |
                                      GENERIC_ALL | MAXIMUM_ALLOWED;

// The folder is held open without sharing its deletion: while the tool
// writes, it stays where the path says.
constexpr DWORD FolderShare = FILE_SHARE_READ | FILE_SHARE_WRITE;

// SYSTEM, Administrators, TrustedInstaller.
bool IsAdministrative(PSID Sid) {
  // A null or malformed SID counts as not administrative, so callers may pass an owner that the
  // descriptor does not have.
  if (Sid == nullptr || !IsValidSid(Sid)) {
    return false;
  }
  LPWSTR text = nullptr;
  if (!ConvertSidToStringSidW(Sid, &text)) {
    return false;
  }
  const std::wstring sid = text;
  LocalFree(text);
  return sid == LocalSystemSid || sid == AdministratorsSid || sid == TrustedInstallerSid;
}

// Gives the open folder's owner and DACL as SDDL text. A failure gives the empty string, which
// OnlyAdministratorsCanWrite refuses. The path is unused; the parameter is there to fit the
// signature of FolderSecuritySeam.
std::wstring RealFolderSecurity(const std::wstring&, HANDLE Folder) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(Folder, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr,
                      nullptr, nullptr, nullptr, &descriptor) != ERROR_SUCCESS) {
    return std::wstring();
  }
  std::wstring text;
  LPWSTR sddl = nullptr;
  if (ConvertSecurityDescriptorToStringSecurityDescriptorW(
          descriptor, SDDL_REVISION_1, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &sddl, nullptr)) {
    text = sddl;
    LocalFree(sddl);
  }
  LocalFree(descriptor);
  return text;
}

// A file's identity on its volume: what stays the same object whatever
// its name becomes.
using FileIdentity = std::pair<DWORD, std::uint64_t>;

// Joins the two halves of the file index into one number: high 1 and low 2 give 0x100000002. The
// volume's serial number goes with it because an index is unique only within its volume.
FileIdentity IdentityOf(const BY_HANDLE_FILE_INFORMATION& Information) {
  return {Information.dwVolumeSerialNumber,
          (std::uint64_t{Information.nFileIndexHigh} << 32) | Information.nFileIndexLow};
}

// The folders this process made with TargetFolderSecurity. Their
// descriptor was set as they were made, and only administrators can change
// it since, so they are trusted without reading it back (Wine would report
// its prefix's user as their owner).
std::mutex& MadeFoldersLock() {
  static std::mutex lock;
  return lock;
}

// The caller must hold MadeFoldersLock for as long as it uses the returned set.
std::set<FileIdentity>& MadeFolders() {
  static std::set<FileIdentity> folders;
  return folders;
}

bool MadeByThisProcess(const FileIdentity& Identity) {
  const std::lock_guard<std::mutex> lock(MadeFoldersLock());
  return MadeFolders().count(Identity) != 0;
}

// "\\?\C:\x" and "\\?\UNC\server\share" as "C:\x" and "\\server\share",
// without a trailing separator (but for a drive's root).
std::wstring PlainPath(std::wstring Path) {
  // The UNC form is tested first because it also begins with the shorter prefix. Its prefix has 8
  // characters, so "\\?\UNC\server\share" leaves "server\share", which gets its two leading
  // backslashes back.
  if (Path.rfind(L"\\\\?\\UNC\\", 0) == 0) {
    Path = L"\\\\" + Path.substr(8);
  } else if (Path.rfind(L"\\\\?\\", 0) == 0) {
    Path = Path.substr(4);
  }
  // The limit of 3 keeps "C:\" whole, as "C:" alone would mean the drive's current folder; "C:\x\"
  // becomes "C:\x".
  while (Path.size() > 3 && (Path.back() == L'\\' || Path.back() == L'/')) {
    Path.pop_back();
  }
  return Path;
}

// Compares by character values with case ignored and no locale rules, so the answer does not
// depend on the user's language.
bool SamePath(const std::wstring& A, const std::wstring& B) {
  return CompareStringOrdinal(A.c_str(), static_cast<int>(A.size()), B.c_str(), static_cast<int>(B.size()), TRUE) ==
         CSTR_EQUAL;
}

// On success the returned length leaves out the terminator and is below the buffer's size; a
// larger value is the size needed, so a second attempt is made with that. If that fails too, the
// result is empty, which OpenFolder treats as a refusal.
std::wstring FinalPath(HANDLE File) {
  std::wstring path(MAX_PATH, L'\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    const DWORD length = GetFinalPathNameByHandleW(File, path.data(), static_cast<DWORD>(path.size()),
                                                   FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
    if (length == 0) {
      return std::wstring();
    }
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(length + 1);
  }
  return std::wstring();
}

// The long form of an existing path (8.3 names in a temporary folder's
// path would otherwise never match the final path).
std::wstring LongPath(const std::wstring& Path) {
  // The first call returns the size with the terminator, the second the length without it. A
  // second result that is not smaller means the path changed in between, and the path is then
  // returned as it came.
  const DWORD length = GetLongPathNameW(Path.c_str(), nullptr, 0);
  if (length == 0) {
    return Path;
  }
  std::wstring path(length, L'\0');
  const DWORD written = GetLongPathNameW(Path.c_str(), path.data(), length);
  if (written == 0 || written >= length) {
    return Path;
  }
  path.resize(written);
  return path;
}

// The NT form of a full Win32 path, for NtCreateFile.
std::wstring NtPath(const std::wstring& Path) {
  if (Path.rfind(L"\\\\?\\", 0) == 0) {
    return L"\\??\\" + Path.substr(4);
  }
  if (Path.rfind(L"\\\\", 0) == 0) {
    return L"\\??\\UNC\\" + Path.substr(2);
  }
  return L"\\??\\" + Path;
}

// "C:\a\b" gives "C:\a", and that gives "C:", where IsRoot ends the climb in MakeMissingFolders. A
// path without a separator gives the empty string, which ends it as well.
std::wstring ParentOf(const std::wstring& Path) {
  const std::size_t separator = Path.find_last_of(L"\\/");
  return separator == std::wstring::npos ? std::wstring() : Path.substr(0, separator);
}

// A drive, a share's root or the "\\?\" prefix: where making folders stops.
bool IsRoot(const std::wstring& Folder) {
  // Both "C:" and "C:\" count as a drive, hence a length of 2 or 3.
  const std::wstring plain = PlainPath(Folder);
  if (plain.size() <= 3 && plain.size() >= 2 && plain[1] == L':') {
    return true;
  }
  if (plain.rfind(L"\\\\", 0) == 0) {
    // \\server\share: two separators after the leading pair.
    const std::size_t server = plain.find(L'\\', 2);
    // "\\server" and "\\server\share" are roots; "\\server\share\x" has one more separator after
    // the share and is not.
    return server == std::wstring::npos || plain.find(L'\\', server + 1) == std::wstring::npos;
  }
  return plain.find_first_not_of(L"\\/?.") == std::wstring::npos;
}

// The three native calls, taken from the ntdll.dll every process has
// loaded before anything else, so the tool imports none but the libraries
// the system always takes from its own folder.
struct NativeCalls {
  using CreateFileFn = NTSTATUS(NTAPI*)(PHANDLE, ACCESS_MASK, POBJECT_ATTRIBUTES, PIO_STATUS_BLOCK, PLARGE_INTEGER,
                                        ULONG, ULONG, ULONG, ULONG, PVOID, ULONG);
  using SetInformationFn = NTSTATUS(NTAPI*)(HANDLE, PIO_STATUS_BLOCK, PVOID, ULONG, FILE_INFORMATION_CLASS);
  using ErrorOfFn = ULONG(NTAPI*)(NTSTATUS);
  CreateFileFn NtCreateFile = nullptr;
  SetInformationFn NtSetInformationFile = nullptr;
  ErrorOfFn RtlNtStatusToDosError = nullptr;
};

// Looked up once, on first use. The result holds all three functions or none, so a caller that
// finds one pointer set may use the others.
const NativeCalls& Native() {
  static const NativeCalls calls = [] {
    NativeCalls found;
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (ntdll != nullptr) {
      found.NtCreateFile = reinterpret_cast<NativeCalls::CreateFileFn>(
          reinterpret_cast<void*>(GetProcAddress(ntdll, "NtCreateFile")));
      found.NtSetInformationFile = reinterpret_cast<NativeCalls::SetInformationFn>(
          reinterpret_cast<void*>(GetProcAddress(ntdll, "NtSetInformationFile")));
      found.RtlNtStatusToDosError = reinterpret_cast<NativeCalls::ErrorOfFn>(
          reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlNtStatusToDosError")));
    }
    if (found.NtCreateFile == nullptr || found.NtSetInformationFile == nullptr ||
        found.RtlNtStatusToDosError == nullptr) {
      found = NativeCalls();
    }
    return found;
  }();
  return calls;
}

// The arguments of NtCreate. Security matters only when something is made; an object that is
// merely opened keeps its own descriptor.
struct NtOpen {
  HANDLE Root = nullptr;  // null: Name is a full NT path
  std::wstring Name;
  ACCESS_MASK Access = 0;
  DWORD Share = 0;
  ULONG Disposition = FILE_OPEN;
  ULONG Options = 0;
  PSECURITY_DESCRIPTOR Security = nullptr;
};

// NtCreateFile, which alone opens a name relative to a folder's handle and
// makes a folder and opens it in one step.
UniqueHandle NtCreate(const NtOpen& What, DWORD& Error, bool& Created) {
  if (Native().NtCreateFile == nullptr) {
    Error = ERROR_PROC_NOT_FOUND;
    return UniqueHandle();
  }
  UNICODE_STRING name;
  name.Buffer = const_cast<PWSTR>(What.Name.c_str());
  // The length counts bytes, not characters, and leaves out the terminator: "a.txt" gives 10.
  name.Length = static_cast<USHORT>(What.Name.size() * sizeof(wchar_t));
  name.MaximumLength = name.Length;
  OBJECT_ATTRIBUTES attributes;
  InitializeObjectAttributes(&attributes, &name, OBJ_CASE_INSENSITIVE, What.Root, What.Security);
  IO_STATUS_BLOCK io = {};
  HANDLE handle = nullptr;
  // FILE_SYNCHRONOUS_IO_NONALERT requires SYNCHRONIZE, so it is added to every request.
  // FILE_OPEN_REPARSE_POINT opens a link itself rather than its target, which is what lets Open
  // see the reparse attribute and refuse it.
  const NTSTATUS status = Native().NtCreateFile(&handle, What.Access | SYNCHRONIZE, &attributes, &io, nullptr,
                                       FILE_ATTRIBUTE_NORMAL, What.Share, What.Disposition,
                                       What.Options | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_REPARSE_POINT,
                                       nullptr, 0);
  if (!NT_SUCCESS(status)) {
    Error = Native().RtlNtStatusToDosError(status);
    return UniqueHandle();
  }
  Error = ERROR_SUCCESS;
  // Tells an object made by this call from one that was already there. Created is not touched on
  // failure, so callers set it to false beforehand.
  Created = io.Information == FILE_CREATED;
  return UniqueHandle(handle);
}

// Makes Folder and the folders above it that are missing, each with
// TargetFolderSecurity, and notes each as this process's own.
void MakeMissingFolders(const std::wstring& Folder) {
  std::vector<std::wstring> missing;
  // Climbs from the deepest folder to the first one that exists. For "C:\a\b\c" with only "C:\a"
  // present it collects "C:\a\b\c" and then "C:\a\b".
  for (std::wstring folder = Folder; !folder.empty() && !IsRoot(folder); folder = ParentOf(folder)) {
    if (GetFileAttributesW(folder.c_str()) != INVALID_FILE_ATTRIBUTES) {
      break;
    }
    missing.push_back(folder);
  }
  const platform::SecurityDescriptor descriptor(TargetFolderSecurity);
  if (descriptor.Get() == nullptr) {
    return;
  }
  // Taken in reverse so that each parent exists before its child is made.
  for (auto folder = missing.rbegin(); folder != missing.rend(); ++folder) {
    NtOpen make;
    make.Name = NtPath(*folder);
    make.Access = FILE_READ_ATTRIBUTES;
    make.Share = FolderShare;
    // FILE_CREATE fails on a name that is already taken, so a folder made by someone else cannot
    // get into the set of trusted ones.
    make.Disposition = FILE_CREATE;
    make.Options = FILE_DIRECTORY_FILE;
    make.Security = descriptor.Get();
    DWORD error = ERROR_SUCCESS;
    bool created = false;
    const UniqueHandle made = NtCreate(make, error, created);
    BY_HANDLE_FILE_INFORMATION information = {};
    if (!made || !created || !GetFileInformationByHandle(made.get(), &information)) {
      // Someone else's (made meanwhile) is judged as found; a failure shows
      // when the folder is opened.
      continue;
    }
    const std::lock_guard<std::mutex> lock(MadeFoldersLock());
    MadeFolders().insert(IdentityOf(information));
  }
}

// One name in the folder: no separator, no stream, not "." or "..".
bool IsPlainName(const std::wstring& Name) {
  // Open and Rename rely on this: a separator would lead out of the folder that was checked, and a
  // colon would name a stream of a file.
  return !Name.empty() && Name != L"." && Name != L".." && Name.find_first_of(L"\\/:") == std::wstring::npos;
}

}  // namespace

// Takes SDDL text, so the rule can be applied without a real folder. Text that is empty or cannot
// be converted is refused.
bool OnlyAdministratorsCanWrite(const std::wstring& Sddl) {
  if (Sddl.empty()) {
    return false;
  }
  const platform::SecurityDescriptor descriptor(Sddl.c_str());
  if (descriptor.Get() == nullptr) {
    return false;
  }
  PSID owner = nullptr;
  BOOL ownerDefaulted = FALSE;
  if (!GetSecurityDescriptorOwner(descriptor.Get(), &owner, &ownerDefaulted) || !IsAdministrative(owner)) {
    return false;
  }
  BOOL present = FALSE;
  PACL dacl = nullptr;
  BOOL daclDefaulted = FALSE;
  // A missing or null DACL gives everyone full access, so it is refused; an empty one grants
  // nothing and passes the loop below.
  if (!GetSecurityDescriptorDacl(descriptor.Get(), &present, &dacl, &daclDefaulted) || !present || dacl == nullptr) {
    return false;
  }
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* entry = nullptr;
    if (!GetAce(dacl, i, &entry)) {
      return false;
    }
    const auto* header = static_cast<const ACE_HEADER*>(entry);
    // An inherit-only entry applies to what is later made inside, not to this folder. CREATOR
    // OWNER is not among the accepted SIDs, so a writing entry for it passes only through this
    // test.
    if ((header->AceFlags & INHERIT_ONLY_ACE) != 0) {
      continue;
    }
    if (header->AceType == ACCESS_DENIED_ACE_TYPE) {
      continue;
    }
    // Only plain allowing entries are understood; any other kind that could
    // grant something (object, callback, conditional) is not trusted.
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) {
      return false;
    }
    const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
    if ((allowed->Mask & WritingRights) == 0) {
      continue;
    }
    // The SID is stored inside the entry and begins at SidStart, so the address of that field is
    // the SID.
    if (!IsAdministrative(const_cast<DWORD*>(&allowed->SidStart))) {
      return false;
    }
  }
  return true;
}

// OpenFolder reads a folder's security through this replaceable function; whatever is put here
// must return SDDL text, or the empty string to have the folder refused.
std::function<std::wstring(const std::wstring&, HANDLE)> AdminOnlyTarget::FolderSecuritySeam = RealFolderSecurity;

// Does not report failure by an exception: FFolder stays empty and FRefusal says why.
AdminOnlyTarget::AdminOnlyTarget(const std::wstring& File) noexcept {
  try {
    const DWORD length = File.empty() ? 0 : GetFullPathNameW(File.c_str(), 0, nullptr, nullptr);
    if (length == 0) {
      FRefusal = L"\"" + File + L"\" is not a file's path";
      return;
    }
    FPath.resize(length);
    const DWORD written = GetFullPathNameW(File.c_str(), length, FPath.data(), nullptr);
    // A result that does not fit means the full path changed between the two calls. The path is
    // then emptied, which leaves no name, and the check below refuses it.
    FPath.resize(written < length ? written : 0);
    // "C:\data\out.txt" splits into "C:\data" and "out.txt"; "C:\data\" leaves an empty name and
    // is refused.
    const std::size_t separator = FPath.find_last_of(L"\\/");
    FName = separator == std::wstring::npos ? std::wstring() : FPath.substr(separator + 1);
    if (!IsPlainName(FName)) {
      FRefusal = L"\"" + File + L"\" is not a file's path";
      return;
    }
    std::wstring folder = FPath.substr(0, separator);
    // For "C:\out.txt" the folder comes out as "C:", which would open the drive's current folder;
    // the backslash makes it the root.
    if (IsRoot(folder)) {
      folder += L'\\';
    }
    OpenFolder(folder);
  } catch (...) {
    FFolder.reset();
    FRefusal = File + L": out of memory";
  }
}

bool AdminOnlyTarget::OpenFolder(const std::wstring& Folder) {
  const auto open = [&Folder] {
    return UniqueHandle(CreateFileW(Folder.c_str(),
                                    FILE_LIST_DIRECTORY | FILE_TRAVERSE | READ_CONTROL | FILE_READ_ATTRIBUTES |
                                        SYNCHRONIZE,
                                    FolderShare, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  };
  UniqueHandle folder = open();
  // Only a missing folder is made; a denied access, for one, goes straight to the refusal.
  // MakeMissingFolders returns no result, so the second open decides whether it worked.
  if (!folder && (GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND)) {
    MakeMissingFolders(Folder);
    folder = open();
  }
  if (!folder) {
    FRefusal = Folder + L": the folder cannot be opened or made: " + SystemErrorText(GetLastError());
    return false;
  }
  BY_HANDLE_FILE_INFORMATION information = {};
  if (!GetFileInformationByHandle(folder.get(), &information)) {
    FRefusal = Folder + L": the folder cannot be read: " + SystemErrorText(GetLastError());
    return false;
  }
  // Tested before the directory attribute because a junction carries both. The attributes come
  // from the handle, so they describe the object that will be kept.
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    FRefusal = Folder + L" is a junction or another link, not a folder";
    return false;
  }
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    FRefusal = Folder + L" is a file, not a folder";
    return false;
  }
  // A junction or link above the folder would lead the writes elsewhere.
  const std::wstring final = PlainPath(FinalPath(folder.get()));
  // Compares where the handle really is with where the path claims to be. If "C:\link" leads to
  // "D:\y", opening "C:\link\x" gives the final path "D:\y\x", and the folder is refused.
  if (final.empty() || !SamePath(final, PlainPath(LongPath(Folder)))) {
    FRefusal = Folder + L" leads to another folder (" + (final.empty() ? L"unknown" : final) +
               L") through a junction or link";
    return false;
  }
  if (!MadeByThisProcess(IdentityOf(information)) &&
      !OnlyAdministratorsCanWrite(FolderSecuritySeam(Folder, folder.get()))) {
    FRefusal = Folder + L": others than SYSTEM, Administrators and TrustedInstaller may write to this folder";
    return false;
  }
  // FFolder is set here only, after the last check, so a handle in it means the folder passed them
  // all.
  FFolder = std::move(folder);
  return true;
}

// Opens or makes Name inside the checked folder and returns it only if it is an ordinary file with
// a single name. Otherwise the handle is empty, Error holds a Win32 code and Refusal the text for
// the user.
UniqueHandle AdminOnlyTarget::Open(const std::wstring& Name, ACCESS_MASK Access, DWORD Share, Disposition How,
                                   DWORD& Error, std::wstring& Refusal) const noexcept {
  try {
    Error = ERROR_SUCCESS;
    if (!FFolder) {
      Error = ERROR_ACCESS_DENIED;
      Refusal = FRefusal;
      return UniqueHandle();
    }
    if (!IsPlainName(Name)) {
      Error = ERROR_INVALID_NAME;
      Refusal = L"\"" + Name + L"\" is not a file's name";
      return UniqueHandle();
    }
    NtOpen open;
    open.Root = FFolder.get();
    open.Name = Name;
    // FILE_READ_ATTRIBUTES is added whatever the caller asked for, because the checks below read
    // the file's attributes and link count from this handle.
    open.Access = Access | FILE_READ_ATTRIBUTES;
    open.Share = Share;
    open.Disposition = How == Disposition::OpenExisting ? FILE_OPEN
                       : How == Disposition::CreateNew  ? FILE_CREATE
                                                        : FILE_OPEN_IF;
    // No FILE_NON_DIRECTORY_FILE: a folder of that name opens, and is
    // refused below as what it is.
    bool created = false;
    UniqueHandle file = NtCreate(open, Error, created);
    const auto where = [this, &Name] { return PlainPath(FinalPath(FFolder.get())) + L"\\" + Name; };
    if (!file) {
      // Turned into the code CreateFileW gives for a new file whose name is taken, so callers need
      // to know only one.
      if (Error == ERROR_ALREADY_EXISTS) {
        Error = ERROR_FILE_EXISTS;
      }
      // The folder is already open, so only the name itself can be missing. Replaceable depends on
      // this one code for an absent file.
      if (Error == ERROR_PATH_NOT_FOUND) {
        Error = ERROR_FILE_NOT_FOUND;
      }
      Refusal = where() + L" cannot be opened: " + SystemErrorText(Error);
      return UniqueHandle();
    }
    BY_HANDLE_FILE_INFORMATION information = {};
    if (!GetFileInformationByHandle(file.get(), &information)) {
      Error = GetLastError();
      Refusal = where() + L" cannot be read: " + SystemErrorText(Error);
      return UniqueHandle();
    }
    // Set before the tests so that the three refusals share it; only the last branch puts success
    // back. RefusalFor recognises a refused kind of file by this code.
    Error = ERROR_BAD_FILE_TYPE;
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      Refusal = where() + L" is a symbolic link, junction or other reparse point, not a file";
    } else if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      Refusal = where() + L" is a folder, not a file";
    } else if (information.nNumberOfLinks != 1) {
      // With two names, the same content can also be reached through a name in some other folder,
      // which was not checked.
      Refusal = where() + L" has " + std::to_wstring(information.nNumberOfLinks) +
                L" names (hard links): writing it would change another file";
    } else {
      Error = ERROR_SUCCESS;
      Refusal.clear();
      return file;
    }
    return UniqueHandle();
  } catch (...) {
    Error = ERROR_OUTOFMEMORY;
    Refusal = L"out of memory";
    return UniqueHandle();
  }
}

bool AdminOnlyTarget::Replaceable(const std::wstring& Name, std::wstring& Refusal) const noexcept {
  DWORD error = ERROR_SUCCESS;
  // Asks for attributes only and shares everything, to avoid getting in the way of a program that
  // has the file open.
  const UniqueHandle existing =
      Open(Name, FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
           Disposition::OpenExisting, error, Refusal);
  if (existing) {
    return true;
  }
  if (error == ERROR_FILE_NOT_FOUND) {
    // An absent file is no obstacle, so the text Open wrote about it is dropped.
    Refusal.clear();
    return true;
  }
  return false;
}

// Gives a text when the folder is refused or the name belongs to something other than an ordinary
// file; a missing file or any other error in opening it gives the empty string. The constructor
// runs in full, so a missing folder is made here too.
std::wstring AdminOnlyTarget::RefusalFor(const std::wstring& File) {
  const AdminOnlyTarget target(File);
  if (!target.Usable()) {
    return target.Refusal();
  }
  DWORD error = ERROR_SUCCESS;
  std::wstring refusal;
  target.Open(target.Name(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
              Disposition::OpenExisting, error, refusal);
  return error == ERROR_BAD_FILE_TYPE ? refusal : std::wstring();
}

// File must have been opened with DELETE access, which a rename requires. An existing file called
// Name is replaced. The last error is set only when the system's call itself fails, not when the
// arguments are refused.
bool AdminOnlyTarget::Rename(HANDLE File, const std::wstring& Name) const noexcept {
  if (!FFolder || !IsPlainName(Name) || Native().NtSetInformationFile == nullptr) {
    return false;
  }
  try {
    // The name relative to the folder's handle: no path to redirect. The
    // documented layout of FILE_RENAME_INFORMATION, name bytes after it.
    const std::size_t nameBytes = Name.size() * sizeof(wchar_t);
    // Room for the fixed part, the name and a zero terminator. For "a.txt" that is 10 bytes of
    // name and 2 more, while FileNameLength counts only the 10.
    std::vector<std::uint8_t> buffer(offsetof(FILE_RENAME_INFORMATION, FileName) + nameBytes + sizeof(wchar_t));
    auto* rename = reinterpret_cast<FILE_RENAME_INFORMATION*>(buffer.data());
    rename->ReplaceIfExists = TRUE;
    rename->RootDirectory = FFolder.get();
    rename->FileNameLength = static_cast<ULONG>(nameBytes);
    std::copy(Name.begin(), Name.end(), rename->FileName);
    IO_STATUS_BLOCK io = {};
    const NTSTATUS status = Native().NtSetInformationFile(File, &io, rename, static_cast<ULONG>(buffer.size()),
                                                    FileRenameInformation);
    if (!NT_SUCCESS(status)) {
      SetLastError(Native().RtlNtStatusToDosError(status));
      return false;
    }
    return true;
  } catch (...) {
    return false;
  }
}

}  // namespace update
