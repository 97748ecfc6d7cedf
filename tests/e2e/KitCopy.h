// The kit as the end-to-end runs see it: a fresh copy of the built kit per
// scenario with a board of the scenario's own, the journal the board
// simulator's stand-ins keep in it, and the capsules and ME images it holds.
//
// Class index:
//   BoardSettings   what board.ini tells the simulated board
//   JournalEntry    one line of simulator.log: program, working directory, arguments
//   Capsule         the model and payload read from a capsule file
//   KitCopy         a copy of the kit in a scratch folder of its own
#pragma once

#include <windows.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace e2e {

// A Unix path of the build as Wine shows it (the host's root is drive Z:).
std::wstring HostPath(const std::string& UnixPath);
std::string ToUtf8(const std::wstring& Text);
std::wstring FromUtf8(const std::string& Text);

std::optional<std::string> ReadFileBytes(const std::wstring& Path);
bool WriteFileBytes(const std::wstring& Path, const std::string& Bytes);
bool FileExists(const std::wstring& Path);
// The machine a Windows program or library is built for (IMAGE_FILE_MACHINE_I386,
// IMAGE_FILE_MACHINE_AMD64); 0 when Path is no such file.
WORD PeMachine(const std::wstring& Path);
bool RemoveTree(const std::wstring& Folder);

// The files the tool and its run need, relative to the kit folder; those of
// them that Folder lacks.
std::vector<std::wstring> MissingKitFiles(const std::wstring& Folder);

struct BoardSettings {
  std::string Model;  // empty: the model of the kit's demo.cap
  std::string MeVersion = "11.8.50.3425";
  int FlashSeconds = 1;
  int FlashResult = 0;
  int MeResult = 0;
  bool FlashCrash = false;      // the ROM tool crashes during the flash
  std::string CheckStatusText;  // written instead of the check's verdict
  bool AnswerModels = true;     // false: the ROM tool leaves Model out
  // Faults around the tools, which the tool guards against (simulator/README.md):
  std::string SwapWith;              // copied over SwapTarget right after the capsule check
  std::string SwapTarget;            // empty: the capsule the ROM tool was handed
  bool RecordCapsuleFolder = false;  // the check records capsule-folder.txt in the kit
  bool FlashInChild = false;         // the ROM tool hands the flash to a child and exits 0
  bool JournalWrites = false;        // ROM-WRITTEN and ME-WRITTEN lines in the journal
  std::string HangIn;                // steps that hang, e.g. "FlashBIOS,MeUpdate"
  int HangSeconds = 3600;
  bool KeepOldBios = false;          // at the next start the board keeps running its old BIOS
};

struct JournalEntry {
  std::wstring Program;
  std::wstring Directory;
  std::vector<std::wstring> Arguments;
  bool operator==(const JournalEntry&) const = default;
};
void PrintTo(const JournalEntry& Entry, std::ostream* Out);
// simulator.log, one entry per line. A working directory arrives as the
// system gives it; the doubled backslash that the tool's composed paths
// carry (folder with its closing backslash, then "\part") is folded, as
// the system treats it as one.
// The run's private folder (directly under ProgramData, "BIOSUpdate-" and a
// GUID), where the tool runs the board maker's programs from, reads as
// PrivateKit; a capsule that the tool copied into a folder of its own in it
// reads as PrivateCopy(its file name): the folders' names differ from run to
// run.
inline const std::wstring PrivateKit = L"<private kit>";
inline constexpr const wchar_t* PrivateCopyMark = L"<private copy>";
std::wstring PrivateCopy(const std::wstring& Name);
// PrivateCopy of the capsule at Path: its own name when that is plain
// (letters, digits, '.', '-', '_'), else "capsule.cap".
std::wstring PrivateCopyOf(const std::wstring& Path);
// Folds Path so when it lies in a run's private folder; false otherwise.
bool FoldPrivatePath(std::wstring& Path);
std::vector<JournalEntry> ReadJournal(const std::wstring& Path);

// What a start with the ME driver installed runs: the version probe, in its
// 64-bit forms for a 32-bit tool on 64-bit Windows (Wow64).
std::vector<JournalEntry> StartUpRuns(const std::wstring& Kit, bool Wow64 = false);
// What Yes runs before anything is flashed: the driver installer and the ROM
// tool's two questions.
std::vector<JournalEntry> CheckRuns(const std::wstring& Kit, const std::wstring& Capsule);
std::vector<JournalEntry> operator+(std::vector<JournalEntry> A, const std::vector<JournalEntry>& B);

struct Capsule {
  std::string Model;
  std::string Payload;
};
// The model and payload of a capsule (the board simulator's format); none
// when the header cannot be read.
std::optional<Capsule> ReadCapsule(const std::wstring& Path);

// The version an ME image installs ([ME Image] Version=).
std::wstring MeImageVersion(const std::wstring& Path);

class KitCopy {
public:
  // What the board's flash chip holds before any flash of a scenario.
  static constexpr const char* OriginalRom = "e2e: the firmware the board came with\r\n";

  // Copies the kit at Source into Folder (an older copy there is removed
  // first): everything but the board, its journal and answer files, and of
  // capsules\ only the named ones; then gives it the board of Board.
  KitCopy(const std::wstring& Source, const std::wstring& Folder, const BoardSettings& Board,
          const std::vector<std::wstring>& Capsules);
  KitCopy(const KitCopy&) = delete;
  KitCopy& operator=(const KitCopy&) = delete;

  // Empty when the copy was made; otherwise what went wrong.
  const std::string& Error() const { return FError; }
  // The kit folder, without a closing backslash.
  const std::wstring& Folder() const { return FFolder; }
  std::wstring File(const std::wstring& Relative) const { return FFolder + L"\\" + Relative; }
  std::wstring CapsulePath(const std::wstring& Name) const { return File(L"capsules\\" + Name); }

  std::string Rom() const;
  std::wstring BoardValue(const wchar_t* Key) const;
  std::vector<JournalEntry> Journal() const { return ReadJournal(File(L"simulator.log")); }

private:
  std::wstring FFolder;
  std::string FError;
};

}  // namespace e2e
