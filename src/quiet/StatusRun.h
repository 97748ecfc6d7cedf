// /status: whether the last flash took, for a detection script, a
// compliance item or an Ansible task that reads one answer. It changes
// nothing: no lock, no capsule, none of the board maker's programs, no
// registry value; it writes its log line, the result when asked for, and an
// event only when the new BIOS was not taken.
#pragma once

#include "quiet/CommandLine.h"
#include "update/ExitCodes.h"

namespace quiet {

update::ExitCode RunStatus(const Options& Parsed);

}  // namespace quiet
