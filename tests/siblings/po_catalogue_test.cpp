// The PO reader of QoMultiLang.dll, called directly: what it reads, what it
// leaves unused, and the catalogues it refuses as a whole.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "QoMultiLang/PoCatalogue.h"

using qomultilang::PoCatalogue;

namespace {

const std::string kHeader =
    "msgid \"\"\n"
    "msgstr \"\"\n"
    "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
    "\n";

// What Find answers for one msgid: the translation, or nothing to use.
struct Lookup {
  std::wstring Id;
  // An empty optional means Find must return null, which differs from an empty string: a msgstr of
  // "" is expected to give null, so a caller can tell that there is nothing to use.
  std::optional<std::wstring> Translation;
};

// Entries that are understood but unsupported, such as plurals and contexts, must not fail the
// parse: they are dropped with a warning and reading goes on. Fuzzy, obsolete and empty entries
// are dropped without one, so their rows expect 0 warnings.
TEST(PoCatalogueTest, ReadsEntries) {
  const struct {
    const char* Why;
    // The C++ literal is unescaped first, so "\\101" reaches the parser as a backslash and three
    // digits. Octal takes at most three digits: \1033 is \103, "C", followed by a plain "3".
    // Escapes yield bytes, not characters, and decoding comes afterwards, so \303\251 and \xC3\xA9
    // each become the one character U+00E9.
    std::string Body;  // after kHeader
    std::vector<Lookup> Lookups;
    // Counted per refused entry, not per line: the plural row has four keyword lines and 1
    // warning, while the context row has two entries with a msgctxt and 2 warnings.
    size_t Warnings;
  } cases[] = {
      {"the C escapes",
       "msgid \"Escapes\"\nmsgstr \"n\\nt\\tr\\rb\\\\q\\\"a\\ab\\bf\\fv\\v\"\n",
       {{L"Escapes", L"n\nt\tr\rb\\q\"a\ab\bf\fv\v"}}, 0},
      {"octal and hex escapes, also forming UTF-8",
       "msgid \"Numbers\"\nmsgstr \"\\101\\x42\\1033\\x4a\\303\\251\\xC3\\xA9\\7\"\n",
       {{L"Numbers", L"ABC3J\u00E9\u00E9\a"}}, 0},
      {"continuation lines, strings in a row, indentation, CR LF",
       "msgid \"\"\r\n  \"Two \"\r\n\t\"parts\"\r\nmsgstr \"Zwei\" \"Teile\"\r\n   \"!\"\r\n",
       {{L"Two parts", L"ZweiTeile!"}}, 0},
      {"comments of every kind; obsolete entries are not read",
       "# translator's note\n#. extracted\n#: src/app/Texts.h:12\n#| msgid \"Old\"\n#, c-format\n"
       "msgid \"Yes\"\nmsgstr \"Ja\"\n# after an entry\n#~ msgid \"Gone\"\n#~ msgstr \"Weg\"\n",
       {{L"Yes", L"Ja"}, {L"Gone", std::nullopt}}, 0},
      {"fuzzy entries are not used; the flag belongs to one entry only",
       "#, fuzzy\nmsgid \"A\"\nmsgstr \"a\"\n\n#, c-format, fuzzy\nmsgid \"B\"\nmsgstr \"b\"\n\n"
       "msgid \"C\"\nmsgstr \"c\"\n#,fuzzy\nmsgid \"D\"\nmsgstr \"d\"\n",
       {{L"A", std::nullopt}, {L"B", std::nullopt}, {L"C", L"c"}, {L"D", std::nullopt}}, 0},
      {"an empty msgstr is no translation",
       "msgid \"Empty\"\nmsgstr \"\"\n\nmsgid \"Split empty\"\nmsgstr \"\"\n\"\"\n",
       {{L"Empty", std::nullopt}, {L"Split empty", std::nullopt}}, 0},
      {"plural forms are refused with a warning; what follows is read",
       "msgid \"file\"\nmsgid_plural \"files\"\nmsgstr[0] \"Datei\"\nmsgstr[1] \"Dateien\"\n\n"
       "msgid \"Yes\"\nmsgstr \"Ja\"\n",
       {{L"file", std::nullopt}, {L"files", std::nullopt}, {L"Yes", L"Ja"}}, 1},
      {"a context is refused with a warning; the same text without one is read",
       "msgctxt \"button\"\nmsgid \"Exit\"\nmsgstr \"Raus\"\n\nmsgid \"Exit\"\nmsgstr \"Beenden\"\n"
       "msgctxt \"menu\"\nmsgid \"Exit\"\nmsgstr \"Ende\"\n",
       {{L"Exit", L"Beenden"}}, 2},
      {"line breaks at both ends where the English has them",
       "msgid \"\\nLines\\n\"\nmsgstr \"\\nZeilen\\n\"\n", {{L"\nLines\n", L"\nZeilen\n"}}, 0},
      {"characters beyond the basic plane, texts matched exactly",
       "msgid \"Smile\"\nmsgstr \"\xF0\x9F\x98\x80 \xE0\xB9\x83\xE0\xB8\x8A\xE0\xB9\x88\"\n",
       {{L"Smile", L"\U0001F600 \u0E43\u0E0A\u0E48"}, {L"smile", std::nullopt}, {L"Smile ", std::nullopt}}, 0},
  };
  // A fresh catalogue for each row keeps entries and warnings of one row out of the next.
  // SCOPED_TRACE adds the row's reason to a failure, since all rows share the same assertion
  // lines.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Why);
    PoCatalogue catalogue;
    ASSERT_TRUE(catalogue.Parse(kHeader + c.Body)) << catalogue.Error();
    // Warnings must not leak into Error: the plural and context rows also expect an empty Error,
    // because their catalogues are accepted.
    EXPECT_EQ("", catalogue.Error());
    for (const Lookup& lookup : c.Lookups) {
      // Find gives a pointer, null when there is nothing to use. The match is exact, so with
      // "Smile" in the catalogue both "smile" and "Smile " with a trailing space must give null.
      const std::wstring* found = catalogue.Find(lookup.Id);
      if (lookup.Translation) {
        // Must be fatal, because the next line dereferences the pointer.
        ASSERT_NE(nullptr, found);
        EXPECT_EQ(*lookup.Translation, *found);
      } else {
        EXPECT_EQ(nullptr, found);
      }
    }
    EXPECT_EQ(c.Warnings, catalogue.Warnings().size());
    // Ties the text to the meaning: a warning reports an entry that was skipped, never a catalogue
    // that was refused.
    for (const std::string& warning : catalogue.Warnings()) EXPECT_NE(std::string::npos, warning.find("not used"));
  }
}

