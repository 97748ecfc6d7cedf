/*
 * Maps a Windows language identifier to the locale name that a catalogue file carries.
 * ChooseLanguage asks for it when the setting in the ini file has not settled the language, and
 * builds the path Language\<locale>.po from the answer. The data is one constant table, whose rows
 * name either one sublanguage of a primary language or stand for all of them. The lookup splits
 * the identifier into these two parts and prefers the exact row. Where a language has no general
 * row, an unlisted sublanguage gives null, and the choice falls through to English.
 */
#include "QoMultiLang/LanguageTable.h"

namespace qomultilang {
namespace {

// Marks a row that serves a language whatever its sublanguage. It has to differ from
// SUBLANG_NEUTRAL, which is zero and has exact rows of its own: were the two equal, the neutral
// Chinese row would hand zh_CN to each Chinese sublanguage that has no row. SUBLANGID yields six
// bits, 0 to 63, so a marker in that range would also collide with a sublanguage Windows could
// report.
constexpr WORD kAny = kAnySublanguage;

// Script-neutral sublanguages Windows gives a language with two scripts
// (0x7C04 is Traditional Chinese, 0x701A Serbian in Latin letters, ...).
constexpr WORD kSub19 = 0x19, kSub1A = 0x1A, kSub1B = 0x1B, kSub1C = 0x1C, kSub1D = 0x1D, kSub1E = 0x1E,
               kSub1F = 0x1F;

// Primary ids Windows knows that not every winnt.h names.
constexpr WORD kLangSesotho = 0x30, kLangTsonga = 0x31, kLangVenda = 0x33, kLangYiddish = 0x3D, kLangBurmese = 0x55,
               kLangEdo = 0x66, kLangIbibio = 0x69, kLangKanuri = 0x71, kLangOromo = 0x72, kLangGuarani = 0x74,
               kLangHawaiian = 0x75, kLangLatin = 0x76, kLangSomali = 0x77;
// Dzongkha shares the primary id of Tibetan (0x0C51).
constexpr WORD kSubTibetanBhutan = 0x03;

// Exact rows (a sublanguage) are looked up before a row for any sublanguage.
constexpr LanguageRow kRows[] = {
    {LANG_AFRIKAANS, kAny, L"af"},
    {LANG_ALBANIAN, kAny, L"sq"},
    {LANG_ALSATIAN, kAny, L"gsw"},
    {LANG_AMHARIC, kAny, L"am"},
    {LANG_ARABIC, kAny, L"ar"},
    {LANG_ARMENIAN, kAny, L"hy"},
    {LANG_ASSAMESE, kAny, L"as"},
    {LANG_AZERI, kAny, L"az"},
    {LANG_AZERI, SUBLANG_AZERI_CYRILLIC, L"az@cyrillic"},
    {LANG_AZERI, kSub1D, L"az@cyrillic"},
    {LANG_BASHKIR, kAny, L"ba"},
    {LANG_BASQUE, kAny, L"eu"},
    {LANG_BELARUSIAN, kAny, L"be"},
    {LANG_BENGALI, kAny, L"bn"},
    {LANG_BRETON, kAny, L"br"},
    {LANG_BULGARIAN, kAny, L"bg"},
    {LANG_CATALAN, kAny, L"ca"},
    {LANG_CATALAN, SUBLANG_VALENCIAN_VALENCIA, L"ca@valencia"},
    {LANG_CENTRAL_KURDISH, kAny, L"ckb"},
    {LANG_CHEROKEE, kAny, L"chr"},
    // Chinese only by script: a Traditional reader never gets the simplified
    // catalogue, and an unknown sublanguage gets none.
    {LANG_CHINESE, SUBLANG_NEUTRAL, L"zh_CN"},  // 0x0004, Simplified
    {LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED, L"zh_CN"},
    {LANG_CHINESE, SUBLANG_CHINESE_SINGAPORE, L"zh_CN"},
    {LANG_CHINESE, SUBLANG_CHINESE_TRADITIONAL, L"zh_TW"},
    {LANG_CHINESE, SUBLANG_CHINESE_HONGKONG, L"zh_TW"},
    {LANG_CHINESE, SUBLANG_CHINESE_MACAU, L"zh_TW"},
    {LANG_CHINESE, kSub1F, L"zh_TW"},  // 0x7C04, Traditional
    {LANG_CORSICAN, kAny, L"co"},
    {LANG_CZECH, kAny, L"cs"},
    {LANG_DANISH, kAny, L"da"},
    {LANG_DARI, kAny, L"prs"},
    {LANG_DIVEHI, kAny, L"dv"},
    {LANG_DUTCH, kAny, L"nl"},
    {LANG_ENGLISH, kAny, L"en"},
    {LANG_ESTONIAN, kAny, L"et"},
    {LANG_FAEROESE, kAny, L"fo"},
    {LANG_FILIPINO, kAny, L"fil"},
    {LANG_FINNISH, kAny, L"fi"},
    {LANG_FRENCH, kAny, L"fr"},
    {LANG_FRISIAN, kAny, L"fy"},
    {LANG_FULAH, kAny, L"ff"},
    {LANG_GALICIAN, kAny, L"gl"},
    {LANG_GEORGIAN, kAny, L"ka"},
    {LANG_GERMAN, kAny, L"de"},
    {LANG_GREEK, kAny, L"el"},
    {LANG_GREENLANDIC, kAny, L"kl"},
    {LANG_GUJARATI, kAny, L"gu"},
    {LANG_HAUSA, kAny, L"ha"},
    {kLangHawaiian, kAny, L"haw"},
    {LANG_HEBREW, kAny, L"he"},
    {LANG_HINDI, kAny, L"hi"},
    {LANG_HUNGARIAN, kAny, L"hu"},
    {LANG_ICELANDIC, kAny, L"is"},
    {LANG_IGBO, kAny, L"ig"},
    {LANG_INDONESIAN, kAny, L"id"},
    {LANG_INUKTITUT, kAny, L"iu"},
    {LANG_IRISH, kAny, L"ga"},
    {LANG_ITALIAN, kAny, L"it"},
    {LANG_JAPANESE, kAny, L"ja"},
    {LANG_KANNADA, kAny, L"kn"},
    {LANG_KASHMIRI, kAny, L"ks"},
    {LANG_KAZAK, kAny, L"kk"},
    {LANG_KHMER, kAny, L"km"},
    {LANG_KICHE, kAny, L"quc"},
    {LANG_KINYARWANDA, kAny, L"rw"},
    {LANG_KONKANI, kAny, L"kok"},
    {LANG_KOREAN, kAny, L"ko"},
    {LANG_KYRGYZ, kAny, L"ky"},
    {LANG_LAO, kAny, L"lo"},
    {LANG_LATVIAN, kAny, L"lv"},
    {LANG_LITHUANIAN, kAny, L"lt"},
    {LANG_LUXEMBOURGISH, kAny, L"lb"},
    {LANG_MACEDONIAN, kAny, L"mk"},
    {LANG_MALAY, kAny, L"ms"},
    {LANG_MALAYALAM, kAny, L"ml"},
    {LANG_MALTESE, kAny, L"mt"},
    {LANG_MANIPURI, kAny, L"mni"},
    {LANG_MAORI, kAny, L"mi"},
    {LANG_MAPUDUNGUN, kAny, L"arn"},
    {LANG_MARATHI, kAny, L"mr"},
    {LANG_MOHAWK, kAny, L"moh"},
    // Cyrillic in Mongolia, the Mongolian script in the PRC.
    {LANG_MONGOLIAN, kAny, L"mn"},
    {LANG_MONGOLIAN, SUBLANG_MONGOLIAN_PRC, L"mn_CN"},
    {LANG_MONGOLIAN, kSub1F, L"mn_CN"},
    {LANG_NEPALI, kAny, L"ne"},
    {LANG_NORWEGIAN, kAny, L"nb"},
    {LANG_NORWEGIAN, SUBLANG_NORWEGIAN_NYNORSK, L"nn"},
    {LANG_NORWEGIAN, kSub1E, L"nn"},
    {LANG_OCCITAN, kAny, L"oc"},
    {LANG_ORIYA, kAny, L"or"},
    {LANG_PASHTO, kAny, L"ps"},
    {LANG_PERSIAN, kAny, L"fa"},
    {LANG_POLISH, kAny, L"pl"},
    {LANG_PORTUGUESE, kAny, L"pt"},
    {LANG_PORTUGUESE, SUBLANG_PORTUGUESE_BRAZILIAN, L"pt_BR"},
    // Gurmukhi in India, Shahmukhi (Arabic letters) in Pakistan.
    {LANG_PUNJABI, kAny, L"pa"},
    {LANG_PUNJABI, SUBLANG_PUNJABI_PAKISTAN, L"pa_PK"},
    {LANG_PUNJABI, kSub1F, L"pa_PK"},
    {LANG_QUECHUA, kAny, L"quz"},
    {LANG_ROMANIAN, kAny, L"ro"},
    {LANG_ROMANSH, kAny, L"rm"},
    {LANG_RUSSIAN, kAny, L"ru"},
    {LANG_SAKHA, kAny, L"sah"},
    {LANG_SAMI, kAny, L"se"},
    {LANG_SAMI, SUBLANG_SAMI_LULE_NORWAY, L"smj"},
    {LANG_SAMI, SUBLANG_SAMI_LULE_SWEDEN, L"smj"},
    {LANG_SAMI, SUBLANG_SAMI_SOUTHERN_NORWAY, L"sma"},
    {LANG_SAMI, SUBLANG_SAMI_SOUTHERN_SWEDEN, L"sma"},
    {LANG_SAMI, SUBLANG_SAMI_SKOLT_FINLAND, L"sms"},
    {LANG_SAMI, SUBLANG_SAMI_INARI_FINLAND, L"smn"},
    {LANG_SANSKRIT, kAny, L"sa"},
    {LANG_SCOTTISH_GAELIC, kAny, L"gd"},
    // Serbian, Croatian and Bosnian share one primary id; Serbian and Bosnian
    // are written in two scripts. No row for any sublanguage: the neutral
    // Serbian id (0x7C1A) does not say the script.
    {LANG_CROATIAN, SUBLANG_NEUTRAL, L"hr"},  // 0x001A
    {LANG_CROATIAN, SUBLANG_CROATIAN_CROATIA, L"hr"},
    {LANG_CROATIAN, SUBLANG_CROATIAN_BOSNIA_HERZEGOVINA_LATIN, L"hr"},
    {LANG_BOSNIAN, SUBLANG_BOSNIAN_BOSNIA_HERZEGOVINA_LATIN, L"bs"},
    {LANG_BOSNIAN, kSub1A, L"bs"},  // 0x681A
    {LANG_BOSNIAN, kSub1E, L"bs"},  // 0x781A
    {LANG_BOSNIAN, SUBLANG_BOSNIAN_BOSNIA_HERZEGOVINA_CYRILLIC, L"bs@cyrillic"},
    {LANG_BOSNIAN, kSub19, L"bs@cyrillic"},  // 0x641A
    {LANG_SERBIAN, SUBLANG_SERBIAN_CYRILLIC, L"sr"},
    {LANG_SERBIAN, SUBLANG_SERBIAN_SERBIA_CYRILLIC, L"sr"},
    {LANG_SERBIAN, SUBLANG_SERBIAN_MONTENEGRO_CYRILLIC, L"sr"},
    {LANG_SERBIAN, SUBLANG_SERBIAN_BOSNIA_HERZEGOVINA_CYRILLIC, L"sr"},
    {LANG_SERBIAN, kSub1B, L"sr"},  // 0x6C1A
    {LANG_SERBIAN, SUBLANG_SERBIAN_LATIN, L"sr@latin"},
    {LANG_SERBIAN, SUBLANG_SERBIAN_SERBIA_LATIN, L"sr@latin"},
    {LANG_SERBIAN, SUBLANG_SERBIAN_MONTENEGRO_LATIN, L"sr@latin"},
    {LANG_SERBIAN, SUBLANG_SERBIAN_BOSNIA_HERZEGOVINA_LATIN, L"sr@latin"},
    {LANG_SERBIAN, kSub1C, L"sr@latin"},  // 0x701A
    {LANG_SINDHI, kAny, L"sd"},
    {LANG_SINHALESE, kAny, L"si"},
    {LANG_SLOVAK, kAny, L"sk"},
    {LANG_SLOVENIAN, kAny, L"sl"},
    {LANG_SOTHO, kAny, L"nso"},
    {LANG_SPANISH, kAny, L"es"},
    {LANG_SWAHILI, kAny, L"sw"},
    {LANG_SWEDISH, kAny, L"sv"},
    {LANG_SYRIAC, kAny, L"syr"},
    {LANG_TAJIK, kAny, L"tg"},
    {LANG_TAMAZIGHT, kAny, L"tzm"},
    {LANG_TAMIL, kAny, L"ta"},
    {LANG_TATAR, kAny, L"tt"},
    {LANG_TELUGU, kAny, L"te"},
    {LANG_THAI, kAny, L"th"},
    {LANG_TIBETAN, kAny, L"bo"},
    {LANG_TIBETAN, kSubTibetanBhutan, L"dz"},
    {LANG_TIGRINYA, kAny, L"ti"},
    {LANG_TSWANA, kAny, L"tn"},
    {LANG_TURKISH, kAny, L"tr"},
    {LANG_TURKMEN, kAny, L"tk"},
    {LANG_UIGHUR, kAny, L"ug"},
    {LANG_UKRAINIAN, kAny, L"uk"},
    // Upper and Lower Sorbian share one primary id.
    {LANG_UPPER_SORBIAN, kAny, L"hsb"},
    {LANG_LOWER_SORBIAN, SUBLANG_LOWER_SORBIAN_GERMANY, L"dsb"},
    {LANG_LOWER_SORBIAN, kSub1F, L"dsb"},  // 0x7C2E
    {LANG_URDU, kAny, L"ur"},
    {LANG_UZBEK, kAny, L"uz"},
    {LANG_UZBEK, SUBLANG_UZBEK_CYRILLIC, L"uz@cyrillic"},
    {LANG_UZBEK, kSub1E, L"uz@cyrillic"},
    {LANG_VIETNAMESE, kAny, L"vi"},
    {LANG_WELSH, kAny, L"cy"},
    {LANG_WOLOF, kAny, L"wo"},
    {LANG_XHOSA, kAny, L"xh"},
    {LANG_YI, kAny, L"ii"},
    {LANG_YORUBA, kAny, L"yo"},
    {LANG_ZULU, kAny, L"zu"},
    {kLangSesotho, kAny, L"st"},
    {kLangTsonga, kAny, L"ts"},
    {kLangVenda, kAny, L"ve"},
    {kLangYiddish, kAny, L"yi"},
    {kLangBurmese, kAny, L"my"},
    {kLangEdo, kAny, L"bin"},
    {kLangIbibio, kAny, L"ibb"},
    {kLangKanuri, kAny, L"kr"},
    {kLangOromo, kAny, L"om"},
    {kLangGuarani, kAny, L"gn"},
    {kLangLatin, kAny, L"la"},
    {kLangSomali, kAny, L"so"},
};

}  // namespace

// Hands out a view of the table itself, not a copy, and it stays valid as long as the module is
// loaded. The rows come in their written order, general ones mixed with exact ones, so a caller
// that searches them must apply the same preference as CatalogueLocaleFor and not stop at the
// first row with a matching primary id.
std::span<const LanguageRow> LanguageTable() { return kRows; }

// Returns a string literal from the table, so the caller must not free it, or null when no row
// fits. The name says only which catalogue would suit; whether that file exists is found out by
// TryCatalogue. A name added to the table must therefore be spelled like the file's stem and pass
// IsPlainName, which accepts the underscore and the @ used here.
const wchar_t* CatalogueLocaleFor(LANGID language) {
  // The low ten bits hold the primary language and the upper six the sublanguage. 0x0416,
  // Portuguese in Brazil, splits into 0x16 and 1; 0x0816, Portugal, into 0x16 and 2.
  const WORD primary = PRIMARYLANGID(language);
  const WORD sub = SUBLANGID(language);
  // Stays null until a general row of this language turns up, which is what lets Chinese and the
  // Serbian, Croatian and Bosnian group answer with nothing for an unlisted sublanguage.
  const wchar_t* anySub = nullptr;
  // A plain walk from the first row to the last, so the table needs no sorting and a new row may
  // go anywhere.
  for (const LanguageRow& row : kRows) {
    // Languages that share a primary id all pass this test together. Serbian, Croatian and Bosnian
    // rows are told apart by the sublanguage alone, so no sublanguage number may appear twice
    // among them with different locales: the earlier row would win.
    if (row.Primary != primary) continue;
    // An exact row ends the search at once, even when a general row was met before it. For 0x0416
    // the walk first notes pt, then reaches the Brazilian row and returns pt_BR.
    if (row.Sublanguage == sub) return row.Locale;
    // Only remembered, not returned, because the exact row may still follow. Returning here would
    // make pt_BR unreachable, as its row stands below the one for pt.
    if (row.Sublanguage == kAnySublanguage) anySub = row.Locale;
  }
  // Reached when no exact row matched. 0x0816 gets pt here, and a neutral identifier such as
  // 0x0007 gets de. 0x7C1A has sublanguage 0x1F, which no row of its group lists, so the result is
  // null, as it is for a primary id that the table does not hold.
  return anySub;
}

}  // namespace qomultilang
