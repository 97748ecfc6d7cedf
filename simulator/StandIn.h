// What every stand-in of the simulated board shares: who it is, where the kit
// folder is, the journal line it leaves, and the banner that says it is a
// simulator.
//
// Classes and helpers:
//   StandIn        one run of a stand-in: arguments, folders, banner, journal
//   ToUtf8/FromUtf8, EqualsNoCase, FullPath, QuoteArgument, ReadWholeFile,
//   WriteFileAtomically
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace sim {

// Exit codes shared by the stand-ins (README: "Exit codes").
inline constexpr int kExitUsage = 100;      // unknown switch or wrong number of arguments
inline constexpr int kExitNoBoard = 101;    // board.ini missing or without a model
inline constexpr int kExitResultFile = 102; // a file the caller reads could not be written

// The kit folder (board.ini, the journal) when the stand-ins run from
// elsewhere: the update tool runs them from its private copy. Set by whoever
// starts the tool (the tests, tools/run.sh), never by the tool.
inline constexpr const wchar_t* kBoardFolderVariable = L"BIOSUPDATE_SIM_BOARD";

std::string ToUtf8(std::wstring_view text);
std::wstring FromUtf8(std::string_view text);
bool EqualsNoCase(std::wstring_view a, std::wstring_view b);

// A folder path with exactly one closing backslash.
std::wstring WithBackslash(std::wstring folder);

// The full path of path, resolved as the system resolves it against the
// working directory; path itself when it cannot be resolved.
std::wstring FullPath(const std::wstring& path);

// One argument of a command line, quoted where needed so that the usual
// Windows rules hand it back whole (blanks, quotes, closing backslashes).
std::wstring QuoteArgument(const std::wstring& argument);

// Reads a whole file of at most maxBytes; false (with the system's error code)
// when it cannot be opened or read, or is larger.
bool ReadWholeFile(const std::wstring& path, std::vector<std::uint8_t>& data, DWORD& error,
                   std::uint64_t maxBytes);

// Writes data beside path first and then moves it over path, so the file is
// either the old one or the new one, never half written.
bool WriteFileAtomically(const std::wstring& path, const void* data, std::size_t size);

class StandIn {
public:
  // kitDepth: how many folders the executable sits below the kit folder.
  // Prints the simulator banner and appends this run's journal line.
  StandIn(int argc, wchar_t** argv, int kitDepth, const char* role);
  StandIn(const StandIn&) = delete;
  StandIn& operator=(const StandIn&) = delete;

  const std::wstring& Name() const { return FName; }
  const std::wstring& KitFolder() const { return FKitFolder; }          // closing backslash
  const std::wstring& WorkingFolder() const { return FWorkingFolder; }  // closing backslash
  const std::vector<std::wstring>& Args() const { return FArgs; }

  // Appends an event of this run to the journal, a line of the same form as
  // the run's own: name, working directory, then the event's word and its
  // details as further fields.
  void JournalEvent(const std::wstring& word, const std::vector<std::wstring>& details) const;

  // Starts this program again with arguments, in the same working directory,
  // without waiting for it and without handing it any handle; false with the
  // system's error code when it cannot be started.
  bool StartCopy(const std::vector<std::wstring>& arguments, DWORD& error) const;

  // Prints the usage text on stderr and returns kExitUsage.
  int Usage(const char* usage) const;
  // Prints "<name>: <message>" on stderr.
  void Warn(const std::wstring& message) const;
  // Warn, then returns code.
  int Fail(int code, const std::wstring& message) const;

private:
  std::wstring FModulePath;
  std::wstring FName;
  std::wstring FKitFolder;
  std::wstring FWorkingFolder;
  std::wstring FLoggedWorkingDir;
  std::vector<std::wstring> FArgs;
};

}  // namespace sim
