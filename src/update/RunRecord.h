// What one run of the tool did, as its records tell it: the log, the JSON
// result, the registry record and the Application event. The front end
// fills it as the run goes; the record writers only read it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "update/ExitCodes.h"
#include "update/FirmwareIdentity.h"

namespace update {

// One of the board maker's programs, run as a step.
struct StepRecord {
  std::wstring Name;         // "driver installer", "GetROMInfo", "GetFileInfo", "flash", "ME update", "ME probe"
  std::wstring CommandLine;  // program and parameters as started
  std::wstring Ending;       // "exited", "timed out", "not started"
  std::optional<std::uint32_t> ExitCode;  // the program's own, when it exited
  std::uint32_t DurationMs = 0;
};

// One guard before the flash, or its read-only half in a check run.
struct GuardRecord {
  std::wstring Name;    // "power", "BitLocker"
  std::wstring Status;  // "passed", "refused"
  std::wstring Detail;  // what was read: "AC online, battery 80 %", "protected, suspended for one restart"
};

struct RunRecord {
  std::wstring Mode;  // "window", "check", "install"
  ExitCode Code = ExitCode::UnexpectedError;
  bool RestartNeeded = false;
  // The BIOS was flashed by this run (3010, 1641, 20, 21 after a flash): the
  // only runs that may name their capsule in the detection value.
  bool Flashed = false;
  std::wstring ToolVersion;  // "4.00.01"
  std::wstring Capsule;      // the path the user or the engine named
  std::wstring CapsuleSha256;  // lower-case hex of the private copy; empty when none was made
  std::wstring BoardModel;   // the ROM tool's answer; empty when none
  std::wstring FileModel;
  std::wstring CheckStatus;
  std::wstring MeInstalled;  // the versions the probe read; empty when none
  std::wstring MeDelivered;
  std::wstring MeDecision;   // "needed", "not needed", "unknown"
  std::vector<GuardRecord> Guards;
  std::wstring BitLockerAction;  // "none", "suspended for one restart", "left suspended by the user", ...
  std::vector<StepRecord> Steps;
  FirmwareIdentity Firmware;       // what the machine runs, read when the run started
  std::wstring BiosUpdateStatus;   // "pending restart", "applied", ... (BiosUpdateStatus.h); empty: not judged
  std::wstring ReplacedBios;       // the BIOS the last flash replaced, "vendor, version, date"; empty when none
  SYSTEMTIME StartUtc = {};
  SYSTEMTIME EndUtc = {};
};

}  // namespace update
