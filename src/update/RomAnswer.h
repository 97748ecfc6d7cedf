// The ROM tool's answer in BIOSInfo.ini, and what the update run makes of it.
//
// The ROM tool writes the board's model under [ROM Information] (answer to
// -GetROMInfo) and the chosen file's model and check status under
// [File Information] (answer to -GetFileInfo), in the system's
// initialisation-file format. The flash may go ahead only on an answer that
// says so plainly: both models present, equal (case counts), each key and
// section written once, and a check status that is exactly the integer 0.
// Anything else, however it came about, is no permission to flash.
//
// The system's profile reader (GetPrivateProfileStringW) is lenient in ways
// that can turn a different answer into "fit": a NUL ends its strings,
// invalid UTF-8 becomes the same replacement character whatever the bytes,
// quotes around a value are stripped (at some lengths with a real character),
// and an odd-length UTF-16 file makes it read past the data. So the answer's
// bytes are read once and judged on their own before any value is trusted:
//   - at most MaxRomAnswerBytes;
//   - one encoding the reader decodes the same way: plain bytes in the ANSI
//     code page (which must give back the same bytes when encoded again; no
//     mark, so UTF-8 without a mark is read this way too), UTF-8 with its
//     mark EF BB BF (strictly valid: no overlong form, no surrogate, nothing
//     above U+10FFFF, no cut sequence), or UTF-16LE with its mark FF FE (an
//     even length, every surrogate paired). UTF-16BE (FE FF) is refused:
//     readers do not agree on it;
//   - no NUL and no control character but tab, CR and LF; a CR only before
//     an LF or at the very end;
//   - lines as the reader splits them; a line starting with "[" is a section
//     "[name]" with nothing after the "]" and no other bracket; section and
//     key names (blanks around them trimmed, compared without regard to
//     case) are printable ASCII, except in comment lines starting with ";";
//   - Model only once in [ROM Information], Model and CheckStatus only once
//     in [File Information], and neither anywhere else: not before the first
//     section, not in the other section, not in a third one; each of the two
//     sections at most once;
//   - the three values (blanks around them trimmed) neither start nor end
//     with a quote (' or ") or any other blank;
//   - the profile reader sees each section and key at most once and reads
//     the same three values as this reading of the bytes.
// An answer that breaks any of these is Failed.
#pragma once

#include "platform/Types.h"

enum class RomVerdict {
  FitToFlash,  // the file is for this board and passed the ROM tool's check
  WrongFile,   // the file is not for this board ("BIOS file is not correct.")
  Failed,      // no usable answer, or the check failed ("BIOS update fail.")
};

// The real answer is a few hundred bytes; a larger file is no answer.
inline constexpr unsigned MaxRomAnswerBytes = 64 * 1024;

// Reads the result file at ResultFile and judges it. A missing file, one
// that is not plain (see above), or a missing or empty board model is
// Failed; a missing or empty file model, or one that differs from the
// board's, is WrongFile; then a check status other than exactly 0 is Failed.
RomVerdict JudgeRomAnswer(const String& ResultFile);

// The values a plain answer held, for the run's records; empty when the
// answer was not plain or a value was missing.
struct RomAnswerValues {
  String BoardModel;
  String FileModel;
  String CheckStatus;
};
RomVerdict JudgeRomAnswer(const String& ResultFile, RomAnswerValues& Values);

// "0", "00", " 0 ": a check status that lets the flash go ahead. "", "0x0",
// "-0", "+0", "0 1", "1abc" and anything else do not.
bool IsCheckStatusFit(const String& Value);
