/*
 * Gives a process one private run: a folder holding a copy of the maker files, plus a record file
 * naming that folder and the run's current job. Begin reviews old records first, then makes the
 * folder, writes the record, copies the kit and only then publishes the run through activeRun,
 * which MakerFolder and NextStepJob read. Before a step starts, its new job name goes into the
 * record, so a later process can ask the system whether that job still holds processes. The
 * destructor undoes all of it, also for a run that failed halfway through Begin.
 */
#include "update/PrivateRun.h"

#include <windows.h>
#include <aclapi.h>
#include <objbase.h>
#include <sddl.h>
#include <shlobj.h>

#include <cstdio>
#include <utility>
#include <vector>

#include "update/AdminOnlyFolder.h"
#include "update/MachineUpdateLock.h"
#include "update/MakerFiles.h"
#include "update/PrivateCapsule.h"
#include "platform/Handles.h"
#include "platform/Seams.h"

namespace {

// Does not own the run: the caller's unique_ptr does. Begin sets it once the run is complete, and
// the destructor clears it.
PrivateRun* activeRun = nullptr;

constexpr DWORD CopyChunk = 1u << 20;
// The largest maker file copied; the ME images hold a few megabytes.
constexpr std::int64_t LargestMakerFile = std::int64_t{256} << 20;
// In bytes, so 4096 allows 2048 wide characters. ReadRecord reads no further than this.
constexpr DWORD LargestRecord = 4096;
constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

String ProgramDataFolder() {
  PWSTR path = nullptr;
  String folder;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_ProgramData, 0, nullptr, &path)) && path != nullptr) {
    folder = path;
  }
  // The shell leaves this buffer to the caller even when the call fails, and CoTaskMemFree accepts
  // null.
  CoTaskMemFree(path);
  return folder;
}

// An empty folder stays empty instead of becoming "\", so callers can still test the result for
// "not known".
String WithBackslash(String Folder) {
  if (!Folder.empty() && Folder.back() != L'\\') {
    Folder += L'\\';
  }
  return Folder;
}

String RandomJobName() {
  return NameWithNewGuid(L"Global\\BIOSUpdate-Run-");
}

// Removes Path: a folder with everything in it, or a file. A reparse point
// is removed itself, never what it points to.
bool RemoveTree(const String& Path) {
  const DWORD attributes = GetFileAttributesW(Path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND;
  }
  // DeleteFileW and RemoveDirectoryW refuse a read-only entry, so the attribute goes first.
  if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    SetFileAttributesW(Path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return DeleteFileW(Path.c_str()) != FALSE;
  }
  // Listing a junction or directory link would walk into its target and delete files there, so
  // only a real folder is emptied.
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    WIN32_FIND_DATAW found = {};
    const HANDLE search = FindFirstFileW((Path + L"\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
      do {
        const String name = found.cFileName;
        if (name != L"." && name != L"..") {
          RemoveTree(Path + L"\\" + name);
        }
      } while (FindNextFileW(search, &found));
      FindClose(search);
    }
  }
  // Failures on single entries are not collected above: whatever could not be deleted keeps the
  // folder from being empty, so this call fails and reports it.
  return RemoveDirectoryW(Path.c_str()) != FALSE;
}

