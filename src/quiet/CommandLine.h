// The command line of BIOSUpdate.exe. Without arguments the tool opens its
// window; with them it runs quietly for a deployment engine:
//
//   BIOSUpdate.exe /check <capsule> [options]    every check and guard; flashes nothing (installs the I/O driver)
//   BIOSUpdate.exe /install <capsule> [options]  the whole update, no window, no box
//   BIOSUpdate.exe /status [/log:] [/result:]    whether the last flash took; changes nothing
//   BIOSUpdate.exe /?                            the usage
//
//   /log:<file>          the log (default: the tool's log under ProgramData)
//   /result:<file>       a JSON document of the run (docs/result-schema.md)
//   /restart             restart Windows when the update needs it (never otherwise)
//   /minbattery:<n>      the battery floor in per cent; only raises the built-in 10
//
// Switches are case-insensitive, start with '/' or '-', and take their value
// after ':' or '='. There is no switch that skips a guard or the check.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quiet {

enum class Mode { Window, Check, Install, Usage, Status };

struct Options {
  Mode RunMode = Mode::Window;
  std::wstring Capsule;
  std::wstring LogFile;     // empty: the default log
  std::wstring ResultFile;  // empty: no result document
  bool Restart = false;
  int MinimumBattery = 10;
};

struct ParseResult {
  std::optional<Options> Parsed;  // none: bad arguments
  std::wstring Error;             // why, for the log
};

// Arguments as the system split them, without the program's own name.
ParseResult ParseArguments(const std::vector<std::wstring>& Arguments);
// The file a /log switch anywhere among Arguments names (the last one), or
// nothing: where bad arguments are logged.
std::wstring LogFileNamed(const std::vector<std::wstring>& Arguments);
// The command line of the running process, split by the system.
std::vector<std::wstring> ProcessArguments();
// The usage text /? shows.
const wchar_t* UsageText();

}  // namespace quiet
