/*
 * Turns the text of a catalogue file into a map from source text to translation. Parse converts
 * the whole text to UTF-16, cuts it into lines and joins a source line to the translation that
 * follows. Both are unescaped before they are stored, so Find must be given real line breaks and
 * tabs.
 */
#include "QoMultiLang/Catalogue.h"

#include <windows.h>

namespace qomultilang {
namespace {

std::wstring Unescape(std::wstring_view s) {
  std::wstring out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    // Taking both characters at once keeps an escaped backslash before an n from turning into a
    // line break. An unknown pair or a final backslash stays as written.
    if (s[i] == L'\\' && i + 1 < s.size()) {
      const wchar_t next = s[i + 1];
      if (next == L'n' || next == L't' || next == L'\\') {
        out += next == L'n' ? L'\n' : next == L't' ? L'\t' : L'\\';
        ++i;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

// The text after a one-character marker and its one space.
std::wstring_view Payload(std::wstring_view line) {
  if (line.size() <= 1) return {};
  return line.substr(line[1] == L' ' ? 2 : 1);
}

}  // namespace

bool Catalogue::Parse(std::string_view utf8) {
  m_entries.clear();
  if (utf8.substr(0, 3) == "\xEF\xBB\xBF") utf8.remove_prefix(3);
  if (utf8.empty()) return true;
  if (utf8.size() > 0x7FFFFFFF) return false;
  // This call only measures, and it fails on invalid UTF-8 before any entry is stored.
  const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), int(utf8.size()),
                                    nullptr, 0);
  if (n <= 0) return false;
  std::wstring text(size_t(n), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), int(utf8.size()), text.data(), n);

  std::wstring_view rest = text;
  std::wstring source;
  bool haveSource = false;
  while (!rest.empty()) {
    const size_t end = rest.find(L'\n');
    std::wstring_view line = rest.substr(0, end);
    rest = end == std::wstring_view::npos ? std::wstring_view{} : rest.substr(end + 1);
    // Catalogues edited on Windows end their lines with CR LF.
    if (!line.empty() && line.back() == L'\r') line.remove_suffix(1);
    if (line.empty()) continue;
    if (line[0] == L'>') {
      source = Unescape(Payload(line));
      // Other lines leave the source pending, so a comment may stand between the pair.
      haveSource = true;
    } else if (line[0] == L'=' && haveSource) {
      m_entries[source] = Unescape(Payload(line));
      haveSource = false;
    }
  }
  return true;
}

// The pointer lasts until the next Parse clears the map.
const std::wstring* Catalogue::Find(const std::wstring& source) const {
  const auto it = m_entries.find(source);
  return it == m_entries.end() ? nullptr : &it->second;
}

}  // namespace qomultilang
