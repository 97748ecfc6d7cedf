#include "update/CmTraceLog.h"

#include <windows.h>
#include <aclapi.h>
#include <objbase.h>
#include <sddl.h>
#include <shlobj.h>

#include <cstdio>
#include <mutex>
#include <vector>

#include "platform/Handles.h"
#include "platform/SecurityDescriptor.h"

namespace update {
namespace {

constexpr char ByteOrderMark[] = "\xEF\xBB\xBF";
constexpr std::int64_t ByteOrderMarkSize = sizeof(ByteOrderMark) - 1;

constexpr const wchar_t* LocalSystemSid = L"S-1-5-18";
constexpr const wchar_t* AdministratorsSid = L"S-1-5-32-544";
constexpr const wchar_t* TrustedInstallerSid = L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";

// What lets a holder put, change or remove something in a folder, or take
// it over: the generic forms as well as the file-specific ones.
constexpr ACCESS_MASK WritingRights = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_WRITE_EA | FILE_DELETE_CHILD |
                                      FILE_WRITE_ATTRIBUTES | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE |
                                      GENERIC_ALL | MAXIMUM_ALLOWED;

// Every handle on the log lets CMTrace (and the next record's writer) read,
// append and rename it at the same time.
constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// One lock for every log of the process, so two logs on one file (or a
// rollover under another's write) cannot mix their records either.
std::mutex& AppendLock() {
  static std::mutex lock;
  return lock;
}

std::string Utf8(const std::wstring& Text) {
  if (Text.empty()) {
    return std::string();
  }
  // Unpaired surrogates become U+FFFD rather than failing the record.
  const int size = WideCharToMultiByte(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), nullptr, 0,
                                       nullptr, nullptr);
  if (size <= 0) {
    return std::string();
  }
  std::string utf8(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), utf8.data(), size, nullptr, nullptr);
  return utf8;
}

// Characters that end a line for CMTrace, Notepad or a script reading the
// log, and the other control characters older CMTrace versions stop at.
bool IsLineBreakOrControl(wchar_t c) {
  return (c < 0x20 && c != L'\t') || c == 0x7F || c == 0x85 || c == 0x2028 || c == 0x2029;
}

void ReplaceAll(std::wstring& Text, const std::wstring& From, const std::wstring& To) {
  for (std::size_t at = Text.find(From); at != std::wstring::npos; at = Text.find(From, at + To.size())) {
    Text.replace(at, From.size(), To);
  }
}

std::wstring MessageText(std::wstring Message) {
  for (wchar_t& c : Message) {
    if (IsLineBreakOrControl(c)) {
      c = L' ';
    }
  }
  ReplaceAll(Message, L"]LOG]!>", L"]LOG] !>");
  ReplaceAll(Message, L"<![LOG[", L"<! [LOG[");
  return Message;
}

std::wstring AttributeText(std::wstring Value) {
  for (wchar_t& c : Value) {
    if (c == L'"' || c == L'<' || c == L'>' || IsLineBreakOrControl(c)) {
      c = L'_';
    }
  }
  return Value;
}

std::int64_t Ticks(const SYSTEMTIME& Time, bool& Ok) {
  FILETIME file = {};
  Ok = Ok && SystemTimeToFileTime(&Time, &file);
  return (static_cast<std::int64_t>(file.dwHighDateTime) << 32) | file.dwLowDateTime;
}

// "BIOSUpdate.log" -> "BIOSUpdate.lo_", as the Configuration Manager client names it.
std::wstring RolledOverPathOf(const std::wstring& Path) {
  if (Path.empty()) {
    return std::wstring();
  }
  const std::size_t separator = Path.find_last_of(L"\\/");
  const std::size_t nameStart = separator == std::wstring::npos ? 0 : separator + 1;
  const std::size_t dot = Path.find_last_of(L'.');
  if (dot != std::wstring::npos && dot > nameStart && dot + 1 < Path.size() && Path.back() != L'_') {
    std::wstring rolled = Path;
    rolled.back() = L'_';
    return rolled;
  }
  return Path + L".lo_";
}

std::wstring ParentFolder(const std::wstring& Path) {
  const std::size_t separator = Path.find_last_of(L"\\/");
  return separator == std::wstring::npos ? std::wstring() : Path.substr(0, separator);
}

