// The run's log read back as CMTrace reads it: every attribute of every
// record, the time zone's bias, records that stay one line whatever the
// message holds, UTF-8, the rollover at 1 MiB, logs that cannot be written,
// two threads at once, and the default log's folders under ProgramData.
#include <gtest/gtest.h>

#include <windows.h>
#include <sddl.h>
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <iterator>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Seams.h"
#include "TrustedFolders.h"
#include "update/CmTraceLog.h"

namespace {

using platform::seams::ScopedSeam;
using update::CmTraceLog;
using update::CmTraceRecord;
using update::LogType;

// The tests drive CmTraceLog from outside and judge only what reaches the disk. Bytes come back
// through a chain: ReadAll takes the file, SplitLines checks the mark and the line ends, Parse
// matches each line against the whole record form, and ReadRecords joins the three. These helpers
// report a failure and carry on, so a test asserts the number of records before it picks one by
// index. ScratchFolder gives a test its own place on disk. DefaultLogFolders builds on it and
// replaces three seams, so that DefaultPath() works below the scratch folder and sees the owners
// and DACLs the test names.
const std::string Bom = "\xEF\xBB\xBF";

// A fresh folder under the temporary folder, removed with everything in it
// at the end of the scope, counted as admin-only (TrustedFolders). Path()
// ends with a backslash.
class ScratchFolder {
 public:
  // The process id keeps test processes running at once apart, and the serial keeps fixtures
  // within one process apart. FPath must be complete before Remove(), which clears what an earlier
  // process with the same id may have left. FTrusted comes last, when the folder has been made. If
  // the folder cannot be made, the failure is recorded and the test still runs on.
  ScratchFolder() {
    static std::atomic<unsigned> serial{0};
    wchar_t temp[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
    FPath = std::wstring(temp, length) + L"update_tests " + std::to_wstring(GetCurrentProcessId()) + L"-" +
            std::to_wstring(serial.fetch_add(1)) + L"\\";
    Remove();
    if (!CreateDirectoryW(FPath.c_str(), nullptr)) {
      ADD_FAILURE() << "cannot make a scratch folder";
    }
    FTrusted.emplace(FPath);
  }
  // A destructor's body runs before its members are destroyed, so the folder goes while FTrusted
  // is still in place. Handles a test opened without delete sharing must be closed by then, or
  // their files stay behind.
  ~ScratchFolder() { Remove(); }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::wstring& Path() const { return FPath; }

 private:
  void Remove() {
    // SHFileOperationW takes a list of paths ended by two NULs, here with no backslash at the end.
    // The NUL pushed on is the first and the one c_str() adds is the second; without the pushed
    // one the call would read on past the string.
    std::wstring list = FPath.substr(0, FPath.size() - 1);
    list.push_back(L'\0');
    SHFILEOPSTRUCTW op = {};
    op.wFunc = FO_DELETE;
    op.pFrom = list.c_str();
    // No question and no error box may appear, since nobody is there to answer it. The result is
    // ignored because the constructor also calls this when there is usually no folder to delete.
    op.fFlags = FOF_NOCONFIRMATION | FOF_NOERRORUI | FOF_SILENT;
    SHFileOperationW(&op);
  }
  std::wstring FPath;
  // Optional because the path is known only inside the constructor's body, not when the members
  // are initialised.
  std::optional<updatetest::TrustedFolders> FTrusted;
};

// Nothing and an empty string differ: nothing means the file could not be opened, an empty string
// means it has no bytes. Sharing reading, writing and deletion lets this open a log that another
// handle has open for writing.
std::optional<std::string> ReadFileBytes(const std::wstring& Path) {
  HANDLE file = CreateFileW(Path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    return std::nullopt;
  }
  std::string bytes;
  char buffer[65536];
  DWORD read = 0;
  // At the end of a file ReadFile succeeds with zero bytes read, so success alone would loop for
  // ever.
  while (ReadFile(file, buffer, sizeof(buffer), &read, nullptr) && read > 0) {
    bytes.append(buffer, read);
  }
  CloseHandle(file);
  return bytes;
}

// An unreadable file gives a non-fatal failure and an empty string, which SplitLines then also
// reports as a missing mark.
std::string ReadAll(const std::wstring& Path) {
  const std::optional<std::string> bytes = ReadFileBytes(Path);
  EXPECT_TRUE(bytes.has_value()) << "cannot read the log";
  return bytes.value_or(std::string());
}

// Replaces whatever the file held. The ASSERT leaves only this function, so a test that calls it
// runs on after a failure.
void WriteFileBytes(const std::wstring& Path, const std::string& Bytes) {
  HANDLE file = CreateFileW(Path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  WriteFile(file, Bytes.data(), static_cast<DWORD>(Bytes.size()), &written, nullptr);
  CloseHandle(file);
}

bool Exists(const std::wstring& Path) {
  return GetFileAttributesW(Path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Returns -1 for a missing file, which keeps it apart from an empty one at 0. It asks for
// attributes and opens no data, so it also works while another handle holds the file.
std::int64_t SizeOf(const std::wstring& Path) {
  WIN32_FILE_ATTRIBUTE_DATA data = {};
  if (!GetFileAttributesExW(Path.c_str(), GetFileExInfoStandard, &data)) {
    return -1;
  }
  // The high half must be widened before the shift, as shifting a 32-bit value by 32 is undefined.
  // A high half of 1 and a low half of 5 give 4294967301.
  return (static_cast<std::int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// Folder must end with a backslash, since the pattern is just "*" put after it. Names of
// subfolders are included. The order is the file system's, so tests that compare names sort them
// first. A folder that cannot be listed gives an empty list.
std::vector<std::wstring> FilesIn(const std::wstring& Folder) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((Folder + L"*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) {
    return names;
  }
  do {
    const std::wstring name = data.cFileName;
    if (name != L"." && name != L"..") {
      names.push_back(name);
    }
  } while (FindNextFileW(find, &data));
  FindClose(find);
  return names;
}

std::string Utf8(const std::wstring& Text) {
  // WideCharToMultiByte treats a length of 0 as an error, so empty text is answered here.
  if (Text.empty()) {
    return std::string();
  }
  // The first call only measures and the second fills. The explicit length means no terminating
  // NUL is counted or written. With flags of 0, half a surrogate pair becomes U+FFFD instead of
  // making the call fail.
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()), utf8.data(), size, nullptr, nullptr);
  return utf8;
}

// The log's lines, without the byte order mark: false (with a failure)
// unless the file starts with exactly one mark, every line ends with CR LF
// and no CR or LF stands anywhere else.
bool SplitLines(const std::string& Bytes, std::vector<std::string>& Lines) {
  Lines.clear();
  // An empty file fails here too, because nothing does not equal the three bytes of the mark.
  if (Bytes.compare(0, Bom.size(), Bom) != 0) {
    ADD_FAILURE() << "the log does not start with the UTF-8 byte order mark";
    return false;
  }
  // The search starts behind the first mark, so it finds one written again by a later opening of
  // the same log.
  if (Bytes.find(Bom, Bom.size()) != std::string::npos) {
    ADD_FAILURE() << "a byte order mark inside the log";
    return false;
  }
  std::size_t start = Bom.size();
  while (start < Bytes.size()) {
    // The line runs to the first CR LF pair, so any lone CR or LF is left inside it for the next
    // check. For "a\nb\r\n" the pair is found at 3, the line is "a\nb", and its LF is the failure.
    const std::size_t end = Bytes.find("\r\n", start);
    if (end == std::string::npos) {
      ADD_FAILURE() << "the log's last line has no CR LF";
      return false;
    }
    const std::string line = Bytes.substr(start, end - start);
    if (line.find_first_of("\r\n") != std::string::npos) {
      ADD_FAILURE() << "a CR or LF inside a line: " << line;
      return false;
    }
    Lines.push_back(line);
    // Steps over CR and LF. When the last pair ends the file, start equals the size and the loop
    // stops; a file with only the mark gives true and no lines.
    start = end + 2;
  }
  return true;
}

// One line as CMTrace reads it: the message ends at the first "]LOG]!>",
// then every attribute in its order and form.
struct ParsedRecord {
  // The raw UTF-8 bytes between the brackets, not converted back to wide text.
  std::string Message;
  int Hour = 0, Minute = 0, Second = 0, Millisecond = 0;
  // Minutes to add to the local time to reach UTC, with the sign as written: "-060" is -60.
  int Bias = 0;
  int Month = 0, Day = 0, Year = 0;
  std::string Component, Context;
  int Type = 0;
  DWORD Thread = 0;
  // Source file name and line of the call that wrote the record, joined by a colon.
  std::string File;
};

// The line must come without its CR LF. regex_match has to consume all of it, so an attribute out
// of order, a missing digit or text after the closing ">" gives nothing. The message group is
// lazy, so the earliest end that leaves valid attributes behind it is taken.
std::optional<ParsedRecord> Parse(const std::string& Line) {
  static const std::regex format(
      R"re(<!\[LOG\[(.*?)\]LOG\]!>)re"
      R"re(<time="(\d{2}):(\d{2}):(\d{2})\.(\d{3})([+-]\d{3})" date="(\d{2})-(\d{2})-(\d{4})" )re"
      R"re(component="([^"<>]*)" context="([^"<>]*)" type="([123])" thread="(\d+)" file="([^"<>]*)">)re");
  std::smatch match;
  if (!std::regex_match(Line, match, format)) {
    return std::nullopt;
  }
  ParsedRecord record;
  record.Message = match[1];
  record.Hour = std::stoi(match[2]);
  record.Minute = std::stoi(match[3]);
  record.Second = std::stoi(match[4]);
  record.Millisecond = std::stoi(match[5]);
  // stoi takes the sign along and reads base 10, so "+300" is 300 and the leading zero in "-060"
  // does not make it octal.
  record.Bias = std::stoi(match[6]);
  record.Month = std::stoi(match[7]);
  record.Day = std::stoi(match[8]);
  record.Year = std::stoi(match[9]);
  record.Component = match[10];
  record.Context = match[11];
  record.Type = std::stoi(match[12]);
  // A thread id is an unsigned 32-bit value and may be larger than an int, where stoi would throw.
  record.Thread = static_cast<DWORD>(std::stoul(match[13]));
  record.File = match[14];
  return record;
}

// A line that cannot be parsed is reported and left out, so the result is then shorter than the
// file. If the file's framing is wrong, no records are returned at all.
std::vector<ParsedRecord> ReadRecords(const std::wstring& Path) {
  std::vector<std::string> lines;
  std::vector<ParsedRecord> records;
  if (!SplitLines(ReadAll(Path), lines)) {
    return records;
  }
  for (const std::string& line : lines) {
    const std::optional<ParsedRecord> record = Parse(line);
    if (!record) {
      ADD_FAILURE() << "CMTrace cannot read this line: " << line;
      continue;
    }
    records.push_back(*record);
  }
  return records;
}

// The UTC time a reader takes from a record: local time plus the bias.
std::int64_t UtcTicksOf(const ParsedRecord& Record) {
  // The day of the week stays 0, because SystemTimeToFileTime ignores it. The call refuses
  // impossible values such as month 13, which the digits-only pattern in Parse lets through.
  SYSTEMTIME local = {};
  local.wYear = static_cast<WORD>(Record.Year);
  local.wMonth = static_cast<WORD>(Record.Month);
  local.wDay = static_cast<WORD>(Record.Day);
  local.wHour = static_cast<WORD>(Record.Hour);
  local.wMinute = static_cast<WORD>(Record.Minute);
  local.wSecond = static_cast<WORD>(Record.Second);
  local.wMilliseconds = static_cast<WORD>(Record.Millisecond);
  FILETIME file = {};
  EXPECT_TRUE(SystemTimeToFileTime(&local, &file)) << "not a real date and time";
  const std::int64_t ticks = (static_cast<std::int64_t>(file.dwHighDateTime) << 32) | file.dwLowDateTime;
  // FILETIME counts steps of 100 ns, 10000000 to a second. A record at 10:30 with bias -60 gives
  // 09:30 UTC. The product is made in 64 bits because 840 minutes are 504000000000 steps, far
  // beyond an int.
  return ticks + std::int64_t{Record.Bias} * 60 * 10000000;
}

// The same UTC scale as UtcTicksOf(), so the two can be compared directly.
std::int64_t NowTicks() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  return (static_cast<std::int64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
}

// ---------------------------------------------------------------------------
// What CMTrace reads from each record.

TEST(CmTraceLog, EveryAttributeOfEveryRecordReadsBack) {
  ScratchFolder scratch;
  const std::wstring path = scratch.Path() + L"BIOSUpdate.log";
  CmTraceLog log(path);
  ASSERT_TRUE(log.Writable());
  EXPECT_EQ(log.Path(), path);

  constexpr std::int64_t TicksPerMillisecond = 10000;
  // A record keeps whole milliseconds, so the lower limit is cut to one as well. Started at .2507
  // and written at once, a record reads .250 and would seem to come before an uncut start. The
  // upper limit needs no cut, since dropping digits only makes a record earlier.
  const std::int64_t before = NowTicks() / TicksPerMillisecond * TicksPerMillisecond;
  // The records must name the place of the call, and this works it out from __LINE__. The first
  // Write has to stay on the very next line and the three calls on consecutive lines, with nothing
  // put between them.
  const int firstLine = __LINE__ + 1;
  log.Write(LogType::Information, L"BIOSUpdate", L"Capsule checked");
  log.Write(LogType::Warning, L"RomTool", L"The ROM tool took long");
  log.Write(LogType::Error, L"BIOSUpdate", L"The flash failed with code 5");
  const std::int64_t after = NowTicks();

  const std::vector<ParsedRecord> records = ReadRecords(path);
  ASSERT_EQ(records.size(), 3u);
  const struct {
    const char* Message;
    const char* Component;
    int Type;
  } expected[] = {
      {"Capsule checked", "BIOSUpdate", 1},
      {"The ROM tool took long", "RomTool", 2},
      {"The flash failed with code 5", "BIOSUpdate", 3},
  };
  for (std::size_t i = 0; i < 3; ++i) {
    const ParsedRecord& record = records[i];
    EXPECT_EQ(record.Message, expected[i].Message);
    EXPECT_EQ(record.Component, expected[i].Component);
    EXPECT_EQ(record.Type, expected[i].Type);
    EXPECT_EQ(record.Thread, GetCurrentThreadId());
    // Record i was written i lines below the first call, so the expected number grows with the
    // index.
    EXPECT_EQ(record.File, "cmtrace_log_test.cpp:" + std::to_string(firstLine + static_cast<int>(i)));
    // The account the tool runs as, "DOMAIN\name".
    EXPECT_NE(record.Context.find('\\'), std::string::npos) << record.Context;
    // Read back with the reader's rule (UTC = local + bias), the record's
    // time is the time it was written.
    const std::int64_t written = UtcTicksOf(record);
    EXPECT_GE(written, before);
    EXPECT_LE(written, after);
  }
}

TEST(CmTraceLog, AttributeValuesCannotEndTheirAttributeOrTheRecord) {
  ScratchFolder scratch;
  const std::wstring path = scratch.Path() + L"BIOSUpdate.log";
  CmTraceLog log(path);
  // The quote, both angle brackets, CR and LF each turn into one underscore, which is why the name
  // ends in three. A message is treated differently: its line breaks become spaces and its quotes
  // and brackets may stay.
  log.Write(LogType::Information, L"Rom\"Tool<x>\r\n", L"message");
  const std::vector<ParsedRecord> records = ReadRecords(path);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].Component, "Rom_Tool_x___");
  EXPECT_EQ(records[0].Message, "message");
}

// The bias as the Configuration Manager client writes it: UTC = local time
// + bias, for zones east and west of UTC, in summer time, across midnight.
TEST(CmTraceLog, TimeCarriesTheBiasThatLeadsBackToUtc) {
  // With StandardDate and DaylightDate left at zero the zone has no summer time, so its bias is
  // the same all year.
  auto zone = [](LONG Bias) {
    TIME_ZONE_INFORMATION tz = {};
    tz.Bias = Bias;
    return tz;
  };
  // Central Europe with its summer time: last Sunday of March to last
  // Sunday of October.
  TIME_ZONE_INFORMATION europe = zone(-60);
  // In this form year 0 means every year, weekday 0 is Sunday, and day 5 means the last such
  // weekday of the month. The hours are local time before each change: 3 when summer time ends, 2
  // when it begins.
  europe.StandardDate = {0, 10, 0, 5, 3, 0, 0, 0};
  europe.DaylightDate = {0, 3, 0, 5, 2, 0, 0, 0};
  // Added to Bias while summer time holds: -60 and -60 give the -120 expected in July.
  europe.DaylightBias = -60;

  // Local time is UTC minus the bias. India: 09:30 - (-330 minutes) = 15:00. US Eastern: 02:05 on
  // 1 January 2024 - 300 minutes = 21:05 on 31 December 2023, so day, month and year all change.
  // Line Islands: 23:00 + 840 minutes = 13:00 on the next day.
  const struct Case {
    const char* Name;
    TIME_ZONE_INFORMATION Zone;
    SYSTEMTIME Utc;
    const char* Time;
    const char* Date;
    int Bias;
  } cases[] = {
      {"UTC", zone(0), {2024, 1, 1, 15, 9, 30, 0, 250}, "09:30:00.250+000", "01-15-2024", 0},
      {"Central Europe, winter", europe, {2024, 1, 1, 15, 9, 30, 0, 250}, "10:30:00.250-060", "01-15-2024", -60},
      {"Central Europe, summer", europe, {2024, 7, 1, 15, 9, 30, 0, 250}, "11:30:00.250-120", "07-15-2024", -120},
      {"India", zone(-330), {2024, 1, 1, 15, 9, 30, 0, 250}, "15:00:00.250-330", "01-15-2024", -330},
      {"US Eastern", zone(300), {2024, 1, 1, 15, 9, 30, 0, 250}, "04:30:00.250+300", "01-15-2024", 300},
      {"US Eastern, the evening before", zone(300), {2024, 1, 1, 1, 2, 5, 7, 9}, "21:05:07.009+300", "12-31-2023",
       300},
      {"Line Islands", zone(-840), {2024, 1, 1, 15, 23, 0, 0, 0}, "13:00:00.000-840", "01-16-2024", -840},
  };
  for (const Case& c : cases) {
    CmTraceRecord record;
    // The zone is passed in, so the result does not depend on the settings of the machine that
    // runs the test.
    ASSERT_TRUE(update::LocalTimeAndBias(c.Utc, &c.Zone, record.Local, record.BiasMinutes)) << c.Name;
    EXPECT_EQ(record.BiasMinutes, c.Bias) << c.Name;
    const std::string line = update::FormatCmTraceRecord(record);
    ASSERT_GE(line.size(), 2u);
    // FormatCmTraceRecord ends the record with CR LF, which Parse does not accept. The size check
    // above keeps the subtraction from wrapping round on a shorter string.
    const std::optional<ParsedRecord> parsed = Parse(line.substr(0, line.size() - 2));
    ASSERT_TRUE(parsed.has_value()) << c.Name << ": " << line;
    // The text is compared as well as the parsed numbers because parsing loses form: "+000" and
    // "-000" both read as 0.
    EXPECT_NE(line.find(std::string("time=\"") + c.Time + "\""), std::string::npos) << c.Name << ": " << line;
    EXPECT_NE(line.find(std::string("date=\"") + c.Date + "\""), std::string::npos) << c.Name << ": " << line;
    FILETIME utc;
    SystemTimeToFileTime(&c.Utc, &utc);
    EXPECT_EQ(UtcTicksOf(*parsed), (static_cast<std::int64_t>(utc.dwHighDateTime) << 32) | utc.dwLowDateTime)
        << c.Name;
  }
}

// ---------------------------------------------------------------------------
// One record, one line.

TEST(CmTraceLog, AMessageStaysOneRecordOnOneLine) {
  // Each control character or separator gives one space, so CR LF gives two; only the tab stays.
  // The marks that open and close a record are broken by one space, at every place they occur. The
  // NUL case passes its length of 6, or the string would end at the NUL. Literals are split after
  // some hex escapes because a following letter such as b or c would be read as another hex digit.
  const struct {
    const char* Name;
    std::wstring Message;
    const char* Read;  // what CMTrace shows
  } cases[] = {
      {"CR LF", L"first line\r\nsecond line", "first line  second line"},
      {"LF", L"first\nsecond\n", "first second "},
      {"CR", L"first\rsecond", "first second"},
      {"NUL and other controls", std::wstring(L"a\0b\x1b" L"c\x7f", 6), "a b c "},
      {"Unicode line and paragraph separators", L"a\x2028" L"b\x2029" L"c\x85" L"d", "a b c d"},
      {"tab", L"a\tb", "a\tb"},
      {"the end of a record", L"x]LOG]!><time=\"00:00:00.000+000\" date=\"01-01-2000\"",
       "x]LOG] !><time=\"00:00:00.000+000\" date=\"01-01-2000\""},
      {"the start of a record", L"<![LOG[inner]LOG]!>", "<! [LOG[inner]LOG] !>"},
      {"two ends in a row", L"]LOG]!>]LOG]!>", "]LOG] !>]LOG] !>"},
      {"empty", L"", ""},
  };
  ScratchFolder scratch;
  const std::wstring path = scratch.Path() + L"BIOSUpdate.log";
  CmTraceLog log(path);
  for (const auto& c : cases) {
    log.Write(LogType::Warning, L"BIOSUpdate", c.Message);
  }
  const std::vector<ParsedRecord> records = ReadRecords(path);
  // A message broken over two lines would give lines that Parse refuses, and so a wrong count
  // here.
  ASSERT_EQ(records.size(), std::size(cases));
  for (std::size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i].Message, cases[i].Read) << cases[i].Name;
    EXPECT_EQ(records[i].Type, 2) << cases[i].Name;
  }
}

TEST(CmTraceLog, TextOutsideAsciiIsUtf8AfterOneByteOrderMark) {
  ScratchFolder scratch;
  const std::wstring path = scratch.Path() + L"BIOSUpdate.log";
  // German, Thai, Japanese and a character beyond the BMP (a surrogate pair).
  const std::wstring message = L"Gr\x00f6\x00df" L"e \x0e44\x0e1a\x0e2d\x0e2d\x0e2a \x65e5\x672c \xD83D\xDE00";
  // Split before the "e" because \x9Fe would be read as one escape.
  const std::string utf8 = "Gr\xC3\xB6\xC3\x9F" "e \xE0\xB9\x84\xE0\xB8\x9A\xE0\xB8\xAD\xE0\xB8\xAD\xE0\xB8\xAA "
                           "\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80";
  // Checks that the two hand-written spellings are the same text before the log is measured
  // against them.
  ASSERT_EQ(Utf8(message), utf8);
  {
    CmTraceLog log(path);
    log.Write(LogType::Information, L"BIOS\x00dcpdate", message);
  }
  {
    // A second run appends to the same log without a second mark.
    CmTraceLog log(path);
    log.Write(LogType::Information, L"BIOSUpdate", message);
    // Half a surrogate pair (from a broken path, say) is still a record.
    log.Write(LogType::Information, L"BIOSUpdate", L"half \xD800 pair");
  }
  // The check for a single mark is inside: SplitLines fails if the second opening wrote another
  // one, and then no records come back.
  const std::vector<ParsedRecord> records = ReadRecords(path);
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].Message, utf8);
  EXPECT_EQ(records[0].Component, "BIOS\xC3\x9Cpdate");
  EXPECT_EQ(records[1].Message, utf8);
  // EF BF BD is U+FFFD, the replacement character, in place of the lone half.
  EXPECT_EQ(records[2].Message, "half \xEF\xBF\xBD pair");
}

// ---------------------------------------------------------------------------
// The bound: one rolled-over file, as the Configuration Manager client keeps.

// Writes numbered records of about 1 KiB until the log rolls over; the
// number of the first record in the new log, or -1.
int WriteUntilRollover(CmTraceLog& Log, int First = 0) {
  // A rollover shows as the log getting smaller after a write. The record just written is then the
  // first in the new log, and its number is returned. The cap of 3000 ends the loop if that never
  // happens: at more than 1000 bytes a record it allows about 3 MB, well past the bound.
  const std::wstring padding(1000, L'x');
  std::int64_t previous = SizeOf(Log.Path());
  for (int n = First; n < First + 3000; ++n) {
    Log.Write(LogType::Information, L"BIOSUpdate", L"record " + std::to_wstring(n) + L" " + padding);
    const std::int64_t size = SizeOf(Log.Path());
    if (size < previous) {
      return n;
    }
    previous = size;
  }
  return -1;
}

// Takes a raw line, not a parsed record. 7 is the length of "record ", and stoi stops at the space
// before the padding. A line without that word gives -1.
int NumberOf(const std::string& Line) {
  const std::size_t at = Line.find("record ");
  return at == std::string::npos ? -1 : std::stoi(Line.substr(at + 7));
}

TEST(CmTraceLog, AFullLogRollsOverToOneLoFileAndStartsAgain) {
  ScratchFolder scratch;
  const std::wstring path = scratch.Path() + L"BIOSUpdate.log";
  const std::wstring rolled = scratch.Path() + L"BIOSUpdate.lo_";
  // A rolled-over file is there from the start, so the first rollover already has to replace one.
  WriteFileBytes(rolled, "an older rolled-over log");
  CmTraceLog log(path);
  EXPECT_EQ(log.RolledOverPath(), rolled);

  const int firstInNewLog = WriteUntilRollover(log);
  ASSERT_GT(firstInNewLog, 0) << "the log never rolled over";
  EXPECT_TRUE(log.Writable());

  // Exactly the log and one rolled-over file, the older one replaced.
  std::vector<std::wstring> files = FilesIn(scratch.Path());
  std::sort(files.begin(), files.end());
  // "lo_" sorts before "log" because the underscore has a lower code than g.
  EXPECT_EQ(files, (std::vector<std::wstring>{L"BIOSUpdate.lo_", L"BIOSUpdate.log"}));
  std::vector<std::string> old;
  ASSERT_TRUE(SplitLines(ReadAll(rolled), old));
  ASSERT_FALSE(old.empty());
  // It was filled up to the bound, not past it.
  EXPECT_LE(SizeOf(rolled), CmTraceLog::LargestLog);
  // The padded records are shorter than 2048 bytes, so a gap below that shows the log was left
  // only when the next record would no longer fit.
  EXPECT_GT(SizeOf(rolled), CmTraceLog::LargestLog - 2048);
  // No record lost on the way: the rolled-over file holds the first records
  // up to the one before the new log's first.
  EXPECT_EQ(NumberOf(old.front()), 0);
  EXPECT_EQ(NumberOf(old.back()), firstInNewLog - 1);
  std::vector<std::string> lines;
  ASSERT_TRUE(SplitLines(ReadAll(path), lines));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(NumberOf(lines[0]), firstInNewLog);
  EXPECT_LT(SizeOf(path), 2048);

  // The next rollover replaces this rolled-over file in turn.
  const int secondRollover = WriteUntilRollover(log, firstInNewLog + 1);
  ASSERT_GT(secondRollover, firstInNewLog);
  ASSERT_TRUE(SplitLines(ReadAll(rolled), old));
  EXPECT_EQ(NumberOf(old.front()), firstInNewLog);
  EXPECT_EQ(FilesIn(scratch.Path()).size(), 2u);
}

TEST(CmTraceLog, TheRolledOverFileLiesBesideTheLog) {
  ScratchFolder scratch;
  // Only the ending of the file's own name counts, so the dot in "a.folder" is left alone. A log
  // already called "run.lo_" gets a second ending, or it would be renamed to itself.
  const struct {
    std::wstring Log;
    std::wstring RolledOver;
  } cases[] = {
      {L"BIOSUpdate.log", L"BIOSUpdate.lo_"},
      {L"run", L"run.lo_"},
      {L"a.folder\\run", L"a.folder\\run.lo_"},
      {L"run.lo_", L"run.lo_.lo_"},
  };
  for (const auto& c : cases) {
    const CmTraceLog log(scratch.Path() + c.Log);
    EXPECT_EQ(log.RolledOverPath(), scratch.Path() + c.RolledOver) << Utf8(c.Log);
  }
}

TEST(CmTraceLog, ALogHeldOpenWithoutDeleteSharingRollsOverOnceItIsLet) {
  ScratchFolder scratch;
  const std::wstring path = scratch.Path() + L"BIOSUpdate.log";
  CmTraceLog log(path);
  log.Write(LogType::Information, L"BIOSUpdate", L"start");
  // A reader that shares reading and writing but not renaming.
  HANDLE reader = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  const std::wstring padding(1000, L'x');
  int n = 0;
  // Stops at the first record that takes the file past the bound, which happens only because the
  // rename is refused. The limit on n ends the loop if the file stops growing.
  while (SizeOf(path) <= CmTraceLog::LargestLog && n < 3000) {
    log.Write(LogType::Information, L"BIOSUpdate", L"record " + std::to_wstring(n++) + L" " + padding);
  }
  // The record that passed the bound went in all the same.
  EXPECT_GT(SizeOf(path), CmTraceLog::LargestLog);
  EXPECT_TRUE(log.Writable());
  EXPECT_FALSE(Exists(log.RolledOverPath()));
  CloseHandle(reader);

  // The rollover is tried again on the next write and comes before the record, so the new log
  // holds this one line and nothing of the old.
  log.Write(LogType::Information, L"BIOSUpdate", L"after the reader");
  EXPECT_TRUE(Exists(log.RolledOverPath()));
  std::vector<std::string> lines;
  ASSERT_TRUE(SplitLines(ReadAll(path), lines));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("after the reader"), std::string::npos);
}

