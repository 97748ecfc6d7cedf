// The simulated board: board.ini in the kit folder (README: "The simulated board").
//
// Classes and helpers:
//   Board             what board.ini says about the board
//   LoadBoard, SetBoardMeVersion, IsDottedVersion, ReadMeImageVersion
#pragma once

#include <string>

namespace sim {

struct Board {
  std::wstring iniPath;
  std::wstring model;
  std::wstring romPath;    // the file that stands for the flash chip, full path
  std::wstring meVersion;  // ME firmware now in the machine
  int flashSeconds = 8;
  int flashResult = 0;     // non-zero: the flash fails with this exit code, ROM untouched
  int meResult = 0;        // non-zero: the ME update fails with this exit code
  // Faults of a ROM tool that the update tool must survive:
  bool flashCrash = false;      // the flash crashes half-way; ROM untouched
  std::wstring checkStatusText; // written as CheckStatus instead of the verdict
  bool answerModels = true;     // false: answers leave out Model
};

// False, with a reason, when board.ini is missing or names no model.
bool LoadBoard(const std::wstring& kitFolder, Board& board, std::wstring& why);
bool SetBoardMeVersion(const Board& board, const std::wstring& version);

// "11.8.55.3510": digits in groups separated by single dots.
bool IsDottedVersion(const std::wstring& text);

// An ME image of the simulated board is a small text file in the
// initialisation-file format: section [ME Image], key Version.
bool ReadMeImageVersion(const std::wstring& path, std::wstring& version);

}  // namespace sim
