// The language binding against real libraries: the test language library
// (lengths and names on request), the same library without QoGetLangName,
// a file that is no library, and no library at all.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "AppTestSupport.h"
#include "platform/Seams.h"
#include "support/QoMultiLangDll.h"

using namespace platform::seams;

namespace {

struct Box {
  HWND Owner;
  String Text;
  String Caption;
  UINT Flags;
};

// The test library's own exports, reached in the loaded module.
class TestLibrary {
public:
  explicit TestLibrary(const String& Folder)
      : FModule(GetModuleHandleW((Folder + L"QoMultiLang.dll").c_str())) {}
  bool Loaded() const { return FModule != nullptr; }
  std::vector<std::uint32_t> TakeCapacities() {
    auto count = Proc<std::uint32_t (*)(std::uint32_t*, std::uint32_t)>("TestCapacities");
    std::vector<std::uint32_t> capacities(200);
    capacities.resize(count(capacities.data(), static_cast<std::uint32_t>(capacities.size())));
    Proc<void (*)()>("TestClearCapacities")();
    return capacities;
  }
  void SetLangName(const wchar_t* Name, BOOL Result) {
    Proc<void (*)(const wchar_t*, BOOL)>("TestSetLangName")(Name, Result);
  }
  unsigned LangNameCalls() { return Proc<unsigned (*)()>("TestLangNameCalls")(); }
  void SetTranslation(const wchar_t* Source, const wchar_t* Translation) {
    Proc<void (*)(const wchar_t*, const wchar_t*)>("TestSetTranslation")(Source, Translation);
  }

private:
  template <class F>
  F Proc(const char* Name) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(FModule, Name)));
  }
  HMODULE FModule;
};

class LangBindingTest : public ::testing::Test {
protected:
  // Boxes are recorded, never shown.
  ScopedSeam<MessageBoxFn> FBoxSeam{MessageBoxSeam, [this](HWND Owner, const String& Text, const String& Caption,
                                                          UINT Flags) {
                                      FBoxes.push_back(Box{Owner, Text, Caption, Flags});
                                      return IDOK;
                                    }};
  std::vector<Box> FBoxes;
};

// Binds a fresh instance (not the process's one) to the library in Folder.
class BoundIn {
public:
  explicit BoundIn(const String& Folder)
      : FSeam(ToolFolderSeam, ToolFolderFn([Folder] { return Folder; })), FLang() {}
  QoMultiLangDll& operator*() { return FLang; }
  QoMultiLangDll* operator->() { return &FLang; }

private:
  ScopedSeam<ToolFolderFn> FSeam;
  QoMultiLangDll FLang;
};

TEST_F(LangBindingTest, LibraryPathIsTheToolFolderAndTheLibraryName) {
  BoundIn lang(apptest::LangLengthsFolder());
  ScopedSeam folder(ToolFolderSeam, ToolFolderFn([] { return String(L"C:\\kit\\"); }));
  EXPECT_EQ(lang->GetDllPath(), L"C:\\kit\\QoMultiLang.dll");
}

TEST_F(LangBindingTest, BufferGrowsUntilTheTranslationFits) {
  BoundIn lang(apptest::LangLengthsFolder());
  ASSERT_TRUE(lang->IsBound());
  TestLibrary library(apptest::LangLengthsFolder());
  ASSERT_TRUE(library.Loaded());
  library.TakeCapacities();

  struct Case {
    const wchar_t* Length;
    std::size_t Expected;
    std::vector<std::uint32_t> Capacities;
  };
  const Case cases[] = {
      {L"1022", 1022, {1024}},
      // Exactly capacity - 1 may have been cut short: fetched again.
      {L"1023", 1023, {1024, 2048}},
      {L"3000", 3000, {1024, 2048, 3072}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "length " << c.Expected);
    const std::wstring text = lang->TranslateStr(c.Length);
    EXPECT_EQ(text, std::wstring(c.Expected, L'x'));
    EXPECT_EQ(library.TakeCapacities(), c.Capacities);
  }
  EXPECT_TRUE(FBoxes.empty());
}

