#include "update/ProcessTree.h"

#include <algorithm>

#include "platform/Handles.h"
#include "platform/SecurityDescriptor.h"

namespace {

// The system does not promise to deliver every job message to the port, so
// the job's process count is read again at least this often.
constexpr DWORD RecheckMs = 500;
// How long an ended tree may take to be gone, after a time-out or a start
// that had to be undone.
constexpr DWORD TeardownLimitMs = 10000;
// The exit code of the processes that a step ends itself: at a time-out, or
// when a start has to be undone.
constexpr UINT EndedExitCode = ERROR_TIMEOUT;

String Quoted(const String& Path) {
  return L"\"" + Path + L"\"";
}

bool IsBatchFile(const String& Program) {
  const std::size_t dot = Program.find_last_of(L".\\/");
  if (dot == String::npos || Program[dot] != L'.') {
    return false;
  }
  const wchar_t* extension = Program.c_str() + dot;
  return CompareStringOrdinal(extension, -1, L".bat", -1, TRUE) == CSTR_EQUAL ||
         CompareStringOrdinal(extension, -1, L".cmd", -1, TRUE) == CSTR_EQUAL;
}

// The native cmd.exe by its full path: %COMSPEC% is whatever the
// environment says, and the tool runs elevated. A 32-bit tool on 64-bit
// Windows sees the 32-bit cmd in System32 (WOW64 redirects it), under which
// a batch file sees a 32-bit world; Sysnative is the native System32 for
// such a process, and exists for no other.
String SystemCommandInterpreter() {
  wchar_t windows[MAX_PATH] = {};
  const UINT windowsLength = GetSystemWindowsDirectoryW(windows, MAX_PATH);
  if (windowsLength > 0 && windowsLength < MAX_PATH) {
    const String native = String(windows, windowsLength) + L"\\Sysnative\\cmd.exe";
    const DWORD attributes = GetFileAttributesW(native.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      return native;
    }
  }
  wchar_t folder[MAX_PATH] = {};
  const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) {
    return String();
  }
  return String(folder, length) + L"\\cmd.exe";
}

// What CreateProcessW is given: the image it starts, by its full path (so no
// search of the PATH takes place), and the command line.
struct Launch {
  String Application;
  String CommandLine;
};

// False when there is nothing to start.
bool ComposeLaunch(const String& Program, const String& Parameters, Launch& Out) {
  String commandLine = Quoted(Program);
  if (!Parameters.empty()) {
    commandLine += L" " + Parameters;
  }
  if (!IsBatchFile(Program)) {
    Out = {Program, commandLine};
    return true;
  }
  // cmd would start, say the batch file is missing and exit 1; a missing
  // program is a step that did not start.
  const DWORD attributes = GetFileAttributesW(Program.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return false;
  }
  const String interpreter = SystemCommandInterpreter();
  if (interpreter.empty()) {
    return false;
  }
  // /d: no AutoRun commands from the registry. /s /c: cmd takes off only the
  // outer pair of quotes and runs the rest as written, so the quoted batch
  // file path with its spaces stays one.
  Out = {interpreter, Quoted(interpreter) + L" /d /s /c \"" + commandLine + L"\""};
  return true;
}

// Starts the program suspended, so that it runs no instruction (and starts
// no process) before it is in our job.
bool StartSuspended(const Launch& What, const String& Directory, PROCESS_INFORMATION& Started) {
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  const wchar_t* directory = Directory.empty() ? nullptr : Directory.c_str();
  const DWORD flags = CREATE_SUSPENDED | CREATE_NO_WINDOW;
  // CreateProcessW may write into the command line.
  String commandLine = What.CommandLine;
  // Outside the job the tool may run in, where that job allows it ...
  if (CreateProcessW(What.Application.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                     flags | CREATE_BREAKAWAY_FROM_JOB, nullptr, directory, &startup, &Started)) {
    return true;
  }
  if (GetLastError() != ERROR_ACCESS_DENIED) {
    return false;
  }
  // ... and inside it where it does not; our job is then nested in it.
  commandLine = What.CommandLine;
  return CreateProcessW(What.Application.c_str(), commandLine.data(), nullptr, nullptr, FALSE, flags,
                        nullptr, directory, &startup, &Started) != FALSE;
}

bool IsEmpty(HANDLE Job) {
  JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting = {};
  return QueryInformationJobObject(Job, JobObjectBasicAccountingInformation, &accounting,
                                   sizeof(accounting), nullptr) &&
         accounting.ActiveProcesses == 0;
}