TEST(CmTraceLog, AReaderSharingEverythingFollowsTheLogLiveAndDoesNotStopTheRollover) {
  ScratchFolder scratch;
  const std::wstring path = scratch.Path() + L"BIOSUpdate.log";
  CmTraceLog log(path);
  HANDLE reader = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  log.Write(LogType::Information, L"BIOSUpdate", L"seen live");
  char buffer[4096];
  DWORD read = 0;
  // The reader has stood at the start since before the write, so it gets the mark and the first
  // record. This would fail if the log held its records back in memory.
  ASSERT_TRUE(ReadFile(reader, buffer, sizeof(buffer), &read, nullptr));
  EXPECT_NE(std::string(buffer, read).find("seen live"), std::string::npos);

  // Windows renames an open file only if every handle on it shares deletion. This reader does and
  // stays open across the rollover.
  EXPECT_GT(WriteUntilRollover(log), 0);
  EXPECT_TRUE(Exists(log.RolledOverPath()));
  CloseHandle(reader);
}

// ---------------------------------------------------------------------------
// A log that cannot be written is no log, and nothing else.

TEST(CmTraceLog, ALogThatCannotBeWrittenIsQuietlyNoLog) {
  ScratchFolder scratch;
  // A plain file where the path needs a folder, so no folder can be made below it.
  WriteFileBytes(scratch.Path() + L"a file", "not a folder");
  CreateDirectoryW((scratch.Path() + L"a folder").c_str(), nullptr);
  // Another program's log, held open without sharing.
  const std::wstring held = scratch.Path() + L"held.log";
  HANDLE holder = CreateFileW(held.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);

  const struct {
    const char* Name;
    std::wstring Path;
  } cases[] = {
      {"empty path", L""},
      {"under a file", scratch.Path() + L"a file\\BIOSUpdate.log"},
      {"deeper under a file", scratch.Path() + L"a file\\Logs\\BIOSUpdate.log"},
      {"a folder", scratch.Path() + L"a folder"},
      {"a file held without sharing", held},
      {"a name Windows refuses", scratch.Path() + L"bad|name?.log"},
  };
  for (const auto& c : cases) {
    CmTraceLog log(c.Path);
    EXPECT_FALSE(log.Writable()) << c.Name;
    // Writing to a log that never opened must simply return, and must not make Writable() true.
    log.Write(LogType::Error, L"BIOSUpdate", L"nowhere to go");
    EXPECT_FALSE(log.Writable()) << c.Name;
  }
  // Nothing was made or changed on the way.
  EXPECT_EQ(ReadAll(scratch.Path() + L"a file"), "not a folder");
  EXPECT_TRUE(FilesIn(scratch.Path() + L"a folder\\").empty());
  // Closed before the scratch folder's destructor runs, because a file held without delete sharing
  // could not be removed.
  CloseHandle(holder);
  EXPECT_EQ(SizeOf(held), 0);
  std::vector<std::wstring> files = FilesIn(scratch.Path());
  std::sort(files.begin(), files.end());
  // No part of a refused path may stay behind, neither a "Logs" folder nor a shortened form of the
  // bad name.
  EXPECT_EQ(files, (std::vector<std::wstring>{L"a file", L"a folder", L"held.log"}));
}

