// The run's JSON result: what it holds, that it matches docs/result.schema.json
// (read from the source tree, so the writer and the documented schema cannot
// drift apart unnoticed), its text encoding, and how the file is replaced.
#include "update/RunResult.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "BuildPath.h"
#include "TrustedFolders.h"

namespace {

using nlohmann::json;
using update::ExitCode;
using update::GuardRecord;
using update::RunRecord;
using update::StepRecord;
namespace fs = std::filesystem;

// The path macros the build passes in go through here before a file or folder is opened.
std::wstring WinPath(const char* UnixPath) {
  return testpaths::HostPath(UnixPath);
}

// Binary mode keeps line ends as they are on disk, so byte comparisons hold. A file that cannot be
// opened reads as an empty string: for the schema json::parse then throws, and for the admin guide
// no row is found.
std::string ReadBytes(const fs::path& Path) {
  std::ifstream in(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces what the file held. The stream is closed on return, so a later ReadBytes sees all the
// bytes.
void WriteBytes(const fs::path& Path, const std::string& Bytes) {
  std::ofstream out(Path, std::ios::binary | std::ios::trunc);
  out << Bytes;
}

// Parsed on the first call and shared by the tests after that, hence const. If the parse throws,
// the static stays unset and the next call tries again.
const json& Schema() {
  static const json schema = json::parse(ReadBytes(WinPath(UPDATE_TEST_RESULT_SCHEMA)));
  return schema;
}

// Does no range check, so the time tests can build month 13 or hour 24 with it. The day of the
// week stays 0.
SYSTEMTIME Utc(WORD Year, WORD Month, WORD Day, WORD Hour, WORD Minute, WORD Second, WORD Ms) {
  SYSTEMTIME time = {};
  time.wYear = Year;
  time.wMonth = Month;
  time.wDay = Day;
  time.wHour = Hour;
  time.wMinute = Minute;
  time.wSecond = Second;
  time.wMilliseconds = Ms;
  return time;
}

// A flash that went through and asks for a restart, with every field filled.
RunRecord FullRecord() {
  // FullRecordReadsBackFieldByField spells these values out again in JSON, so a change here needs
  // the same change there. The drift cases also edit steps[0], so at least one step must remain.
  RunRecord record;
  record.Mode = L"install";
  record.Code = ExitCode::RestartNeeded;
  record.RestartNeeded = true;
  record.ToolVersion = L"4.00.01";
  record.Capsule = L"\\\\fleet\\capsules\\Z790 \"A\".cap";
  record.CapsuleSha256 = L"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
  record.BoardModel = L"Z790-PRO";
  record.FileModel = L"Z790-PRO";
  record.CheckStatus = L"0";
  record.MeInstalled = L"16.1.25.1885";
  record.MeDelivered = L"16.1.30.2307";
  record.MeDecision = L"needed";
  record.Guards = {GuardRecord{L"power", L"passed", L"AC online, battery 80 %"},
                   GuardRecord{L"BitLocker", L"passed", L"protected, suspended for one restart"}};
  record.BitLockerAction = L"suspended for one restart";
  // The four steps cover both kinds of exit code: a number for those that exited, and no value,
  // written as null, for the one timed out and the one not started. 3221225477 lies above
  // 2147483647, so a writer that passed it through a signed 32-bit integer would print
  // -1073741819.
  record.Steps = {
      StepRecord{L"GetROMInfo", L"\"C:\\Kit\\Tool\\Romgate.exe\" -GetROMInfo", L"exited", 0u, 850},
      StepRecord{L"flash", L"\"C:\\Kit\\Tool\\Romgate.exe\" -FlashBIOS", L"exited", 3221225477u, 95000},
      StepRecord{L"ME probe", L"fwprobe64.bat", L"timed out", std::nullopt, 30000},
      StepRecord{L"ME update", L"FWUpdLcl64.exe -f Mefw.BIN", L"not started", std::nullopt, 0},
  };
  record.StartUtc = Utc(2024, 5, 1, 8, 15, 2, 125);
  record.EndUtc = Utc(2024, 5, 1, 8, 17, 40, 7);
  // Filled by position: BIOS vendor, version and release date, then system manufacturer, product,
  // serial number and host name. All are text, so two swapped values would still compile.
  record.Firmware = {L"Corvault Syst\u00E8mes", L"1.07", L"03/14/2026", L"Corvault", L"CV-4400", L"5CG1234XYZ",
                     L"PC-0042"};
  record.BiosUpdateStatus = L"pending restart";
  record.ReplacedBios = L"Corvault, 1.06, 01/10/2026";
  return record;
}

// Throws if the text is not valid JSON, which fails the calling test. Comparing the parsed values
// leaves key order and white space out of account.
json Parsed(const RunRecord& Record) { return json::parse(update::RunResultJson(Record)); }

// ---------------------------------------------------------------------------
// The part of JSON Schema (draft 2020-12) that docs/result.schema.json uses.
// A keyword outside it is an error, so the schema cannot gain a rule that this
// check would silently skip.

bool HasType(const json& Value, const std::string& Type) {
  if (Type == "null") return Value.is_null();
  if (Type == "boolean") return Value.is_boolean();
  if (Type == "object") return Value.is_object();
  if (Type == "array") return Value.is_array();
  if (Type == "string") return Value.is_string();
  if (Type == "number") return Value.is_number();
  // JSON Schema counts a number without a fraction as an integer however it is written: 3.0
  // passes, 3.5 does not.
  if (Type == "integer") {
    if (Value.is_number_integer()) return true;
    return Value.is_number_float() && std::floor(Value.get<double>()) == Value.get<double>();
  }
  // A type name not listed above matches no value, so a misspelt type in the schema shows up as an
  // error.
  return false;
}

// RFC 3339 date-time, with the days of each month.
bool IsDateTime(const std::string& Text) {
  // Groups 1 to 6 are year to second, 7 the fraction, 8 the zone, and 9 and 10 the hours and
  // minutes of a numeric offset. The zone is mandatory, so a time without one is refused whatever
  // its digits.
  static const std::regex shape(
      R"(^(\d{4})-(\d{2})-(\d{2})[Tt](\d{2}):(\d{2}):(\d{2})(\.\d+)?([Zz]|[+-](\d{2}):(\d{2}))$)");
  std::smatch m;
  if (!std::regex_match(Text, m, shape)) return false;
  // Called only on groups that matched. Each is two or four digits, so std::stoi can neither fail
  // nor overflow.
  auto number = [&](int Group) { return std::stoi(m[Group].str()); };
  const int year = number(1), month = number(2), day = number(3);
  // 2024 and 2000 are leap years, 2023 and 1900 are not; 2023-02-29 therefore fails on the next
  // check.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  const int days[] = {31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month has to be tested first: the || stops there, and month 13 never gets to index past
  // the twelve entries of days.
  if (month < 1 || month > 12 || day < 1 || day > days[month - 1]) return false;
  // RFC 3339 allows second 60 for a leap second.
  if (number(4) > 23 || number(5) > 59 || number(6) > 60) return false;
  // With Z as the zone, groups 9 and 10 are unmatched and empty, and std::stoi would throw on
  // them.
  return !m[9].matched || (number(9) <= 23 && number(10) <= 59);
}

// Applies each keyword of one schema object to one value and calls itself for fields and list
// items. A failure is appended to Errors and the walk goes on, so one value can yield several.
// Where is the path from the root, such as /steps/0/exitCode. nlohmann's default object is sorted
// by key, so the keywords come in alphabetical order and the errors come out in the same order on
// each run.
void Validate(const json& Schema, const json& Value, const std::string& Where, std::vector<std::string>& Errors) {
  static const std::set<std::string> annotations = {"$schema", "$id", "$comment", "title", "description", "examples"};
  auto fail = [&](const std::string& What) { Errors.push_back((Where.empty() ? "/" : Where) + ": " + What); };

  for (const auto& [keyword, rule] : Schema.items()) {
    if (annotations.count(keyword) != 0) continue;
    if (keyword == "type") {
      // The schema may give one type or a list such as ["string", "null"]; wrapping the single
      // name in an array lets one loop serve both.
      const json types = rule.is_array() ? rule : json::array({rule});
      bool any = false;
      for (const json& type : types) any = any || HasType(Value, type.get<std::string>());
      if (!any) fail("is " + Value.dump() + ", not of type " + rule.dump());
    } else if (keyword == "const") {
      if (Value != rule) fail(Value.dump() + " is not " + rule.dump());
    } else if (keyword == "enum") {
      // nlohmann compares numbers by value, so signed and unsigned forms of the same code are
      // equal here.
      if (std::find(rule.begin(), rule.end(), Value) == rule.end()) fail(Value.dump() + " is not one of " + rule.dump());
    } else if (keyword == "minimum") {
      // Bounds concern numbers only. A null passes here, and whether null is allowed at all is
      // left to the type keyword.
      if (Value.is_number() && Value.get<double>() < rule.get<double>()) fail(Value.dump() + " is below " + rule.dump());
    } else if (keyword == "maximum") {
      if (Value.is_number() && Value.get<double>() > rule.get<double>()) fail(Value.dump() + " is above " + rule.dump());
    } else if (keyword == "pattern") {
      // Searches rather than matches, as JSON Schema patterns are not anchored: a pattern meant
      // for the whole text needs its own ^ and $.
      if (Value.is_string() && !std::regex_search(Value.get<std::string>(), std::regex(rule.get<std::string>())))
        fail(Value.dump() + " does not match " + rule.dump());
    } else if (keyword == "format") {
      // A format other than date-time is an error even when the value is null, so a new format in
      // the schema cannot go unchecked until some document happens to fill the field.
      if (rule != "date-time") fail("format " + rule.dump() + " unknown to this validator");
      else if (Value.is_string() && !IsDateTime(Value.get<std::string>())) fail(Value.dump() + " is no date-time");
    } else if (keyword == "required") {
      // The continue leaves only this keyword, not the value: if an object was wanted, the type
      // keyword reports the mismatch once, without a flood of missing fields.
      if (!Value.is_object()) continue;
      for (const json& name : rule) {
        if (!Value.contains(name.get<std::string>())) fail("lacks the field " + name.dump());
      }
    } else if (keyword == "properties") {
      if (!Value.is_object()) continue;
      for (const auto& [name, field] : rule.items()) {
        // An absent field is no error here; only the required keyword reports it.
        if (Value.contains(name)) Validate(field, Value.at(name), Where + "/" + name, Errors);
      }
    } else if (keyword == "additionalProperties") {
      if (!Value.is_object()) continue;
      // This keyword depends on its sibling: the extra fields are those that properties does not
      // name. Without properties, each field counts as extra.
      const json known = Schema.value("properties", json::object());
      for (const auto& [name, field] : Value.items()) {
        if (known.contains(name)) continue;
        // False forbids extra fields and an object is a schema for them. True falls through both
        // branches and lets them pass.
        if (rule == false) fail("has the field \"" + name + "\", which the schema does not name");
        else if (rule.is_object()) Validate(rule, field, Where + "/" + name, Errors);
      }
    } else if (keyword == "items") {
      if (!Value.is_array()) continue;
      for (std::size_t i = 0; i < Value.size(); ++i) Validate(rule, Value[i], Where + "/" + std::to_string(i), Errors);
    } else {
      // Reached by keywords that are neither handled above nor listed as annotations. To use a new
      // one in the schema, add a branch here first.
      fail("keyword \"" + keyword + "\" unknown to this validator");
    }
  }
}

// An empty list means that the document matches. The root path is empty and appears as "/" in
// messages.
std::vector<std::string> SchemaErrors(const json& Document) {
  std::vector<std::string> errors;
  Validate(Schema(), Document, "", errors);
  return errors;
}

std::string Lines(const std::vector<std::string>& Errors) {
  std::string text;
  for (const std::string& error : Errors) text += error + "\n";
  return text;
}

// ---------------------------------------------------------------------------

TEST(RunResult, FullRecordReadsBackFieldByField) {
  // Written out by hand rather than built from the record, so a wrong key or two mixed-up fields
  // in the writer cannot appear on both sides. In the raw string the escapes are JSON's own:
  // "\\\\fleet" is read as \\fleet.
  const json expected = json::parse(R"({
    "schemaVersion": 1,
    "tool": "BIOSUpdate",
    "toolVersion": "4.00.01",
    "mode": "install",
    "exitCode": 3010,
    "exitCodeName": "RestartNeeded",
    "restartNeeded": true,
    "capsule": {"path": "\\\\fleet\\capsules\\Z790 \"A\".cap",
                "sha256": "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08"},
    "board": {"model": "Z790-PRO"},
    "file": {"model": "Z790-PRO", "checkStatus": "0"},
    "me": {"installed": "16.1.25.1885", "delivered": "16.1.30.2307", "decision": "needed"},
    "guards": [
      {"name": "power", "status": "passed", "detail": "AC online, battery 80 %"},
      {"name": "BitLocker", "status": "passed", "detail": "protected, suspended for one restart"}
    ],
    "bitLocker": {"action": "suspended for one restart"},
    "steps": [
      {"name": "GetROMInfo", "commandLine": "\"C:\\Kit\\Tool\\Romgate.exe\" -GetROMInfo",
       "ending": "exited", "exitCode": 0, "durationMs": 850},
      {"name": "flash", "commandLine": "\"C:\\Kit\\Tool\\Romgate.exe\" -FlashBIOS",
       "ending": "exited", "exitCode": 3221225477, "durationMs": 95000},
      {"name": "ME probe", "commandLine": "fwprobe64.bat", "ending": "timed out", "exitCode": null, "durationMs": 30000},
      {"name": "ME update", "commandLine": "FWUpdLcl64.exe -f Mefw.BIN", "ending": "not started", "exitCode": null,
       "durationMs": 0}
    ],
    "firmware": {"biosVendor": "Corvault Syst\u00e8mes", "biosVersion": "1.07", "biosReleaseDate": "03/14/2026",
                 "systemManufacturer": "Corvault", "systemProduct": "CV-4400", "serialNumber": "5CG1234XYZ",
                 "hostName": "PC-0042"},
    "biosUpdate": {"status": "pending restart", "replacedBios": "Corvault, 1.06, 01/10/2026"},
    "startUtc": "2024-05-01T08:15:02.125Z",
    "endUtc": "2024-05-01T08:17:40.007Z"
  })");
  const json document = Parsed(FullRecord());
  EXPECT_EQ(document, expected) << document.dump(2);
  // A crash code is a large unsigned number, never negative.
  EXPECT_TRUE(document["steps"][1]["exitCode"].is_number_unsigned());
}

TEST(RunResult, EmptyRecordGivesNullsAndEmptyLists) {
  // Text left empty becomes null, except toolVersion, which stays an empty string. A record nobody
  // filled in reports exit code 1, UnexpectedError, and not success.
  const json expected = json::parse(R"({
    "schemaVersion": 1, "tool": "BIOSUpdate", "toolVersion": "", "mode": null,
    "exitCode": 1, "exitCodeName": "UnexpectedError", "restartNeeded": false,
    "capsule": {"path": null, "sha256": null}, "board": {"model": null},
    "file": {"model": null, "checkStatus": null},
    "me": {"installed": null, "delivered": null, "decision": null},
    "guards": [], "bitLocker": {"action": null}, "steps": [],
    "firmware": {"biosVendor": null, "biosVersion": null, "biosReleaseDate": null, "systemManufacturer": null,
                 "systemProduct": null, "serialNumber": null, "hostName": null},
    "biosUpdate": {"status": null, "replacedBios": null},
    "startUtc": null, "endUtc": null
  })");
  const json document = Parsed(RunRecord{});
  EXPECT_EQ(document, expected) << document.dump(2);
}

TEST(RunResult, EveryDocumentTheWriterMakesMatchesTheSchema) {
  std::vector<std::pair<std::string, RunRecord>> records = {{"full", FullRecord()}, {"empty", RunRecord{}}};
  // Only the code changes; RestartNeeded and the other fields keep their values from FullRecord.
  // The combination need not make sense, since Validate knows no keyword that ties one field to
  // another.
  for (ExitCode code : update::AllExitCodes) {
    RunRecord record = FullRecord();
    record.Code = code;
    records.emplace_back(std::string("exit code ") + update::ExitCodeName(code), record);
  }
  // The rest of the record is empty, so each mode is also tried among nulls.
  for (const wchar_t* mode : {L"window", L"check", L"install", L"status"}) {
    RunRecord record;
    record.Mode = mode;
    records.emplace_back("mode", record);
  }
  // Each word the status field may take needs a place in the schema; one missing there fails here.
  for (const wchar_t* status : {L"none", L"pending restart", L"applied", L"not applied", L"unknown", L"failed"}) {
    RunRecord record;
    record.Mode = L"status";
    record.Firmware = {L"Corvault", L"1.07", L"03/14/2026", L"Corvault", L"CV-4400", L"5CG1234XYZ", L"PC-0042"};
    record.BiosUpdateStatus = status;
    record.ReplacedBios = L"Corvault, 1.06, 01/10/2026";
    records.emplace_back("status", record);
  }
  // The exit code is left out for each ending, "exited" included, so the schema has to accept null
  // there whatever the ending says.
  for (const wchar_t* ending : {L"exited", L"timed out", L"not started"}) {
    RunRecord record;
    record.Steps.push_back(StepRecord{L"flash", L"Romgate.exe -FlashBIOS", ending, std::nullopt, 1});
    records.emplace_back("ending", record);
  }
  // Several records share a trace name such as "mode"; the error text carries the offending value
  // and tells them apart.
  for (const auto& [name, record] : records) {
    SCOPED_TRACE(name);
    const std::vector<std::string> errors = SchemaErrors(Parsed(record));
    EXPECT_TRUE(errors.empty()) << Lines(errors);
  }
}

// The validation is what ties the writer to the documented schema: a field
// the writer adds, drops or changes without the schema must fail it.
TEST(RunResult, SchemaRefusesDocumentsThatDriftFromIt) {
  // Each case makes one change to a valid document and names the place where the first error must
  // appear. Some values have the right type and still must fail: 4294967295 is a number but no
  // listed exit code, and 2023-02-29 has the right shape but names no real day.
  const struct {
    const char* What;
    std::function<void(json&)> Change;
    const char* Where;  // the start of the error expected
  } cases[] = {
      {"a field the schema lacks", [](json& d) { d["serialNumber"] = "X1"; }, "/: has the field \"serialNumber\""},
      {"a board field the schema lacks", [](json& d) { d["board"]["vendor"] = "X"; }, "/board: has the field"},
      {"a step field the schema lacks", [](json& d) { d["steps"][0]["pid"] = 42; }, "/steps/0: has the field"},
      {"a field missing", [](json& d) { d.erase("restartNeeded"); }, "/: lacks the field \"restartNeeded\""},
      {"a nested field missing", [](json& d) { d["me"].erase("decision"); }, "/me: lacks the field"},
      {"a number as text", [](json& d) { d["exitCode"] = "3010"; }, "/exitCode:"},
      {"an exit code outside the table", [](json& d) { d["exitCode"] = 4294967295u; }, "/exitCode:"},
      {"an unknown exit code name", [](json& d) { d["exitCodeName"] = "Rebooting"; }, "/exitCodeName:"},
      {"an unknown mode", [](json& d) { d["mode"] = "silent"; }, "/mode:"},
      {"an unknown ending", [](json& d) { d["steps"][0]["ending"] = "crashed"; }, "/steps/0/ending:"},
      {"a negative exit code", [](json& d) { d["steps"][0]["exitCode"] = -1; }, "/steps/0/exitCode:"},
      {"a hash in capitals", [](json& d) { d["capsule"]["sha256"] = "9F86D081884C7D659A2FEAA0C55AD015A3BF4F1B2B0B822CD15D6C15B0F00A08"; },
       "/capsule/sha256:"},
      {"a local time", [](json& d) { d["startUtc"] = "2024-05-01 10:15:02"; }, "/startUtc:"},
      {"a day that does not exist", [](json& d) { d["endUtc"] = "2023-02-29T08:00:00.000Z"; }, "/endUtc:"},
      {"another schema version", [](json& d) { d["schemaVersion"] = 2; }, "/schemaVersion:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    // A new document for each case, so no change carries over to the next.
    json document = Parsed(FullRecord());
    c.Change(document);
    const std::vector<std::string> errors = SchemaErrors(document);
    // Has to stop the test: front() on an empty vector is undefined.
    ASSERT_FALSE(errors.empty());
    // With position 0, rfind tests for a prefix. The colon in a place such as "/exitCode:" ends
    // the path, so an error at /exitCodeName does not count. One change can break several rules,
    // hence only the first error is compared.
    EXPECT_EQ(errors.front().rfind(c.Where, 0), 0u) << Lines(errors);
  }
}

TEST(RunResult, ValidatorRefusesKeywordsItDoesNotKnow) {
  std::vector<std::string> errors;
  // "ab" is a string, so type passes, and it is shorter than 3. The single error must still be
  // about the keyword itself, not about the length.
  Validate(json::parse(R"({"type": "string", "minLength": 3})"), json("ab"), "", errors);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("minLength"), std::string::npos) << errors[0];
}

TEST(RunResult, SchemaListsEveryExitCodeAndNoOther) {
  // JSON arrays compare element by element, so the schema must list names and numbers in the order
  // of AllExitCodes, not merely hold the same ones.
  json names = json::array(), numbers = json::array();
  for (ExitCode code : update::AllExitCodes) {
    names.push_back(update::ExitCodeName(code));
    numbers.push_back(static_cast<std::uint32_t>(code));
  }
  EXPECT_EQ(Schema()["properties"]["exitCodeName"]["enum"], names);
  EXPECT_EQ(Schema()["properties"]["exitCode"]["enum"], numbers);
}

// A field the schema names but does not require could vanish from the writer
// unnoticed; null stands for "not known" instead.
TEST(RunResult, SchemaRequiresEveryFieldItNames) {
  // A std::function captured by reference, because the lambda calls itself for nested fields and
  // list items.
  std::function<void(const json&, const std::string&)> walk = [&](const json& Node, const std::string& Where) {
    if (Node.contains("properties")) {
      std::set<std::string> named, required;
      for (const auto& [name, field] : Node["properties"].items()) {
        named.insert(name);
        walk(field, Where + "/" + name);
      }
      // A missing required list counts as empty, so an object that names fields but requires none
      // fails the comparison. The sets make order irrelevant, and a required name absent from
      // properties fails too.
      for (const json& name : Node.value("required", json::array())) required.insert(name.get<std::string>());
      EXPECT_EQ(named, required) << Where;
      // JSON Schema allows extra fields by default, so leaving the keyword out counts as true and
      // fails.
      EXPECT_EQ(Node.value("additionalProperties", json(true)), json(false)) << Where;
    }
    // Leads into the objects inside lists, such as the guards and steps, which the walk over
    // properties alone would not reach.
    if (Node.contains("items")) walk(Node["items"], Where + "/items");
  };
  walk(Schema(), "");
}

TEST(RunResult, AdminGuideTablesEveryExitCode) {
  const std::string guide = ReadBytes(WinPath(UPDATE_TEST_RESULT_GUIDE));
  for (ExitCode code : update::AllExitCodes) {
    // The spaces and backquotes must match exactly, as in "| 3010 | `RestartNeeded` |"; a table
    // padded to even columns would not be found.
    const std::string row =
        "| " + std::to_string(static_cast<std::uint32_t>(code)) + " | `" + update::ExitCodeName(code) + "` |";
    EXPECT_NE(guide.find(row), std::string::npos) << row;
  }
}

TEST(RunResult, TextIsUtf8AndLoneSurrogatesAreReplaced) {
  // U+FFFD, the replacement character, in UTF-8.
  const std::string replacement = "\xEF\xBF\xBD";
  const struct {
    const char* What;
    std::wstring Text;
    std::string Utf8;
  } cases[] = {
      {"Latin", L"D:\\Pr\u00FCfung\\\u00C9t\u00E9.cap", "D:\\Pr\xC3\xBC" "fung\\\xC3\x89t\xC3\xA9.cap"},
      {"Japanese", L"\u30D5\u30A1\u30FC\u30E0.cap", "\xE3\x83\x95\xE3\x82\xA1\xE3\x83\xBC\xE3\x83\xA0.cap"},
      {"a pair beyond the first plane", L"a\xD83D\xDE00z", "a\xF0\x9F\x98\x80z"},
      {"a lone high surrogate at the end", L"a\xD83D", "a" + replacement},
      {"a lone low surrogate", L"\xDE00z", replacement + "z"},
      {"a high surrogate before a pair", L"\xD83D\xD83D\xDE00", replacement + "\xF0\x9F\x98\x80"},
      {"a pair the wrong way round", L"\xDE00\xD83D", replacement + replacement},
      {"quotes, backslash and a control character", L"\"a\\b\"\x01", "\"a\\b\"\x01"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    RunRecord record;
    record.Capsule = c.Text;
    const std::string text = update::RunResultJson(record);
    const json document = json::parse(text);  // throws on invalid UTF-8
    EXPECT_EQ(document["capsule"]["path"].get<std::string>(), c.Utf8);
  }
  // Written as UTF-8 bytes, not as \u escapes.
  RunRecord record;
  record.Capsule = L"Pr\u00FCfung";
  // The cases above cannot show this, since the parser turns an escape into the same bytes; the
  // raw text has to be searched.
  EXPECT_NE(update::RunResultJson(record).find("Pr\xC3\xBC" "fung"), std::string::npos);
}

TEST(RunResult, EveryTextFieldIsConverted) {
  const std::wstring odd = L"\u00FC\xD800";  // ü and a lone surrogate
  // Two bytes for the valid letter and three for the replacement, so a field copied without
  // conversion cannot pass by chance.
  const std::string oddUtf8 = "\xC3\xBC\xEF\xBF\xBD";
  RunRecord record;
  // Each field set here has its pointer in the list further down; a text field added to the record
  // needs an entry in both.
  for (std::wstring* field : {&record.Mode, &record.ToolVersion, &record.Capsule, &record.CapsuleSha256,
                              &record.BoardModel, &record.FileModel, &record.CheckStatus, &record.MeInstalled,
                              &record.MeDelivered, &record.MeDecision, &record.BitLockerAction}) {
    *field = odd;
  }
  record.Guards.push_back(GuardRecord{odd, odd, odd});
  record.Steps.push_back(StepRecord{odd, odd, odd, std::nullopt, 0});
  const json document = Parsed(record);
  for (const char* pointer : {"/mode", "/toolVersion", "/capsule/path", "/capsule/sha256", "/board/model",
                              "/file/model", "/file/checkStatus", "/me/installed", "/me/delivered", "/me/decision",
                              "/bitLocker/action", "/guards/0/name", "/guards/0/status", "/guards/0/detail",
                              "/steps/0/name", "/steps/0/commandLine", "/steps/0/ending"}) {
    // at() throws when the pointer leads nowhere, so a renamed key fails the test instead of
    // comparing as null.
    EXPECT_EQ(document.at(json::json_pointer(pointer)), oddUtf8) << pointer;
  }
}

TEST(RunResult, TimesAreUtcWithMillisecondsOrNull) {
  // The valid times pin the zero padding: 7 ms becomes .007. The others must give null rather than
  // a corrected or malformed date. The all-zero time has month 0, and the year 10000 does not fit
  // the four digits of the format.
  const struct {
    const char* What;
    SYSTEMTIME Time;
    json Expected;
  } cases[] = {
      {"a leap day", Utc(2024, 2, 29, 23, 59, 58, 7), "2024-02-29T23:59:58.007Z"},
      {"the first moment of a year", Utc(2025, 1, 1, 0, 0, 0, 0), "2025-01-01T00:00:00.000Z"},
      {"never taken", SYSTEMTIME{}, nullptr},
      {"month 13", Utc(2024, 13, 1, 0, 0, 0, 0), nullptr},
      {"30 February", Utc(2023, 2, 30, 0, 0, 0, 0), nullptr},
      {"hour 24", Utc(2024, 5, 1, 24, 0, 0, 0), nullptr},
      {"1000 ms", Utc(2024, 5, 1, 0, 0, 0, 1000), nullptr},
      {"a five-digit year", Utc(10000, 1, 1, 0, 0, 0, 0), nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    RunRecord record;
    // The same time goes into both fields, so start and end are held to the same rules.
    record.StartUtc = c.Time;
    record.EndUtc = c.Time;
    const json document = Parsed(record);
    EXPECT_EQ(document["startUtc"], c.Expected);
    EXPECT_EQ(document["endUtc"], c.Expected);
  }
}

// ---------------------------------------------------------------------------
// The file: a folder of its own for each test.

class RunResultFile : public testing::Test {
 protected:
  void SetUp() override {
    // The folder carries the test's name, so tests of this fixture do not see each other's files.
    Folder = fs::path(WinPath(UPDATE_TEST_SCRATCH)) / testing::UnitTest::GetInstance()->current_test_info()->name();
    std::error_code ignored;
    // Clears what an interrupted run may have left, because the tests compare the whole listing. A
    // failure here is ignored, while create_directories throws if the folder cannot be made.
    fs::remove_all(Folder, ignored);
    fs::create_directories(Folder);
    // Comes after create_directories, so the folder exists when this object is built.
    Trusted.emplace(Folder.wstring());
  }
  void TearDown() override {
    // The error code overload keeps a failed removal from throwing; the next SetUp tries again.
    std::error_code ignored;
    fs::remove_all(Folder, ignored);
  }

  // Names directly inside the folder, files and folders alike, without descending. They are sorted
  // because directory_iterator gives no fixed order.
  std::vector<std::wstring> Listing() const {
    std::vector<std::wstring> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(Folder)) names.push_back(entry.path().filename().wstring());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path Folder;
  // Optional because its folder is known only in SetUp. It lives until the fixture is destroyed,
  // which is after TearDown.
  std::optional<updatetest::TrustedFolders> Trusted;  // Wine keeps no DACLs
};

TEST_F(RunResultFile, WritesTheDocumentAsUtf8WithoutMark) {
  // The accented letter makes the test cover a file name outside ASCII as well as the content.
  const fs::path path = Folder / L"r\u00E9sultat.json";
  const RunRecord record = FullRecord();
  ASSERT_TRUE(update::WriteRunResult(path.wstring(), record));
  const std::string bytes = ReadBytes(path);
  // Equality byte for byte also rules out line ends translated on the way to disk.
  EXPECT_EQ(bytes, update::RunResultJson(record));
  ASSERT_FALSE(bytes.empty());
  EXPECT_EQ(bytes.front(), '{');  // no byte-order mark
  EXPECT_EQ(json::parse(bytes), Parsed(record));
  EXPECT_EQ(Listing().size(), 1u);  // no temporary file left beside it
}

TEST_F(RunResultFile, ReplacesAnOlderLongerFileWhole) {
  const fs::path path = Folder / "result.json";
  RunRecord older = FullRecord();
  // Adds 200 copies of the first step to the four present. The standard lets insert take an
  // element of the same vector as the value.
  older.Steps.insert(older.Steps.end(), 200, older.Steps.front());
  ASSERT_TRUE(update::WriteRunResult(path.wstring(), older));
  const RunRecord newer;
  // Guards the test's own premise: only when the new text is shorter could the end of the old one
  // be left behind it.
  ASSERT_GT(fs::file_size(path), update::RunResultJson(newer).size());

  ASSERT_TRUE(update::WriteRunResult(path.wstring(), newer));
  const std::string bytes = ReadBytes(path);
  EXPECT_EQ(bytes, update::RunResultJson(newer));
  EXPECT_EQ(json::parse(bytes), Parsed(newer));
  // The old file is replaced under its own name, with no backup or temporary file beside it.
  EXPECT_EQ(Listing(), std::vector<std::wstring>{L"result.json"});
}

TEST_F(RunResultFile, UnwritablePathReturnsFalseAndLeavesNothing) {
  // Serves twice: as the file that stands where a folder would be needed, and as proof that a
  // failed write leaves its neighbours alone.
  WriteBytes(Folder / "keep.txt", "untouched");
  fs::create_directories(Folder / "a folder");
  const struct {
    const char* What;
    std::wstring Path;
  } cases[] = {
      {"a folder that cannot be made (a file is in its place)", (Folder / "keep.txt" / "result.json").wstring()},
      {"a path that is a folder", (Folder / "a folder").wstring()},
      {"no path", L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    EXPECT_FALSE(update::WriteRunResult(c.Path, FullRecord()));
    // Checked after each case, so leftovers are blamed on the path that caused them.
    EXPECT_EQ(Listing(), (std::vector<std::wstring>{L"a folder", L"keep.txt"}));
    // Listing does not look inside folders, so a temporary file left in this one would go unseen
    // without its own check.
    EXPECT_TRUE(fs::is_empty(Folder / "a folder"));
  }
  EXPECT_EQ(ReadBytes(Folder / "keep.txt"), "untouched");
}

}  // namespace