bool IsFolder(const std::wstring& Path) {
  const DWORD attributes = GetFileAttributesW(Path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Makes Folder and the folders above it that are missing. A drive ("C:"),
// a share or the "\\?\" prefix is where the walk up stops.
void MakeFolderTree(const std::wstring& Folder) {
  std::vector<std::wstring> missing;
  for (std::wstring folder = Folder; !folder.empty() && !IsFolder(folder); folder = ParentFolder(folder)) {
    if (folder.back() == L':' || folder.find_first_not_of(L"\\/?.") == std::wstring::npos) {
      break;
    }
    missing.push_back(folder);
  }
  for (auto folder = missing.rbegin(); folder != missing.rend(); ++folder) {
    CreateDirectoryW(folder->c_str(), nullptr);
  }
}

UniqueHandle OpenForAppending(const std::wstring& Path) {
  // Appending only: on Windows every WriteFile lands whole at the end of
  // the file, whoever else appends at the same time.
  return UniqueHandle(CreateFileW(Path.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES | SYNCHRONIZE, ShareAll,
                                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
}

bool SizeOf(HANDLE File, std::int64_t& Size) {
  LARGE_INTEGER size = {};
  if (!GetFileSizeEx(File, &size)) {
    return false;
  }
  Size = size.QuadPart;
  return true;
}

bool WriteWhole(HANDLE File, const std::string& Bytes) {
  DWORD written = 0;
  return WriteFile(File, Bytes.data(), static_cast<DWORD>(Bytes.size()), &written, nullptr) &&
         written == Bytes.size();
}

// "DOMAIN\name" of the account the process runs as; empty when unreadable.
std::wstring ProcessAccount() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    return std::wstring();
  }
  const UniqueHandle owner(token);
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  if (size == 0) {
    return std::wstring();
  }
  std::vector<BYTE> buffer(size);
  if (!GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
    return std::wstring();
  }
  const PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
  wchar_t name[256];
  wchar_t domain[256];
  DWORD nameLength = 256;
  DWORD domainLength = 256;
  SID_NAME_USE use;
  if (!LookupAccountSidW(nullptr, sid, name, &nameLength, domain, &domainLength, &use)) {
    return std::wstring();
  }
  return domainLength == 0 ? std::wstring(name) : std::wstring(domain) + L"\\" + name;
}

std::wstring FileAndLine(const std::source_location& Where) {
  const std::string path = Where.file_name() == nullptr ? std::string() : Where.file_name();
  if (path.empty()) {
    return std::wstring();
  }
  // The name alone: the build machine's folders mean nothing on a client.
  const std::size_t separator = path.find_last_of("\\/");
  const std::string name = separator == std::string::npos ? path : path.substr(separator + 1);
  return std::wstring(name.begin(), name.end()) + L":" + std::to_wstring(Where.line());
}

std::wstring RealProgramData() {
  PWSTR path = nullptr;
  std::wstring folder;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_ProgramData, 0, nullptr, &path)) && path != nullptr) {
    folder = path;
  }
  CoTaskMemFree(path);
  return folder;
}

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

// SYSTEM, Administrators, TrustedInstaller.
bool IsAdministrative(PSID Sid) {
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

// Makes Folder with the log folders' descriptor when it is missing; true
// when it is then a real folder owned by SYSTEM or Administrators.
bool MakeOrTrustFolder(const std::wstring& Folder) {
  const platform::SecurityDescriptor descriptor(CmTraceLog::LogFolderSecurity);
  if (descriptor.Get() == nullptr) {
    return false;
  }
  SECURITY_ATTRIBUTES attributes = {};
  attributes.nLength = sizeof(attributes);
  attributes.lpSecurityDescriptor = descriptor.Get();
  attributes.bInheritHandle = FALSE;
  if (!CmTraceLog::CreateFolderSeam(Folder, attributes) && GetLastError() != ERROR_ALREADY_EXISTS) {
    return false;
  }
  // The folder itself, not what a junction there points to.
  const UniqueHandle folder(CreateFileW(Folder.c_str(), READ_CONTROL | FILE_READ_ATTRIBUTES, ShareAll, nullptr,
                                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                        nullptr));
  if (!folder) {
    return false;
  }
  BY_HANDLE_FILE_INFORMATION information = {};
  if (!GetFileInformationByHandle(folder.get(), &information) ||
      (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
      (information.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return false;
  }
  return OnlyAdministratorsCanWrite(CmTraceLog::FolderSecuritySeam(Folder, folder.get()));
}

}  // namespace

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
  if (!GetSecurityDescriptorDacl(descriptor.Get(), &present, &dacl, &daclDefaulted) || !present || dacl == nullptr) {
    return false;
  }
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* entry = nullptr;
    if (!GetAce(dacl, i, &entry)) {
      return false;
    }
    const auto* header = static_cast<const ACE_HEADER*>(entry);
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
    if (!IsAdministrative(const_cast<DWORD*>(&allowed->SidStart))) {
      return false;
    }
  }
  return true;
}

std::function<std::wstring()> CmTraceLog::ProgramDataSeam = RealProgramData;
std::function<BOOL(const std::wstring&, SECURITY_ATTRIBUTES&)> CmTraceLog::CreateFolderSeam =
    [](const std::wstring& Path, SECURITY_ATTRIBUTES& Attributes) {
      return CreateDirectoryW(Path.c_str(), &Attributes);
    };
std::function<std::wstring(const std::wstring&, HANDLE)> CmTraceLog::FolderSecuritySeam = RealFolderSecurity;