TEST(PoCatalogueTest, WarningsNameTheEntry) {
  PoCatalogue catalogue;
  ASSERT_TRUE(catalogue.Parse(kHeader + "msgid \"one file\"\nmsgid_plural \"%d files\"\nmsgstr[0] \"x\"\n"));
  ASSERT_EQ(1u, catalogue.Warnings().size());
  EXPECT_EQ("line 5: plural forms for \"one file\" are not used", catalogue.Warnings()[0]);
}

// The display name comes from X-Language-Name and the locale from Language. Both are optional and
// come back empty when absent; the charset is compared without regard to case. A fuzzy flag drops
// an ordinary entry but not the header, or the second row would be refused for having none.
TEST(PoCatalogueTest, ReadsTheHeader) {
  const struct {
    const char* Why;
    std::string Header;
    std::wstring Name;
    std::wstring Locale;
  } cases[] = {
      {"all fields",
       "msgid \"\"\nmsgstr \"\"\n\"Project-Id-Version: BIOSUpdate\\n\"\n\"Language: zh_CN\\n\"\n"
       "\"MIME-Version: 1.0\\n\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
       "\"Content-Transfer-Encoding: 8bit\\n\"\n\"Plural-Forms: nplurals=1; plural=0;\\n\"\n"
       "\"X-Language-Name: Simplified Chinese\\n\"\n",
       L"Simplified Chinese", L"zh_CN"},
      {"no name, charset in other case, a fuzzy header",
       "#, fuzzy\nmsgid \"\"\nmsgstr \"Content-Type: text/plain; charset=utf-8\\n\"\n", L"", L""},
      {"a name in its own script",
       "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\nX-Language-Name: \xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4\\n\"\n",
       L"\uD55C\uAD6D\uC5B4", L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Why);
    PoCatalogue catalogue;
    // The leading line break puts a blank line between the header and the entry. The entry shows
    // that reading continues past each form of header.
    ASSERT_TRUE(catalogue.Parse(c.Header + "\nmsgid \"Yes\"\nmsgstr \"Ja\"\n")) << catalogue.Error();
    EXPECT_EQ(c.Name, catalogue.LanguageName());
    EXPECT_EQ(c.Locale, catalogue.Locale());
    // The header is itself an entry with an empty msgid, yet Size leaves it out: "Yes" alone makes
    // 1.
    EXPECT_EQ(1u, catalogue.Size());
  }
}

