#include "Board.h"

#include "StandIn.h"
#include "Capsule.h"

#include <windows.h>

#include <cstdio>
#include <cwctype>
#include <vector>


namespace sim {

namespace {

std::wstring ReadIniString(const std::wstring& file, const wchar_t* section, const wchar_t* key,
                           const wchar_t* fallback) {
  wchar_t buffer[1024];
  GetPrivateProfileStringW(section, key, fallback, buffer, 1024, file.c_str());
  return buffer;
}

bool IsAbsolute(const std::wstring& path) {
  return (path.size() >= 2 && path[1] == L':') ||
         (path.size() >= 2 && path[0] == L'\\' && path[1] == L'\\');
}

std::wstring InKit(const std::wstring& kitFolder, const std::wstring& path) {
  return IsAbsolute(path) ? path : kitFolder + path;
}

std::wstring Trimmed(const std::wstring& text) {
  std::size_t first = 0, last = text.size();
  while (first < last && std::iswspace(text[first])) ++first;
  while (last > first && std::iswspace(text[last - 1])) --last;
  return text.substr(first, last - first);
}

// "GetFileInfo, flashbios": the bits of the named steps; false with the
// first name that is no step.
bool ParseSteps(const std::wstring& list, unsigned& steps, std::wstring& unknown) {
  static const struct {
    const wchar_t* name;
    Step step;
  } kSteps[] = {
      {L"QoUpIoIns", Step::QoUpIoIns}, {L"GetROMInfo", Step::GetROMInfo},
      {L"GetFileInfo", Step::GetFileInfo}, {L"Probe", Step::Probe},
      {L"FlashBIOS", Step::FlashBIOS}, {L"MeUpdate", Step::MeUpdate},
  };
  steps = 0;
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t comma = list.find(L',', start);
    if (comma == std::wstring::npos) comma = list.size();
    std::wstring name = Trimmed(list.substr(start, comma - start));
    start = comma + 1;
    if (name.empty()) continue;
    bool known = false;
    for (const auto& s : kSteps) {
      if (EqualsNoCase(name, s.name)) {
        steps |= 1u << static_cast<unsigned>(s.step);
        known = true;
      }
    }
    if (!known) {
      unknown = name;
      return false;
    }
  }
  return true;
}

}  // namespace

bool LoadBoard(const std::wstring& kitFolder, Board& board, std::wstring& why) {
  board = Board{};
  board.iniPath = kitFolder + L"board.ini";
  DWORD attributes = GetFileAttributesW(board.iniPath.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    why = L"no simulated board: " + board.iniPath + L" is missing";
    return false;
  }
  const wchar_t* s = L"Board";
  board.model = ReadIniString(board.iniPath, s, L"Model", L"");
  if (board.model.empty()) {
    why = L"no simulated board: " + board.iniPath + L" names no Model";
    return false;
  }
  board.romPath = InKit(kitFolder, ReadIniString(board.iniPath, s, L"Rom", L"board.rom"));
  board.meVersion = ReadIniString(board.iniPath, s, L"MeVersion", L"");
  // Without its own BiosVersion a board runs the image its ROM file holds.
  board.biosVersion = ReadIniString(board.iniPath, s, L"BiosVersion", L"");
  if (board.biosVersion.empty()) board.biosVersion = ImageBiosVersion(board.romPath);
  board.keepsOldBios = GetPrivateProfileIntW(s, L"KeepOldBios", 0, board.iniPath.c_str()) != 0;
  int seconds = static_cast<int>(GetPrivateProfileIntW(s, L"FlashSeconds", 8, board.iniPath.c_str()));
  board.flashSeconds = seconds < 0 ? 0 : seconds > 3600 ? 3600 : seconds;
  board.flashResult = static_cast<int>(GetPrivateProfileIntW(s, L"FlashResult", 0, board.iniPath.c_str()));
  board.meResult = static_cast<int>(GetPrivateProfileIntW(s, L"MeResult", 0, board.iniPath.c_str()));
  board.flashCrash = GetPrivateProfileIntW(s, L"FlashCrash", 0, board.iniPath.c_str()) != 0;
  board.checkStatusText = ReadIniString(board.iniPath, s, L"CheckStatusText", L"");
  board.answerModels = GetPrivateProfileIntW(s, L"AnswerModels", 1, board.iniPath.c_str()) != 0;
  std::wstring swapWith = ReadIniString(board.iniPath, s, L"SwapWith", L"");
  if (!swapWith.empty()) board.swapWith = FullPath(InKit(kitFolder, swapWith));
  std::wstring swapTarget = ReadIniString(board.iniPath, s, L"SwapTarget", L"");
  if (!swapTarget.empty()) board.swapTarget = FullPath(InKit(kitFolder, swapTarget));
  board.recordCapsuleFolder =
      GetPrivateProfileIntW(s, L"RecordCapsuleFolder", 0, board.iniPath.c_str()) != 0;
  board.flashInChild = GetPrivateProfileIntW(s, L"FlashInChild", 0, board.iniPath.c_str()) != 0;
  board.journalWrites = board.flashInChild ||
                        GetPrivateProfileIntW(s, L"JournalWrites", 0, board.iniPath.c_str()) != 0;
  std::wstring unknown;
  if (!ParseSteps(ReadIniString(board.iniPath, s, L"HangIn", L""), board.hangIn, unknown)) {
    why = L"no simulated board: HangIn in " + board.iniPath + L" names no step called '" + unknown + L"'";
    return false;
  }
  int hang = static_cast<int>(GetPrivateProfileIntW(s, L"HangSeconds", 3600, board.iniPath.c_str()));
  board.hangSeconds = hang < 0 ? 0 : hang > 86400 ? 86400 : hang;
  return true;
}

