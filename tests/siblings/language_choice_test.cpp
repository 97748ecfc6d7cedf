// The language table and the choice of the current language, called
// directly with a folder and an interface language: nothing of the machine
// changes.
#include <gtest/gtest.h>
#include <windows.h>

#include <map>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "QoMultiLang/LanguageChoice.h"
#include "QoMultiLang/LanguageTable.h"
#include "SiblingDll.h"

using qomultilang::CatalogueLocaleFor;
using qomultilang::ChooseLanguage;

namespace {

// Each UTF-16 unit of 128 or more becomes one '?', so text of any script can go into a narrow
// failure message. The result is for messages only, as different names can give the same string.
std::string Narrow(const std::wstring& w) {
  std::string s;
  for (wchar_t c : w) s += c < 128 ? char(c) : '?';
  return s;
}

std::string Hex(LANGID id) {
  // A LANGID has 16 bits, so the text is at most "0x" and four digits, six characters and the
  // terminator, which fits in eight.
  char text[8];
  snprintf(text, sizeof text, "0x%04X", id);
  return text;
}

TEST(LanguageTableTest, SublanguagesThatNeedTheirOwnCatalogue) {
  // The rows cover ids that share a primary language but need different catalogues. For instance
  // 0x0404 and 0x0804 are both Chinese and differ only in the sublanguage bits, so a lookup by
  // primary id alone would fail here.
  const struct {
    LANGID Id;
    const wchar_t* Locale;  // null: no catalogue, English
  } cases[] = {
      {0x0804, L"zh_CN"},  // Chinese, PRC
      {0x1004, L"zh_CN"},  // Chinese, Singapore
      {0x0004, L"zh_CN"},  // Chinese, Simplified script
      {0x0404, L"zh_TW"},  // Chinese, Taiwan
      {0x0C04, L"zh_TW"},  // Chinese, Hong Kong
      {0x1404, L"zh_TW"},  // Chinese, Macao
      {0x7C04, L"zh_TW"},  // Chinese, Traditional script
      {MAKELANGID(LANG_CHINESE, 0x10), nullptr},  // script unknown: never the simplified catalogue
      {0x0416, L"pt_BR"},
      {0x0816, L"pt"},
      {0x081A, L"sr@latin"},     // Serbian, Latin (Serbia and Montenegro)
      {0x241A, L"sr@latin"},     // Serbian, Latin (Serbia)
      {0x0C1A, L"sr"},           // Serbian, Cyrillic
      {0x281A, L"sr"},           // Serbian, Cyrillic (Serbia)
      {0x7C1A, nullptr},         // Serbian, script unknown
      {0x041A, L"hr"},           // Croatian
      {0x101A, L"hr"},           // Croatian in Bosnia and Herzegovina
      {0x141A, L"bs"},           // Bosnian, Latin
      {0x201A, L"bs@cyrillic"},  // Bosnian, Cyrillic
      {0x0414, L"nb"},
      {0x0814, L"nn"},
      {0x0403, L"ca"},
      {0x0803, L"ca@valencia"},
      {0x0412, L"ko"},
      {0x0409, L"en"},
      {0x0809, L"en"},
      {0x0407, L"de"},
      {0x0C07, L"de"},  // German, Austria: the one German catalogue
      {0x041E, L"th"},
      {0x0411, L"ja"},
      {0x040C, L"fr"},
      {0x0C0A, L"es"},
      {0x0000, nullptr},  // neutral
      {0x007F, nullptr},  // invariant
      {MAKELANGID(0x2FF, SUBLANG_DEFAULT), nullptr},  // a user-defined primary id
  };
  for (const auto& c : cases) {
    const wchar_t* locale = CatalogueLocaleFor(c.Id);
    if (c.Locale) {
      // This has to be fatal, because the next line would read text through a null pointer.
      ASSERT_NE(nullptr, locale) << Hex(c.Id);
      // The std::wstring makes this a comparison of text. Two plain pointers would be compared by
      // address.
      EXPECT_EQ(std::wstring(c.Locale), locale) << Hex(c.Id);
    } else {
      // The inner choice keeps Narrow from building a string out of a null pointer.
      EXPECT_EQ(nullptr, locale) << Hex(c.Id) << " gave " << Narrow(locale ? locale : L"");
    }
  }
}

TEST(LanguageTableTest, RowsAreUniqueAndNamedAsGettextNamesCatalogues) {
  // The whole locale must match: two or three small letters, then optionally a country and a
  // modifier, as in "de", "zh_CN" or "ca@valencia".
  const std::wregex gettextLocale(L"[a-z]{2,3}(_[A-Z]{2})?(@[a-z]+)?");
  std::set<std::pair<WORD, WORD>> seen;
  for (const qomultilang::LanguageRow& row : qomultilang::LanguageTable()) {
    SCOPED_TRACE(Narrow(row.Locale));
    // insert reports false in `second` when the pair is already present, so two rows for the same
    // primary and sublanguage fail here.
    EXPECT_TRUE(seen.insert({row.Primary, row.Sublanguage}).second) << "a second row";
    EXPECT_TRUE(std::regex_match(row.Locale, gettextLocale));
    EXPECT_NE(LANG_NEUTRAL, row.Primary);
  }
}

// Every locale the system knows finds a catalogue of its own language: the
// table's locale starts with the ISO 639 code the system gives.
TEST(LanguageTableTest, CoversEveryLanguageTheSystemKnows) {
  std::vector<std::wstring> names;
  // The callback captures nothing, since it must convert to a plain function pointer, and so the
  // vector travels through the LPARAM. The enumeration finishes before the call returns, so a
  // pointer to a local is enough.
  EnumSystemLocalesEx(
      [](LPWSTR name, DWORD, LPARAM list) -> BOOL {
        reinterpret_cast<std::vector<std::wstring>*>(list)->push_back(name);
        return TRUE;
      },
      LOCALE_ALL, LPARAM(&names), nullptr);
  // Without this check a failed enumeration would leave the loop below with nothing to test.
  ASSERT_GT(names.size(), 100u);
  // Ids whose script Windows does not say: no catalogue rather than a wrong one.
  const std::set<LANGID> scriptUnknown = {0x7C1A};
  // Where gettext names a language otherwise: "ku" is Kurmanji there, and
  // Norwegian ("no") is read as Bokmål.
  const std::map<std::wstring, std::wstring> gettextName = {{L"ku", L"ckb"}, {L"no", L"nb"}};
  std::set<WORD> primaries;
  for (const std::wstring& name : names) {
    const LANGID id = LANGIDFROMLCID(LocaleNameToLCID(name.c_str(), 0));
    const WORD primary = PRIMARYLANGID(id);
    // Locales without an id of their own come back as 0x1000, whose primary part is 0, so they are
    // skipped as neutral. Primary ids from 0x200 up are the user-defined range and name no fixed
    // language.
    if (id == 0 || primary == LANG_NEUTRAL || primary == LANG_INVARIANT || primary >= 0x200) continue;
    SCOPED_TRACE(Narrow(name) + " " + Hex(id));
    // The id is counted before the lookup, so the total at the end measures how many languages
    // were tried and not how many had a catalogue.
    primaries.insert(primary);
    const wchar_t* locale = CatalogueLocaleFor(id);
    if (scriptUnknown.count(id)) {
      EXPECT_EQ(nullptr, locale);
      continue;
    }
    // A plain failure and `continue` let one run list every language that lacks a row, where a
    // fatal check would stop at the first.
    if (!locale) {
      ADD_FAILURE() << "no catalogue";
      continue;
    }
    wchar_t iso[16] = {};
    ASSERT_GT(GetLocaleInfoEx(name.c_str(), LOCALE_SISO639LANGNAME, iso, 16), 0);
    std::wstring language = locale;
    // Country and modifier are cut off: "zh_CN" gives "zh" and "sr@latin" gives "sr". With neither
    // mark, find_first_of returns npos and the whole string stays.
    language = language.substr(0, language.find_first_of(L"_@"));
    const auto other = gettextName.find(iso);
    EXPECT_EQ(other == gettextName.end() ? std::wstring(iso) : other->second, language);
  }
  // This guards the filter above: if it skipped nearly every locale, the loop would pass without
  // proving anything.
  EXPECT_GT(primaries.size(), 100u);
}

// A Language\ folder with the given catalogues and setting.
class CatalogueFolder {
 public:
  // `setting`: the Name= of QoMultiLang.ini, or null for no setting file.
  explicit CatalogueFolder(const wchar_t* setting) {
    // Names are appended straight to Path(), so it has to end in a backslash.
    CreateDirectoryW((m_folder.Path() + L"Language").c_str(), nullptr);
    if (setting) {
      // The full path matters, as the profile functions look for a bare file name in the Windows
      // folder. An empty `setting` still writes the key, which differs from having no file.
      EXPECT_TRUE(WritePrivateProfileStringW(L"Language", L"Name", setting, (m_folder.Path() + L"QoMultiLang.ini").c_str()));
    }
  }
  // A catalogue translating "Yes"; `name` empty leaves X-Language-Name out.
  void Add(const std::wstring& stem, const std::string& name, const std::string& yes) {
    // The entry with the empty msgid is the PO header. The doubled backslashes put a literal \n
    // escape into the file. `name` and `yes` are inserted as they are, so they must not hold
    // quotes or backslashes.
    std::string text = "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n";
    if (!name.empty()) text += "\"X-Language-Name: " + name + "\\n\"\n";
    text += "\nmsgid \"Yes\"\nmsgstr \"" + yes + "\"\n";
    AddText(stem, text);
  }
  // Takes the whole file text, for catalogues that Add cannot express, such as one with a repeated
  // msgid.
  void AddText(const std::wstring& stem, const std::string& text) {
    EXPECT_TRUE(siblings_test::WriteUtf8File(m_folder.Path() + L"Language\\" + stem + L".po", text));
  }
  const std::wstring& Path() const { return m_folder.Path(); }