TEST(CmTraceLog, WritableTellsWhetherTheLastRecordWentIn) {
  ScratchFolder scratch;
  const std::wstring path = scratch.Path() + L"BIOSUpdate.log";
  CmTraceLog log(path);
  log.Write(LogType::Information, L"BIOSUpdate", L"first");
  EXPECT_TRUE(log.Writable());
  // Another program holds the log without sharing it for a while.
  HANDLE holder = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // Opening without any sharing succeeds only if no other handle has the file open for reading or
  // writing. So this also checks that the log keeps no such handle between two writes.
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);
  log.Write(LogType::Information, L"BIOSUpdate", L"refused");
  EXPECT_FALSE(log.Writable());
  CloseHandle(holder);
  log.Write(LogType::Information, L"BIOSUpdate", L"third");
  EXPECT_TRUE(log.Writable());
  const std::vector<ParsedRecord> records = ReadRecords(path);
  // The refused record is dropped, not kept and written later.
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].Message, "first");
  EXPECT_EQ(records[1].Message, "third");
}

TEST(CmTraceLog, MissingFoldersAreMade) {
  ScratchFolder scratch;
  // Three levels are missing at once, and the constructor has to make them: Writable() is checked
  // before anything is written.
  const std::wstring path = scratch.Path() + L"Corvault\\BIOSUpdate\\Logs\\BIOSUpdate.log";
  CmTraceLog log(path);
  EXPECT_TRUE(log.Writable());
  log.Write(LogType::Information, L"BIOSUpdate", L"in a new folder");
  EXPECT_EQ(ReadRecords(path).size(), 1u);
}

