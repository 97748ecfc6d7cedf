// The ROM tool's answer in BIOSInfo.ini, read from real files written as a
// tool would write them: the encodings the system's profile reader knows,
// values it would read as 0 although they are not, models it would cut,
// keys and sections written twice, cut-off answers and binary junk. Only an
// answer that plainly says "fit" for this board may lead to a flash.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "app/RomAnswer.h"

namespace {

using apptest::ScratchFolder;

std::string Answer(const std::string& RomModel, const std::string& FileModel, const std::string& CheckStatus) {
  return "[ROM Information]\r\nModel=" + RomModel + "\r\n[File Information]\r\nModel=" + FileModel +
         "\r\nCheckStatus=" + CheckStatus + "\r\n";
}
const std::string GoodAnswer = Answer("SIMBOARD-TEST", "SIMBOARD-TEST", "0");

enum class Encoding { Ansi, Utf8Bom, Utf16Bom };

std::vector<std::uint8_t> Encode(const std::string& Text, Encoding As) {
  std::string bytes;
  if (As == Encoding::Utf16Bom) {
    bytes = "\xFF\xFE";
    for (char c : Text) {
      bytes += c;
      bytes += '\0';
    }
  } else {
    bytes = (As == Encoding::Utf8Bom ? "\xEF\xBB\xBF" : "") + Text;
  }
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

class RomAnswerTest : public ::testing::Test {
protected:
  // Each answer goes into a file of its own: the profile reader keeps files
  // it has read, and takes one rewritten within the file system's clock tick
  // for unchanged.
  RomVerdict Judge(const std::vector<std::uint8_t>& Bytes) {
    const String file = FFolder.Path() + L"BIOSInfo " + std::to_wstring(++FCount) + L".ini";
    apptest::WriteBinaryFile(file, Bytes);
    return JudgeRomAnswer(file);
  }
  RomVerdict Judge(const std::string& Text, Encoding As = Encoding::Ansi) { return Judge(Encode(Text, As)); }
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

TEST_F(RomAnswerTest, HugeLinesAreReadWholeOrRefused) {
  // A megabyte of blanks between the 0 and a 1: cut at any buffer, it would read "0".
  EXPECT_STREQ(Name(Judge(Answer("B1", "B1", "0" + std::string(1 << 20, ' ') + "1"))), "failed");
  const std::string megaModel(1 << 20, 'Q');
  EXPECT_STREQ(Name(Judge(Answer(megaModel, megaModel, "0"))), "fit");
  EXPECT_STREQ(Name(Judge(Answer(megaModel, megaModel + "R", "0"))), "wrong file");
  // A megabyte line of junk before a plain answer changes nothing.
  EXPECT_STREQ(Name(Judge(std::string(1 << 20, '#') + "\r\n" + GoodAnswer)), "fit");
}

TEST_F(RomAnswerTest, ACutOffAnswerIsFitOnlyOnceItsLastDigitIsThere) {
  const std::size_t complete = GoodAnswer.rfind('0') + 1;
  for (Encoding as : {Encoding::Ansi, Encoding::Utf16Bom}) {
    const std::vector<std::uint8_t> bytes = Encode(GoodAnswer, as);
    const std::size_t unit = as == Encoding::Utf16Bom ? 2 : 1;
    const std::size_t header = as == Encoding::Utf16Bom ? 2 : 0;
    for (std::size_t size = 0; size <= bytes.size(); ++size) {
      SCOPED_TRACE(testing::Message() << "encoding " << static_cast<int>(as) << ", " << size << " bytes");
      const RomVerdict verdict = Judge(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + size));
      if (size >= header + complete * unit) {
        EXPECT_EQ(verdict, RomVerdict::FitToFlash) << Name(verdict);
      } else if (size <= header + (complete - 1) * unit) {
        EXPECT_NE(verdict, RomVerdict::FitToFlash);
      }
      // Half of the digit's UTF-16 unit: the reader makes what it likes of
      // that last byte.
    }
  }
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
