#include "Board.h"

#include <windows.h>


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

// The profile functions look a bare file name up in the Windows folder, so
// every initialisation file is named by its full path.
std::wstring FullPath(const std::wstring& path) {
  DWORD n = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (n == 0) return path;
  std::wstring full(n, L'\0');
  n = GetFullPathNameW(path.c_str(), n, full.data(), nullptr);
  full.resize(n);
  return full;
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
  std::wstring rom = ReadIniString(board.iniPath, s, L"Rom", L"board.rom");
  board.romPath = IsAbsolute(rom) ? rom : kitFolder + rom;
  board.meVersion = ReadIniString(board.iniPath, s, L"MeVersion", L"");
  int seconds = static_cast<int>(GetPrivateProfileIntW(s, L"FlashSeconds", 8, board.iniPath.c_str()));
  board.flashSeconds = seconds < 0 ? 0 : seconds > 3600 ? 3600 : seconds;
  board.flashResult = static_cast<int>(GetPrivateProfileIntW(s, L"FlashResult", 0, board.iniPath.c_str()));
  board.meResult = static_cast<int>(GetPrivateProfileIntW(s, L"MeResult", 0, board.iniPath.c_str()));
  board.flashCrash = GetPrivateProfileIntW(s, L"FlashCrash", 0, board.iniPath.c_str()) != 0;
  board.checkStatusText = ReadIniString(board.iniPath, s, L"CheckStatusText", L"");
  board.answerModels = GetPrivateProfileIntW(s, L"AnswerModels", 1, board.iniPath.c_str()) != 0;
  return true;
}

bool SetBoardMeVersion(const Board& board, const std::wstring& version) {
  bool ok = WritePrivateProfileStringW(L"Board", L"MeVersion", version.c_str(), board.iniPath.c_str());
  // Flushes the profile cache so the next stand-in reads the new version.
  WritePrivateProfileStringW(nullptr, nullptr, nullptr, board.iniPath.c_str());
  return ok;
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
  std::wstring full = FullPath(path);
  DWORD attributes = GetFileAttributesW(full.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
  version = ReadIniString(full, L"ME Image", L"Version", L"");
  return IsDottedVersion(version);
}

}  // namespace sim
