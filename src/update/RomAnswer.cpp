#include "update/RomAnswer.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/Handles.h"

namespace {

constexpr wchar_t RomSection[] = L"ROM Information";
constexpr wchar_t FileSection[] = L"File Information";

// ---------------------------------------------------------------------------
// The bytes, read once.

// Opens the answer for reading and denies writers for as long as the handle
// lives, so the profile reader later reads the very bytes judged here.
bool ReadAnswerBytes(const String& File, UniqueHandle& Handle, std::vector<std::uint8_t>& Bytes) {
  Handle.reset(CreateFileW(File.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!Handle || GetFileType(Handle.get()) != FILE_TYPE_DISK) {
    return false;
  }
  LARGE_INTEGER size = {};
  if (!GetFileSizeEx(Handle.get(), &size) || size.QuadPart < 0 || size.QuadPart > MaxRomAnswerBytes) {
    return false;
  }
  Bytes.assign(static_cast<std::size_t>(size.QuadPart), 0);
  DWORD read = 0;
  if (!Bytes.empty() &&
      (!ReadFile(Handle.get(), Bytes.data(), static_cast<DWORD>(Bytes.size()), &read, nullptr) ||
       read != Bytes.size())) {
    return false;
  }
  return true;
}

// ---------------------------------------------------------------------------
// The encodings the profile reader knows, decoded only where every byte
// sequence gives its own text: two different answers never read alike.

void AppendCodePoint(String& Text, std::uint32_t CodePoint) {
  if (CodePoint < 0x10000) {
    Text += static_cast<wchar_t>(CodePoint);
  } else {
    CodePoint -= 0x10000;
    Text += static_cast<wchar_t>(0xD800 + (CodePoint >> 10));
    Text += static_cast<wchar_t>(0xDC00 + (CodePoint & 0x3FF));
  }
}

// Strict UTF-8: no overlong form, no surrogate, nothing above U+10FFFF, no
// stray or missing continuation byte.
bool DecodeUtf8(const std::uint8_t* Bytes, std::size_t Count, String& Text) {
  for (std::size_t at = 0; at < Count;) {
    const std::uint8_t lead = Bytes[at];
    std::uint32_t codePoint = 0;
    std::size_t length = 0;
    std::uint32_t smallest = 0;
    if (lead < 0x80) {
      codePoint = lead;
      length = 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      codePoint = lead & 0x1F;
      length = 2;
      smallest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      codePoint = lead & 0x0F;
      length = 3;
      smallest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      codePoint = lead & 0x07;
      length = 4;
      smallest = 0x10000;
    } else {
      return false;
    }
    if (Count - at < length) {
      return false;
    }
    for (std::size_t i = 1; i < length; ++i) {
      const std::uint8_t next = Bytes[at + i];
      if ((next & 0xC0) != 0x80) {
        return false;
      }
      codePoint = (codePoint << 6) | (next & 0x3F);
    }
    if (codePoint < smallest || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) {
      return false;
    }
    AppendCodePoint(Text, codePoint);
    at += length;
  }
  return true;
}

bool IsHighSurrogate(wchar_t c) {
  return c >= 0xD800 && c <= 0xDBFF;
}

bool IsLowSurrogate(wchar_t c) {
  return c >= 0xDC00 && c <= 0xDFFF;
}

// UTF-16LE of even length with every surrogate paired. An odd length would
// make the profile reader take a byte from past the end of the file.
bool DecodeUtf16Le(const std::uint8_t* Bytes, std::size_t Count, String& Text) {
  if (Count % 2 != 0) {
    return false;
  }
  Text.resize(Count / 2);
  for (std::size_t i = 0; i < Text.size(); ++i) {
    Text[i] = static_cast<wchar_t>(Bytes[2 * i] | (Bytes[2 * i + 1] << 8));
  }
  for (std::size_t i = 0; i < Text.size(); ++i) {
    if (IsHighSurrogate(Text[i])) {
      if (i + 1 == Text.size() || !IsLowSurrogate(Text[i + 1])) {
        return false;
      }
      ++i;
    } else if (IsLowSurrogate(Text[i])) {
      return false;
    }
  }
  return true;
}

// The ANSI code page, as the reader decodes a file without a mark. Only
// bytes that are valid there and come back unchanged when the text is
// encoded again: no best-fit or default character stands for several bytes.
bool DecodeAnsi(const std::uint8_t* Bytes, std::size_t Count, String& Text) {
  if (Count == 0) {
    return true;
  }
  const char* bytes = reinterpret_cast<const char*>(Bytes);
  const int count = static_cast<int>(Count);
  const int length = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes, count, nullptr, 0);
  if (length <= 0) {
    return false;
  }
  Text.assign(static_cast<std::size_t>(length), L'\0');
  if (MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes, count, Text.data(), length) != length) {
    return false;
  }
  const int back = WideCharToMultiByte(CP_ACP, 0, Text.data(), length, nullptr, 0, nullptr, nullptr);
  if (back != count) {
    return false;
  }
  std::vector<char> again(Count);
  return WideCharToMultiByte(CP_ACP, 0, Text.data(), length, again.data(), back, nullptr, nullptr) == back &&
         std::equal(again.begin(), again.end(), bytes);
}

