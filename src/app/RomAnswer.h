// The ROM tool's answer in BIOSInfo.ini, and what the worker makes of it.
//
// The ROM tool writes the board's model under [ROM Information] (answer to
// -GetROMInfo) and the chosen file's model and check status under
// [File Information] (answer to -GetFileInfo), in the system's
// initialisation-file format. The flash may go ahead only on an answer that
// says so plainly: both models present, equal (case counts), each key and
// section written once, and a check status that is exactly the integer 0.
// Anything else, however it came about, is no permission to flash.
#pragma once

#include "platform/Types.h"

enum class RomVerdict {
  FitToFlash,  // the file is for this board and passed the ROM tool's check
  WrongFile,   // the file is not for this board ("BIOS file is not correct.")
  Failed,      // no usable answer, or the check failed ("BIOS update fail.")
};

// Reads the result file at ResultFile and judges it. A missing file, a
// missing or empty board model, a section or key written twice, or a value
// too long to read whole is Failed; a missing or empty file model, or one
// that differs from the board's, is WrongFile; then a check status other than
// exactly 0 (blanks around it allowed) is Failed.
RomVerdict JudgeRomAnswer(const String& ResultFile);

// "0", "00", " 0 ": a check status that lets the flash go ahead. "", "0x0",
// "-0", "+0", "0 1", "1abc" and anything else do not.
bool IsCheckStatusFit(const String& Value);