TEST_F(LangBindingTest, GrowthStopsAtItsBoundAndKeepsWhatItGot) {
  BoundIn lang(apptest::LangLengthsFolder());
  TestLibrary library(apptest::LangLengthsFolder());
  library.TakeCapacities();
  // The library claims a million characters; the binding stops at 64 Ki.
  const std::wstring text = lang->TranslateStr(L"1000000");
  const std::vector<std::uint32_t> capacities = library.TakeCapacities();
  ASSERT_EQ(capacities.size(), QoMultiLangDll::MaxTranslateCapacity / QoMultiLangDll::TranslateChunk);
  EXPECT_EQ(capacities.back(), QoMultiLangDll::MaxTranslateCapacity);
  EXPECT_EQ(text, std::wstring(QoMultiLangDll::MaxTranslateCapacity - 1, L'x'));
}

TEST_F(LangBindingTest, TranslatesThroughTheCatalogueAndPassesUnknownTextsThrough) {
  BoundIn lang(apptest::LangLengthsFolder());
  TestLibrary library(apptest::LangLengthsFolder());
  library.SetTranslation(L"Browse", L"Durchsuchen");
  EXPECT_EQ(lang->TranslateStr(L"Browse"), L"Durchsuchen");
  EXPECT_EQ(lang->TranslateStr(L"Not in any catalogue"), L"Not in any catalogue");
  library.SetTranslation(L"Browse", nullptr);
}

TEST_F(LangBindingTest, LanguageNameAndItsFailureBox) {
  BoundIn lang(apptest::LangLengthsFolder());
  TestLibrary library(apptest::LangLengthsFolder());
  library.SetLangName(L"Thai", TRUE);
  EXPECT_EQ(lang->GetLangName(), L"Thai");
  EXPECT_TRUE(FBoxes.empty());

  // Only the low byte of the answer counts: 0x100 is a failure.
  library.SetLangName(L"Thai", 0x100);
  const unsigned before = library.LangNameCalls();
  EXPECT_EQ(lang->GetLangName(), L"");
  EXPECT_EQ(lang->GetLangName(), L"");
  EXPECT_EQ(library.LangNameCalls(), before + 2);
  ASSERT_EQ(FBoxes.size(), 2u);
  for (const Box& box : FBoxes) {
    EXPECT_EQ(box.Owner, nullptr);
    EXPECT_EQ(box.Text, L"QoGetLangName error");
    EXPECT_EQ(box.Caption, L"QoMultiLangDll");
    EXPECT_EQ(box.Flags, static_cast<UINT>(MB_OK | MB_ICONWARNING));
  }
  library.SetLangName(L"English", TRUE);
}

TEST_F(LangBindingTest, ProgramWideFunctionsAskTheLibraryEachTime) {
  TestLibrary library(apptest::LangLengthsFolder());
  library.SetLangName(L"German", TRUE);
  library.SetTranslation(L"Exit", L"Beenden");
  const unsigned before = library.LangNameCalls();
  EXPECT_EQ(GetLanguageName(), L"German");
  EXPECT_EQ(GetLanguageName(), L"German");
  EXPECT_EQ(library.LangNameCalls(), before + 2);
  EXPECT_EQ(TranslateText(L"Exit"), L"Beenden");
  library.SetTranslation(L"Exit", nullptr);
  EXPECT_EQ(TranslateText(L"Exit"), L"Exit");
  library.SetLangName(L"English", TRUE);
}

TEST_F(LangBindingTest, UnboundLibrariesAnswerQuietly) {
  apptest::ScratchFolder empty;
  apptest::ScratchFolder notALibrary;
  apptest::WriteTextFile(notALibrary.Path() + L"QoMultiLang.dll", "not a library");
  const String folders[] = {empty.Path(), notALibrary.Path(), apptest::LangHalfFolder()};
  for (const String& folder : folders) {
    SCOPED_TRACE(testing::Message() << "folder " << testing::PrintToString(folder));
    BoundIn lang(folder);
    EXPECT_FALSE(lang->IsBound());
    EXPECT_EQ(lang->TranslateStr(L"Select BIOS file."), L"Select BIOS file.");
    EXPECT_EQ(lang->GetLangName(), L"");
  }
  EXPECT_TRUE(FBoxes.empty());
  // The library without QoGetLangName was let go again.
  EXPECT_EQ(GetModuleHandleW((apptest::LangHalfFolder() + L"QoMultiLang.dll").c_str()), nullptr);
}

}  // namespace
