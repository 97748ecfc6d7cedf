// Helpers of the engine's and the window's tests: scratch folders, a kit laid
// out with the board simulator's stand-ins, the simulator's journal, and
// registry keys made and removed by a test.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Types.h"

namespace apptest {

// A Unix path of the build (Wine's drive Z: is the root) as a Windows path.
String WinPath(const char* UnixPath);
// Folder with its closing backslash.
String WithBackslash(String Folder);

// A skin picture of the source tree, e.g. "background/BG.png".
String SkinPicture(const char* Relative);

// A text as UTF-8 (board.ini takes paths this way).
std::string Utf8(const String& Text);
void WriteTextFile(const String& Path, const std::string& Utf8);
std::string ReadTextFile(const String& Path);
bool FileExists(const String& Path);
void WriteBinaryFile(const String& Path, const std::vector<std::uint8_t>& Bytes);
std::vector<std::uint8_t> ReadBinaryFile(const String& Path);

// A fresh folder under the build's scratch folder, removed with everything
// in it at the end of the scope. Path() ends with a backslash.
class ScratchFolder {
public:
  explicit ScratchFolder(const String& Name = L"scratch");
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const String& Path() const { return FPath; }

private:
  String FPath;
};

// The simulated board's answers, written into board.ini.
struct BoardSettings {
  std::string Model = "SIMBOARD-TEST";
  std::string MeVersion = "11.8.50.3425";
  int FlashResult = 0;
  int MeResult = 0;
  bool FlashCrash = false;          // the ROM tool crashes during the flash
  std::string CheckStatusText;      // written instead of the check's verdict
  bool AnswerModels = true;         // false: the ROM tool leaves Model out
  // Faults around the tools, which the tool guards against (simulator/README.md):
  std::string SwapWith;              // copied over SwapTarget right after the capsule check
  std::string SwapTarget;            // empty: the capsule the ROM tool was handed
  bool RecordCapsuleFolder = false;  // the check records capsule-folder.txt in the kit
  bool FlashInChild = false;         // the ROM tool hands the flash to a child and exits 0
  bool JournalWrites = false;        // ROM-WRITTEN and ME-WRITTEN lines in the journal
  std::string HangIn;                // steps that hang, e.g. "FlashBIOS,MeUpdate"
  int HangSeconds = 3600;
};

// A kit folder with the board simulator's stand-ins in their places, a
// board.ini, and its journal simulator.log.
class TestKit : public ScratchFolder {
public:
  explicit TestKit(const BoardSettings& Board = BoardSettings(), const String& Name = L"kit");
  void WriteBoard(const BoardSettings& Board);
  // Replaces Tool\Romgate.exe by the fake ROM tool, which answers
  // -GetFileInfo by copying fakerom-answer.ini (written here) to BIOSInfo.ini.
  void UseFakeRomTool(const std::string& Answer);
  void RemoveRomTool();
  // Adds the skin pictures (resource\button, resource\background).
  void AddSkin();
  // A capsule of the simulated board's format at Path.
  static void MakeCapsule(const String& Path, const std::string& Model, const std::string& Payload);
  String RomFile() const { return Path() + L"board.rom"; }
  std::string BoardIni() const { return ReadTextFile(Path() + L"board.ini"); }

  // The journal, one entry per program run: its name, working directory
  // (doubled backslashes folded, no closing backslash) and arguments.
  struct Run {
    String Program;
    String Directory;
    std::vector<String> Arguments;
  };
  std::vector<Run> Journal() const;
};

// Folds doubled backslashes and drops a closing one, so two spellings of the
// same folder compare equal.
String NormalFolder(String Folder);

// A registry key under HKEY_LOCAL_MACHINE restored at the end of the scope:
// removed when the test made it, its "MEIVersion" value put back otherwise.
class SavedMeKey {
public:
  explicit SavedMeKey(const String& Key);
  ~SavedMeKey();
  SavedMeKey(const SavedMeKey&) = delete;
  SavedMeKey& operator=(const SavedMeKey&) = delete;
  // Makes the key, with or without the value.
  void Make(bool WithValue);
  void Remove();

private:
  String FKey;
  bool FExisted = false;
  bool FHadValue = false;
  DWORD FType = 0;
  std::vector<BYTE> FData;
};


}  // namespace apptest
