// One end-to-end scenario's kit and start, the same in every end-to-end
// program: a fresh copy of the built kit in the scenario's own scratch
// folder, waits scaled by the kit's slowness, and the tool started on a
// file as a user starts it.
//
// Each program names the kit it runs (E2E_KIT_DIR: the 64-bit kit, or the
// shipped 32-bit one) and its scratch folder (E2E_SCRATCH) as compile
// definitions; this file's source is compiled into each program with them.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "KitCopy.h"
#include "ToolDriver.h"

namespace e2e {

// The built kit this program's scenarios copy.
std::wstring SourceKit();

// The running test's kit folder: <scratch>\<suite>.<test>\BIOS kit. The
// blank is on purpose: every path the tool composes from it must arrive whole.
std::wstring ScenarioFolder();

// A wait measured on the 64-bit kit, scaled by this kit's slowness (an
// emulated 32-bit tool is several times slower).
DWORD Scaled(DWORD Ms);

// A fresh copy of the kit for the running test, with Board and the named
// capsules. A kit that lacks files or a copy that failed fails the test.
std::unique_ptr<KitCopy> MakeScenarioKit(const BoardSettings& Board, const std::vector<std::wstring>& Capsules);

// Starts the tool on Kit and chooses Capsule in the file dialog; returns at
// the file-chosen view with the capsule's path in the file box. Call inside
// ASSERT_NO_FATAL_FAILURE.
void StartWithFile(ToolProcess& Tool, const KitCopy& Kit, const std::wstring& Capsule);

// The whole update with keys alone, posted where the tool's focus is: Tab
// round the start screen, Enter on Browse (the file dialog filled as in
// StartWithFile), Space on Yes, Esc during the run (nothing happens), Tab at
// the restart question, and Esc to leave, with exit code 0. Call inside
// ASSERT_NO_FATAL_FAILURE.
void UpdateWithKeysAlone(ToolProcess& Tool, const KitCopy& Kit, const std::wstring& Capsule);

// The tool killed during its flash (Task Manager, an engine's run-time
// limit): the maker's programs go on. A second copy refuses like one that
// finds another running (1618) and starts nothing; once the killed copy's
// flash has ended, a new run (quiet, as an engine retries) completes. One
// -FlashBIOS until then. Wow64: the 32-bit tool's 64-bit ME tools.
void KilledDuringItsFlashThenStartedAgain(bool Wow64);

// After the tool copied the maker's files at its start, a program replaced
// in the kit folder and a forged BIOSInfo.ini written there change nothing:
// every program runs from the private copy and the run completes.
void ReplacedKitFilesChangeNothing(bool Wow64);

}  // namespace e2e
