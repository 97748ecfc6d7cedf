// A small program for the tests of RunStep: it builds process trees the way
// a board maker's tool may (a helper started on the side while the tool
// itself exits at once), and records what it was given.
//
// Its arguments are steps, done in order:
//   pid <file>      writes its own process id to <file>
//   record <file> <rest>
//                   writes its working directory and then each of its
//                   arguments, one a line, to <file>; the rest is only
//                   recorded, so this step is the last
//   sleep <ms>      sleeps
//   write <file>    writes "done" to <file>
//   code <n>        exits with <n> at the end (0 when not given)
//   spawn <rest>    starts a copy of itself with the rest of the arguments,
//                   detached and not waited for, first trying to leave the
//                   job it runs in; writes the copy's process id to
//                   spawned-pid.txt in the working directory; the rest
//                   belongs to the copy, so this step is the last.
//   job <open|closed>
//                   puts itself into a new job that lets the processes it
//                   starts leave (open) or not (closed), as a deployment
//                   engine may run the tool
//   nest <code>     starts a copy of itself that exits <code> at once, in a
//                   job of its own (nested in the one it runs in), and
//                   waits for it: the nested job empties while this
//                   program goes on with its next steps
//   runstep <result> <watch> <rest>
//                   runs a copy of itself with the rest of the arguments
//                   through RunStep without a time limit and writes
//                   "<ending> <exit code> <1 if <watch> existed on return,
//                   else 0>" to <result>; the last step, as spawn.
#include <windows.h>

#include <string>

#include "update/ProcessTree.h"

namespace {

void WriteFileText(const std::wstring& Path, const std::wstring& Text) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, Text.c_str(), static_cast<int>(Text.size()), nullptr, 0,
                                    nullptr, nullptr);
  std::string bytes(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, Text.c_str(), static_cast<int>(Text.size()), bytes.data(), n, nullptr,
                      nullptr);
  // Written under another name and renamed, so a reader never sees half a file.
  const std::wstring partial = Path + L".partial";
  HANDLE file = CreateFileW(partial.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return;
  }
  DWORD written = 0;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
  MoveFileExW(partial.c_str(), Path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

// Quotes an argument for the copy's command line (no argument here ends in
// a backslash or holds a quote).
std::wstring Quoted(const std::wstring& Argument) {
  return L"\"" + Argument + L"\"";
}

void Spawn(int argc, wchar_t** argv, int first) {
  wchar_t self[MAX_PATH * 4] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH * 4);
  std::wstring commandLine = Quoted(self);
  for (int i = first; i < argc; ++i) {
    commandLine += L" " + Quoted(argv[i]);
  }
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  // An elevation stub or a 64-bit helper may try to leave the job; where the
  // job does not allow it, it starts inside.
  BOOL started = CreateProcessW(self, commandLine.data(), nullptr, nullptr, FALSE,
                                DETACHED_PROCESS | CREATE_BREAKAWAY_FROM_JOB, nullptr, nullptr, &startup,
                                &process);
  if (!started) {
    started = CreateProcessW(self, commandLine.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS, nullptr,
                             nullptr, &startup, &process);
  }
  if (!started) {
    return;
  }
  WriteFileText(L"spawned-pid.txt", std::to_wstring(process.dwProcessId));
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
}

bool EnterNewJob(bool LetProcessesLeave) {
  // Owned by the process until it ends, like a deployment engine's job.
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (job == nullptr) {
    return false;
  }
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits = {};
  limits.BasicLimitInformation.LimitFlags = LetProcessesLeave ? JOB_OBJECT_LIMIT_BREAKAWAY_OK : 0;
  return SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof(limits)) &&
         AssignProcessToJobObject(job, GetCurrentProcess());
}

bool RunInNestedJob(const std::wstring& Code) {
  wchar_t self[MAX_PATH * 4] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH * 4);
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (job == nullptr) {
    return false;
  }
  std::wstring commandLine = Quoted(self) + L" code " + Quoted(Code);
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  bool ran = false;
  if (CreateProcessW(self, commandLine.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED | DETACHED_PROCESS,
                     nullptr, nullptr, &startup, &process)) {
    if (AssignProcessToJobObject(job, process.hProcess)) {
      ResumeThread(process.hThread);
      ran = WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0;
    } else {
      TerminateProcess(process.hProcess, 1);
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  CloseHandle(job);
  return ran;
}

void RunStepOfCopy(int argc, wchar_t** argv, int first) {
  wchar_t self[MAX_PATH * 4] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH * 4);
  wchar_t current[MAX_PATH * 4] = {};
  GetCurrentDirectoryW(MAX_PATH * 4, current);
  const std::wstring resultFile = argv[first];
  const std::wstring watchFile = argv[first + 1];
  std::wstring parameters;
  for (int i = first + 2; i < argc; ++i) {
    parameters += (parameters.empty() ? L"" : L" ") + Quoted(argv[i]);
  }
  const StepResult result = RunStep(self, current, parameters, NoTimeLimit);
  const bool watched = GetFileAttributesW(watchFile.c_str()) != INVALID_FILE_ATTRIBUTES;
  const wchar_t* ending = result.Ending == StepEnding::Exited     ? L"Exited"
                          : result.Ending == StepEnding::TimedOut ? L"TimedOut"
                                                                  : L"NotStarted";
  WriteFileText(resultFile, std::wstring(ending) + L" " + std::to_wstring(result.ExitCode) + L" " +
                                (watched ? L"1" : L"0"));
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  int exitCode = 0;
  for (int i = 1; i < argc; ++i) {
    const std::wstring step = argv[i];
    const bool hasValue = i + 1 < argc;
    if (step == L"spawn") {
      Spawn(argc, argv, i + 1);
      break;
    }
    if (step == L"runstep") {
      if (i + 2 >= argc) {
        return 250;
      }
      RunStepOfCopy(argc, argv, i + 1);
      break;
    }
    if (!hasValue) {
      return 250;
    }
    const std::wstring value = argv[++i];
    if (step == L"pid") {
      WriteFileText(value, std::to_wstring(GetCurrentProcessId()));
    } else if (step == L"record") {
      wchar_t current[MAX_PATH * 4] = {};
      GetCurrentDirectoryW(MAX_PATH * 4, current);
      std::wstring text = std::wstring(current) + L"\n";
      for (int j = 1; j < argc; ++j) {
        text += std::wstring(argv[j]) + L"\n";
      }
      WriteFileText(value, text);
      break;
    } else if (step == L"sleep") {
      Sleep(static_cast<DWORD>(std::stoul(value)));
    } else if (step == L"write") {
      WriteFileText(value, L"done");
    } else if (step == L"job") {
      if (!EnterNewJob(value == L"open")) {
        return 252;
      }
    } else if (step == L"nest") {
      if (!RunInNestedJob(value)) {
        return 253;
      }
    } else if (step == L"code") {
      exitCode = std::stoi(value);
    } else {
      return 251;
    }
  }
  return exitCode;
}