// Each malformed catalogue starts with a good entry: refusing the whole file
// means that entry is not shown either.
TEST(PoCatalogueTest, RefusesAMalformedCatalogueWhole) {
  const std::string good = "msgid \"Yes\"\nmsgstr \"Ja\"\n\n";
  // Duplicates are judged by context and msgid together, even for entries that are not used: "a"
  // with "b" twice is refused, while "Exit" under "button", under "menu" and without a context
  // passes in ReadsEntries. A second empty msgid counts as a duplicate of the header. The numeric
  // escapes stop at one byte: \400 and \x100 are both 256, one too many.
  const struct {
    const char* Why;
    // The complete input, unlike Body in ReadsEntries, so that the rows about the header can leave
    // out kHeader or put bytes before it.
    std::string Text;
    // Matched as a substring, so the wording around it may change. It still has to name the right
    // cause, or a row could pass because some other check refused the text.
    const char* Error;  // a part of the reason given
  } cases[] = {
      {"a line of no kind", kHeader + good + "Yes = Ja\n", "line 8:"},
      {"an unknown keyword", kHeader + good + "msgfoo \"x\"\n", "neither"},
      {"cut off in the middle of a string", kHeader + good + "msgid \"No\"\nmsgstr \"Ne", "unterminated"},
      {"a string broken over two lines", kHeader + good + "msgid \"No\"\nmsgstr \"Ne\nin\"\n", "unterminated"},
      {"cut off after a backslash", kHeader + good + "msgid \"No\"\nmsgstr \"Nein\\", "unterminated"},
      {"cut off after the msgid", kHeader + good + "msgid \"No\"\n", "no msgstr"},
      {"a keyword without its string", kHeader + good + "msgid \"No\"\nmsgstr\n", "without a string"},
      {"text after a string", kHeader + good + "msgid \"No\"\nmsgstr \"Nein\" x\n", "after a string"},
      {"an unknown escape", kHeader + good + "msgid \"No\"\nmsgstr \"\\q\"\n", "escape"},
      {"a hex escape without digits", kHeader + good + "msgid \"No\"\nmsgstr \"\\xg\"\n", "escape"},
      {"a hex escape above a byte", kHeader + good + "msgid \"No\"\nmsgstr \"\\x100\"\n", "escape"},
      {"an octal escape above a byte", kHeader + good + "msgid \"No\"\nmsgstr \"\\400\"\n", "escape"},
      {"a null character", kHeader + good + "msgid \"No\"\nmsgstr \"N\\0ein\"\n", "null"},
      {"a duplicate msgid", kHeader + good + "msgid \"Yes\"\nmsgstr \"Jawohl\"\n", "second entry for \"Yes\""},
      {"a duplicate context entry", kHeader + good + "msgctxt \"a\"\nmsgid \"b\"\nmsgstr \"c\"\nmsgctxt \"a\"\nmsgid \"b\"\nmsgstr \"d\"\n", "second entry"},
      {"two headers", kHeader + good + "msgid \"\"\nmsgstr \"x\"\n", "second entry"},
      {"no header", good, "no header"},
      {"a header without a charset", "msgid \"\"\nmsgstr \"Language: de\\n\"\n\n" + good, "charset"},
      {"a charset other than UTF-8",
       "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=ISO-8859-1\\n\"\n\n" + good, "charset"},
      {"a byte order mark", "\xEF\xBB\xBF" + kHeader + good, "byte order mark"},
      {"invalid UTF-8", kHeader + good + "msgid \"No\"\nmsgstr \"\xC3\x28\"\n", "UTF-8"},
      {"invalid UTF-8 through escapes", kHeader + good + "msgid \"No\"\nmsgstr \"\\xff\"\n", "UTF-8"},
      {"an overlong UTF-8 form", kHeader + good + "msgid \"No\"\nmsgstr \"\xC0\xAF\"\n", "UTF-8"},
      {"a UTF-8 surrogate", kHeader + good + "msgid \"No\"\nmsgstr \"\xED\xA0\x80\"\n", "UTF-8"},
      {"a UTF-8 sequence cut at the end of a text", kHeader + good + "msgid \"No\"\nmsgstr \"\xE0\xB8\"\n", "UTF-8"},
      {"invalid UTF-8 in a msgid", kHeader + good + "msgid \"N\xFF\"\nmsgstr \"Nein\"\n", "UTF-8"},
      {"a comment between msgid and msgstr", kHeader + good + "msgid \"No\"\n# x\nmsgstr \"Nein\"\n", "comment"},
      {"a string after a comment", kHeader + good + "# x\n\"Nein\"\n", "without a keyword"},
      {"msgstr without msgid", kHeader + good + "msgstr \"Nein\"\n", "without a msgid"},
      {"two msgstr", kHeader + good + "msgid \"No\"\nmsgstr \"Nein\"\nmsgstr \"Ne\"\n", "without a msgid"},
      {"msgstr[0] without plural", kHeader + good + "msgid \"No\"\nmsgstr[0] \"Nein\"\n", "out of place"},
      {"msgstr[n] out of order",
       kHeader + good + "msgid \"a\"\nmsgid_plural \"b\"\nmsgstr[0] \"x\"\nmsgstr[2] \"y\"\n", "out of place"},
      {"plain msgstr after a plural", kHeader + good + "msgid \"a\"\nmsgid_plural \"b\"\nmsgstr \"x\"\n", "msgstr[0]"},
      {"a trailing line break only in the English", kHeader + good + "msgid \"No\\n\"\nmsgstr \"Nein\"\n", "line break"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Why);
    PoCatalogue catalogue;
    EXPECT_FALSE(catalogue.Parse(c.Text));
    EXPECT_NE(std::string::npos, catalogue.Error().find(c.Error)) << catalogue.Error();
    // The good entry precedes the fault in the text, so a parser that published entries as it read
    // them would fail here.
    EXPECT_EQ(nullptr, catalogue.Find(L"Yes"));
    EXPECT_EQ(0u, catalogue.Size());
  }
}

