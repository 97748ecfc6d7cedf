/*
 * Checks that calls with effects outside the program (a message box, process exit, restart, the
 * open dialog) and the tool folder lookup pass through replaceable function objects. A ScopedSeam
 * puts a replacement in for its own lifetime and then restores what was there before. The seams
 * outlive each test, so a replacement left in place would reach the tests that follow.
 */
#include "platform/Seams.h"

#include <gtest/gtest.h>

namespace {

using namespace platform::seams;

TEST(Seams, ScopedReplacementRoutesCallsAndRestoresThePrevious) {
  int calls = 0;
  String shown;
  {
    // The replacement refers to calls and shown, which are declared outside the block and so
    // outlive it.
    ScopedSeam outer(MessageBoxSeam, MessageBoxFn([&](HWND, const String& text, const String& caption, UINT flags) {
                       shown = caption + L": " + text;
                       ++calls;
                       return flags == MB_YESNO ? IDYES : IDOK;
                     }));
    EXPECT_EQ(ShowMessageBox(nullptr, L"Restart?", L"BIOS Update", MB_YESNO), IDYES);
    EXPECT_EQ(shown, L"BIOS Update: Restart?");
    {
      ScopedSeam inner(MessageBoxSeam, MessageBoxFn([](HWND, const String&, const String&, UINT) { return IDCANCEL; }));
      EXPECT_EQ(ShowMessageBox(nullptr, L"x", L"y", MB_OK), IDCANCEL);
    }
    // Back to the outer replacement, not to the real box.
    EXPECT_EQ(ShowMessageBox(nullptr, L"again", L"c", MB_OK), IDOK);
    // Only the first and third boxes reach the outer replacement; the second was answered by the
    // inner one.
    EXPECT_EQ(calls, 2);
  }
  using Real = int (*)(HWND, const String&, const String&, UINT);
  // target answers null unless the seam holds exactly this function pointer type, so the assertion
  // must come before the dereference below.
  ASSERT_NE(MessageBoxSeam.target<Real>(), nullptr);
  EXPECT_EQ(*MessageBoxSeam.target<Real>(), &RealMessageBox);
}

TEST(Seams, ExitRestartAndDialogGoThroughTheirSeams) {
  UINT exitCode = 1234;
  int restarts = 0;
  // Without this replacement the call to ExitProcessNow would end the test program.
  ScopedSeam exitGuard(ExitProcessSeam, ExitProcessFn([&](UINT code) { exitCode = code; }));
  ScopedSeam restartGuard(RestartSeam, RestartFn([&] {
                            ++restarts;
                            return false;
                          }));
  ScopedSeam dialogGuard(OpenDialogSeam, OpenDialogFn([](OPENFILENAMEW& ofn) {
                           wcsncpy(ofn.lpstrFile, L"C:\\fw\\board v2.cap", ofn.nMaxFile);
                           return true;
                         }));
  ExitProcessNow(0);
  EXPECT_EQ(exitCode, 0u);
  EXPECT_FALSE(RequestRestart());
  EXPECT_EQ(restarts, 1);
  wchar_t file[MAX_PATH] = L"";
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.lpstrFile = file;
  ofn.nMaxFile = MAX_PATH;
  EXPECT_TRUE(RunOpenDialog(ofn));
  EXPECT_STREQ(file, L"C:\\fw\\board v2.cap");
}

TEST(Seams, ToolFolderIsTheExecutablesFolderUnlessReplaced) {
  const String folder = ToolFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder.back(), L'\\');
  wchar_t exe[MAX_PATH];
  GetModuleFileNameW(nullptr, exe, MAX_PATH);
  EXPECT_EQ(String(exe).rfind(folder, 0), 0u);
  EXPECT_EQ(String(exe).find(L'\\', folder.size()), String::npos);
  {
    ScopedSeam guard(ToolFolderSeam, ToolFolderFn([] { return String(L"C:\\kit\\"); }));
    EXPECT_EQ(ToolFolder(), L"C:\\kit\\");
  }
  EXPECT_EQ(ToolFolder(), folder);
}

}  // namespace