// ---------------------------------------------------------------------------
// Two writers at once.

void WriteFromTwoThreads(CmTraceLog& First, CmTraceLog& Second, const std::wstring& Path) {
  // The 2000 records have to stay below the 1 MiB bound, which leaves about 524 bytes for each. A
  // rollover would move some of them to the other file and the count would fall short.
  constexpr int LinesEach = 1000;
  // Each thread fills only its own slot and the slots are read after both joins, so they need no
  // lock.
  DWORD threadIds[2] = {};
  auto writer = [&](CmTraceLog& Log, int Index) {
    threadIds[Index] = GetCurrentThreadId();
    const std::wstring name = Index == 0 ? L"A" : L"B";
    for (int n = 0; n < LinesEach; ++n) {
      Log.Write(LogType::Information, L"BIOSUpdate", L"thread " + name + L" line " + std::to_wstring(n));
    }
  };
  // std::thread copies its arguments; std::ref makes it hand on the caller's log, which may be the
  // same object for both threads.
  std::thread a(writer, std::ref(First), 0);
  std::thread b(writer, std::ref(Second), 1);
  a.join();
  b.join();

  const std::vector<ParsedRecord> records = ReadRecords(Path);
  EXPECT_EQ(records.size(), 2u * LinesEach);
  int next[2] = {0, 0};
  for (const ParsedRecord& record : records) {
    static const std::regex message(R"(thread ([AB]) line (\d+))");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(record.Message, match, message)) << record.Message;
    const int index = match[1] == "A" ? 0 : 1;
    EXPECT_EQ(record.Thread, threadIds[index]);
    // Each thread's lines whole and in its own order.
    EXPECT_EQ(std::stoi(match[2]), next[index]);
    // Set from the number read instead of counted up, so one missing line gives one failure and
    // not one for every line after it.
    next[index] = std::stoi(match[2]) + 1;
  }
  EXPECT_EQ(next[0], LinesEach);
  EXPECT_EQ(next[1], LinesEach);
}

