#include "app/MePreChecks.h"

#include <windows.h>

#include <algorithm>
#include <vector>

#include "app/ProcessValues.h"
#include "app/UpdateWorker.h"
#include "platform/ComCtrls.h"
#include "platform/Seams.h"

namespace {

constexpr wchar_t VersionMarker[] = L"FW Version:";
constexpr std::size_t VersionMarkerLength = 11;
// The marker and the one separator character that follows it.
constexpr std::size_t VersionTextOffset = VersionMarkerLength + 1;

// Reads "MEIVersion" from Key; the value's type and contents do not matter,
// only whether it is there. False with Opened false when the key is missing.
bool ReadMeiVersion(const wchar_t* Key, bool& Opened) {
  HKEY key = nullptr;
  Opened = RegOpenKeyExW(HKEY_LOCAL_MACHINE, Key, 0, KEY_QUERY_VALUE, &key) == ERROR_SUCCESS;
  if (!Opened) {
    return false;
  }
  std::vector<BYTE> data(256, 0);
  DWORD size = static_cast<DWORD>(data.size());
  const LONG read = RegQueryValueExW(key, L"MEIVersion", nullptr, nullptr, data.data(), &size);
  RegCloseKey(key);
  // A value longer than the buffer is there all the same.
  return read == ERROR_SUCCESS || read == ERROR_MORE_DATA;
}

bool IsBlank(wchar_t c) {
  return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' || c == L'\0';
}

// The version named after the marker at MarkerAt, up to the end of its line,
// without surrounding blanks.
String VersionOnLine(const String& Text, std::size_t MarkerAt) {
  std::size_t begin = MarkerAt + VersionMarkerLength;
  std::size_t end = Text.find_first_of(L"\r\n", begin);
  if (end == String::npos) {
    end = Text.size();
  }
  while (begin < end && IsBlank(Text[begin])) {
    ++begin;
  }
  while (end > begin && IsBlank(Text[end - 1])) {
    --end;
  }
  return Text.substr(begin, end - begin);
}

bool IsDigit(wchar_t c) {
  return c >= L'0' && c <= L'9';
}

// The dotted number a version starts with, split into its decimal parts:
// "10.0.0 H" and "10.0.0" give 10, 0, 0; a dot not followed by a digit ends
// the number. False when the version does not start with a digit.
bool SplitLeadingDottedNumber(const String& Version, std::vector<String>& Parts) {
  Parts.clear();
  std::size_t at = 0;
  while (at < Version.size() && IsDigit(Version[at])) {
    const std::size_t begin = at;
    while (at < Version.size() && IsDigit(Version[at])) {
      ++at;
    }
    Parts.push_back(Version.substr(begin, at - begin));
    if (at + 1 < Version.size() && Version[at] == L'.' && IsDigit(Version[at + 1])) {
      ++at;
    } else {
      break;
    }
  }
  return !Parts.empty();
}

// Compares two decimal numbers of any length: fewer digits (after leading
// zeros) is smaller, equal lengths compare digit by digit.
int CompareDecimal(const String& A, const String& B) {
  const String a = A.substr(std::min(A.find_first_not_of(L'0'), A.size()));
  const String b = B.substr(std::min(B.find_first_not_of(L'0'), B.size()));
  if (a.size() != b.size()) {
    return a.size() < b.size() ? -1 : 1;
  }
  return a.compare(b) < 0 ? -1 : (a.compare(b) > 0 ? 1 : 0);
}

int CompareDottedNumbers(const std::vector<String>& A, const std::vector<String>& B) {
  const std::size_t count = std::max(A.size(), B.size());
  for (std::size_t i = 0; i < count; ++i) {
    const String a = i < A.size() ? A[i] : L"0";
    const String b = i < B.size() ? B[i] : L"0";
    const int order = CompareDecimal(a, b);
    if (order != 0) {
      return order;
    }
  }
  return 0;
}

String TextFromVersionOn(const String& Text, std::size_t MarkerAt) {
  const std::size_t begin = MarkerAt + VersionTextOffset;
  return begin < Text.size() ? Text.substr(begin) : String();
}

}  // namespace

const wchar_t* MeDriverKey1() {
  return IsRunningOnWow64() ? L"Software\\Wow6432Node\\Intel\\AMT" : L"Software\\Intel\\AMT";
}

const wchar_t* MeDriverKey2() {
  return IsRunningOnWow64() ? L"Software\\Wow6432Node\\Intel\\ME" : L"Software\\Intel\\ME";
}

bool IsMeDriverInstalled() {
  bool opened = false;
  if (ReadMeiVersion(MeDriverKey1(), opened)) {
    return true;
  }
  if (!opened) {
    return false;
  }
  return ReadMeiVersion(MeDriverKey2(), opened);
}

bool IsMeImageNewer(const String& DeliveredText, const String& InstalledText) {
  const std::size_t delivered = DeliveredText.find(VersionMarker);
  const std::size_t installed = InstalledText.find(VersionMarker);
  if (delivered == String::npos || installed == String::npos) {
    return false;
  }
  std::vector<String> deliveredParts;
  std::vector<String> installedParts;
  // Text after the number ("10.0.0 H", "11.8.50.3425 (corporate)") names
  // no other version: the numbers decide.
  if (SplitLeadingDottedNumber(VersionOnLine(DeliveredText, delivered), deliveredParts) &&
      SplitLeadingDottedNumber(VersionOnLine(InstalledText, installed), installedParts)) {
    return CompareDottedNumbers(deliveredParts, installedParts) > 0;
  }
  // A side without a leading number: the first differing code unit decides, a proper
  // prefix being smaller (wchar_t is an unsigned 16-bit unit on Windows).
  return TextFromVersionOn(DeliveredText, delivered) > TextFromVersionOn(InstalledText, installed);
}

void ProbeMeVersions(TRichEdit* VersionFileReader, TRichEdit* VersionFwReader) {
  MeUpdateNeeded = false;
  // The batch file writes the two files into its working directory, the
  // tool's folder; they are read from there whatever the current directory.
  const String folder = platform::seams::ToolFolder();
  const String versionFile = folder + L"version_file";
  const String versionFw = folder + L"version_fw";
  // Files left by an earlier start must not stand in for this probe's
  // answer; when one cannot be deleted (read-only, locked), there is no
  // answer to trust, and so no ME update.
  if (!RemoveStaleFile(versionFile) || !RemoveStaleFile(versionFw)) {
    return;
  }

  const String probe = folder + (IsRunningOnWow64() ? L"\\fwprobe64.bat" : L"\\fwprobe.bat");
  RunAndWait(probe, folder, L"");

  VersionFileReader->Lines()->LoadFromFile(versionFile);
  VersionFwReader->Lines()->LoadFromFile(versionFw);
  MeUpdateNeeded = IsMeImageNewer(VersionFileReader->Text(), VersionFwReader->Text());

  DeleteFileW(versionFile.c_str());
  DeleteFileW(versionFw.c_str());
}
