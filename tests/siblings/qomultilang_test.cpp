// QoMultiLang.dll, loaded from a copy in a scratch folder, so that each test
// chooses its own setting file and catalogues.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "QoMultiLang/LanguageChoice.h"
#include "QoMultiLang/LanguageTable.h"
#include "QoMultiLang/QoMultiLangApi.h"
#include "app/Texts.h"
#include "SiblingDll.h"

using siblings_test::ScratchFolder;
using siblings_test::SiblingDll;

namespace {

// Every text the tool passes through the library: the tool's own list.
const std::vector<std::wstring> kToolTexts = [] {
  std::vector<std::wstring> all;
  for (const texts::ToolText& text : texts::All) all.push_back(text.English);
  return all;
}();

// A copy of the library in its own folder, with the given setting and catalogues.
class LanguageKit {
 public:
  // `setting`: the Name= of QoMultiLang.ini, or null for no setting file.
  // `shippedCatalogues`: copy the built Language folder beside the copy.
  LanguageKit(const wchar_t* setting, bool shippedCatalogues) {
    const std::wstring dll = m_folder.Path() + L"QoMultiLang.dll";
    EXPECT_TRUE(CopyFileW((siblings_test::ProgramFolder() + L"QoMultiLang.dll").c_str(), dll.c_str(), FALSE));
    std::filesystem::create_directories(m_folder.Path() + L"Language");
    if (shippedCatalogues)
      std::filesystem::copy(siblings_test::ProgramFolder() + L"Language", m_folder.Path() + L"Language",
                            std::filesystem::copy_options::recursive);
    if (setting) {
      EXPECT_TRUE(WritePrivateProfileStringW(L"Language", L"Name", setting,
                                             (m_folder.Path() + L"QoMultiLang.ini").c_str()));
    }
  }

  void AddCatalogue(const std::wstring& stem, const std::string& utf8) {
    EXPECT_TRUE(siblings_test::WriteUtf8File(m_folder.Path() + L"Language\\" + stem + L".po", utf8));
  }

  // Loads the copy; the language is chosen at its first call.
  void Load() {
    m_dll = std::make_unique<SiblingDll>(m_folder.Path() + L"QoMultiLang.dll");
    ASSERT_TRUE(m_dll->Loaded());
    m_translate = m_dll->Proc<QoTranslateStrFn>("QoTranslateStr");
    m_name = m_dll->Proc<QoGetLangNameFn>("QoGetLangName");
    ASSERT_TRUE(m_translate && m_name);
  }

  std::wstring Translate(const std::wstring& source) const {
    // The tool's own rule: a result of capacity - 1 or more asks again.
    for (uint32_t capacity = 1024;; capacity += 1024) {
      std::vector<wchar_t> buffer(capacity);
      const uint32_t n = m_translate(source.c_str(), buffer.data(), capacity);
      if (n < capacity - 1) return buffer.data();
    }
  }
  std::wstring Name() const {
    wchar_t buffer[QOMULTILANG_NAME_CHARS];
    std::fill(std::begin(buffer), std::end(buffer), L'#');
    EXPECT_NE(0, m_name(buffer) & 0xFF);
    return buffer;
  }
  QoTranslateStrFn TranslateFn() const { return m_translate; }
  QoGetLangNameFn NameFn() const { return m_name; }

