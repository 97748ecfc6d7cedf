// The simulated board: board.ini in the kit folder (README: "The simulated board").
//
// Classes and helpers:
//   Board             what board.ini says about the board
//   Step              a step of the update that HangIn can name
//   LoadBoard, SetBoardMeVersion, HangIfAsked, IsDottedVersion, ReadMeImageVersion,
//   ImageBiosVersion, RestartBoard
#pragma once

#include <string>

namespace sim {

// The steps of an update that a stand-in acts out, as HangIn names them.
enum class Step : unsigned {
  QoUpIoIns,    // the I/O driver installer
  GetROMInfo,   // the ROM tool's board question
  GetFileInfo,  // the ROM tool's capsule check
  Probe,        // the ME version probe (fwprobe*.bat -> FWUpdLcl -probe)
  FlashBIOS,    // the ROM tool's flash
  MeUpdate,     // the ME update tool's update (-f)
};

struct Board {
  std::wstring iniPath;
  std::wstring model;
  std::wstring romPath;    // the file that stands for the flash chip, full path
  std::wstring meVersion;  // ME firmware now in the machine
  std::wstring biosVersion;  // the BIOS the board runs (default: its ROM image's); a flash changes it
                             // at the next start
  bool keepsOldBios = false; // the board refuses a flashed image at its next start and keeps running
                             // the old one (a capsule rolled back)
  int flashSeconds = 8;
  int flashResult = 0;     // non-zero: the flash fails with this exit code, ROM untouched
  int meResult = 0;        // non-zero: the ME update fails with this exit code
  // Faults of a ROM tool that the update tool must survive:
  bool flashCrash = false;      // the flash crashes half-way; ROM untouched
  std::wstring checkStatusText; // written as CheckStatus instead of the verdict
  bool answerModels = true;     // false: answers leave out Model
  // Faults of the machine around the tools, which the update tool guards against:
  std::wstring swapWith;        // full path; -GetFileInfo copies it over swapTarget after answering
  std::wstring swapTarget;      // full path; empty: the capsule -GetFileInfo was handed
  bool recordCapsuleFolder = false;  // -GetFileInfo records the capsule's folder and its ACL
  bool flashInChild = false;    // -FlashBIOS hands the flash to a child process and exits
  bool journalWrites = false;   // the ROM and ME writes are journalled (always with flashInChild)
  unsigned hangIn = 0;          // bit (1 << Step) for each step that hangs
  int hangSeconds = 3600;

  bool HangsIn(Step step) const { return (hangIn >> static_cast<unsigned>(step)) & 1u; }
};

// False, with a reason, when board.ini is missing, names no model, or names
// a step in HangIn that there is not: a misspelt step must not pass unseen.
bool LoadBoard(const std::wstring& kitFolder, Board& board, std::wstring& why);
bool SetBoardMeVersion(const Board& board, const std::wstring& version);

// Waits hangSeconds when the board's HangIn names step, else returns at once.
void HangIfAsked(const Board& board, Step step);

// "11.8.55.3510": digits in groups separated by single dots.
bool IsDottedVersion(const std::wstring& text);

// The BIOS version of the image in the ROM file: "SIM-" and the CRC-32 of
// the image in 8 hex digits, so every other payload is another version.
// Empty when there is no ROM file.
std::wstring ImageBiosVersion(const std::wstring& romPath);

// Writes the BIOS the board runs into board.ini (BiosVersion), so that a
// flash of the ROM file does not change it; false when it cannot.
bool PinRunningBios(const Board& board);

// What the board does when the machine starts again: it runs the image in
// its ROM file (its BiosVersion becomes ImageBiosVersion), unless it
// KeepOldBios or holds no image. Running is the BIOS version it runs after.
bool RestartBoard(const std::wstring& kitFolder, std::wstring& running, std::wstring& why);

// An ME image of the simulated board is a small text file in the
// initialisation-file format: section [ME Image], key Version.
bool ReadMeImageVersion(const std::wstring& path, std::wstring& version);

}  // namespace sim
