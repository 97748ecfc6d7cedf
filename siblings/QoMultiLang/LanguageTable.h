// Which catalogue a Windows interface language reads: one row per language.
//
// A row names a primary language (LANG_*) and either one sublanguage or any,
// and the gettext locale of its catalogue, Language\<locale>.po. A sublanguage
// gets a row of its own only where its readers need another catalogue:
// Chinese by script (zh_CN for the PRC and Singapore, zh_TW for Taiwan, Hong
// Kong and Macao), Brazilian Portuguese, Serbian and Bosnian by script,
// Croatian, Norwegian Bokmål and Nynorsk, and so on.
//
// Display names ("Thai") are not here: they come from the catalogues' own
// headers, so a catalogue dropped into Language\ needs no change of code.
#pragma once

#include <windows.h>

#include <span>

namespace qomultilang {

struct LanguageRow {
  WORD Primary;      // LANG_*
  WORD Sublanguage;  // SUBLANG_*, or kAnySublanguage
  const wchar_t* Locale;
};

// A row for every sublanguage without a row of its own.
constexpr WORD kAnySublanguage = 0xFFFF;

std::span<const LanguageRow> LanguageTable();

// The locale of the catalogue for `language` ("de", "zh_TW"), or null when no
// catalogue serves it (a neutral or unknown language, a Chinese or Serbian
// sublanguage whose script is not known).
const wchar_t* CatalogueLocaleFor(LANGID language);

}  // namespace qomultilang
