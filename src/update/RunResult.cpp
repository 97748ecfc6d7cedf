#include "update/RunResult.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/Handles.h"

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

// The new text goes to a file of its own beside Path (same volume, so the
// move is a rename) and replaces Path only once it is complete and flushed.
// The temporary name is made new (CREATE_NEW): the tool runs elevated, and a
// file or link someone planted under that name is never written through.
bool ReplaceFileWith(const std::wstring& Path, const std::string& Text) {
  const std::wstring stem = Path + L"." + std::to_wstring(GetCurrentProcessId()) + L"-";
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::wstring temporary = stem + std::to_wstring(attempt) + L".tmp";
    UniqueHandle file(CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
      const DWORD error = GetLastError();
      if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
      return false;
    }
    const bool complete = WriteAll(file.get(), Text) && FlushFileBuffers(file.get());
    file.reset();
    if (complete &&
        MoveFileExW(temporary.c_str(), Path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
      return true;
    }
    DeleteFileW(temporary.c_str());
    return false;
  }
  return false;
}

}  // namespace

std::string RunResultJson(const RunRecord& Record) {
  // Every text is valid UTF-8 already; replace only guards the promise not to throw.
  return Document(Record).dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

bool WriteRunResult(const std::wstring& Path, const RunRecord& Record) {
  if (Path.empty()) return false;
  try {
    return ReplaceFileWith(Path, RunResultJson(Record));
  } catch (...) {
    return false;  // out of memory while building the text
  }
}

}  // namespace update