TEST(CmTraceLog, TwoThreadsWritingAThousandLinesEachGiveTwoThousandWholeLines) {
  ScratchFolder scratch;
  const std::wstring path = scratch.Path() + L"BIOSUpdate.log";
  CmTraceLog log(path);
  WriteFromTwoThreads(log, log, path);
}

TEST(CmTraceLog, TwoLogsOnOneFileInOneProcessNeverMixOrLoseTheirLines) {
  // Each its own object and handles, as two writers of the run's records
  // might keep.
  ScratchFolder scratch;
  const std::wstring path = scratch.Path() + L"BIOSUpdate.log";
  // The two objects have only the file in common, so a lock kept inside one of them could not hold
  // the other back.
  CmTraceLog first(path);
  CmTraceLog second(path);
  WriteFromTwoThreads(first, second, path);
}

// ---------------------------------------------------------------------------
// The default log under ProgramData.

constexpr const wchar_t* TrustedInstaller = L"S-1-5-80-956008885-3418522649-1831038044-1853292631-2271478464";

// ProgramData in a scratch folder; the owner and DACL of each folder as a
// test gives them (Wine keeps none), and the descriptors folders are made
// with.
class DefaultLogFolders {
 public:
  // The lambdas read the fields through this each time they are called, so a test can change
  // ProgramData, Security or RefuseCreation after construction and the next DefaultPath() sees it.
  DefaultLogFolders()
      : FProgramData(CmTraceLog::ProgramDataSeam, [this] { return ProgramData; }),
        FSecurity(CmTraceLog::FolderSecuritySeam,
                  [this](const std::wstring& Path, HANDLE Folder) {
                    EXPECT_NE(Folder, nullptr);
                    // Descriptors are looked up by the last part of the path:
                    // "...\Corvault\BIOSUpdate" is found under "BIOSUpdate". A folder without an
                    // entry counts as made by the tool itself, so a test lists only those that
                    // differ.
                    const std::wstring name = Path.substr(Path.find_last_of(L'\\') + 1);
                    const auto security = Security.find(name);
                    return security == Security.end() ? std::wstring(CmTraceLog::LogFolderSecurity)
                                                      : security->second;
                  }),
        FCreate(CmTraceLog::CreateFolderSeam, [this](const std::wstring& Path, SECURITY_ATTRIBUTES& Attributes) {
          if (RefuseCreation) {
            // Set as a real refusal would set it, for a caller that asks GetLastError().
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
          }
          // The folder is really made, so that later levels and the log have a place on disk. Only
          // the descriptor is taken from the request and not read back from the folder.
          const BOOL made = CreateDirectoryW(Path.c_str(), &Attributes);
          if (made) {
            LPWSTR text = nullptr;
            ConvertSecurityDescriptorToStringSecurityDescriptorW(
                Attributes.lpSecurityDescriptor, SDDL_REVISION_1,
                OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &text, nullptr);
            Made.push_back({Path.substr(ProgramData.size()), text == nullptr ? L"" : text});
            LocalFree(text);
          }
          // If the folder was not made, the block above was skipped and GetLastError() still holds
          // CreateDirectoryW's reason. If it was made, this clears what the conversion and
          // LocalFree may have left.
          SetLastError(made ? ERROR_SUCCESS : GetLastError());
          return made;
        }) {}

