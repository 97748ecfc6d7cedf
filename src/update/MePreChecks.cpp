#include "update/MePreChecks.h"

#include <windows.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "update/MakerFiles.h"
#include "update/WindowsSystem.h"
#include "update/PrivateRun.h"
#include "update/ProcessTree.h"
#include "update/UpdateRun.h"
#include "platform/Classes.h"
#include "platform/ComCtrls.h"
#include "platform/Seams.h"

namespace {

constexpr wchar_t VersionMarker[] = L"FW Version:";
constexpr std::size_t VersionMarkerLength = 11;

// Reads "MEIVersion" from Key; the value's type and contents do not matter,
// only whether it is there. False with Opened false when the key is missing.
bool ReadMeiVersion(const wchar_t* Key, bool& Opened) {
  HKEY key = nullptr;
  Opened = RegOpenKeyExW(HKEY_LOCAL_MACHINE, Key, 0, KEY_QUERY_VALUE | MeDriverView(), &key) == ERROR_SUCCESS;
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

wchar_t AsciiLower(wchar_t c) {
  return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

// The next place of the marker at or after From, found without regard to
// case, so that a marker spelled otherwise is seen too.
std::size_t FindMarker(const String& Text, std::size_t From) {
  for (std::size_t at = From; at + VersionMarkerLength <= Text.size(); ++at) {
    std::size_t i = 0;
    while (i < VersionMarkerLength && AsciiLower(Text[at + i]) == AsciiLower(VersionMarker[i])) {
      ++i;
    }
    if (i == VersionMarkerLength) {
      return at;
    }
  }
  return String::npos;
}

bool IsDigit(wchar_t c) {
  return c >= L'0' && c <= L'9';
}

bool IsControl(wchar_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F);
}

// The dotted number named by the marker at MarkerAt, split into its decimal
// parts; false when the line does not name one plainly (see the header).
bool ReadVersionAt(const String& Text, std::size_t MarkerAt, std::vector<String>& Parts) {
  Parts.clear();
  const bool startsLine = MarkerAt == 0 || Text[MarkerAt - 1] == L'\n' || Text[MarkerAt - 1] == L'\r';
  if (!startsLine || Text.compare(MarkerAt, VersionMarkerLength, VersionMarker) != 0) {
    return false;
  }
  const std::size_t lineEnd = std::min(Text.find_first_of(L"\r\n", MarkerAt), Text.size());
  std::size_t at = MarkerAt + VersionMarkerLength;
  if (at == lineEnd || Text[at] != L' ') {
    return false;
  }
  ++at;
  while (true) {
    const std::size_t begin = at;
    while (at < lineEnd && IsDigit(Text[at])) {
      ++at;
    }
    if (at == begin) {
      return false;
    }
    Parts.push_back(Text.substr(begin, at - begin));
    if (at < lineEnd && Text[at] == L'.') {
      ++at;
    } else {
      break;
    }
  }
  if (Parts.size() < 2) {
    return false;
  }
  // Text after the number ("10.0.0 H", "11.8.50.3425 (corporate)") names no
  // other version; it must be set off by a blank and be plain text.
  if (at == lineEnd) {
    return true;
  }
  if (Text[at] != L' ') {
    return false;
  }
  return std::none_of(Text.begin() + static_cast<std::ptrdiff_t>(at),
                      Text.begin() + static_cast<std::ptrdiff_t>(lineEnd), IsControl);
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

// The version a text names: every marker in it must name the same number
// plainly. False when there is none or they disagree.
bool ReadVersion(const String& Text, std::vector<String>& Parts) {
  Parts.clear();
  for (std::size_t at = FindMarker(Text, 0); at != String::npos; at = FindMarker(Text, at + 1)) {
    std::vector<String> named;
    if (!ReadVersionAt(Text, at, named)) {
      return false;
    }
    if (Parts.empty()) {
      Parts = std::move(named);
    } else if (CompareDottedNumbers(Parts, named) != 0) {
      return false;
    }
  }
  return !Parts.empty();
}

// Loads a version file into Reader; false when it is missing, cannot be
// read, or is larger than MaxVersionFileBytes, which is then not read: the
// 32-bit tool could not hold a file of a few hundred megabytes.
bool LoadVersionFile(const String& File, TRichEdit* Reader) {
  try {
    // Writers are kept out, so the size checked is the size read.
    TFileStream stream(File, fmOpenRead | fmShareDenyWrite);
    if (stream.Size() > MaxVersionFileBytes) {
      return false;
    }
    Reader->Lines()->LoadFromStream(stream);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

MeDecision ProbeAndDecide(TRichEdit* VersionFileReader, TRichEdit* VersionFwReader, ProbeStepReport& Step) {
  VersionFileReader->Lines()->Clear();
  VersionFwReader->Lines()->Clear();
  // The batch file writes the two files into its working directory, the
  // folder the maker's programs run from (the run's private copy); they are
  // read from there whatever the current directory.
  const String folder = MakerFolder();
  const String versionFile = folder + maker::DeliveredVersionFile;
  const String versionFw = folder + maker::InstalledVersionFile;
  // Files left by an earlier start must not stand in for this probe's
  // answer; when one cannot be deleted (read-only, locked), there is no
  // answer to trust.
  if (!RemoveStaleFile(versionFile) || !RemoveStaleFile(versionFw)) {
    return MeDecision::Unknown;
  }

  const String probe = folder + L"\\" + (IsRunningOnWow64() ? maker::MeProbe64 : maker::MeProbe);
  Step.CommandLine = L"\"" + probe + L"\"";
  // A probe that hangs is ended at its limit, and its half-written answer
  // is not read.
  String jobName;
  if (!NextStepJob(jobName)) {
    return MeDecision::Unknown;
  }
  Step.Result = RunStep(probe, folder, L"", StepLimits.ProbeMs, jobName);
  const bool answered = Step.Result.Ending != StepEnding::TimedOut;

  const bool read = answered && LoadVersionFile(versionFile, VersionFileReader) &&
                    LoadVersionFile(versionFw, VersionFwReader);
  DeleteFileW(versionFile.c_str());
  DeleteFileW(versionFw.c_str());
  if (!read) {
    return MeDecision::Unknown;
  }
  return DecideMeUpdate(VersionFileReader->Text(), VersionFwReader->Text());
}

}  // namespace

const wchar_t* MeDriverKey1() {
  return L"Software\\Intel\\AMT";
}

const wchar_t* MeDriverKey2() {
  return L"Software\\Intel\\ME";
}

// The registry's documented way to a view: Wow6432Node is the redirector's
// own name, not an interface. KEY_WOW64_64KEY is the native view of a 64-bit
// process, and 32-bit Windows ignores it.
REGSAM MeDriverView() {
  return IsRunningOnWow64() ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;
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

String NamedVersionText(const String& Text) {
  const std::size_t marker = FindMarker(Text, 0);
  if (marker == String::npos) {
    return String();
  }
  std::size_t begin = marker + VersionMarkerLength;
  std::size_t end = Text.find_first_of(L"\r\n", begin);
  if (end == String::npos) {
    end = Text.size();
  }
  while (begin < end && (Text[begin] == L' ' || Text[begin] == L'\t')) {
    ++begin;
  }
  return Text.substr(begin, end - begin);
}

MeDecision DecideMeUpdate(const String& DeliveredText, const String& InstalledText) {
  std::vector<String> delivered;
  std::vector<String> installed;
  if (!ReadVersion(DeliveredText, delivered) || !ReadVersion(InstalledText, installed)) {
    return MeDecision::Unknown;
  }
  return CompareDottedNumbers(delivered, installed) > 0 ? MeDecision::Needed : MeDecision::NotNeeded;
}

MeDecision ProbeMeVersions(TRichEdit* VersionFileReader, TRichEdit* VersionFwReader,
                           ProbeStepReport* Step) noexcept {
  MeDecision decision = MeDecision::Unknown;
  ProbeStepReport unused;
  // It runs on a thread of its own: nothing may escape it.
  try {
    decision = ProbeAndDecide(VersionFileReader, VersionFwReader, Step != nullptr ? *Step : unused);
  } catch (...) {
    decision = MeDecision::Unknown;
  }
  return decision;
}