bool SetBoardMeVersion(const Board& board, const std::wstring& version) {
  bool ok = WritePrivateProfileStringW(L"Board", L"MeVersion", version.c_str(), board.iniPath.c_str());
  // Flushes the profile cache so the next stand-in reads the new version.
  WritePrivateProfileStringW(nullptr, nullptr, nullptr, board.iniPath.c_str());
  return ok;
}

std::wstring ImageBiosVersion(const std::wstring& romPath) {
  std::vector<std::uint8_t> image;
  DWORD error = 0;
  if (!ReadWholeFile(romPath, image, error, kMaxCapsuleFileSize)) return L"";
  wchar_t text[16];
  swprintf(text, 16, L"SIM-%08X", static_cast<unsigned>(Crc32(image.data(), image.size())));
  return text;
}

bool PinRunningBios(const Board& board) {
  if (!WritePrivateProfileStringW(L"Board", L"BiosVersion", board.biosVersion.c_str(), board.iniPath.c_str()))
    return false;
  WritePrivateProfileStringW(nullptr, nullptr, nullptr, board.iniPath.c_str());
  return true;
}

bool RestartBoard(const std::wstring& kitFolder, std::wstring& running, std::wstring& why) {
  Board board;
  if (!LoadBoard(kitFolder, board, why)) return false;
  running = board.biosVersion;
  const std::wstring image = ImageBiosVersion(board.romPath);
  if (board.keepsOldBios || image.empty() || image == running) return true;
  if (!WritePrivateProfileStringW(L"Board", L"BiosVersion", image.c_str(), board.iniPath.c_str())) {
    why = L"board.ini could not be written";
    return false;
  }
  WritePrivateProfileStringW(nullptr, nullptr, nullptr, board.iniPath.c_str());
  running = image;
  return true;
}

void HangIfAsked(const Board& board, Step step) {
  if (board.HangsIn(step)) Sleep(static_cast<DWORD>(board.hangSeconds) * 1000);
}

bool IsDottedVersion(const std::wstring& text) {
  if (text.empty() || text.front() == L'.' || text.back() == L'.') return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == L'.') {
      if (text[i + 1] == L'.') return false;
    } else if (text[i] < L'0' || text[i] > L'9') {
      return false;
    }
  }
  return true;
}

bool ReadMeImageVersion(const std::wstring& path, std::wstring& version) {
  // The profile functions look a bare file name up in the Windows folder, so
  // the image is named by its full path.
  std::wstring full = FullPath(path);
  DWORD attributes = GetFileAttributesW(full.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
  version = ReadIniString(full, L"ME Image", L"Version", L"");
  return IsDottedVersion(version);
}

}  // namespace sim