// Waits until no process is left in Job, at most LimitMs. The port wakes the
// wait as soon as the last process has ended; the count decides: from
// Windows 8 on, the port also hears JOB_OBJECT_MSG_ACTIVE_PROCESS_ZERO of
// every job nested in ours, such as one a maker's program makes for a
// helper, while the program itself still writes.
bool WaitUntilEmpty(HANDLE Job, HANDLE Port, DWORD LimitMs) {
  const ULONGLONG start = GetTickCount64();
  for (;;) {
    if (IsEmpty(Job)) {
      return true;
    }
    DWORD wait = RecheckMs;
    if (LimitMs != INFINITE) {
      const ULONGLONG spent = GetTickCount64() - start;
      if (spent >= LimitMs) {
        return false;
      }
      wait = static_cast<DWORD>(std::min<ULONGLONG>(wait, LimitMs - spent));
    }
    DWORD message = 0;
    ULONG_PTR key = 0;
    LPOVERLAPPED detail = nullptr;
    // Any message, or none, only wakes the wait for the count to be read.
    GetQueuedCompletionStatus(Port, &message, &key, &detail, wait);
  }
}

DWORD MillisecondsSince(ULONGLONG Start) {
  return static_cast<DWORD>(std::min<ULONGLONG>(GetTickCount64() - Start, INFINITE - 1));
}

}  // namespace

StepResult RunStep(const String& Program, const String& Directory, const String& Parameters,
                   DWORD TimeLimitMs, const String& JobName) {
  StepResult result;
  Launch launch;
  if (!ComposeLaunch(Program, Parameters, launch)) {
    result.StartError = ERROR_FILE_NOT_FOUND;
    return result;
  }

  // No JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE: the job only watches; should the
  // tool die during a flash, closing its handles must not end the flash.
  const platform::SecurityDescriptor jobSecurity(L"O:BAD:P(A;;GA;;;SY)(A;;GA;;;BA)");
  SECURITY_ATTRIBUTES attributes = {sizeof(attributes), jobSecurity.Get(), FALSE};
  const bool named = !JobName.empty();
  const UniqueHandle job(CreateJobObjectW(named ? &attributes : nullptr, named ? JobName.c_str() : nullptr));
  if (!job || (named && GetLastError() == ERROR_ALREADY_EXISTS)) {
    result.StartError = GetLastError();
    return result;
  }
  const UniqueHandle port(CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1));
  if (!port) {
    result.StartError = GetLastError();
    return result;
  }
  JOBOBJECT_ASSOCIATE_COMPLETION_PORT association = {};
  association.CompletionKey = job.get();
  association.CompletionPort = port.get();
  if (!SetInformationJobObject(job.get(), JobObjectAssociateCompletionPortInformation, &association,
                               sizeof(association))) {
    result.StartError = GetLastError();
    return result;
  }

  const ULONGLONG start = GetTickCount64();
  PROCESS_INFORMATION started = {};
  if (!StartSuspended(launch, Directory, started)) {
    result.StartError = GetLastError();
    return result;
  }
  const UniqueHandle process(started.hProcess);
  UniqueHandle thread(started.hThread);
  if (!AssignProcessToJobObject(job.get(), process.get())) {
    result.StartError = GetLastError();
    // Windows 7 cannot nest our job in the tool's: the program has not run
    // an instruction yet, and does not now.
    TerminateProcess(process.get(), EndedExitCode);
    WaitForSingleObject(process.get(), TeardownLimitMs);
    return result;
  }
  if (ResumeThread(thread.get()) == static_cast<DWORD>(-1)) {
    result.StartError = GetLastError();
    TerminateJobObject(job.get(), EndedExitCode);
    WaitUntilEmpty(job.get(), port.get(), TeardownLimitMs);
    return result;
  }
  thread.reset();

  if (WaitUntilEmpty(job.get(), port.get(), TimeLimitMs)) {
    result.Ending = StepEnding::Exited;
    if (!GetExitCodeProcess(process.get(), &result.ExitCode)) {
      result.ExitCode = UnreadableExitCode;
    }
  } else {
    TerminateJobObject(job.get(), EndedExitCode);
    WaitUntilEmpty(job.get(), port.get(), TeardownLimitMs);
    result.Ending = StepEnding::TimedOut;
  }
  result.ElapsedMs = MillisecondsSince(start);
  return result;
}
