// A board maker's tool may run its own work in a job of its own, with a
// completion port of its own. Since Windows 8 that job nests inside the one
// RunStep watches the step with, and the inner job's "no process left"
// message belongs to the inner job alone: the step must still end only when
// the whole tree has ended. (Wine nests jobs too, but its messages are not
// Windows'; the test runs on both and means most on Windows.)
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "Contracts.h"
#include "update/ProcessTree.h"

namespace contracts {
namespace {

constexpr DWORD TailMs = 1500;

// The helper that plays the tool: a job with a port of its own, one short
// process in it, the wait for that job's own empty message, then work on
// after it before writing Marker.
int NestedJobTool(const std::wstring& Marker) {
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  HANDLE port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1);
  if (job == nullptr || port == nullptr) {
    return 90;
  }
  JOBOBJECT_ASSOCIATE_COMPLETION_PORT association = {};
  association.CompletionKey = job;
  association.CompletionPort = port;
  if (!SetInformationJobObject(job, JobObjectAssociateCompletionPortInformation, &association,
                               sizeof(association))) {
    return 91;
  }
  std::wstring command = L"\"" + OwnPath() + L"\" --contract-helper exit";
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED | CREATE_NO_WINDOW,
                      nullptr, nullptr, &startup, &process)) {
    return 92;
  }
  if (!AssignProcessToJobObject(job, process.hProcess)) {
    TerminateProcess(process.hProcess, 1);
    return 93;
  }
  ResumeThread(process.hThread);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  // The inner job's own empty message.
  bool empty = false;
  for (;;) {
    DWORD message = 0;
    ULONG_PTR key = 0;
    LPOVERLAPPED overlapped = nullptr;
    if (!GetQueuedCompletionStatus(port, &message, &key, &overlapped, 30000)) {
      break;
    }
    if (key == reinterpret_cast<ULONG_PTR>(job) && message == JOB_OBJECT_MSG_ACTIVE_PROCESS_ZERO) {
      empty = true;
      break;
    }
  }
  Sleep(TailMs);
  WriteText(Marker, empty ? "inner job emptied first" : "inner job never emptied");
  return empty ? 7 : 94;
}

}  // namespace

bool RunHelper(int Count, wchar_t** Arguments, int& ExitCode) {
  if (Count < 2 || std::wstring(Arguments[0]) != L"--contract-helper") {
    return false;
  }
  const std::wstring mode = Arguments[1];
  if (mode == L"exit") {
    ExitCode = 0;
  } else if (mode == L"nested-job" && Count == 3) {
    ExitCode = NestedJobTool(Arguments[2]);
  } else {
    ExitCode = 2;
  }
  return true;
}

TEST(NestedJob, TheInnerJobsEmptyMessageDoesNotEndTheStep) {
  ScratchFolder scratch;
  const std::wstring marker = scratch.Path() + L"\\tool-done.txt";
  const StepResult result =
      RunStep(OwnPath(), scratch.Path(), L"--contract-helper nested-job \"" + marker + L"\"", 60000);

  ASSERT_EQ(result.Ending, StepEnding::Exited);
  EXPECT_EQ(result.ExitCode, 7u) << "90-94: the helper could not build its job or never saw it empty";
  EXPECT_TRUE(FileExists(marker)) << "the step ended before the tool's last work";
  EXPECT_GE(result.ElapsedMs, TailMs);
}

}  // namespace contracts
