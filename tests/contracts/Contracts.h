// What the contract tests share: whether they run under Wine (which cannot
// answer several of them), whether the process is elevated, and the helper
// modes this program runs in when a test starts it as a child.
#pragma once

#include <windows.h>

#include <string>

namespace contracts {

// Wine's ntdll exports wine_get_version; Windows' does not.
bool UnderWine();

// The skip message of a test that Wine cannot answer: the runner lists it by name.
std::string WineCannotShow(const char* What);

// Whether this process runs with an elevated (or SYSTEM) token.
bool Elevated();

// This program's own path, for tests that start it as a helper.
std::wstring OwnPath();

// Runs the helper mode named by Arguments (argv after the program) and
// returns its exit code; false when Arguments name no helper mode.
bool RunHelper(int Count, wchar_t** Arguments, int& ExitCode);

// Writes Text to Path (replacing it).
bool WriteText(const std::wstring& Path, const std::string& Text);
bool FileExists(const std::wstring& Path);

// A fresh folder under %TEMP% for the running test, removed with the object.
class ScratchFolder {
public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::wstring& Path() const { return FPath; }

private:
  std::wstring FPath;
};

// A test key under HKLM\SOFTWARE\Corvault in the given view, removed with
// the object (with everything below it).
class TestKey {
public:
  TestKey(const wchar_t* Name, REGSAM View);
  ~TestKey();
  TestKey(const TestKey&) = delete;
  TestKey& operator=(const TestKey&) = delete;
  // Null when the key could not be made (not elevated).
  HKEY Get() const { return FKey; }
  const std::wstring& Path() const { return FPath; }

private:
  std::wstring FPath;
  REGSAM FView;
  HKEY FKey = nullptr;
};

}  // namespace contracts