bool DecodeAnswer(const std::vector<std::uint8_t>& Bytes, String& Text) {
  const std::uint8_t* p = Bytes.data();
  const std::size_t n = Bytes.size();
  if (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) {
    return DecodeUtf8(p + 3, n - 3, Text);
  }
  if (n >= 2 && p[0] == 0xFF && p[1] == 0xFE) {
    return DecodeUtf16Le(p + 2, n - 2, Text);
  }
  if (n >= 2 && p[0] == 0xFE && p[1] == 0xFF) {
    return false;
  }
  return DecodeAnsi(p, n, Text);
}

// No NUL (it ends the reader's strings), no control character but tab, CR
// and LF, and a CR only as part of CR LF or at the very end (readers differ
// on a lone one inside a line).
bool HasOnlyPlainCharacters(const String& Text) {
  for (std::size_t i = 0; i < Text.size(); ++i) {
    const wchar_t c = Text[i];
    if (c == L'\r') {
      if (i + 1 < Text.size() && Text[i + 1] != L'\n') {
        return false;
      }
    } else if ((c < 0x20 && c != L'\t' && c != L'\n') || (c >= 0x7F && c <= 0x9F)) {
      return false;
    }
  }
  return true;
}

// ---------------------------------------------------------------------------
// The answer read from its text, as the profile reader reads it.

bool IsBlank(wchar_t c) {
  return c == L' ' || c == L'\t';
}

String Trimmed(const String& Text, std::size_t Begin, std::size_t End) {
  while (Begin < End && IsBlank(Text[Begin])) {
    ++Begin;
  }
  while (End > Begin && IsBlank(Text[End - 1])) {
    --End;
  }
  return Text.substr(Begin, End - Begin);
}

// Other readers trim other blanks, or fold other letters to these names'
// case: names outside printable ASCII could mean different keys to them.
bool IsPlainName(const String& Name) {
  for (wchar_t c : Name) {
    if (c < 0x20 || c > 0x7E) {
      return false;
    }
  }
  return true;
}

