// The ROM tool's answer in BIOSInfo.ini, read from real files written as a
// tool would write them: the encodings the system's profile reader knows,
// values it would read as 0 although they are not, models it would cut,
// keys and sections written twice, cut-off answers and binary junk, and
// families of mutations of a good answer that the reader alone would take
// for "fit" (NULs, control characters, invalid UTF-8, lone surrogates,
// quotes, odd UTF-16, keys out of their sections). Only an answer that
// plainly says "fit" for this board may lead to a flash.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "update/RomAnswer.h"

namespace {

using apptest::ScratchFolder;

using Bytes = std::vector<std::uint8_t>;

std::string Answer(const std::string& RomModel, const std::string& FileModel, const std::string& CheckStatus) {
  return "[ROM Information]\r\nModel=" + RomModel + "\r\n[File Information]\r\nModel=" + FileModel +
         "\r\nCheckStatus=" + CheckStatus + "\r\n";
}
const std::string GoodAnswer = Answer("SIMBOARD-TEST", "SIMBOARD-TEST", "0");

// The same as UTF-16 code units, where a NUL or a lone surrogate can be
// written as a character like any other.
std::wstring AnswerText(const std::wstring& RomModel, const std::wstring& FileModel, const std::wstring& CheckStatus) {
  return L"[ROM Information]\r\nModel=" + RomModel + L"\r\n[File Information]\r\nModel=" + FileModel +
         L"\r\nCheckStatus=" + CheckStatus + L"\r\n";
}
const std::wstring GoodText = AnswerText(L"SIMBOARD-TEST", L"SIMBOARD-TEST", L"0");

// A literal with NULs in it, whole.
template <std::size_t N>
std::wstring Units(const wchar_t (&Literal)[N]) {
  return std::wstring(Literal, N - 1);
}

std::wstring Widen(const std::string& Ascii) {
  return std::wstring(Ascii.begin(), Ascii.end());
}

enum class Encoding { Ansi, Utf8Bom, Utf16Bom };
const Encoding AllEncodings[] = {Encoding::Ansi, Encoding::Utf8Bom, Encoding::Utf16Bom};

const char* EncodingName(Encoding As) {
  switch (As) {
    case Encoding::Ansi:
      return "ANSI";
    case Encoding::Utf8Bom:
      return "UTF-8 with BOM";
    case Encoding::Utf16Bom:
      return "UTF-16LE with BOM";
  }
  return "?";
}

void AppendUtf8(std::string& Out, std::uint32_t CodePoint) {
  if (CodePoint < 0x80) {
    Out += static_cast<char>(CodePoint);
  } else if (CodePoint < 0x800) {
    Out += static_cast<char>(0xC0 | (CodePoint >> 6));
    Out += static_cast<char>(0x80 | (CodePoint & 0x3F));
  } else if (CodePoint < 0x10000) {
    Out += static_cast<char>(0xE0 | (CodePoint >> 12));
    Out += static_cast<char>(0x80 | ((CodePoint >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (CodePoint & 0x3F));
  } else {
    Out += static_cast<char>(0xF0 | (CodePoint >> 18));
    Out += static_cast<char>(0x80 | ((CodePoint >> 12) & 0x3F));
    Out += static_cast<char>(0x80 | ((CodePoint >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (CodePoint & 0x3F));
  }
}

// ANSI takes each code unit as one byte (the tests give it ASCII only); a
// lone surrogate becomes its three-byte form in UTF-8, which is no valid UTF-8.
Bytes Encode(const std::wstring& Text, Encoding As) {
  std::string bytes;
  switch (As) {
    case Encoding::Ansi:
      for (wchar_t c : Text) {
        bytes += static_cast<char>(c);
      }
      break;
    case Encoding::Utf8Bom:
      bytes = "\xEF\xBB\xBF";
      for (std::size_t i = 0; i < Text.size(); ++i) {
        const std::uint32_t c = Text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < Text.size() && Text[i + 1] >= 0xDC00 && Text[i + 1] <= 0xDFFF) {
          AppendUtf8(bytes, 0x10000 + ((c - 0xD800) << 10) + (Text[++i] - 0xDC00));
        } else {
          AppendUtf8(bytes, c);
        }
      }
      break;
    case Encoding::Utf16Bom:
      bytes = "\xFF\xFE";
      for (wchar_t c : Text) {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
      }
      break;
  }
  return Bytes(bytes.begin(), bytes.end());
}

Bytes Encode(const std::string& Text, Encoding As) {
  return Encode(Widen(Text), As);
}

Bytes RawBytes(const std::string& Text) {
  return Bytes(Text.begin(), Text.end());
}

// One answer that must not lead to a flash, named for the trace.
struct Mutant {
  std::string Name;
  Bytes Data;
};

// The same text in each encoding the reader knows; text beyond ASCII only
// where its bytes do not depend on the ANSI code page.
void AddInEachEncoding(std::vector<Mutant>& Out, const std::string& Name, const std::wstring& Text) {
  const bool ascii = std::all_of(Text.begin(), Text.end(), [](wchar_t c) { return c < 0x80; });
  for (Encoding as : AllEncodings) {
    if (as != Encoding::Ansi || ascii) {
      Out.push_back({Name + ", " + EncodingName(as), Encode(Text, as)});
    }
  }
}

class RomAnswerTest : public ::testing::Test {
protected:
  // Each answer goes into a file of its own: the profile reader keeps files
  // it has read, and takes one rewritten within the file system's clock tick
  // for unchanged.
  RomVerdict Judge(const Bytes& Data) {
    const String file = FFolder.Path() + L"BIOSInfo " + std::to_wstring(++FCount) + L".ini";
    apptest::WriteBinaryFile(file, Data);
    return JudgeRomAnswer(file);
  }
  RomVerdict Judge(const std::string& Text, Encoding As = Encoding::Ansi) { return Judge(Encode(Text, As)); }
  RomVerdict Judge(const std::wstring& Text, Encoding As) { return Judge(Encode(Text, As)); }
  void ExpectFailed(const std::vector<Mutant>& Mutants);
  String File() const { return FFolder.Path() + L"BIOSInfo.ini"; }
  ScratchFolder FFolder{L"answers"};
  int FCount = 0;
};

const char* Name(RomVerdict Verdict) {
  switch (Verdict) {
    case RomVerdict::FitToFlash:
      return "fit";
    case RomVerdict::WrongFile:
      return "wrong file";
    case RomVerdict::Failed:
      return "failed";
  }
  return "?";
}

void RomAnswerTest::ExpectFailed(const std::vector<Mutant>& Mutants) {
  ASSERT_FALSE(Mutants.empty());
  for (const Mutant& m : Mutants) {
    EXPECT_STREQ(Name(Judge(m.Data)), "failed") << m.Name;
  }
}

TEST_F(RomAnswerTest, APlainAnswerInEachEncodingOfTheProfileReader) {
  for (Encoding as : {Encoding::Ansi, Encoding::Utf8Bom, Encoding::Utf16Bom}) {
    SCOPED_TRACE(static_cast<int>(as));
    EXPECT_STREQ(Name(Judge(GoodAnswer, as)), "fit");
    EXPECT_STREQ(Name(Judge(Answer("SIMBOARD-TEST", "OTHER", "0"), as)), "wrong file");
    EXPECT_STREQ(Name(Judge(Answer("SIMBOARD-TEST", "SIMBOARD-TEST", "4"), as)), "failed");
  }
}

TEST_F(RomAnswerTest, OnlyACheckStatusOfExactlyZeroIsFit) {
  struct Case {
    const char* Value;
    RomVerdict Verdict;
  };
  const Case cases[] = {
      {"0", RomVerdict::FitToFlash},
      {"00", RomVerdict::FitToFlash},
      {" 0\t", RomVerdict::FitToFlash},
      // Each of these reads as 0 through the profile reader's integer read.
      {"", RomVerdict::Failed},
      {"FAIL", RomVerdict::Failed},
      {"1abc", RomVerdict::Failed},
      {"0abc", RomVerdict::Failed},
      {"0x0", RomVerdict::Failed},
      {"-0", RomVerdict::Failed},
      {"+0", RomVerdict::Failed},
      {"0 1", RomVerdict::Failed},
      {"0.0", RomVerdict::Failed},
      {"4294967296", RomVerdict::Failed},
      {"1", RomVerdict::Failed},
      {"99", RomVerdict::Failed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Value);
    EXPECT_STREQ(Name(Judge(Answer("B1", "B1", c.Value))), Name(c.Verdict));
  }
  // Missing altogether.
  EXPECT_STREQ(Name(Judge("[ROM Information]\r\nModel=B1\r\n[File Information]\r\nModel=B1\r\n")), "failed");
}

TEST_F(RomAnswerTest, ModelsMustBePresentAndEqualInFull) {
  const std::string longModel(300, 'M');
  struct Case {
    const char* Name;
    std::string Text;
    RomVerdict Verdict;
  };
  const Case cases[] = {
      // An answer without models must not pass the board check.
      {"no models", "[File Information]\r\nCheckStatus=0\r\n", RomVerdict::Failed},
      {"empty models", Answer("", "", "0"), RomVerdict::Failed},
      {"no board model", "[File Information]\r\nModel=B1\r\nCheckStatus=0\r\n", RomVerdict::Failed},
      {"empty file model", Answer("B1", "", "0"), RomVerdict::WrongFile},
      {"no file section", "[ROM Information]\r\nModel=B1\r\n", RomVerdict::WrongFile},
      {"case counts", Answer("ABC", "abc", "0"), RomVerdict::WrongFile},
      // Sections and keys are found without regard to case.
      {"names in other case", "[rom information]\r\nMODEL=B1\r\n[FILE INFORMATION]\r\nmodel=B1\r\ncheckstatus=0\r\n",
       RomVerdict::FitToFlash},
      // Longer than the 259 characters a fixed buffer would keep.
      {"long equal models", Answer(longModel, longModel, "0"), RomVerdict::FitToFlash},
      {"long models differing late", Answer(longModel + "A", longModel + "B", "0"), RomVerdict::WrongFile},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_STREQ(Name(Judge(c.Text)), Name(c.Verdict));
  }
}

TEST_F(RomAnswerTest, AnAnswerThatSaysTwoThingsIsNoAnswer) {
  const std::string rom = "[ROM Information]\r\nModel=B1\r\n";
  const std::string cases[] = {
      rom + "[File Information]\r\nModel=B1\r\nCheckStatus=0\r\nCheckStatus=3\r\n",
      rom + "[File Information]\r\nModel=B1\r\nCheckStatus=3\r\ncheckstatus=0\r\n",
      rom + "[File Information]\r\nModel=B1\r\nModel=B2\r\nCheckStatus=0\r\n",
      "[ROM Information]\r\nModel=B1\r\nModel=B1\r\n[File Information]\r\nModel=B1\r\nCheckStatus=0\r\n",
      rom + "[File Information]\r\nModel=B1\r\nCheckStatus=0\r\n[File Information]\r\nCheckStatus=4\r\n",
      rom + "[File Information]\r\nModel=B1\r\nCheckStatus=0\r\n" + rom,
      // A line without a key name before the second one.
      rom + "[File Information]\r\nModel=B1\r\n=x\r\nCheckStatus=0\r\nCheckStatus=3\r\n",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    EXPECT_STREQ(Name(Judge(text)), "failed");
  }
}

TEST_F(RomAnswerTest, LongValuesAreReadWholeAtEveryStepOfTheReadersBuffer) {
  // Around the sizes of the growing buffer (260, 1040, 4160, 16640 characters)
  // and beyond: equal models are fit, models differing in their last
  // character only are not.
  for (std::size_t length : {258u, 259u, 260u, 261u, 1035u, 1036u, 1038u, 1039u, 1040u, 1041u, 4158u, 4159u, 4160u,
                             4161u, 16639u, 16640u, 16641u, 20000u}) {
    SCOPED_TRACE(length);
    const std::string model = std::string(length - 1, 'M') + "A";
    const std::string other = std::string(length - 1, 'M') + "B";
    EXPECT_STREQ(Name(Judge(Answer(model, model, "0"))), "fit");
    EXPECT_STREQ(Name(Judge(Answer(model, other, "0"))), "wrong file");
    EXPECT_STREQ(Name(Judge(Answer(model, model, std::string(length, '0')))), "fit");
    EXPECT_STREQ(Name(Judge(Answer(model, model, std::string(length - 1, '0') + "1"))), "failed");
  }
}

TEST_F(RomAnswerTest, AnAnswerLargerThanTheLimitIsRefusedUnread) {
  // A comment line fills a good answer up to the limit exactly, then one more.
  for (Encoding as : {Encoding::Ansi, Encoding::Utf16Bom}) {
    SCOPED_TRACE(EncodingName(as));
    const std::size_t unit = as == Encoding::Utf16Bom ? 2 : 1;
    const std::size_t plain = Encode(GoodAnswer, as).size();
    const std::string filler = ";" + std::string((MaxRomAnswerBytes - plain) / unit - 3, 'x') + "\r\n";
    const Bytes atLimit = Encode(filler + GoodAnswer, as);
    ASSERT_EQ(atLimit.size(), MaxRomAnswerBytes);
    EXPECT_STREQ(Name(Judge(atLimit)), "fit");
    EXPECT_STREQ(Name(Judge(Encode(";x" + filler + GoodAnswer, as))), "failed");
  }
  // A megabyte of blanks between the 0 and a 1 (cut at any buffer, it would
  // read "0"), megabyte models, a megabyte of junk before a plain answer.
  EXPECT_STREQ(Name(Judge(Answer("B1", "B1", "0" + std::string(1 << 20, ' ') + "1"))), "failed");
  const std::string megaModel(1 << 20, 'Q');
  EXPECT_STREQ(Name(Judge(Answer(megaModel, megaModel, "0"))), "failed");
  EXPECT_STREQ(Name(Judge(std::string(1 << 20, '#') + "\r\n" + GoodAnswer)), "failed");
}

TEST_F(RomAnswerTest, ACutOffAnswerIsFitOnlyOnceItsLastDigitIsThere) {
  const std::size_t complete = GoodAnswer.rfind('0') + 1;
  for (Encoding as : AllEncodings) {
    const Bytes bytes = Encode(GoodAnswer, as);
    const std::size_t unit = as == Encoding::Utf16Bom ? 2 : 1;
    const std::size_t header = bytes.size() - GoodAnswer.size() * unit;
    for (std::size_t size = 0; size <= bytes.size(); ++size) {
      SCOPED_TRACE(testing::Message() << EncodingName(as) << ", " << size << " bytes");
      const RomVerdict verdict = Judge(Bytes(bytes.begin(), bytes.begin() + size));
      if (as == Encoding::Utf16Bom && size % 2 != 0) {
        // Half a UTF-16 unit at the end: the reader would take a byte from
        // past the file to make it whole.
        EXPECT_STREQ(Name(verdict), "failed");
      } else if (size >= header + complete * unit) {
        EXPECT_STREQ(Name(verdict), "fit");
      } else {
        EXPECT_NE(verdict, RomVerdict::FitToFlash);
      }
    }
  }
}

TEST_F(RomAnswerTest, APlainAnswerIsFitHoweverItIsLaidOut) {
  // What the reader and a plain reading of the bytes agree on, in each encoding.
  const std::wstring cases[] = {
      GoodText,
      // Line feeds alone; no closing line break; a CR closing the file.
      L"[ROM Information]\nModel=SIMBOARD-TEST\n[File Information]\nModel=SIMBOARD-TEST\nCheckStatus=0\n",
      L"[ROM Information]\r\nModel=SIMBOARD-TEST\r\n[File Information]\r\nModel=SIMBOARD-TEST\r\nCheckStatus=0",
      L"[ROM Information]\r\nModel=SIMBOARD-TEST\r\n[File Information]\r\nModel=SIMBOARD-TEST\r\nCheckStatus=0\r",
      // Blanks around lines, names and values; names in any case.
      L"  [ROM Information]\t\r\n\tModel \t=  SIMBOARD-TEST \r\n[FILE INFORMATION]\r\n model=SIMBOARD-TEST\r\n"
      L"checkstatus =\t0 \r\n",
      // As the system's profile writer lays a new file out: a blank line first.
      L"\r\n[ROM Information]\r\nModel=SIMBOARD-TEST\r\n\r\n[File Information]\r\nModel=SIMBOARD-TEST\r\n"
      L"CheckStatus=0\r\n",
      // Other keys and sections, comments, lines without a key name or "=".
      L"; BIOSInfo.ini\r\nTool=Romgate\r\n[Other]\r\nVersion=1.2\r\n[ROM Information]\r\nBIOS=1.05\r\n"
      L"Model=SIMBOARD-TEST\r\n; Model=OTHER\r\n=x\r\njunk\r\n[File Information]\r\nModel=SIMBOARD-TEST\r\n"
      L"Size=16777216\r\nCheckStatus=0\r\n[Log]\r\nLine=done\r\n",
      // Quotes, "=" and brackets inside a value; blanks inside a model.
      AnswerText(L"SIM\"BOARD'1", L"SIM\"BOARD'1", L"0"),
      AnswerText(L"A=B [1]", L"A=B [1]", L"00"),
      // Beyond ASCII in the two encodings that say which characters they hold.
      AnswerText(L"Board \x00C4\x20AC \xD834\xDD1E", L"Board \x00C4\x20AC \xD834\xDD1E", L"0"),
  };
  for (const std::wstring& text : cases) {
    for (Encoding as : AllEncodings) {
      const bool ascii = std::all_of(text.begin(), text.end(), [](wchar_t c) { return c < 0x80; });
      if (as == Encoding::Ansi && !ascii) {
        continue;
      }
      SCOPED_TRACE(testing::Message() << EncodingName(as) << ": " << testing::PrintToString(text));
      EXPECT_STREQ(Name(Judge(text, as)), "fit");
    }
  }
}

// ---------------------------------------------------------------------------
// Mutations of a good answer, each family from a rule. Each holds answers
// that the profile reader alone would have taken for "fit".

TEST_F(RomAnswerTest, ANulAnywhereIsRefused) {
  std::vector<Mutant> mutants;
  // Every place of the answer: in a section or key name, a model, after the 0.
  for (std::size_t at = 0; at <= GoodText.size(); ++at) {
    std::wstring text = GoodText;
    text.insert(at, 1, L'\0');
    AddInEachEncoding(mutants, "NUL at " + std::to_string(at), text);
  }
  // What follows a NUL differs.
  AddInEachEncoding(mutants, "models differing after a NUL",
                    AnswerText(Units(L"SIMBOARD-TEST\0A"), Units(L"SIMBOARD-TEST\0B"), L"0"));
  AddInEachEncoding(mutants, "check status going on after a NUL",
                    AnswerText(L"SIMBOARD-TEST", L"SIMBOARD-TEST", Units(L"0\0 4")));
  AddInEachEncoding(mutants, "a second check status behind a NUL in a key name",
                    Units(L"[ROM Information]\r\nModel=B1\r\n[File Information]\r\nModel=B1\r\nCheckStatus=0\r\n"
                          L"Check\0Status=4\r\n"));
  ExpectFailed(mutants);
}

TEST_F(RomAnswerTest, ControlCharactersAreRefused) {
  std::vector<wchar_t> controls;
  for (wchar_t c = 1; c < 0x20; ++c) {
    if (c != L'\t' && c != L'\n') {
      controls.push_back(c);  // a CR too: here it stands alone
    }
  }
  for (wchar_t c : {0x7F, 0x80, 0x85, 0x9F}) {
    controls.push_back(c);
  }
  std::vector<Mutant> mutants;
  for (wchar_t c : controls) {
    const std::wstring control(1, c);
    const std::string code = std::to_string(static_cast<int>(c));
    AddInEachEncoding(mutants, "in both models " + code,
                      AnswerText(L"SIMBOARD" + control + L"TEST", L"SIMBOARD" + control + L"TEST", L"0"));
    AddInEachEncoding(mutants, "after the check status " + code,
                      AnswerText(L"SIMBOARD-TEST", L"SIMBOARD-TEST", L"0" + control));
    AddInEachEncoding(mutants, "a line of its own " + code, control + L"\r\n" + GoodText);
  }
  // A lone CR ends a line for some readers only.
  AddInEachEncoding(mutants, "lone CR before a second check status",
                    AnswerText(L"B1", L"B1", L"0\rCheckStatus=4"));
  ExpectFailed(mutants);
}

TEST_F(RomAnswerTest, InvalidUtf8InAMarkedFileIsRefused) {
  // Each would become one replacement character (or a character that is no
  // character) in the reader.
  const std::string invalid[] = {
      "\x80",         "\xBF",         "\xC0\x80",         "\xC1\xBF",         "\xC2",
      "\xC3\x28",     "\xE0\x80\x80", "\xE0\xA0",         "\xED\xA0\x80",     "\xED\xBF\xBF",
      "\xF0\x80\x80\x80", "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xF8\x88\x80\x80\x80", "\xFE",
      "\xFF",
  };
  const std::string marked = "\xEF\xBB\xBF";
  const std::string replacement = "\xEF\xBF\xBD";  // a real U+FFFD
  std::vector<Mutant> mutants;
  for (std::size_t i = 0; i < std::size(invalid); ++i) {
    const std::string& bad = invalid[i];
    const std::string& otherBad = invalid[(i + 1) % std::size(invalid)];
    const std::string name = testing::PrintToString(bad);
    mutants.push_back({"both models " + name, RawBytes(marked + Answer("SIM-" + bad, "SIM-" + bad, "0"))});
    mutants.push_back({"models with different bytes " + name,
                       RawBytes(marked + Answer("SIM-" + bad, "SIM-" + otherBad, "0"))});
    mutants.push_back({"file model against a real U+FFFD " + name,
                       RawBytes(marked + Answer("SIM-" + replacement, "SIM-" + bad, "0"))});
    mutants.push_back({"board model replaced " + name, RawBytes(marked + Answer(bad, "SIMBOARD", "0"))});
    mutants.push_back({"after the check status " + name,
                       RawBytes(marked + Answer("SIMBOARD-TEST", "SIMBOARD-TEST", "0" + bad))});
    mutants.push_back({"in a section name " + name,
                       RawBytes(marked + "[Other" + bad + "]\r\n" + GoodAnswer)});
  }
  ExpectFailed(mutants);
}

TEST_F(RomAnswerTest, UnpairedSurrogatesAreRefused) {
  const std::wstring lone[] = {L"\xD800", L"\xDBFF", L"\xDC00", L"\xDFFF", L"\xDC00\xD800", L"\xD800X"};
  std::vector<Mutant> mutants;
  for (const std::wstring& s : lone) {
    const std::string name = testing::PrintToString(s);
    AddInEachEncoding(mutants, "both models " + name, AnswerText(L"SIM-" + s, L"SIM-" + s, L"0"));
    AddInEachEncoding(mutants, "file model " + name, AnswerText(L"SIM-\xFFFD", L"SIM-" + s, L"0"));
    AddInEachEncoding(mutants, "after the check status " + name, AnswerText(L"B1", L"B1", L"0" + s));
    AddInEachEncoding(mutants, "at the end " + name, GoodText + s);
  }
  ExpectFailed(mutants);
}

TEST_F(RomAnswerTest, QuotesAroundARequiredValueAreRefused) {
  // The reader strips a quote from each end; where the value just fills its
  // buffer it drops the last real character with the closing quote, and
  // answers a length that looks whole.
  enum Target { BoardModel, FileModel, BothModels, CheckStatus };
  const char* const targetNames[] = {"board model", "file model", "both models", "check status"};
  const std::size_t lengths[] = {1,    2,    257,  258,  259,  260,  261,  1035, 1036,
                                 1037, 1038, 1039, 1040, 1041, 4158, 4159, 4160, 4161};
  std::vector<Mutant> mutants;
  for (wchar_t quote : {L'"', L'\''}) {
    const std::wstring q(1, quote);
    for (Target target : {BoardModel, FileModel, BothModels, CheckStatus}) {
      for (std::size_t length : lengths) {
        // Models that differ only in their last character.
        const std::wstring stem(length - 1, L'M');
        std::wstring board = stem + L"A";
        std::wstring file = stem + L"A";
        std::wstring status = L"0";
        switch (target) {
          case BoardModel:
            board = q + board + q;
            break;
          case FileModel:
            file = q + file + q;
            break;
          case BothModels:
            board = q + board + q;
            file = q + stem + L"B" + q;
            break;
          case CheckStatus:
            status = q + std::wstring(length, L'0') + q;
            break;
        }
        AddInEachEncoding(mutants,
                          testing::PrintToString(q) + " around the " + targetNames[target] + ", length " +
                              std::to_string(length),
                          AnswerText(board, file, status));
      }
      // A quote at one end only.
      AddInEachEncoding(mutants, std::string("opening quote, ") + targetNames[target],
                        target == CheckStatus ? AnswerText(L"B1", L"B1", q + L"0")
                                              : AnswerText(q + L"B1", q + L"B1", L"0"));
      AddInEachEncoding(mutants, std::string("closing quote, ") + targetNames[target],
                        target == CheckStatus ? AnswerText(L"B1", L"B1", L"0" + q)
                                              : AnswerText(L"B1" + q, L"B1" + q, L"0"));
    }
  }
  // Mixed quotes, a lone quote, and blanks the reader may trim that a plain reading keeps.
  AddInEachEncoding(mutants, "mixed quotes", AnswerText(L"\"B1'", L"\"B1'", L"0"));
  AddInEachEncoding(mutants, "a lone quote", AnswerText(L"\"", L"\"", L"0"));
  for (const wchar_t* blank : {L"\x00A0", L"\x2003", L"\x3000", L"\xFEFF"}) {
    AddInEachEncoding(mutants, "other blank " + testing::PrintToString(std::wstring(blank)),
                      AnswerText(std::wstring(L"B1") + blank, std::wstring(L"B1") + blank, L"0"));
  }
  ExpectFailed(mutants);
}

TEST_F(RomAnswerTest, AnOddLengthOfUtf16IsRefused) {
  std::vector<Mutant> mutants;
  const Bytes good = Encode(GoodText, Encoding::Utf16Bom);
  // One byte more than a whole answer, whatever the byte: the reader takes
  // its partner from past the end of the file.
  for (std::uint8_t extra : {0x00, 0x0A, 0x0D, 0x20, 0x30, 0x5B, 0xFF}) {
    Bytes bytes = good;
    bytes.push_back(extra);
    mutants.push_back({"extra byte " + std::to_string(extra), bytes});
  }
  // Half of the closing line feed gone.
  mutants.push_back({"half a line feed", Bytes(good.begin(), good.end() - 1)});
  // A lone mark with one byte after it.
  mutants.push_back({"mark and one byte", Bytes{0xFF, 0xFE, 0x5B}});
  ExpectFailed(mutants);
}

TEST_F(RomAnswerTest, ModelAndCheckStatusOnlyInTheirOwnSections) {
  const std::wstring keys[] = {L"Model=SIMBOARD-TEST", L"Model=OTHER", L" model = SIMBOARD-TEST", L"Model",
                               L"CheckStatus=0",       L"CheckStatus=3", L"CHECKSTATUS=0",         L"CheckStatus"};
  const std::wstring romHeader = L"[ROM Information]\r\n";
  const std::wstring fileHeader = L"[File Information]\r\n";
  const std::wstring romBody = L"Model=SIMBOARD-TEST\r\n";
  const std::wstring fileBody = L"Model=SIMBOARD-TEST\r\nCheckStatus=0\r\n";
  std::vector<Mutant> mutants;
  for (const std::wstring& key : keys) {
    const std::wstring line = key + L"\r\n";
    const std::string name = testing::PrintToString(key);
    const std::pair<const char*, std::wstring> places[] = {
        {"before the first section", line + GoodText},
        {"after a comment before the first section", L"; answer\r\n\r\n" + line + GoodText},
        {"first in the board's section", romHeader + line + romBody + fileHeader + fileBody},
        {"last in the board's section", romHeader + romBody + line + fileHeader + fileBody},
        {"first in the file's section", romHeader + romBody + fileHeader + line + fileBody},
        {"last in the file's section", romHeader + romBody + fileHeader + fileBody + line},
        {"in a third section first", L"[Other]\r\n" + line + GoodText},
        {"in a third section between", romHeader + romBody + L"[Other]\r\n" + line + fileHeader + fileBody},
        {"in a third section last", GoodText + L"[Other]\r\n" + line},
        {"in a section without a name", GoodText + L"[]\r\n" + line},
        {"in a section named almost like the board's", GoodText + L"[ROM Information 2]\r\n" + line},
    };
    for (const auto& [place, text] : places) {
      // A Model in the board's section or the file's, and a CheckStatus in
      // the file's, stand twice there; every other place is not theirs.
      AddInEachEncoding(mutants, name + " " + place, text);
    }
  }
  ExpectFailed(mutants);
}

TEST_F(RomAnswerTest, EncodingsTheReaderReadsOtherwiseAreRefused) {
  std::string bigEndian = "\xFE\xFF";
  std::string noMark;
  for (char c : GoodAnswer) {
    bigEndian += '\0';
    bigEndian += c;
    noMark += c;
    noMark += '\0';
  }
  // FF FE 00 00: a UTF-32LE mark, which the reader takes for UTF-16 and a NUL.
  Bytes utf32Mark = Encode(GoodText, Encoding::Utf16Bom);
  utf32Mark.insert(utf32Mark.begin() + 2, 2, 0x00);
  std::vector<Mutant> mutants = {
      {"UTF-16BE with its mark", RawBytes(bigEndian)},
      {"UTF-16LE without a mark", RawBytes(noMark)},
      {"two UTF-8 marks", RawBytes("\xEF\xBB\xBF\xEF\xBB\xBF" + GoodAnswer)},
      {"a UTF-8 mark after a UTF-16 one", Encode(L"\xFEFF" + GoodText, Encoding::Utf16Bom)},
      {"a UTF-32LE mark", utf32Mark},
  };
  ExpectFailed(mutants);
}

TEST_F(RomAnswerTest, BinaryJunkNeverPasses) {
  std::mt19937 random(20261216);
  for (int i = 0; i < 200; ++i) {
    SCOPED_TRACE(i);
    std::vector<std::uint8_t> bytes(1 + random() % 600);
    for (auto& b : bytes) {
      // Biased towards the bytes that mean something to the reader.
      const char meaningful[] = "[]=\r\n\0 0";
      b = random() % 3 == 0 ? static_cast<std::uint8_t>(meaningful[random() % 9]) : static_cast<std::uint8_t>(random());
    }
    EXPECT_NE(Judge(bytes), RomVerdict::FitToFlash);
  }
  // Junk with a BOM in front, and a good answer with NULs in its model line.
  EXPECT_NE(Judge(std::vector<std::uint8_t>{0xFF, 0xFE, 0x00, 0xD8, 0x41, 0x00}), RomVerdict::FitToFlash);
  std::string nul = GoodAnswer;
  nul[nul.find("SIMBOARD")] = '\0';
  EXPECT_NE(Judge(nul), RomVerdict::FitToFlash);
}

TEST_F(RomAnswerTest, NoFileOrAFolderInItsPlaceFails) {
  EXPECT_EQ(JudgeRomAnswer(File()), RomVerdict::Failed);
  ASSERT_TRUE(CreateDirectoryW(File().c_str(), nullptr));
  EXPECT_EQ(JudgeRomAnswer(File()), RomVerdict::Failed);
  RemoveDirectoryW(File().c_str());
}

}  // namespace
