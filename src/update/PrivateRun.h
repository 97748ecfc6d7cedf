// What a copy of the tool sets up right after it took the lock, before any
// of the board maker's programs runs (the ME version probe included).
//
// The lock dies with the tool, but the maker's programs outlive it on
// purpose (a dying tool must not cut a flash short). So each run keeps:
//   - a record beside the lock (%ProgramData%\Corvault\BIOSUpdate\Runs,
//     admin-only, <folder name>.run) that names its private folder and the
//     job every maker program of the run runs in (Global\, a random name of
//     its own, admin-only). A job lives as long as a process in it does, so
//     the next copy, holding the lock, knows by the record whether a killed
//     run's programs still go on;
// and in a private folder under ProgramData (BIOSUpdate- and a GUID, made
// with a protected DACL: SYSTEM and Administrators only):
//   - a copy of the maker's files (kit/MakerFiles.cmake) with their layout,
//     which every maker program is started from and runs in, and where
//     their answers are read: the kit folder (Downloads, a share) is one
//     any program of the user may write between two steps;
//   - the run's capsule copies (PrivateCapsule).
// A clean end removes the folder and the record. A folder left by a copy that was killed
// is found by the next copy: while its job still has processes the new copy
// refuses like a second copy; once they have ended the run is reported as
// interrupted and its folder removed.
//
// Class index:
//   EarlierRuns   what the next start found of runs that did not end cleanly
//   PrivateRun    Begin (review, folder, record, kit copy), Folder, JobName
//   MakerFolder   where this process runs the maker's programs from
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/Types.h"
#include "update/CmTraceLog.h"

struct EarlierRuns {
  // A killed run's programs still run: nothing may start now.
  bool StillRunning = false;
  // The private folders of runs that ended without their records (the tool
  // was killed or crashed), removed now.
  std::vector<String> Interrupted;
  // Folders of such runs that could not be removed (a file in use); tried
  // again at the next start.
  std::vector<String> NotRemoved;
};

enum class PrivateRunStart {
  Ready,
  EarlierRunGoesOn,  // the programs of a killed run still run: as another copy (1618)
  NoPrivateFolder,   // ProgramData unknown, or no private folder could be made
  KitNotCopied,      // a maker file is missing or cannot be read or copied
};

class PrivateRun {
public:
  // Reviews the earlier runs (Earlier), then makes the folder, writes the
  // record and copies the maker's files from KitFolder (the tool's folder).
  // On Ready, Run holds the run and it is this process's active run (see
  // MakerFolder) until it is destroyed; otherwise Run is empty and nothing
  // of this run is left behind.
  static PrivateRunStart Begin(const String& KitFolder, std::unique_ptr<PrivateRun>& Run, EarlierRuns& Earlier);

  // Removes the folder with all it holds; no longer the active run.
  ~PrivateRun();
  PrivateRun(const PrivateRun&) = delete;
  PrivateRun& operator=(const PrivateRun&) = delete;

  // The private folder, with its closing backslash: the kit copy's root.
  const String& Folder() const { return FFolder; }
  // The job the latest maker program of this run runs in (the record's).
  String JobName() const;
  // A fresh job name, written into the record; empty when it cannot be.
  String NextJobName();

  // Where the private folders are made: ProgramData. Tests point it elsewhere.
  static std::function<String()> ParentFolderSeam;
  // Where the runs' records are kept (made admin-only by Begin):
  // %ProgramData%\Corvault\BIOSUpdate\Runs. Tests point it elsewhere.
  static std::function<String()> RecordFolderSeam;
  // This run's record file.
  const String& Record() const { return FRecord; }

private:
  explicit PrivateRun(String Folder);
  bool WriteRecord(const String& Records);
  bool CopyKit(const String& KitFolder);

  String FFolder;
  String FJobName;
  String FRecord;
  mutable std::mutex FLock;  // the probe's thread and the run's
};

// Reads the runs' records: a record whose job still has processes makes
// StillRunning; every other record's private folder (only a folder of the
// tool's form directly under PrivateRun::ParentFolderSeam(); a record naming
// anything else is dropped without following it) is removed with the
// record. Only while the lock is held: no live copy then owns a record.
EarlierRuns ReviewEarlierRuns();

// The folder the board maker's programs run from in this process, with its
// closing backslash: the active private run's. Without one (the engine's
// and the window's own tests, which hand over their kits) the tool's folder;
// the entry and the quiet run never go on without a private run.
String MakerFolder();
// This process's active run, or null.
const PrivateRun* ActivePrivateRun();
// A fresh name for the job the next maker program of the active run runs
// in (one per step: a job of a name cannot be made again while the system
// still holds the last one), written into the run's record before the
// program starts. True with JobName empty when there is no active run; false
// when the record cannot be written: the step must not run.
bool NextStepJob(String& JobName);

// The log's lines for what the start found of earlier runs: each
// interrupted run, each folder that could not be removed, a run that goes on.
void LogEarlierRuns(update::CmTraceLog& Log, const String& Component, const EarlierRuns& Earlier);
// What the log says of a start that is not Ready.
String PrivateRunStartText(PrivateRunStart Start);
