#include "update/RunResult.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include <nlohmann/json.hpp>

#include <objbase.h>

#include "platform/Handles.h"
#include "update/AdminOnlyTarget.h"

namespace update {

namespace {

using Json = nlohmann::ordered_json;  // keeps the fields in the documented order

static_assert(sizeof(wchar_t) == 2, "the record's texts are UTF-16");

void AppendUtf8(std::string& Out, char32_t Code) {
  if (Code < 0x80) {
    Out += static_cast<char>(Code);
  } else if (Code < 0x800) {
    Out += static_cast<char>(0xC0 | (Code >> 6));
    Out += static_cast<char>(0x80 | (Code & 0x3F));
  } else if (Code < 0x10000) {
    Out += static_cast<char>(0xE0 | (Code >> 12));
    Out += static_cast<char>(0x80 | ((Code >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (Code & 0x3F));
  } else {
    Out += static_cast<char>(0xF0 | (Code >> 18));
    Out += static_cast<char>(0x80 | ((Code >> 12) & 0x3F));
    Out += static_cast<char>(0x80 | ((Code >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (Code & 0x3F));
  }
}

bool IsHighSurrogate(char32_t Unit) { return Unit >= 0xD800 && Unit <= 0xDBFF; }
bool IsLowSurrogate(char32_t Unit) { return Unit >= 0xDC00 && Unit <= 0xDFFF; }

// Windows file names may hold a surrogate without its partner; such a unit
// becomes U+FFFD, so the document stays valid UTF-8 and the rest of the name
// stays readable.
std::string Utf8(std::wstring_view Text) {
  std::string out;
  out.reserve(Text.size());
  for (std::size_t i = 0; i < Text.size(); ++i) {
    char32_t unit = static_cast<char16_t>(Text[i]);
    if (IsHighSurrogate(unit) && i + 1 < Text.size() && IsLowSurrogate(static_cast<char16_t>(Text[i + 1]))) {
      const char32_t low = static_cast<char16_t>(Text[++i]);
      AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
    } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
      AppendUtf8(out, 0xFFFD);
    } else {
      AppendUtf8(out, unit);
    }
  }
  return out;
}

// What the run could not learn is null, not "".
Json TextOrNull(const std::wstring& Text) {
  if (Text.empty()) return nullptr;
  return Utf8(Text);
}

// "2024-05-01T08:15:02.125Z"; null for a time never taken (all zero) or one
// that is no date at all, so a reader never gets a made-up moment.
Json UtcTime(const SYSTEMTIME& Time) {
  FILETIME unused;
  if (Time.wYear > 9999 || Time.wMilliseconds > 999 || !SystemTimeToFileTime(&Time, &unused)) return nullptr;
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02u.%03uZ", unsigned{Time.wYear},
                unsigned{Time.wMonth}, unsigned{Time.wDay}, unsigned{Time.wHour}, unsigned{Time.wMinute},
                unsigned{Time.wSecond}, unsigned{Time.wMilliseconds});
  return text;
}

Json Document(const RunRecord& Record) {
  Json guards = Json::array();
  for (const GuardRecord& guard : Record.Guards) {
    guards.push_back({{"name", Utf8(guard.Name)}, {"status", Utf8(guard.Status)}, {"detail", Utf8(guard.Detail)}});
  }
  Json steps = Json::array();
  for (const StepRecord& step : Record.Steps) {
    Json exitCode = nullptr;
    if (step.ExitCode) exitCode = *step.ExitCode;
    steps.push_back({{"name", Utf8(step.Name)},
                     {"commandLine", Utf8(step.CommandLine)},
                     {"ending", Utf8(step.Ending)},
                     {"exitCode", exitCode},
                     {"durationMs", step.DurationMs}});
  }

  Json doc = Json::object();
  doc["schemaVersion"] = RunResultSchemaVersion;
  doc["tool"] = "BIOSUpdate";
  doc["toolVersion"] = Utf8(Record.ToolVersion);
  doc["mode"] = TextOrNull(Record.Mode);
  doc["exitCode"] = static_cast<std::uint32_t>(Record.Code);
  doc["exitCodeName"] = ExitCodeName(Record.Code);
  doc["restartNeeded"] = Record.RestartNeeded;
  doc["capsule"] = {{"path", TextOrNull(Record.Capsule)}, {"sha256", TextOrNull(Record.CapsuleSha256)}};
  doc["board"] = {{"model", TextOrNull(Record.BoardModel)}};
  doc["file"] = {{"model", TextOrNull(Record.FileModel)}, {"checkStatus", TextOrNull(Record.CheckStatus)}};
  doc["me"] = {{"installed", TextOrNull(Record.MeInstalled)},
               {"delivered", TextOrNull(Record.MeDelivered)},
               {"decision", TextOrNull(Record.MeDecision)}};
  doc["guards"] = std::move(guards);
  doc["bitLocker"] = {{"action", TextOrNull(Record.BitLockerAction)}};
  doc["steps"] = std::move(steps);
  const FirmwareIdentity& firmware = Record.Firmware;
  doc["firmware"] = {{"biosVendor", TextOrNull(firmware.BiosVendor)},
                     {"biosVersion", TextOrNull(firmware.BiosVersion)},
                     {"biosReleaseDate", TextOrNull(firmware.BiosReleaseDate)},
                     {"systemManufacturer", TextOrNull(firmware.SystemManufacturer)},
                     {"systemProduct", TextOrNull(firmware.SystemProduct)},
                     {"serialNumber", TextOrNull(firmware.SerialNumber)},
                     {"hostName", TextOrNull(firmware.HostName)}};
  doc["biosUpdate"] = {{"status", TextOrNull(Record.BiosUpdateStatus)},
                       {"replacedBios", TextOrNull(Record.ReplacedBios)}};
  doc["startUtc"] = UtcTime(Record.StartUtc);
  doc["endUtc"] = UtcTime(Record.EndUtc);
  return doc;
}

bool WriteAll(HANDLE File, const std::string& Text) {
  std::size_t done = 0;
  while (done < Text.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(Text.size() - done, 1 << 20));
    DWORD written = 0;
    if (!WriteFile(File, Text.data() + done, chunk, &written, nullptr) || written == 0) return false;
    done += written;
  }
  return true;
}

// A name no one can plant a file under beforehand: a new random GUID.
std::wstring TemporaryName(const std::wstring& Name) {
  GUID guid;
  wchar_t text[40] = {};
  if (FAILED(CoCreateGuid(&guid)) || StringFromGUID2(guid, text, 40) == 0) {
    return std::wstring();
  }
  std::wstring braced = text;
  return Name + L"." + braced.substr(1, braced.size() - 2) + L".tmp";
}

// The new text goes to a file of its own beside Path (same folder, so the
// move is a rename) and replaces Path only once it is complete and flushed.
// The tool runs elevated: the folder must be admin-only (AdminOnlyTarget),
// the temporary file is made new under an unguessable name, and a link or
// a file with a second name at Path is refused rather than replaced.
bool ReplaceFileWith(const std::wstring& Path, const std::string& Text, std::wstring& Refusal) {
  const AdminOnlyTarget target(Path);
  if (!target.Usable()) {
    Refusal = target.Refusal();
    return false;
  }
  if (!target.Replaceable(target.Name(), Refusal)) {
    return false;
  }
  const std::wstring temporary = TemporaryName(target.Name());
  if (temporary.empty()) {
    Refusal = L"no name for the temporary file could be made";
    return false;
  }
  DWORD error = ERROR_SUCCESS;
  const UniqueHandle file = target.Open(temporary, GENERIC_WRITE | DELETE, 0,
                                        AdminOnlyTarget::Disposition::CreateNew, error, Refusal);
  if (!file) {
    return false;
  }
  if (WriteAll(file.get(), Text) && FlushFileBuffers(file.get()) && target.Replaceable(target.Name(), Refusal) &&
      target.Rename(file.get(), target.Name())) {
    return true;
  }
  if (Refusal.empty()) {
    Refusal = Path + L" could not be written: error " + std::to_wstring(GetLastError());
  }
  FILE_DISPOSITION_INFO remove = {TRUE};
  SetFileInformationByHandle(file.get(), FileDispositionInfo, &remove, sizeof(remove));
  return false;
}

}  // namespace

std::string RunResultJson(const RunRecord& Record) {
  // Every text is valid UTF-8 already; replace only guards the promise not to throw.
  return Document(Record).dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

bool WriteRunResult(const std::wstring& Path, const RunRecord& Record, std::wstring& Refusal) {
  Refusal.clear();
  if (Path.empty()) return false;
  try {
    return ReplaceFileWith(Path, RunResultJson(Record), Refusal);
  } catch (...) {
    return false;  // out of memory while building the text
  }
}

bool WriteRunResult(const std::wstring& Path, const RunRecord& Record) {
  std::wstring refusal;
  return WriteRunResult(Path, Record, refusal);
}

}  // namespace update
