// Libraries planted beside the elevated tool: the executable imports only
// libraries that Windows takes from its own folder whatever lies beside the
// program, and a library loaded late by name is not taken from the
// program's folder once the search is restricted.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "AppTestSupport.h"

namespace {

// The import table of a PE file (32- or 64-bit), lower-case names; the
// delay-load table too, which the loader also searches by name.
std::vector<std::string> ImportedLibraries(const String& Path, std::string& Error) {
  const std::vector<std::uint8_t> image = apptest::ReadBinaryFile(Path);
  auto at = [&image](std::size_t Offset, std::size_t Size) {
    if (Offset > image.size() || Size > image.size() - Offset) {
      throw std::runtime_error("outside the file");
    }
    return image.data() + Offset;
  };
  std::vector<std::string> names;
  try {
    IMAGE_DOS_HEADER dos;
    std::memcpy(&dos, at(0, sizeof(dos)), sizeof(dos));
    const std::size_t nt = static_cast<std::size_t>(dos.e_lfanew);
    IMAGE_FILE_HEADER file;
    std::memcpy(&file, at(nt + 4, sizeof(file)), sizeof(file));
    const std::size_t optional = nt + 4 + sizeof(file);
    WORD magic = 0;
    std::memcpy(&magic, at(optional, 2), 2);
    IMAGE_DATA_DIRECTORY directories[16];
    const std::size_t directoriesAt =
        optional + (magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC ? offsetof(IMAGE_OPTIONAL_HEADER64, DataDirectory)
                                                           : offsetof(IMAGE_OPTIONAL_HEADER32, DataDirectory));
    std::memcpy(directories, at(directoriesAt, sizeof(directories)), sizeof(directories));
    std::vector<IMAGE_SECTION_HEADER> sections(file.NumberOfSections);
    std::memcpy(sections.data(), at(optional + file.SizeOfOptionalHeader, sections.size() * sizeof(sections[0])),
                sections.size() * sizeof(sections[0]));
    auto offsetOf = [&sections](DWORD Rva) -> std::size_t {
      for (const IMAGE_SECTION_HEADER& section : sections) {
        if (Rva >= section.VirtualAddress && Rva < section.VirtualAddress + section.SizeOfRawData) {
          return Rva - section.VirtualAddress + section.PointerToRawData;
        }
      }
      throw std::runtime_error("an address outside every section");
    };
    auto nameAt = [&](DWORD Rva) {
      const char* text = reinterpret_cast<const char*>(at(offsetOf(Rva), 1));
      std::string name(text, strnlen(text, image.size() - offsetOf(Rva)));
      std::transform(name.begin(), name.end(), name.begin(), [](char c) { return static_cast<char>(tolower(c)); });
      return name;
    };
    const IMAGE_DATA_DIRECTORY& imports = directories[IMAGE_DIRECTORY_ENTRY_IMPORT];
    for (std::size_t i = 0; imports.VirtualAddress != 0; ++i) {
      IMAGE_IMPORT_DESCRIPTOR entry;
      std::memcpy(&entry, at(offsetOf(imports.VirtualAddress) + i * sizeof(entry), sizeof(entry)), sizeof(entry));
      if (entry.Name == 0) {
        break;
      }
      names.push_back(nameAt(entry.Name));
    }
    const IMAGE_DATA_DIRECTORY& delayed = directories[IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT];
    for (std::size_t i = 0; delayed.VirtualAddress != 0; ++i) {
      DWORD entry[8];  // attributes, then the name's address
      std::memcpy(entry, at(offsetOf(delayed.VirtualAddress) + i * sizeof(entry), sizeof(entry)), sizeof(entry));
      if (entry[1] == 0) {
        break;
      }
      names.push_back(nameAt(entry[1]));
    }
  } catch (const std::exception& error) {
    Error = error.what();
  }
  return names;
}

TEST(LibrarySearch, TheToolImportsOnlyLibrariesTheSystemTakesFromItsOwnFolder) {
  // Windows' known DLLs always come from System32. The common controls come
  // through the manifest's side-by-side assembly, not by a search.
  const std::set<std::string> system = {"kernel32.dll", "user32.dll",  "gdi32.dll",   "advapi32.dll",
                                        "shell32.dll",  "ole32.dll",   "oleaut32.dll", "comdlg32.dll",
                                        "shlwapi.dll",  "msvcrt.dll",  "imm32.dll",   "comctl32.dll"};
  std::string error;
  const std::vector<std::string> imports = ImportedLibraries(apptest::WinPath(APP_TEST_BIOSUPDATE), error);
  ASSERT_EQ(error, "");
  ASSERT_FALSE(imports.empty());
  EXPECT_NE(std::find(imports.begin(), imports.end(), "kernel32.dll"), imports.end());
  for (const std::string& name : imports) {
    EXPECT_TRUE(system.count(name) == 1) << name << " may be found beside the tool";
  }
}

// The probe program and a planted library in a scratch folder, as the tool
// and a planted library would lie in a downloads folder.
class PlantedLibrary : public ::testing::Test {
protected:
  DWORD Probe(const wchar_t* Mode, const wchar_t* Name) {
    const String folder = FFolder.Path();
    CopyFileW(apptest::WinPath(APP_TEST_PLANT_PROBE).c_str(), (folder + L"PlantProbe.exe").c_str(), FALSE);
    CopyFileW(apptest::WinPath(APP_TEST_PLANT).c_str(), (folder + Name).c_str(), FALSE);
    String command = L"\"" + folder + L"PlantProbe.exe\" " + Mode + L" " + Name;
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(), &startup,
                        &process)) {
      ADD_FAILURE() << "the probe did not start";
      return 99;
    }
    WaitForSingleObject(process.hProcess, 60000);
    DWORD code = 99;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return code;
  }
  apptest::ScratchFolder FFolder{L"downloads"};
};

constexpr DWORD PlantLoaded = 1;
constexpr DWORD NotLoaded = 2;

// Wine takes its own library for every system name, wherever a plant lies,
// so a private name stands for the system's here: what counts is whether the
// program's folder is searched at all.
TEST_F(PlantedLibrary, ALibraryLoadedLateByNameIsNotTakenFromTheProgramsFolder) {
  // Without the restriction the program's folder is searched first...
  EXPECT_EQ(Probe(L"open", L"plantname.dll"), PlantLoaded);
  // ...and with it, not at all.
  EXPECT_EQ(Probe(L"restricted", L"plantname.dll"), NotLoaded);
}

}  // namespace