 private:
  siblings_test::ScratchFolder m_folder;
};

// Name and Yes hold UTF-8, as they go unchanged into the file. The expected values in the tests
// are wide strings.
struct Catalogue {
  std::wstring Stem;
  std::string Name;
  std::string Yes;
};

// Portuguese and the "Da" languages carry their stem in the translation. Otherwise Croatian,
// Bosnian and Latin Serbian would all read "Da", and a mix-up would not show in the text.
const std::vector<Catalogue> kSeveral = {
    {L"th", "Thai", "\xE0\xB9\x83\xE0\xB8\x8A\xE0\xB9\x88"},
    {L"de", "German", "Ja"},
    {L"zh_CN", "Simplified Chinese", "\xE6\x98\xAF"},
    {L"pt", "Portuguese", "Sim (pt)"},
    {L"pt_BR", "Brazilian Portuguese", "Sim (pt_BR)"},
    {L"sr", "Serbian", "\xD0\x94\xD0\xB0"},
    {L"sr@latin", "Serbian (Latin)", "Da (sr)"},
    {L"hr", "Croatian", "Da (hr)"},
    {L"bs", "Bosnian", "Da (bs)"},
};

TEST(LanguageChoiceTest, TheInterfaceLanguageThroughTheTable) {
  const struct {
    const char* Why;
    LANGID Interface;
    std::vector<Catalogue> Extra;  // beside kSeveral
    std::wstring Name;
    std::wstring Yes;
  } cases[] = {
      {"Thai", 0x041E, {}, L"Thai", L"\u0E43\u0E0A\u0E48"},
      {"German, Switzerland", 0x0807, {}, L"German", L"Ja"},
      {"Chinese, Singapore", 0x1004, {}, L"Simplified Chinese", L"\u662F"},
      {"Chinese, Taiwan, without a traditional catalogue", 0x0404, {}, L"English", L"Yes"},
      {"Chinese, Hong Kong, with one", 0x0C04, {{L"zh_TW", "Traditional Chinese", "(zh_TW)"}}, L"Traditional Chinese", L"(zh_TW)"},
      {"Portuguese, Brazil", 0x0416, {}, L"Brazilian Portuguese", L"Sim (pt_BR)"},
      {"Portuguese, Portugal", 0x0816, {}, L"Portuguese", L"Sim (pt)"},
      {"Serbian, Cyrillic", 0x281A, {}, L"Serbian", L"\u0414\u0430"},
      {"Serbian, Latin", 0x241A, {}, L"Serbian (Latin)", L"Da (sr)"},
      {"Croatian", 0x041A, {}, L"Croatian", L"Da (hr)"},
      {"Bosnian", 0x141A, {}, L"Bosnian", L"Da (bs)"},
      {"a Korean catalogue dropped in", 0x0412, {{L"ko", "Korean", "\xEC\x98\x88"}}, L"Korean", L"\uC608"},
      {"a catalogue without a display name reports its stem", 0x0412, {{L"ko", "", "(ko)"}}, L"ko", L"(ko)"},
      {"Korean without a catalogue", 0x0412, {}, L"English", L"Yes"},
      {"English", 0x0409, {}, L"English", L"Yes"},
      {"an unknown id", MAKELANGID(0x2FF, SUBLANG_DEFAULT), {}, L"English", L"Yes"},
      {"the neutral id", 0x0000, {}, L"English", L"Yes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Why);
    // A fresh folder for each case keeps an Extra catalogue, such as "ko", from reaching the later
    // case that expects Korean to be absent. The null setting leaves the decision to the interface
    // language.
    CatalogueFolder folder(nullptr);
    for (const Catalogue& k : kSeveral) folder.Add(k.Stem, k.Name, k.Yes);
    for (const Catalogue& k : c.Extra) folder.Add(k.Stem, k.Name, k.Yes);
    const qomultilang::Language chosen = ChooseLanguage(folder.Path(), c.Interface);
    EXPECT_EQ(c.Name, chosen.Name);
    const std::wstring* yes = chosen.Texts.Find(L"Yes");
    // Find gives null for a text without a translation, and then the msgid itself stands. That is
    // how the English cases arrive at "Yes" with no catalogue of their own.
    EXPECT_EQ(c.Yes, yes ? *yes : L"Yes");
  }
}

TEST(LanguageChoiceTest, TheSettingFirst) {
  // None of the settings below asks for Thai, so the answer "Thai" always means that the setting
  // was passed over and the interface language decided.
  const LANGID thaiInterface = 0x041E;
  // Fifty characters and a terminator need 51 places, one more than the buffer named in the case
  // below.
  const std::wstring longName(50, L'L');
  const struct {
    const char* Why;
    const wchar_t* Setting;
    std::wstring Name;
  } cases[] = {
      {"a locale", L"de", L"German"},
      {"a locale in another case", L"ZH_cn", L"Simplified Chinese"},
      {"a locale with a script", L"sr@latin", L"Serbian (Latin)"},
      {"a display name", L"German", L"German"},
      {"a display name in another case", L"simplified CHINESE", L"Simplified Chinese"},
      {"a display name of a catalogue without a header name is its stem", L"NONAME", L"noname"},
      {"trailing blanks", L"German  ", L"German"},
      {"English without a catalogue", L"English", L"English"},
      {"English by its locale", L"en", L"English"},
      {"no setting file", nullptr, L"Thai"},
      {"an empty setting", L"", L"Thai"},
      {"a language without a catalogue", L"Klingon", L"Thai"},
      {"a name leaving the Language folder", L"..\\Language\\de", L"Thai"},
      {"a name with a wildcard", L"d*", L"Thai"},
      {"a name too long for the 50-character buffer", longName.c_str(), L"Thai"},
      {"a refused catalogue, by locale", L"broken", L"Thai"},
      {"a refused catalogue, by display name", L"Broken", L"Thai"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Why);
    CatalogueFolder folder(c.Setting);
    for (const Catalogue& k : kSeveral) folder.Add(k.Stem, k.Name, k.Yes);
    folder.Add(L"noname", "", "(noname)");
    // The catalogue with the long name does exist, so falling back to Thai in that case comes from
    // the length and not from a missing file.
    folder.Add(longName, "", "(long)");
    // This file has a proper header and display name but defines "Yes" twice. It must be refused
    // whether it is asked for by stem or by display name.
    folder.AddText(L"broken",
                   "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\nX-Language-Name: Broken\\n\"\n"
                   "msgid \"Yes\"\nmsgstr \"Ja\"\nmsgid \"Yes\"\nmsgstr \"Jawohl\"\n");
    EXPECT_EQ(c.Name, ChooseLanguage(folder.Path(), thaiInterface).Name);
  }
}

TEST(LanguageChoiceTest, AFolderWithoutLanguagesIsEnglish) {
  siblings_test::ScratchFolder empty;
  // Thai would need a catalogue and finds no Language folder at all, while English needs none.
  // Both must give the name "English" and an empty set of texts.
  for (LANGID id : {LANGID(0x041E), LANGID(0x0409)}) {
    const qomultilang::Language chosen = ChooseLanguage(empty.Path(), id);
    EXPECT_EQ(L"English", chosen.Name);
    EXPECT_EQ(0u, chosen.Texts.Size());
  }
}

// The catalogues the build puts beside the test program, as they ship.
TEST(LanguageChoiceTest, EveryShippedCatalogueReadsCleanly) {
  const std::map<std::wstring, std::wstring> shipped = {
      {L"th", L"Thai"},     {L"de", L"German"},   {L"fr", L"French"},
      {L"es", L"Spanish"},  {L"ja", L"Japanese"}, {L"zh_CN", L"Simplified Chinese"},
  };
  const std::wstring folder = siblings_test::ProgramFolder() + L"Language\\";
  std::map<std::wstring, std::wstring> found;
  WIN32_FIND_DATAW data{};
  HANDLE search = FindFirstFileW((folder + L"*.po").c_str(), &data);
  ASSERT_NE(INVALID_HANDLE_VALUE, search);
  do {
    const std::wstring file = data.cFileName;
    // Drops the three characters of ".po", so "zh_CN.po" gives "zh_CN", which the catalogue must
    // also report as its locale.
    const std::wstring stem = file.substr(0, file.size() - 3);
    SCOPED_TRACE(Narrow(file));
    qomultilang::PoCatalogue catalogue;
    ASSERT_TRUE(qomultilang::LoadCatalogue(folder + file, catalogue)) << catalogue.Error();
    EXPECT_TRUE(catalogue.Warnings().empty());
    EXPECT_EQ(stem, catalogue.Locale());
    EXPECT_GT(catalogue.Size(), 30u);
    found[stem] = catalogue.LanguageName();
  } while (FindNextFileW(search, &data));
  FindClose(search);
  // Comparing whole maps catches a missing catalogue, an extra one and a wrong display name alike.
  EXPECT_EQ(shipped, found);  // English has no catalogue
}

}  // namespace