// A run's record: the job's name and the private folder's path, a line each.
bool ReadRecord(const String& File, String& JobName, String& Folder) {
  // The flag opens a link itself rather than the file it leads to.
  const UniqueHandle file(CreateFileW(File.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file) {
    return false;
  }
  std::vector<wchar_t> text(LargestRecord / sizeof(wchar_t) + 1, L'\0');
  DWORD read = 0;
  if (!ReadFile(file.get(), text.data(), LargestRecord, &read, nullptr)) {
    return false;
  }
  const String record(text.data(), read / sizeof(wchar_t));
  const std::size_t first = record.find(L"\r\n");
  const std::size_t second = first == String::npos ? String::npos : record.find(L"\r\n", first + 2);
  // Both line ends must be there, so a record cut off while it was written is refused.
  if (second == String::npos) {
    return false;
  }
  JobName = record.substr(0, first);
  // With a 58-character job name, first is 58 and the folder starts at 60. If the second line end
  // is at 122, the folder is 122 - 58 - 2 = 62 characters long.
  Folder = record.substr(first + 2, second - first - 2);
  return JobName.rfind(L"Global\\BIOSUpdate-Run-", 0) == 0;
}

// A private folder as the tool makes them: directly under Parent,
// "BIOSUpdate-" and a GUID. A record naming anything else is not followed.
bool IsPrivateFolderPath(const String& Folder, const String& Parent) {
  // "BIOSUpdate-" has 11 characters and a GUID without braces 36. Under "C:\ProgramData\" (15
  // characters) the whole path must have 62. Parent has to end with its backslash, and the search
  // for separators and dots begins after it, which rules out subfolders and "..".
  constexpr std::size_t NameLength = 11 + 36;
  return Folder.size() == Parent.size() + NameLength && _wcsnicmp(Folder.c_str(), Parent.c_str(), Parent.size()) == 0 &&
         Folder.compare(Parent.size(), 11, L"BIOSUpdate-") == 0 &&
         Folder.find_first_of(L"\\/:.", Parent.size()) == String::npos;
}

// The two SIDs are the well-known ones of SYSTEM and the Administrators group, the same on every
// Windows whatever its language.
bool IsAdministrationSid(PSID Sid) {
  for (const wchar_t* text : {L"S-1-5-18", L"S-1-5-32-544"}) {
    PSID known = nullptr;
    if (ConvertStringSidToSidW(text, &known)) {
      const bool same = EqualSid(Sid, known) != FALSE;
      LocalFree(known);
      if (same) {
        return true;
      }
    }
  }
  return false;
}

// Whether the job named JobName still holds a process. A job of that name
// that SYSTEM or Administrators do not own is not the run's (the run's job
// was gone and a user made one of the name): it holds nothing of the run.
bool JobStillRuns(const String& JobName) {
  // READ_CONTROL is needed to read the owner, JOB_OBJECT_QUERY to read the process count.
  const UniqueHandle job(OpenJobObjectW(JOB_OBJECT_QUERY | READ_CONTROL, FALSE, JobName.c_str()));
  if (!job) {
    return false;
  }
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(job.get(), SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                      &descriptor) == ERROR_SUCCESS) {
    // owner points into descriptor, so it is compared before the descriptor is freed.
    const bool ours = owner != nullptr && IsAdministrationSid(owner);
    LocalFree(descriptor);
    if (!ours) {
      return false;
    }
  }
  JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting = {};
  if (!QueryInformationJobObject(job.get(), JobObjectBasicAccountingInformation, &accounting, sizeof(accounting),
                                 nullptr)) {
    // A job of the run that cannot be read may still be flashing.
    return true;
  }
  // The job object can outlast its processes while someone holds a handle to it, so the count
  // decides, not the job's existence.
  return accounting.ActiveProcesses > 0;
}

// Copies one file, shutting writers out while it is read.
bool CopyMakerFile(const String& From, const String& To) {
  // Sharing for reading only makes this open fail while another program has the file open for
  // writing, and keeps new writers out until the copy is done.
  const UniqueHandle source(CreateFileW(From.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  LARGE_INTEGER size = {};
  if (!source || GetFileType(source.get()) != FILE_TYPE_DISK || !GetFileSizeEx(source.get(), &size) ||
      size.QuadPart > LargestMakerFile) {
    return false;
  }
  // CREATE_NEW fails if the target exists, so nothing already in the folder is written over. A
  // partial copy left by a later failure goes when Begin drops the run and its folder.
  UniqueHandle copy(CreateFileW(To.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!copy) {
    return false;
  }
  std::vector<char> chunk(CopyChunk);
  std::int64_t copied = 0;
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(source.get(), chunk.data(), CopyChunk, &read, nullptr)) {
      return false;
    }
    if (read == 0) {
      break;
    }
    copied += read;
    DWORD written = 0;
    if (copied > size.QuadPart || !WriteFile(copy.get(), chunk.data(), read, &written, nullptr) || written != read) {
      return false;
    }
  }
  // A source that ended early fails the size comparison. The handle is released into CloseHandle
  // so that a failing close counts as a failed copy too.
  return copied == size.QuadPart && FlushFileBuffers(copy.get()) && CloseHandle(copy.release());
}

String DefaultRecordFolder() {
  const String folder = MachineUpdateLock::DefaultFolder();
  return folder.empty() ? folder : folder + L"\\Runs";
}

}  // namespace