  ScratchFolder Scratch;
  // Without the final backslash, so that paths in Made begin with one. Scratch must be declared
  // first, because this initialiser uses it.
  std::wstring ProgramData = Scratch.Path().substr(0, Scratch.Path().size() - 1);
  std::map<std::wstring, std::wstring> Security;  // folder name -> its owner and DACL (SDDL)
  bool RefuseCreation = false;
  std::vector<std::pair<std::wstring, std::wstring>> Made;  // folder below ProgramData, its descriptor

 private:
  // The seams are declared last and so destroyed first, before the fields their lambdas read.
  ScopedSeam<std::function<std::wstring()>> FProgramData;
  ScopedSeam<std::function<std::wstring(const std::wstring&, HANDLE)>> FSecurity;
  ScopedSeam<std::function<BOOL(const std::wstring&, SECURITY_ATTRIBUTES&)>> FCreate;
};

TEST(CmTraceLogDefault, MakesItsFoldersForAdministratorsOnlyUnderProgramData) {
  DefaultLogFolders folders;
  // The call does more than build a name: it makes the missing folders, and that is what fills
  // Made.
  const std::wstring path = CmTraceLog::DefaultPath();
  EXPECT_EQ(path, folders.ProgramData + L"\\Corvault\\BIOSUpdate\\Logs\\BIOSUpdate.log");
  // Administrators own it. P keeps ProgramData's own entries from being inherited, SYSTEM and
  // Administrators get full access and Users only read. OI and CI hand the same rights on to files
  // and folders made inside.
  const std::wstring protectedForAdministrators = L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FR;;;BU)";
  EXPECT_EQ(folders.Made, (std::vector<std::pair<std::wstring, std::wstring>>{
                              {L"\\Corvault", protectedForAdministrators},
                              {L"\\Corvault\\BIOSUpdate", protectedForAdministrators},
                              {L"\\Corvault\\BIOSUpdate\\Logs", protectedForAdministrators},
                          }));
  CmTraceLog log(path);
  log.Write(LogType::Information, L"BIOSUpdate", L"in the default log");
  EXPECT_EQ(ReadRecords(path).size(), 1u);

  // A later run finds them and makes nothing.
  folders.Made.clear();
  // Three forms differing from the tool's own, all accepted: SYSTEM as owner, a DACL without P,
  // and TrustedInstaller as owner.
  folders.Security = {{L"Corvault", L"O:SYD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)"},
                      {L"BIOSUpdate", L"O:BAD:(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;BU)"},
                      {L"Logs", std::wstring(L"O:") + TrustedInstaller + L"D:P(A;OICI;FA;;;" + TrustedInstaller +
                                    L")(A;OICI;FA;;;BA)"}};
  EXPECT_EQ(CmTraceLog::DefaultPath(), path);
  EXPECT_TRUE(folders.Made.empty());
}