wchar_t AsciiLower(wchar_t c) {
  return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

// Names are compared without regard to case, as the reader does.
bool SameName(const String& Name, const wchar_t* Expected) {
  const std::size_t length = wcslen(Expected);
  if (Name.size() != length) {
    return false;
  }
  for (std::size_t i = 0; i < length; ++i) {
    if (AsciiLower(Name[i]) != AsciiLower(Expected[i])) {
      return false;
    }
  }
  return true;
}

struct AnswerValues {
  std::optional<String> RomModel;
  std::optional<String> FileModel;
  std::optional<String> CheckStatus;
};

enum class Place { BeforeSections, RomSection, FileSection, OtherSection };

// A line without "=" is a key without a value, which the reader gives as empty.
bool TakeKey(Place Where, const String& Name, const String& Value, AnswerValues& Values) {
  const bool model = SameName(Name, L"Model");
  const bool checkStatus = SameName(Name, L"CheckStatus");
  if (!model && !checkStatus) {
    return true;
  }
  std::optional<String>* slot = nullptr;
  if (Where == Place::RomSection && model) {
    slot = &Values.RomModel;
  } else if (Where == Place::FileSection) {
    slot = model ? &Values.FileModel : &Values.CheckStatus;
  } else {
    return false;
  }
  if (slot->has_value()) {
    return false;
  }
  *slot = Value;
  return true;
}

// Lines end at LF (a CR before it is part of the break); blanks around a
// line, a name and a value do not count.
bool ParseAnswer(const String& Text, AnswerValues& Values) {
  Place where = Place::BeforeSections;
  int romSections = 0;
  int fileSections = 0;
  for (std::size_t begin = 0; begin < Text.size();) {
    std::size_t end = Text.find(L'\n', begin);
    const std::size_t next = end == String::npos ? Text.size() : end + 1;
    end = end == String::npos ? Text.size() : end;
    if (end > begin && Text[end - 1] == L'\r') {
      --end;
    }
    const String line = Trimmed(Text, begin, end);
    begin = next;
    if (line.empty() || line[0] == L';') {
      continue;
    }
    if (line[0] == L'[') {
      // "[name]" and nothing else: readers differ on text after the "]".
      if (line.back() != L']' || line.find_first_of(L"[]", 1) != line.size() - 1) {
        return false;
      }
      const String name = Trimmed(line, 1, line.size() - 1);
      if (!IsPlainName(name)) {
        return false;
      }
      if (SameName(name, RomSection)) {
        where = Place::RomSection;
        ++romSections;
      } else if (SameName(name, FileSection)) {
        where = Place::FileSection;
        ++fileSections;
      } else {
        where = Place::OtherSection;
      }
      if (romSections > 1 || fileSections > 1) {
        return false;
      }
      continue;
    }
    const std::size_t equals = line.find(L'=');
    const String name = Trimmed(line, 0, equals == String::npos ? line.size() : equals);
    const String value = equals == String::npos ? String() : Trimmed(line, equals + 1, line.size());
    if (!IsPlainName(name) || !TakeKey(where, name, value, Values)) {
      return false;
    }
  }
  return true;
}

// The reader strips a quote from each end (and at some lengths a real
// character with it) and trims blanks that this reading keeps.
bool IsQuoteOrBlank(wchar_t c) {
  switch (c) {
    case L'"':
    case L'\'':
    case 0x00A0:
    case 0x1680:
    case 0x180E:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0xFEFF:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200B;
  }
}

bool IsPlainValue(const std::optional<String>& Value) {
  return !Value || Value->empty() || (!IsQuoteOrBlank(Value->front()) && !IsQuoteOrBlank(Value->back()));
}

// ---------------------------------------------------------------------------
// The same answer through the system's profile reader.

// The profile reader cuts a value at its buffer. A value is read with a
// growing buffer until it fits; the last size holds any answer of
// MaxRomAnswerBytes.
constexpr DWORD FirstChars = 260;
constexpr DWORD MaxChars = 1u << 17;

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

bool ReaderAgrees(const String& File, const wchar_t* Section, const wchar_t* Key,
                  const std::optional<String>& Value) {
  std::vector<wchar_t> buffer;
  DWORD length = 0;
  return ReadWhole(File, Section, Key, buffer, length) && String(buffer.data(), length) == Value.value_or(String());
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

// The reader takes the first of two equal keys or sections; an answer that
// says two things says nothing, also when only the reader sees two.
bool ReaderSeesEachOnce(const String& File) {
  return AtMostOnce(CountNames(File, nullptr, RomSection)) && AtMostOnce(CountNames(File, nullptr, FileSection)) &&
         AtMostOnce(CountNames(File, RomSection, L"Model")) && AtMostOnce(CountNames(File, FileSection, L"Model")) &&
         AtMostOnce(CountNames(File, FileSection, L"CheckStatus"));
}

bool ReaderReadsTheSame(const String& File, const AnswerValues& Values) {
  return ReaderSeesEachOnce(File) && ReaderAgrees(File, RomSection, L"Model", Values.RomModel) &&
         ReaderAgrees(File, FileSection, L"Model", Values.FileModel) &&
         ReaderAgrees(File, FileSection, L"CheckStatus", Values.CheckStatus);
}

// The values of a plain answer, or nothing.
std::optional<AnswerValues> ReadPlainAnswer(const String& ResultFile) {
  UniqueHandle handle;
  std::vector<std::uint8_t> bytes;
  String text;
  AnswerValues values;
  if (!ReadAnswerBytes(ResultFile, handle, bytes) || !DecodeAnswer(bytes, text) || !HasOnlyPlainCharacters(text) ||
      !ParseAnswer(text, values) || !IsPlainValue(values.RomModel) || !IsPlainValue(values.FileModel) ||
      !IsPlainValue(values.CheckStatus)) {
    return std::nullopt;
  }
  // While the handle still keeps writers out.
  if (!ReaderReadsTheSame(ResultFile, values)) {
    return std::nullopt;
  }
  return values;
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
  RomAnswerValues values;
  return JudgeRomAnswer(ResultFile, values);
}

RomVerdict JudgeRomAnswer(const String& ResultFile, RomAnswerValues& Values) {
  Values = RomAnswerValues();
  const std::optional<AnswerValues> answer = ReadPlainAnswer(ResultFile);
  if (!answer) {
    return RomVerdict::Failed;
  }
  Values.BoardModel = answer->RomModel.value_or(String());
  Values.FileModel = answer->FileModel.value_or(String());
  Values.CheckStatus = answer->CheckStatus.value_or(String());
  const String romModel = answer->RomModel.value_or(String());
  const String fileModel = answer->FileModel.value_or(String());
  // Without the board's model the ROM tool has not said which board this is.
  if (romModel.empty()) {
    return RomVerdict::Failed;
  }
  // A file without a model fits no board. Case counts: "ABC" is not "abc".
  if (fileModel.empty() || romModel != fileModel) {
    return RomVerdict::WrongFile;
  }
  return IsCheckStatusFit(answer->CheckStatus.value_or(String())) ? RomVerdict::FitToFlash : RomVerdict::Failed;
}
