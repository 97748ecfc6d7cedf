/*
 * Turns the process's arguments into a checked set of options, or into a reason why they are
 * refused. ProcessArguments supplies the list and ParseArguments walks it once, stopping at the
 * first error, then checks the combination as a whole. LogFileNamed reads the same list leniently,
 * so that a refused command line can still be logged where it asked. Both readers split switches
 * with SplitSwitch and so agree on what a switch is.
 */
#include "quiet/CommandLine.h"

#include <windows.h>
#include <shellapi.h>

#include <cwctype>

namespace quiet {

namespace {

std::wstring Lower(std::wstring Text) {
  for (wchar_t& c : Text) {
    c = static_cast<wchar_t>(std::towlower(c));
  }
  return Text;
}

// "/Log:x" -> name "log", value "x", HasValue. False when it is no switch.
bool SplitSwitch(const std::wstring& Argument, std::wstring& Name, std::wstring& Value, bool& HasValue) {
  if (Argument.size() < 2 || (Argument[0] != L'/' && Argument[0] != L'-')) {
    return false;
  }
  // Only the first separator counts, so a path keeps its own colon: in "/Log:C:\run.log" it is at
  // index 4, the name is the 3 characters before it and the value is "C:\run.log". Only the name
  // is lowered; the value keeps its case.
  const std::size_t separator = Argument.find_first_of(L":=", 1);
  HasValue = separator != std::wstring::npos;
  Name = Lower(Argument.substr(1, HasValue ? separator - 1 : std::wstring::npos));
  Value = HasValue ? Argument.substr(separator + 1) : std::wstring();
  return true;
}

// A whole decimal number 0..100, nothing else.
std::optional<int> Percent(const std::wstring& Text) {
  // Three characters are enough for 100 and keep the sum at 999 or less, so it cannot overflow.
  // "85" builds 8, then 85; "101" fails the last test, and a sign or a blank fails the digit test.
  if (Text.empty() || Text.size() > 3) {
    return std::nullopt;
  }
  int value = 0;
  for (wchar_t c : Text) {
    if (c < L'0' || c > L'9') {
      return std::nullopt;
    }
    value = value * 10 + (c - L'0');
  }
  return value <= 100 ? std::optional<int>(value) : std::nullopt;
}

// Parsed stays empty, which is how the caller tells a refusal from a result.
ParseResult Bad(const std::wstring& Why) {
  ParseResult result;
  result.Error = Why;
  return result;
}

}  // namespace

ParseResult ParseArguments(const std::vector<std::wstring>& Arguments) {
  Options options;
  // No arguments at all is valid and leaves RunMode at its default, Window.
  if (Arguments.empty()) {
    return ParseResult{options, L""};
  }
  // capsuleExpected is true only between /check or /install and the argument right after it, so
  // the capsule must follow its switch directly and a plain argument anywhere else is an error.
  bool modeGiven = false;
  bool capsuleExpected = false;
  for (const std::wstring& argument : Arguments) {
    std::wstring name;
    std::wstring value;
    bool hasValue = false;
    if (!SplitSwitch(argument, name, value, hasValue)) {
      if (!capsuleExpected) {
        return Bad(L"unexpected argument: " + argument);
      }
      options.Capsule = argument;
      capsuleExpected = false;
      continue;
    }
    if (capsuleExpected) {
      return Bad(L"/check and /install need a capsule");
    }
    if (name == L"?" || name == L"help" || name == L"check" || name == L"install" || name == L"status") {
      // Also refuses the same mode given twice.
      if (modeGiven) {
        return Bad(L"more than one of /check, /install, /status and /? given");
      }
      if (hasValue) {
        return Bad(L"/" + name + L" takes no value");
      }
      modeGiven = true;
      if (name == L"check" || name == L"install") {
        options.RunMode = name == L"check" ? Mode::Check : Mode::Install;
        capsuleExpected = true;
      } else if (name == L"status") {
        options.RunMode = Mode::Status;
      } else {
        options.RunMode = Mode::Usage;
      }
    } else if (name == L"log" || name == L"result") {
      // A repeated switch replaces the earlier file; LogFileNamed likewise lets the last /log win.
      if (!hasValue || value.empty()) {
        return Bad(L"/" + name + L" needs a file: /" + name + L":<file>");
      }
      (name == L"log" ? options.LogFile : options.ResultFile) = value;
    } else if (name == L"restart") {
      // Refusing a value keeps "/restart:no" from being read as a wish to restart.
      if (hasValue) {
        return Bad(L"/restart takes no value");
      }
      options.Restart = true;
    } else if (name == L"minbattery") {
      // Numbers under the default are accepted but change nothing: 5 leaves the floor at 10, while
      // 40 raises it to 40. Of several, the highest counts.
      const std::optional<int> percent = Percent(value);
      if (!hasValue || !percent) {
        return Bad(L"/minbattery needs a per cent from 0 to 100");
      }
      // A floor below the tool's own would let a laptop flash on a battery
      // that may not carry it to the end: it is kept.
      options.MinimumBattery = std::max(options.MinimumBattery, *percent);
    } else {
      return Bad(L"unknown switch: " + argument);
    }
  }
  // The first test catches /check or /install as the last argument; the second catches an empty
  // quoted argument, which the loop takes as the capsule.
  if (capsuleExpected || ((options.RunMode == Mode::Check || options.RunMode == Mode::Install) &&
                          options.Capsule.empty())) {
    return Bad(L"/check and /install need a capsule");
  }
  // Reached when only options such as /log were given: they do not open the window, as an empty
  // command line does.
  if (!modeGiven) {
    return Bad(L"one of /check <capsule>, /install <capsule>, /status or /? is needed");
  }
  // /status reads; a switch that only an update acts on would be ignored
  // in silence, and a recipe that carries one is wrong.
  if (options.RunMode == Mode::Status && (!options.Capsule.empty() || options.Restart ||
                                          options.MinimumBattery != Options().MinimumBattery)) {
    return Bad(L"/status takes no capsule, /restart or /minbattery");
  }
  return ParseResult{options, L""};
}

// Skips whatever it cannot use instead of failing, because it has to work on arguments that
// ParseArguments refused.
std::wstring LogFileNamed(const std::vector<std::wstring>& Arguments) {
  std::wstring logFile;
  for (const std::wstring& argument : Arguments) {
    std::wstring name;
    std::wstring value;
    bool hasValue = false;
    if (SplitSwitch(argument, name, value, hasValue) && name == L"log" && hasValue && !value.empty()) {
      logFile = value;
    }
  }
  return logFile;
}

std::vector<std::wstring> ProcessArguments() {
  std::vector<std::wstring> arguments;
  int count = 0;
  LPWSTR* split = CommandLineToArgvW(GetCommandLineW(), &count);
  if (split == nullptr) {
    return arguments;
  }
  // Starts at 1 to leave out the program's own name. The strings are copied because they lie in
  // the one block that LocalFree releases below.
  for (int i = 1; i < count; ++i) {
    arguments.emplace_back(split[i]);
  }
  LocalFree(split);
  return arguments;
}

// The text repeats the battery default and the exit codes by hand, so a change to those values
// must be made here too. It is a literal: the caller must not free it.
const wchar_t* UsageText() {
  return L"BIOSUpdate.exe [/check | /install] <capsule> [options]\r\n"
         L"BIOSUpdate.exe /status [/log:<file>] [/result:<file>]\r\n"
         L"\r\n"
         L"Without arguments the tool opens its window.\r\n"
         L"\r\n"
         L"/check <capsule>\tRuns every check and guard; flashes nothing. It installs the board\r\n"
         L"\t\tmaker's I/O driver, which reading the board needs, and changes nothing else.\r\n"
         L"/install <capsule>\tRuns the whole update without a window.\r\n"
         L"/log:<file>\tAppends the log to <file>.\r\n"
         L"/result:<file>\tWrites the run's result as JSON to <file>.\r\n"
         L"/restart\t\tRestarts Windows when the update needs it (after every record).\r\n"
         L"/minbattery:<n>\tRaises the battery floor to <n> per cent (at least 10).\r\n"
         L"/status\t\tTells whether the last flash took: 0 applied, 3010 pending\r\n"
         L"\t\trestart, 30 not applied, 31 failed, 32 none recorded; changes nothing.\r\n"
         L"/?\t\tShows this text.\r\n"
         L"\r\n"
         L"Exit codes: 0 success, 3010 restart needed, 1641 restart started,\r\n"
         L"1618 another update is running, 24 restart first; see the README for the others.";
}

}  // namespace quiet