// One object is parsed twice. The first text leaves both an entry and a plural warning behind, so
// the second, cut off inside a string, has something of each kind to clear.
TEST(PoCatalogueTest, ARefusedCatalogueForgetsTheEarlierOne) {
  PoCatalogue catalogue;
  ASSERT_TRUE(catalogue.Parse(kHeader + "msgid \"Yes\"\nmsgstr \"Ja\"\nmsgid \"f\"\nmsgid_plural \"g\"\nmsgstr[0] \"h\"\n"));
  ASSERT_NE(nullptr, catalogue.Find(L"Yes"));
  EXPECT_FALSE(catalogue.Parse(kHeader + "msgid \"Yes\"\nmsgstr \"Ja"));
  EXPECT_EQ(nullptr, catalogue.Find(L"Yes"));
  // The warning about "f" belonged to the first text. Kept, it would be reported against a
  // catalogue that never contained it.
  EXPECT_TRUE(catalogue.Warnings().empty());
}

// The cap is inclusive: a text of kMaxBytes is read, one byte more is refused.
TEST(PoCatalogueTest, TheSizeCap) {
  const std::string entry = "msgid \"Yes\"\nmsgstr \"Ja\"\n";
  const std::string start = kHeader + entry;
  // Padded with comment lines to exactly the cap, and one byte over it.
  std::string atCap = start;
  // 80 bytes: "# ", 77 times x and the line break. Comments add size without adding entries.
  const std::string line = "# " + std::string(77, 'x') + "\n";
  while (atCap.size() + line.size() <= PoCatalogue::kMaxBytes) atCap += line;
  // The loop stops with fewer than 80 bytes to go. One last comment line takes them up, its final
  // byte being the line break, hence the - 1.
  atCap += std::string(PoCatalogue::kMaxBytes - atCap.size() - 1, '#') + "\n";
  ASSERT_EQ(PoCatalogue::kMaxBytes, atCap.size());

  PoCatalogue catalogue;
  EXPECT_TRUE(catalogue.Parse(atCap)) << catalogue.Error();
  EXPECT_NE(nullptr, catalogue.Find(L"Yes"));
  // The added byte is just an empty line, harmless to the syntax, so size is the one thing left to
  // object to. Using the same object also shows that this refusal drops the entry found just
  // before.
  EXPECT_FALSE(catalogue.Parse(atCap + "\n"));
  EXPECT_NE(std::string::npos, catalogue.Error().find("larger than"));
  EXPECT_EQ(nullptr, catalogue.Find(L"Yes"));
}

}  // namespace
