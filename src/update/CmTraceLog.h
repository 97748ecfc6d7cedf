// The log of every run, in the line format of CMTrace and the Configuration
// Manager log viewer, which fleet admins read it with:
//
//   <![LOG[message]LOG]!><time="HH:mm:ss.fff+bbb" date="MM-dd-yyyy" component="..."
//     context="..." type="1" thread="1234" file="...">   (one line)
//
// one record a line, ended by CR LF, in UTF-8 with a byte order mark at the
// start of the file, as the deployment scripts' CMTrace logs written by
// Windows PowerShell have (without it, Windows PowerShell's Get-Content and
// older editors take non-ASCII text for the ANSI code page).
//
// time is local time; its suffix is the bias in minutes as the Configuration
// Manager client writes it, Windows' own TIME_ZONE_INFORMATION::Bias:
// UTC = local time + bias, so Central Europe in winter is "-060" and US
// Eastern in winter "+300". type is 1 information, 2 warning, 3 error;
// thread the writing thread's id; context the account the tool runs as
// ("NT AUTHORITY\SYSTEM"); file the caller's source file and line.
//
// A log must never stop an update or crash the tool: a log that cannot be
// written (no folder, access denied, disk full) is quietly no log. Nothing
// here throws or shows anything.
//
// The tool runs elevated, so the log is written only as an AdminOnlyTarget:
// in a folder that only SYSTEM, Administrators and TrustedInstaller may
// write (made so when missing), never through a link and never into a file
// with a second name. A log refused so writes nothing; Refusal() says why.
//
// Class index:
//   LogType          Information, Warning, Error (CMTrace's type numbers)
//   CmTraceLog       Write, Writable, Path; DefaultPath (the folder under ProgramData)
//   CmTraceRecord    one record's fields; FormatCmTraceRecord makes its line
//   LocalTimeAndBias the local time and bias of a UTC time in a time zone
#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <source_location>
#include <string>

#include "platform/Handles.h"
#include "update/AdminOnlyTarget.h"

namespace update {

enum class LogType { Information = 1, Warning = 2, Error = 3 };

// OnlyAdministratorsCanWrite, the judgement of a folder, is in AdminOnlyTarget.h.

class CmTraceLog {
 public:
  // The Configuration Manager client's bound: a write that would take the
  // log past this many bytes first renames it to the one rolled-over file
  // beside it (BIOSUpdate.log -> BIOSUpdate.lo_, replacing an older one) and
  // starts a new log.
  static constexpr std::int64_t LargestLog = std::int64_t{1} << 20;

  // Opens the log at Path for appending, making its folder (and the folders
  // above) when missing, with TargetFolderSecurity; a new log starts with
  // the byte order mark. An empty Path, or one that cannot be written or is
  // refused (AdminOnlyTarget), gives a log whose writes do nothing.
  explicit CmTraceLog(const std::wstring& Path) noexcept;
  CmTraceLog(const CmTraceLog&) = delete;
  CmTraceLog& operator=(const CmTraceLog&) = delete;

  // Appends one record: Component is the caller's short name ("BIOSUpdate",
  // "RomTool"), Where fills the file attribute with the caller's file name
  // and line. The message stays one record on one line: its CR, LF and
  // other control characters become blanks, and "]LOG]!>" or "<![LOG[" in
  // it, which would end or start a record early, lose their meaning
  // ("]LOG] !>", "<! [LOG["). In attribute values '"', '<', '>' and control
  // characters become '_'. Each record is one WriteFile on a handle opened
  // for appending only, under a lock that all logs of the process share:
  // records of two threads never mix within a line, nor lose one another,
  // and on Windows the append-only handle keeps a second process's records
  // whole as well (Wine does not make such appends atomic). The log is
  // opened for each record and shared for reading, writing and deleting,
  // so CMTrace can follow it live. When a reader holds the log or the
  // rolled-over file without sharing its deletion, the log cannot be rolled
  // over: the record still goes in, and a later record rolls it over. A
  // record larger than the bound goes whole into a fresh log. Each record's
  // open is relative to the folder checked at construction and refuses a
  // link or a file with a second name in the log's place; so does the
  // rollover for the rolled-over file.
  void Write(LogType Type, const std::wstring& Component, const std::wstring& Message,
             std::source_location Where = std::source_location::current()) noexcept;

