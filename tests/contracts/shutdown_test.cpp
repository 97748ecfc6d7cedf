// The shutdown API's answer for a restart that is asked and aborted at once.
// The restart is asked with a countdown (never 0 seconds: a restart without
// one cannot be aborted) and AbortSystemShutdown follows at once, so nothing
// restarts; should the abort fail, the test says how to stop the countdown.
// Under Wine the call is never made: Wine's answer would be no answer of
// Windows, and a test must never restart the machine it runs on.
#include <gtest/gtest.h>

#include <windows.h>

#include "Contracts.h"

namespace contracts {
namespace {

constexpr DWORD CountdownSeconds = 600;

// Enables or disables the shutdown privilege in this process's token; true
// when the token holds it.
bool SetShutdownPrivilege(bool Enable) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) {
    return false;
  }
  TOKEN_PRIVILEGES privileges = {};
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = Enable ? SE_PRIVILEGE_ENABLED : 0;
  LookupPrivilegeValueW(nullptr, SE_SHUTDOWN_NAME, &privileges.Privileges[0].Luid);
  AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
  const bool held = GetLastError() == ERROR_SUCCESS;
  CloseHandle(token);
  return held;
}

TEST(Shutdown, ARestartAskedAndAbortedAtOnceIsAcceptedAndStopped) {
  if (UnderWine()) {
    GTEST_SKIP() << WineCannotShow("the shutdown API (never asked under Wine: no test restarts anything)");
  }
  ASSERT_TRUE(SetShutdownPrivilege(true)) << "the tool's restart needs the shutdown privilege, which this token lacks";
  wchar_t message[] = L"BIOSUpdate test pack: a restart asked and aborted at once. Nothing restarts.";
  const BOOL asked = InitiateSystemShutdownExW(nullptr, message, CountdownSeconds, FALSE, TRUE,
                                               SHTDN_REASON_MAJOR_SOFTWARE | SHTDN_REASON_MINOR_INSTALLATION |
                                                   SHTDN_REASON_FLAG_PLANNED);
  const DWORD askError = asked ? 0 : GetLastError();
  // Only our own countdown is aborted: a shutdown that another program
  // started (ERROR_SHUTDOWN_IN_PROGRESS) is left alone.
  const BOOL aborted = asked ? AbortSystemShutdownW(nullptr) : FALSE;
  const DWORD abortError = aborted ? 0 : GetLastError();
  SetShutdownPrivilege(false);

  ASSERT_TRUE(asked) << "the restart was refused: error " << askError;
  EXPECT_TRUE(aborted) << "THE RESTART WAS NOT ABORTED (error " << abortError
                       << "): run \"shutdown /a\" now, within " << CountdownSeconds << " seconds";
}

TEST(Shutdown, WithoutThePrivilegeEnabledARestartIsRefused) {
  if (UnderWine()) {
    GTEST_SKIP() << WineCannotShow("the shutdown API (never asked under Wine: no test restarts anything)");
  }
  // The tool enables the privilege before it restarts; this is why. The
  // call that should fail carries a countdown and is aborted all the same
  // should it be accepted.
  SetShutdownPrivilege(false);
  wchar_t message[] = L"BIOSUpdate test pack: a restart that must be refused. Nothing restarts.";
  const BOOL asked = InitiateSystemShutdownExW(nullptr, message, CountdownSeconds, FALSE, TRUE,
                                               SHTDN_REASON_MAJOR_SOFTWARE | SHTDN_REASON_MINOR_INSTALLATION |
                                                   SHTDN_REASON_FLAG_PLANNED);
  const DWORD error = GetLastError();
  if (asked) {
    SetShutdownPrivilege(true);
    const BOOL aborted = AbortSystemShutdownW(nullptr);
    SetShutdownPrivilege(false);
    EXPECT_TRUE(aborted) << "THE RESTART WAS NOT ABORTED: run \"shutdown /a\" now";
  }
  EXPECT_FALSE(asked) << "a restart was accepted without the shutdown privilege enabled";
  EXPECT_EQ(error, static_cast<DWORD>(ERROR_PRIVILEGE_NOT_HELD));
}

}  // namespace
}  // namespace contracts
