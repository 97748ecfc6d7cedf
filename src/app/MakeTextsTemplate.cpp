// make_texts_template: writes the translators' template BIOSUpdate.pot from
// the tool's list of texts (Texts.inc), so the catalogues and the tool know
// the same English texts. The build runs it; tools/update-catalogues.sh
// merges its output into the catalogues.
//
// Usage: make_texts_template <output.pot>
// The output depends on the list only (no date), so a template made from an
// unchanged list is byte for byte the one before.
#include <windows.h>

#include <cstdio>
#include <set>
#include <string>

#include "app/Texts.h"

namespace {

std::string Utf8(const std::wstring& Text) {
  const int n = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, Text.data(), int(Text.size()), nullptr, 0,
                                    nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(size_t(n), '\0');
  WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, Text.data(), int(Text.size()), out.data(), n, nullptr,
                      nullptr);
  return out;
}

// A PO string: the C escapes gettext's tools read.
std::string Quoted(const std::string& Text) {
  std::string out = "\"";
  for (const char c : Text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '"': out += "\\\""; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out + "\"";
}

const char kHeader[] =
    "# The BIOS update tool's texts, for translators. The template BIOSUpdate.pot is\n"
    "# made by the build from src/app/Texts.inc; a new catalogue starts from it\n"
    "# (msginit), and tools/update-catalogues.sh merges it into the catalogues.\n"
    "#, fuzzy\n"
    "msgid \"\"\n"
    "msgstr \"\"\n"
    "\"Project-Id-Version: BIOSUpdate\\n\"\n"
    "\"Report-Msgid-Bugs-To: \\n\"\n"
    "\"PO-Revision-Date: YEAR-MO-DA HO:MI+ZONE\\n\"\n"
    "\"Last-Translator: FULL NAME <EMAIL@ADDRESS>\\n\"\n"
    "\"Language-Team: LANGUAGE <LL@li.org>\\n\"\n"
    "\"Language: \\n\"\n"
    "\"MIME-Version: 1.0\\n\"\n"
    "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
    "\"Content-Transfer-Encoding: 8bit\\n\"\n";

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fputs("usage: make_texts_template <output.pot>\n", stderr);
    return 2;
  }
  std::string pot = kHeader;
  std::set<std::string> seen;
  for (const texts::ToolText& text : texts::All) {
    const std::string english = Utf8(text.English);
    // A msgid stands once in a catalogue: two names for one English text
    // would share one translation.
    if (english.empty() || !seen.insert(english).second) {
      std::fprintf(stderr, "make_texts_template: texts::%s is empty or repeats another text\n", text.Name);
      return 1;
    }
    pot += "\n#. texts::";
    pot += text.Name;
    pot += "\n";
    if (*text.Note != '\0') {
      pot += "#. ";
      pot += text.Note;
      pot += "\n";
    }
    pot += "msgid " + Quoted(english) + "\nmsgstr \"\"\n";
  }
  FILE* out = _wfopen(argv[1], L"wb");
  if (out == nullptr) {
    std::fputs("make_texts_template: cannot write the template\n", stderr);
    return 1;
  }
  const bool written = std::fwrite(pot.data(), 1, pot.size(), out) == pot.size();
  return std::fclose(out) == 0 && written ? 0 : 1;
}