 private:
  ScratchFolder m_folder;  // outlives the loaded copy
  std::unique_ptr<SiblingDll> m_dll;
  QoTranslateStrFn m_translate = nullptr;
  QoGetLangNameFn m_name = nullptr;
};

std::string Narrow(const std::wstring& w) {
  std::string s;
  for (wchar_t c : w) s += c < 128 ? char(c) : '?';
  return s;
}

TEST(QoMultiLangTest, EveryShippedLanguageTranslatesEveryToolText) {
  const struct {
    const wchar_t* Name;
    const wchar_t* Yes;
    std::set<std::wstring> SameAsEnglish;  // words the language spells alike
  } languages[] = {
      {L"Thai", L"\u0E43\u0E0A\u0E48", {}},
      {L"German", L"Ja", {}},
      {L"French", L"Oui", {}},
      {L"Spanish", L"S\u00ED", {L"No"}},
      {L"Simplified Chinese", L"\u662F", {}},
      {L"Japanese", L"\u306F\u3044", {}},
  };
  for (const auto& language : languages) {
    SCOPED_TRACE(Narrow(language.Name));
    LanguageKit kit(language.Name, true);
    ASSERT_NO_FATAL_FAILURE(kit.Load());
    EXPECT_EQ(language.Name, kit.Name());
    EXPECT_EQ(language.Yes, kit.Translate(L"Yes"));
    std::set<std::wstring> waitTexts;
    for (const std::wstring& text : kToolTexts) {
      SCOPED_TRACE(Narrow(text));
      const std::wstring t = kit.Translate(text);
      EXPECT_FALSE(t.empty());
      if (!language.SameAsEnglish.count(text)) {
        EXPECT_NE(text, t);
      }
      EXPECT_EQ(std::wstring::npos, t.find(L'\uFFFD'));  // nothing lost in decoding
      if (text.starts_with(L"Updating , please wait")) waitTexts.insert(t);
    }
    EXPECT_EQ(5u, waitTexts.size());  // the wait animation still moves
  }
}

TEST(QoMultiLangTest, EnglishTranslatesToItself) {
  for (bool withCatalogues : {true, false}) {
    LanguageKit kit(L"English", withCatalogues);
    ASSERT_NO_FATAL_FAILURE(kit.Load());
    EXPECT_EQ(L"English", kit.Name());
    for (const std::wstring& text : kToolTexts) EXPECT_EQ(text, kit.Translate(text));
  }
}

// The name comes from the catalogue's header, so the tool's comparison with
// "Thai" holds whatever spelling the setting used.
TEST(QoMultiLangTest, TheNameComesFromTheCatalogueSoThaiIsExact) {
  for (const wchar_t* setting : {L"thai", L"TH", L"th", L"Thai"}) {
    LanguageKit kit(setting, true);
    ASSERT_NO_FATAL_FAILURE(kit.Load());
    EXPECT_EQ(L"Thai", kit.Name()) << Narrow(setting);
    EXPECT_EQ(L"\u0E43\u0E0A\u0E48", kit.Translate(L"Yes")) << Narrow(setting);
  }
}

TEST(QoMultiLangTest, ATextWithoutTranslationComesBackUnchanged) {
  LanguageKit kit(L"German", true);
  ASSERT_NO_FATAL_FAILURE(kit.Load());
  EXPECT_EQ(L"Corvault", kit.Translate(L"Corvault"));
  EXPECT_EQ(L"", kit.Translate(L""));
  EXPECT_EQ(L"yes", kit.Translate(L"yes"));  // texts match exactly, case included
  for (size_t length : {1022u, 1023u, 3000u}) {
    const std::wstring longText(length, L'x');
    EXPECT_EQ(longText, kit.Translate(longText)) << length;
  }
}

TEST(QoMultiLangTest, TheLengthRule) {
  LanguageKit kit(L"German", true);
  ASSERT_NO_FATAL_FAILURE(kit.Load());
  const QoTranslateStrFn translate = kit.TranslateFn();
  const std::wstring full = L"Durchsuchen";  // "Browse", 11 characters
  const uint32_t length = uint32_t(full.size());

  wchar_t buffer[40];  // room past every capacity below, to see nothing is written there
  const struct {
    uint32_t Capacity;
    std::wstring Written;
  } cases[] = {
      {32, full},
      {length + 1, full},                     // exactly fits with its null
      {length, full.substr(0, length - 1)},   // cut, still terminated
      {1, L""},
  };
  for (const auto& c : cases) {
    std::fill(std::begin(buffer), std::end(buffer), L'#');
    EXPECT_EQ(length, translate(L"Browse", buffer, c.Capacity)) << c.Capacity;
    EXPECT_EQ(c.Written, std::wstring(buffer)) << c.Capacity;
    EXPECT_EQ(L'#', buffer[c.Capacity]) << "wrote past the capacity " << c.Capacity;
  }
  std::fill(std::begin(buffer), std::end(buffer), L'#');
  EXPECT_EQ(length, translate(L"Browse", buffer, 0));
  EXPECT_EQ(L'#', buffer[0]);
  EXPECT_EQ(length, translate(L"Browse", nullptr, 100));
  EXPECT_EQ(0u, translate(nullptr, buffer, 32));
  EXPECT_EQ(L'\0', buffer[0]);
  EXPECT_EQ(0, kit.NameFn()(nullptr));
}

// A catalogue someone adds, read through the library: what is used, what is
// not (the reader's own tests hold every case).
TEST(QoMultiLangTest, AnAddedCatalogue) {
  LanguageKit kit(L"Testish", false);
  kit.AddCatalogue(L"xx",
                   "# a comment\r\n"
                   "msgid \"\"\r\n"
                   "msgstr \"\"\r\n"
                   "\"Content-Type: text/plain; charset=UTF-8\\n\"\r\n"
                   "\"X-Language-Name: Testish\\n\"\r\n"
                   "\r\n"
                   "msgid \"Yes\"\r\n"
                   "msgstr \"Yep\"\r\n"
                   "msgid \"Two\\nlines\"\n"
                   "msgstr \"Zwei\\n\"\n"
                   "  \"Zeilen\\tmit Tab und \\\\\"\n"
                   "#, fuzzy\n"
                   "msgid \"No\"\n"
                   "msgstr \"Nee\"\n"
                   "msgid \"Browse\"\n"
                   "msgstr \"\"\n"
                   "msgid \"Exit\"\n"
                   "msgid_plural \"Exits\"\n"
                   "msgstr[0] \"Raus\"\n");
  ASSERT_NO_FATAL_FAILURE(kit.Load());
  EXPECT_EQ(L"Testish", kit.Name());
  EXPECT_EQ(L"Yep", kit.Translate(L"Yes"));
  EXPECT_EQ(L"Zwei\nZeilen\tmit Tab und \\", kit.Translate(L"Two\nlines"));
  EXPECT_EQ(L"No", kit.Translate(L"No"));          // fuzzy
  EXPECT_EQ(L"Browse", kit.Translate(L"Browse"));  // not translated yet
  EXPECT_EQ(L"Exit", kit.Translate(L"Exit"));      // plural forms are not used
}

TEST(QoMultiLangTest, UnusableChoicesFallBackToEnglish) {
  const std::string header = "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n";
  const struct {
    const char* Why;
    const wchar_t* Setting;
    std::wstring Catalogue;  // written under this stem when not empty
    std::string Content;
  } cases[] = {
      {"no catalogue for the setting", L"Klingon", L"", ""},
      {"catalogue not UTF-8", L"Broken", L"Broken", header + "msgid \"Yes\"\nmsgstr \"\xC3\x28\"\n"},
      {"catalogue cut off mid-string", L"Broken", L"Broken", header + "msgid \"Yes\"\nmsgstr \"Ja\"\nmsgid \"No\"\nmsgstr \"Ne"},
      {"catalogue in another charset", L"Broken", L"Broken",
       "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=ISO-8859-1\\n\"\nmsgid \"Yes\"\nmsgstr \"Ja\"\n"},
      {"name too long for the 50-character buffer", nullptr, std::wstring(50, L'L'), header + "msgid \"Yes\"\nmsgstr \"Long\"\n"},
      {"name leaves the Language folder", L"..\\Escaped", L"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Why);
    const std::wstring setting = c.Setting ? c.Setting : c.Catalogue.c_str();
    // Only the test's own catalogues: the interface language finds none.
    LanguageKit kit(setting.c_str(), false);
    if (!c.Catalogue.empty()) kit.AddCatalogue(c.Catalogue, c.Content);
    ASSERT_NO_FATAL_FAILURE(kit.Load());
    EXPECT_EQ(L"English", kit.Name());
    EXPECT_EQ(L"Yes", kit.Translate(L"Yes"));
  }
}

// What the interface language of this machine picks from the shipped
// catalogues, through the language table: the catalogue's display name, or
// English.
std::wstring InterfaceChoice() {
  const wchar_t* locale = qomultilang::CatalogueLocaleFor(GetUserDefaultUILanguage());
  qomultilang::PoCatalogue catalogue;
  if (!locale ||
      !qomultilang::LoadCatalogue(siblings_test::ProgramFolder() + L"Language\\" + locale + L".po", catalogue))
    return L"English";
  return qomultilang::DisplayName(catalogue, locale);
}

// Without a setting file, the interface language decides when its catalogue
// is shipped, English otherwise; a setting file names the language
// whatever the interface speaks, and an unusable one falls through to the
// interface language. (This machine's Wine speaks the prefix's language, so
// only that interface language can be met here.)
TEST(QoMultiLangTest, TheSettingFileThenTheInterfaceLanguageChoose) {
  const std::wstring interfaceChoice = InterfaceChoice();
  const std::wstring other = interfaceChoice == L"German" ? L"French" : L"German";
  const struct {
    const char* Why;
    const wchar_t* Setting;
    std::wstring Expected;
  } cases[] = {
      {"no setting file", nullptr, interfaceChoice},
      {"an empty setting", L"", interfaceChoice},
      {"a setting without a catalogue", L"Klingon", interfaceChoice},
      {"a setting of another language", other.c_str(), other},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Why);
    LanguageKit kit(c.Setting, true);
    ASSERT_NO_FATAL_FAILURE(kit.Load());
    EXPECT_EQ(c.Expected, kit.Name()) << "interface language " << GetUserDefaultUILanguage();
  }
}

}  // namespace
