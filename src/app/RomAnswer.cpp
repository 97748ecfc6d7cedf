#include "app/RomAnswer.h"

#include <windows.h>

#include <vector>

namespace {

constexpr wchar_t RomSection[] = L"ROM Information";
constexpr wchar_t FileSection[] = L"File Information";

// The profile reader cuts a value at its buffer. A value is read with a
// growing buffer until it fits; one that does not fit this many characters
// is no answer the ROM tool gives.
constexpr DWORD FirstChars = 260;
constexpr DWORD MaxChars = 1u << 22;

// Reads what GetPrivateProfileStringW returns for Section/Key (a key list
// when Key is null, a section list when both are). False when it does not
// fit MaxChars.
bool ReadWhole(const String& File, const wchar_t* Section, const wchar_t* Key, std::vector<wchar_t>& Buffer,
               DWORD& Length) {
  for (DWORD size = FirstChars; size <= MaxChars; size *= 4) {
    Buffer.assign(size, L'\0');
    Length = GetPrivateProfileStringW(Section, Key, L"", Buffer.data(), size, File.c_str());
    // A value that filled the buffer (size - 1), or a list that did (size - 2),
    // may have been cut.
    const DWORD full = (Section == nullptr || Key == nullptr) ? size - 2 : size - 1;
    if (Length < full) {
      return true;
    }
  }
  return false;
}

bool ReadValue(const String& File, const wchar_t* Section, const wchar_t* Key, String& Value) {
  std::vector<wchar_t> buffer;
  DWORD length = 0;
  if (!ReadWhole(File, Section, Key, buffer, length)) {
    return false;
  }
  Value.assign(buffer.data(), length);
  return true;
}

// How often Name occurs (without regard to case) in a list of names, each
// ended by a null, as the profile reader gives sections and keys. -1 when
// the list cannot be read whole.
int CountNames(const String& File, const wchar_t* Section, const wchar_t* Name) {
  std::vector<wchar_t> buffer;
  DWORD length = 0;
  if (!ReadWhole(File, Section, nullptr, buffer, length)) {
    return -1;
  }
  int count = 0;
  // An empty name (a line "=value") is a name too: the list goes on after it.
  for (std::size_t at = 0; at < length;) {
    const wchar_t* name = buffer.data() + at;
    const std::size_t size = wcslen(name);
    if (CompareStringOrdinal(name, static_cast<int>(size), Name, -1, TRUE) == CSTR_EQUAL) {
      ++count;
    }
    at += size + 1;
  }
  return count;
}

bool AtMostOnce(int Count) {
  return Count == 0 || Count == 1;
}

// Zero times is allowed here: a missing section or key shows as an empty value.
bool WrittenOnce(const String& File) {
  return AtMostOnce(CountNames(File, nullptr, RomSection)) && AtMostOnce(CountNames(File, nullptr, FileSection)) &&
         AtMostOnce(CountNames(File, RomSection, L"Model")) && AtMostOnce(CountNames(File, FileSection, L"Model")) &&
         AtMostOnce(CountNames(File, FileSection, L"CheckStatus"));
}

bool IsBlank(wchar_t c) {
  return c == L' ' || c == L'\t';
}

}  // namespace

bool IsCheckStatusFit(const String& Value) {
  std::size_t begin = 0;
  std::size_t end = Value.size();
  while (begin < end && IsBlank(Value[begin])) {
    ++begin;
  }
  while (end > begin && IsBlank(Value[end - 1])) {
    --end;
  }
  if (begin == end) {
    return false;
  }
  for (std::size_t i = begin; i < end; ++i) {
    if (Value[i] != L'0') {
      return false;
    }
  }
  return true;
}

RomVerdict JudgeRomAnswer(const String& ResultFile) {
  const DWORD attributes = GetFileAttributesW(ResultFile.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return RomVerdict::Failed;
  }
  // The profile reader takes the first of two equal keys or sections; an
  // answer that says two things says nothing.
  if (!WrittenOnce(ResultFile)) {
    return RomVerdict::Failed;
  }
  String romModel;
  String fileModel;
  String checkStatus;
  if (!ReadValue(ResultFile, RomSection, L"Model", romModel) ||
      !ReadValue(ResultFile, FileSection, L"Model", fileModel) ||
      !ReadValue(ResultFile, FileSection, L"CheckStatus", checkStatus)) {
    return RomVerdict::Failed;
  }
  // Without the board's model the ROM tool has not said which board this is.
  if (romModel.empty()) {
    return RomVerdict::Failed;
  }
  // A file without a model fits no board. Case counts: "ABC" is not "abc".
  if (fileModel.empty() || romModel != fileModel) {
    return RomVerdict::WrongFile;
  }
  return IsCheckStatusFit(checkStatus) ? RomVerdict::FitToFlash : RomVerdict::Failed;
}
