#include "update/CmTraceLog.h"

#include <windows.h>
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

std::function<std::wstring()> CmTraceLog::ProgramDataSeam = RealProgramData;
std::function<BOOL(const std::wstring&, SECURITY_ATTRIBUTES&)> CmTraceLog::CreateFolderSeam =
    [](const std::wstring& Path, SECURITY_ATTRIBUTES& Attributes) {
      return CreateDirectoryW(Path.c_str(), &Attributes);
    };
std::function<std::wstring(const std::wstring&, HANDLE)>& CmTraceLog::FolderSecuritySeam =
    AdminOnlyTarget::FolderSecuritySeam;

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
    FTarget = std::make_unique<AdminOnlyTarget>(FPath);
    std::wstring why = FTarget->Refusal();
    const UniqueHandle file = FTarget->Usable() ? OpenForAppending(why) : UniqueHandle();
    std::int64_t size = 0;
    FWritable = file && SizeOf(file.get(), size) && (size > 0 || WriteWhole(file.get(), ByteOrderMark));
    NoteRefusal(FWritable ? std::wstring() : why.empty() ? FPath + L" cannot be written" : why);
  } catch (...) {
    FWritable = false;
  }
}

std::wstring CmTraceLog::Refusal() const {
  const std::lock_guard<std::mutex> lock(FRefusalLock);
  return FRefusal;
}

void CmTraceLog::NoteRefusal(const std::wstring& Why) {
  const std::lock_guard<std::mutex> lock(FRefusalLock);
  FRefusal = Why;
}

UniqueHandle CmTraceLog::OpenForAppending(std::wstring& Why) const {
  // Appending only: on Windows every WriteFile lands whole at the end of
  // the file, whoever else appends at the same time.
  DWORD error = ERROR_SUCCESS;
  return FTarget->Open(FTarget->Name(), FILE_APPEND_DATA, ShareAll, AdminOnlyTarget::Disposition::OpenOrCreate, error,
                       Why);
}

void CmTraceLog::RollOver() const {
  // Renamed through its own handle, relative to the checked folder; fails
  // while a reader holds the log (or the rolled-over file) without sharing
  // its deletion.
  const std::wstring rolled = RolledOverPathOf(FTarget->Name());
  DWORD error = ERROR_SUCCESS;
  std::wstring why;
  const UniqueHandle log =
      FTarget->Open(FTarget->Name(), DELETE, ShareAll, AdminOnlyTarget::Disposition::OpenExisting, error, why);
  if (log && FTarget->Replaceable(rolled, why)) {
    FTarget->Rename(log.get(), rolled);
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
  if (!FTarget->Usable()) {
    return false;
  }
  std::wstring why;
  UniqueHandle file = OpenForAppending(why);
  std::int64_t size = 0;
  if (!file || !SizeOf(file.get(), size)) {
    NoteRefusal(why.empty() ? FPath + L" cannot be written" : why);
    return false;
  }
  if (size > ByteOrderMarkSize && size + static_cast<std::int64_t>(Record.size()) > LargestLog) {
    file.reset();
    // When it fails the record goes into the full log, and a later one
    // rolls it over.
    RollOver();
    file = OpenForAppending(why);
    if (!file || !SizeOf(file.get(), size)) {
      NoteRefusal(why.empty() ? FPath + L" cannot be written" : why);
      return false;
    }
  }
  const bool written = WriteWhole(file.get(), size == 0 ? ByteOrderMark + Record : Record);
  NoteRefusal(written ? std::wstring() : FPath + L": the record could not be written");
  return written;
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