// ProgramData's own entries, which a folder an administrator made there by
// hand inherits: Users may create files and folders in it.
constexpr const wchar_t* ProgramDataInherited =
    L"O:BAD:AI(A;OICIID;FA;;;SY)(A;OICIID;FA;;;BA)(A;OICIID;0x1200a9;;;BU)(A;CIID;DCLCRPCR;;;BU)"
    L"(A;OICIIOID;GA;;;CO)";

TEST(CmTraceLogDefault, AFolderSomeoneElseCanWriteMeansNoLog) {
  const wchar_t* names[] = {L"Corvault", L"BIOSUpdate", L"Logs"};
  const wchar_t* strangers[] = {
      L"O:S-1-5-21-1004336348-1177238915-682003330-1001D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)",  // a user owns it
      L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;WD)",                         // Everyone
      ProgramDataInherited,                                                                 // made by hand
      L"O:BA",                                                                              // no DACL
      L"",                                                                                  // unreadable
  };
  // Fifteen runs, each of three levels with each of five descriptors. The folders above the chosen
  // level have no entry in Security, so they pass and the chosen one alone decides.
  for (std::size_t level = 0; level < std::size(names); ++level) {
    for (const wchar_t* stranger : strangers) {
      // A new fixture each time, because folders left from the last run would change which levels
      // exist.
      DefaultLogFolders folders;
      std::wstring folder = folders.ProgramData;
      // Makes the chosen folder and those above it, parents first, since CreateDirectoryW makes
      // one level at a time. Those below stay missing, so an empty Made shows that nothing was
      // made under a refused folder.
      for (std::size_t i = 0; i <= level; ++i) {
        folder += std::wstring(L"\\") + names[i];
        CreateDirectoryW(folder.c_str(), nullptr);
      }
      folders.Security[names[level]] = stranger;
      const std::wstring context = std::wstring(names[level]) + L" with \"" + stranger + L"\"";
      EXPECT_EQ(CmTraceLog::DefaultPath(), L"") << Utf8(context);
      // Nothing is made inside it.
      EXPECT_TRUE(folders.Made.empty()) << Utf8(context);
    }
  }
}