std::string FormatCmTraceRecord(const CmTraceRecord& Record) {
  const SYSTEMTIME& t = Record.Local;
  const int bias = Record.BiasMinutes;
  char time[64];
  std::snprintf(time, sizeof(time), "%02u:%02u:%02u.%03u%c%03d", t.wHour, t.wMinute, t.wSecond, t.wMilliseconds,
                bias < 0 ? '-' : '+', bias < 0 ? -bias : bias);
  char date[32];
  std::snprintf(date, sizeof(date), "%02u-%02u-%04u", t.wMonth, t.wDay, t.wYear);
  std::string line = "<![LOG[";
  line += Utf8(MessageText(Record.Message));
  line += "]LOG]!><time=\"";
  line += time;
  line += "\" date=\"";
  line += date;
  line += "\" component=\"";
  line += Utf8(AttributeText(Record.Component));
  line += "\" context=\"";
  line += Utf8(AttributeText(Record.Context));
  line += "\" type=\"";
  line += std::to_string(static_cast<int>(Record.Type));
  line += "\" thread=\"";
  line += std::to_string(Record.Thread);
  line += "\" file=\"";
  line += Utf8(AttributeText(Record.File));
  line += "\">\r\n";
  return line;
}

bool LocalTimeAndBias(const SYSTEMTIME& Utc, const TIME_ZONE_INFORMATION* Zone, SYSTEMTIME& Local,
                      int& BiasMinutes) {
  // The zone's rules for that very date, daylight saving time included.
  if (!SystemTimeToTzSpecificLocalTime(Zone, &Utc, &Local)) {
    return false;
  }
  bool ok = true;
  const std::int64_t difference = Ticks(Utc, ok) - Ticks(Local, ok);
  if (!ok) {
    return false;
  }
  constexpr std::int64_t TicksPerMinute = std::int64_t{60} * 10000000;
  BiasMinutes = static_cast<int>(difference / TicksPerMinute);
  return true;
}

CmTraceLog::CmTraceLog(const std::wstring& Path) noexcept {
  try {
    FPath = Path;
    FRolledOverPath = RolledOverPathOf(Path);
    FContext = ProcessAccount();
    if (FPath.empty()) {
      return;
    }
    MakeFolderTree(ParentFolder(FPath));
    const UniqueHandle file = OpenForAppending(FPath);
    std::int64_t size = 0;
    FWritable = file && SizeOf(file.get(), size) && (size > 0 || WriteWhole(file.get(), ByteOrderMark));
  } catch (...) {
    FWritable = false;
  }
}

void CmTraceLog::Write(LogType Type, const std::wstring& Component, const std::wstring& Message,
                       std::source_location Where) noexcept {
  if (FPath.empty()) {
    return;
  }
  try {
    CmTraceRecord record;
    record.Type = Type;
    record.Component = Component;
    record.Message = Message;
    record.Context = FContext;
    record.File = FileAndLine(Where);
    record.Thread = GetCurrentThreadId();
    SYSTEMTIME utc;
    GetSystemTime(&utc);
    if (!LocalTimeAndBias(utc, nullptr, record.Local, record.BiasMinutes)) {
      // UTC is still a true time, told as such.
      record.Local = utc;
      record.BiasMinutes = 0;
    }
    const std::string line = FormatCmTraceRecord(record);
    const std::lock_guard<std::mutex> lock(AppendLock());
    FWritable = AppendRecord(line);
  } catch (...) {
    FWritable = false;
  }
}

bool CmTraceLog::AppendRecord(const std::string& Record) {
  UniqueHandle file = OpenForAppending(FPath);
  std::int64_t size = 0;
  if (!file || !SizeOf(file.get(), size)) {
    return false;
  }
  if (size > ByteOrderMarkSize && size + static_cast<std::int64_t>(Record.size()) > LargestLog) {
    file.reset();
    // Fails while a reader holds the log without sharing its deletion; the
    // record then goes into the full log, and a later one rolls it over.
    MoveFileExW(FPath.c_str(), FRolledOverPath.c_str(), MOVEFILE_REPLACE_EXISTING);
    file = OpenForAppending(FPath);
    if (!file || !SizeOf(file.get(), size)) {
      return false;
    }
  }
  return WriteWhole(file.get(), size == 0 ? ByteOrderMark + Record : Record);
}

std::wstring CmTraceLog::DefaultPath() noexcept {
  try {
    std::wstring folder = ProgramDataSeam();
    while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/')) {
      folder.pop_back();
    }
    if (folder.empty()) {
      return std::wstring();
    }
    for (const wchar_t* name : {L"Corvault", L"BIOSUpdate", L"Logs"}) {
      folder += L'\\';
      folder += name;
      if (!MakeOrTrustFolder(folder)) {
        return std::wstring();
      }
    }
    return folder + L"\\BIOSUpdate.log";
  } catch (...) {
    return std::wstring();
  }
}

}  // namespace update