// The seams hold functions, not paths, so the folder is looked up at each call.
std::function<String()> PrivateRun::ParentFolderSeam = ProgramDataFolder;
std::function<String()> PrivateRun::RecordFolderSeam = DefaultRecordFolder;

EarlierRuns ReviewEarlierRuns() {
  EarlierRuns earlier;
  const String records = WithBackslash(PrivateRun::RecordFolderSeam());
  const String parent = WithBackslash(PrivateRun::ParentFolderSeam());
  if (records.empty() || parent.empty()) {
    return earlier;
  }
  // The names are collected first, so no record is deleted while the folder is still being listed.
  std::vector<String> files;
  WIN32_FIND_DATAW found = {};
  const HANDLE search = FindFirstFileW((records + L"*.run").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    return earlier;
  }
  do {
    if ((found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0) {
      files.push_back(records + found.cFileName);
    }
  } while (FindNextFileW(search, &found));
  FindClose(search);

  for (const String& file : files) {
    String job;
    String folder;
    if (!ReadRecord(file, job, folder)) {
      DeleteFileW(file.c_str());
      continue;
    }
    // The record and folder of a run that goes on stay untouched. The loop continues, so other
    // ended runs are still cleaned up.
    if (JobStillRuns(job)) {
      earlier.StillRunning = true;
      continue;
    }
    const bool removed = !IsPrivateFolderPath(folder, parent) || RemoveTree(folder);
    // The record is the only trace of the folder, so it is kept until the folder is gone.
    if (removed) {
      DeleteFileW(file.c_str());
    }
    (removed ? earlier.Interrupted : earlier.NotRemoved).push_back(folder);
  }
  return earlier;
}

PrivateRunStart PrivateRun::Begin(const String& KitFolder, std::unique_ptr<PrivateRun>& Run, EarlierRuns& Earlier) {
  // Destroys a run the caller still holds, with its folder and record, before the review could
  // take that record for an interrupted run's.
  Run.reset();
  Earlier = EarlierRuns();
  DWORD error = 0;
  const String records = RecordFolderSeam();
  if (records.empty() || !update::MakeAdminOnlyFolder(records, error)) {
    return PrivateRunStart::NoPrivateFolder;
  }
  Earlier = ReviewEarlierRuns();
  if (Earlier.StillRunning) {
    return PrivateRunStart::EarlierRunGoesOn;
  }
  const String folder = PrivateCapsule::MakePrivateFolder(ParentFolderSeam());
  if (folder.empty()) {
    return PrivateRunStart::NoPrivateFolder;
  }
  // From here on the object owns the folder: a failure removes it.
  std::unique_ptr<PrivateRun> run(new PrivateRun(WithBackslash(folder)));
  // Written before the long kit copy, so a process killed while copying leaves a folder the next
  // start can find. No job of that name exists yet, so the review counts the run as ended.
  if (!run->WriteRecord(WithBackslash(records))) {
    return PrivateRunStart::NoPrivateFolder;
  }
  if (!run->CopyKit(WithBackslash(KitFolder))) {
    return PrivateRunStart::KitNotCopied;
  }
  activeRun = run.get();
  Run = std::move(run);
  return PrivateRunStart::Ready;
}

PrivateRun::PrivateRun(String Folder) : FFolder(std::move(Folder)), FJobName(RandomJobName()) {}

PrivateRun::~PrivateRun() {
  // A run that failed in Begin was never active and must not clear another run's pointer.
  if (activeRun == this) {
    activeRun = nullptr;
  }
  // A folder that cannot be removed yet (a program still holds a file)
  // keeps its record: the next start tries again.
  if (RemoveTree(FFolder.substr(0, FFolder.size() - 1)) && !FRecord.empty()) {
    DeleteFileW(FRecord.c_str());
  }
}

String PrivateRun::JobName() const {
  std::lock_guard<std::mutex> hold(FLock);
  return FJobName;
}

String PrivateRun::NextJobName() {
  std::lock_guard<std::mutex> hold(FLock);
  const String previous = FJobName;
  FJobName = RandomJobName();
  // The empty argument is not used, because FRecord is set by now. WriteRecord reads FJobName
  // directly: calling JobName() from it would lock FLock a second time on this thread.
  if (FJobName.empty() || !WriteRecord(String())) {
    FJobName = previous;
    return String();
  }
  return FJobName;
}

bool PrivateRun::WriteRecord(const String& Records) {
  if (FJobName.empty()) {
    return false;
  }
  const String folder = FFolder.substr(0, FFolder.size() - 1);
  // The first time a new file; later the same file, written over whole.
  const String file = FRecord.empty() ? Records + folder.substr(folder.rfind(L'\\') + 1) + L".run" : FRecord;
  UniqueHandle record(CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, FRecord.empty() ? CREATE_NEW : TRUNCATE_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!record) {
    return false;
  }
  // Set once the file is open but before it is written, so the destructor also deletes a
  // half-written record. If CREATE_NEW failed, FRecord stays empty and the existing file is left
  // alone.
  FRecord = file;
  const String text = FJobName + L"\r\n" + folder + L"\r\n";
  const DWORD bytes = static_cast<DWORD>(text.size() * sizeof(wchar_t));
  DWORD written = 0;
  return WriteFile(record.get(), text.data(), bytes, &written, nullptr) && written == bytes &&
         FlushFileBuffers(record.get());
}

bool PrivateRun::CopyKit(const String& KitFolder) {
  for (const wchar_t* place : maker::AllFiles) {
    const String relative = place;
    // The layout's folders (Tool\QoUpIo) inherit the private folder's DACL.
    for (std::size_t at = relative.find(L'\\'); at != String::npos; at = relative.find(L'\\', at + 1)) {
      const String folder = FFolder + relative.substr(0, at);
      if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        return false;
      }
    }
    if (!CopyMakerFile(KitFolder + relative, FFolder + relative)) {
      return false;
    }
  }
  return true;
}