// The judgement on the documented forms of a folder's owner and DACL.
TEST(CmTraceLogDefault, OnlyAFolderNoOneButTheAdministratorsCanWriteIsTrusted) {
  const std::wstring ti = TrustedInstaller;
  // An entry marked IO does not apply to the folder itself, so the creator-owner one does no harm.
  // The right to change the DACL or the owner counts as writing, because its holder could then
  // grant the rest. No DACL lets everyone in, while an empty one lets in nobody but the owner, who
  // may still change it. Text that cannot be read as a descriptor counts as not trusted.
  const struct {
    const char* Name;
    std::wstring Sddl;
    bool Trusted;
  } cases[] = {
      {"the tool's own folders", CmTraceLog::LogFolderSecurity, true},
      {"SYSTEM owns it, Users only read", L"O:SYD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FR;;;BU)", true},
      {"TrustedInstaller owns it", L"O:" + ti + L"D:P(A;OICI;FA;;;" + ti + L")(A;OICI;FR;;;BU)", true},
      {"a creator-owner entry only for what is made inside",
       L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICIIO;GA;;;CO)", true},
      {"a denying entry takes away only", L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(D;OICI;FA;;;BU)", true},
      {"ProgramData's entries, inherited", ProgramDataInherited, false},
      {"Users may add files", L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;;0x2;;;BU)", false},
      {"Users may add folders", L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;;0x4;;;BU)", false},
      {"Authenticated Users may modify", L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;0x1301bf;;;AU)", false},
      {"Users have generic write", L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;GW;;;BU)", false},
      {"Users may change the DACL", L"O:BAD:P(A;OICI;FA;;;SY)(A;;WD;;;BU)", false},
      {"Users may take it over", L"O:BAD:P(A;OICI;FA;;;SY)(A;;WO;;;BU)", false},
      {"Everyone may delete what is inside", L"O:BAD:P(A;OICI;FA;;;SY)(A;;0x40;;;WD)", false},
      {"a user owns it", L"O:S-1-5-21-1004336348-1177238915-682003330-1001D:P(A;OICI;FA;;;SY)", false},
      {"Users own it", L"O:BUD:P(A;OICI;FA;;;SY)", false},
      {"no DACL: everyone may do everything", L"O:BA", false},
      {"an empty DACL: only its administrative owner", L"O:BAD:P", true},
      {"unreadable", L"", false},
      {"not a descriptor", L"owner: administrators", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(update::OnlyAdministratorsCanWrite(c.Sddl), c.Trusted) << Utf8(c.Sddl);
  }
}

TEST(CmTraceLogDefault, ASecondNameOfAnotherFileInTheLogsPlaceIsNotWritten) {
  DefaultLogFolders folders;
  // Called first because it makes the Logs folder in which the link is then placed.
  const std::wstring path = CmTraceLog::DefaultPath();
  ASSERT_FALSE(path.empty());
  const std::wstring other = folders.ProgramData + L"\\system.ini";
  WriteFileBytes(other, "[boot]\r\n");
  // The log's path becomes a second name for system.ini, so a record appended there would land in
  // that file.
  ASSERT_TRUE(CreateHardLinkW(path.c_str(), other.c_str(), nullptr));
  CmTraceLog log(path);
  log.Write(LogType::Information, L"BIOSUpdate", L"a record");
  EXPECT_FALSE(log.Writable());
  EXPECT_NE(log.Refusal().find(L"hard links"), std::wstring::npos);
  // Not even the byte order mark may have been written through the link.
  EXPECT_EQ(ReadFileBytes(other), std::optional<std::string>("[boot]\r\n"));
}

TEST(CmTraceLogDefault, NoProgramDataNoFolderNoLog) {
  {
    DefaultLogFolders folders;
    // Without ProgramData the answer must be empty, not a path that begins at "\Corvault" on the
    // current drive.
    folders.ProgramData = L"";
    EXPECT_EQ(CmTraceLog::DefaultPath(), L"");
  }
  {
    DefaultLogFolders folders;
    // The name is taken by a file, so the folder can neither be made nor used.
    WriteFileBytes(folders.ProgramData + L"\\Corvault", "a file where the folder belongs");
    EXPECT_EQ(CmTraceLog::DefaultPath(), L"");
  }
  {
    DefaultLogFolders folders;
    folders.RefuseCreation = true;
    EXPECT_EQ(CmTraceLog::DefaultPath(), L"");
  }
  {
    DefaultLogFolders folders;
    // A ProgramData that already ends with a backslash must not give two in a row.
    folders.ProgramData += L"\\";
    EXPECT_EQ(CmTraceLog::DefaultPath(),
              folders.ProgramData + L"Corvault\\BIOSUpdate\\Logs\\BIOSUpdate.log");
  }
}

}  // namespace