  // Whether the log could be written: false when it could not be opened at
  // construction, or when the last record could not be written.
  bool Writable() const noexcept { return FWritable.load(); }
  const std::wstring& Path() const noexcept { return FPath; }
  // Why the log is not written where Path says (its folder or file was
  // refused, or could not be opened); empty while it is.
  std::wstring Refusal() const;
  // The rolled-over file beside the log: the extension's last character
  // becomes '_' (BIOSUpdate.lo_); a name without an extension, or whose
  // extension ends in '_' already, gets ".lo_" added.
  const std::wstring& RolledOverPath() const noexcept { return FRolledOverPath; }

  // The default log, <ProgramData>\Corvault\BIOSUpdate\Logs\BIOSUpdate.log;
  // empty when there must be no log. Each folder that is missing is made
  // with a protected DACL, owner Administrators, full control for SYSTEM and
  // Administrators and read for Users (so no user can plant a file, a link
  // or a junction where the elevated tool writes); a folder, new or found,
  // is used only when it is a real folder (not a junction or other reparse
  // point) that only SYSTEM, Administrators and TrustedInstaller can write
  // (OnlyAdministratorsCanWrite on its owner and DACL). ProgramData itself
  // lets users make folders, so one made by a user beforehand, or by an
  // administrator by hand with ProgramData's inherited entries, means no log.
  static std::wstring DefaultPath() noexcept;

  // The security descriptor the default log's folders are made with.
  static constexpr const wchar_t* LogFolderSecurity = TargetFolderSecurity;

  // ProgramData, or nothing when the system does not say. Tests point it
  // elsewhere.
  static std::function<std::wstring()> ProgramDataSeam;
  // Makes one folder: CreateDirectoryW. Tests see the descriptor the folder
  // is made with, which Wine does not keep.
  static std::function<BOOL(const std::wstring& Path, SECURITY_ATTRIBUTES& Attributes)> CreateFolderSeam;
  // AdminOnlyTarget::FolderSecuritySeam: the owner and DACL of a folder,
  // for the default log's folders and every log's own.
  static std::function<std::wstring(const std::wstring& Path, HANDLE Folder)>& FolderSecuritySeam;

 private:
  bool AppendRecord(const std::string& Record);
  UniqueHandle OpenForAppending(std::wstring& Why) const;
  void RollOver() const;
  void NoteRefusal(const std::wstring& Why);

  std::wstring FPath;
  std::wstring FRolledOverPath;
  std::wstring FContext;
  std::unique_ptr<AdminOnlyTarget> FTarget;  // none for an empty Path
  std::atomic<bool> FWritable{false};
  mutable std::mutex FRefusalLock;
  std::wstring FRefusal;
};

// One record's fields, as they go into its line.
struct CmTraceRecord {
  LogType Type = LogType::Information;
  std::wstring Component;
  std::wstring Message;
  std::wstring Context;
  std::wstring File;      // "CmTraceLog.cpp:42", or empty
  SYSTEMTIME Local = {};  // the local time of the record
  int BiasMinutes = 0;    // UTC = Local + BiasMinutes
  DWORD Thread = 0;
};

// The record's line in UTF-8, ending with CR LF.
std::string FormatCmTraceRecord(const CmTraceRecord& Record);

// The local time of Utc in Zone (nullptr: the system's current zone), and
// the bias that leads back: UTC = Local + Bias. False when the system cannot
// convert it.
bool LocalTimeAndBias(const SYSTEMTIME& Utc, const TIME_ZONE_INFORMATION* Zone, SYSTEMTIME& Local,
                      int& BiasMinutes);

}  // namespace update
