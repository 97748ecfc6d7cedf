// The contract tests, or one of the helper modes a test starts this program
// in ("--contract-helper ...").
#include <gtest/gtest.h>

#include <windows.h>
#include <shellapi.h>

#include "Contracts.h"

int main(int argc, char** argv) {
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  int code = 0;
  const bool helped = arguments != nullptr && contracts::RunHelper(count - 1, arguments + 1, code);
  LocalFree(arguments);
  if (helped) {
    return code;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