String MakerFolder() {
  return activeRun != nullptr ? activeRun->Folder() : platform::seams::ToolFolder();
}

// The pointer is valid only until the run is destroyed, so callers should not keep it.
const PrivateRun* ActivePrivateRun() {
  return activeRun;
}

bool NextStepJob(String& JobName) {
  JobName.clear();
  // Leaves JobName empty, for which RunStep makes an unnamed job.
  if (activeRun == nullptr) {
    return true;
  }
  // RunStep refuses a name whose job still exists, so each step needs its own.
  JobName = activeRun->NextJobName();
  return !JobName.empty();
}

void LogEarlierRuns(update::CmTraceLog& Log, const String& Component, const EarlierRuns& Earlier) {
  for (const String& folder : Earlier.Interrupted) {
    Log.Write(update::LogType::Warning, Component,
              L"an earlier run ended without its records (interrupted): its private folder " + folder +
                  L" was removed");
  }
  for (const String& folder : Earlier.NotRemoved) {
    Log.Write(update::LogType::Warning, Component,
              L"an earlier run ended without its records (interrupted): its private folder " + folder +
                  L" could not be removed yet");
  }
  if (Earlier.StillRunning) {
    Log.Write(update::LogType::Error, Component,
              L"the board maker's programs of an earlier run that ended without its records still run");
  }
}

String PrivateRunStartText(PrivateRunStart Start) {
  switch (Start) {
    case PrivateRunStart::Ready:
      return L"the run's private folder is ready";
    case PrivateRunStart::EarlierRunGoesOn:
      return L"another BIOS update is running on this machine";
    case PrivateRunStart::NoPrivateFolder:
      return L"no private folder could be made under ProgramData";
    case PrivateRunStart::KitNotCopied:
      return L"the board maker's files could not be copied into the run's private folder";
  }
  // Reached only by a value outside the enumeration.
  return String();
}
