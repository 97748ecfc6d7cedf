/*
 * Turns the bytes of a PO file into a map from English text to translation, all or nothing.
 * PoCatalogue::Parse has EntryReader split the text into raw entries, finds the header among them,
 * then checks and decodes the rest and keeps those fit for use. Strings stay UTF-8 bytes until a
 * whole text has been joined, because escapes may spell single bytes of a character. Errors travel
 * as a false result with a message, and Parse answers the first one by emptying the catalogue.
 * Find only reads the finished map.
 */
#include "QoMultiLang/PoCatalogue.h"

#include <set>

namespace qomultilang {
namespace {

// One entry as written, before anything is decided about it.
struct RawEntry {
  size_t Line = 0;  // where the entry starts, for messages
  bool Fuzzy = false;
  bool HasContext = false;
  bool HasPlural = false;
  std::string Context;
  std::string Id;
  std::string Plural;
  // Holds at least one string in every entry the reader hands over, so Strs[0] may be read without
  // a check.
  std::vector<std::string> Strs;  // msgstr, or msgstr[0], msgstr[1], ...
};

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// An error of a given line, in the form msgfmt uses.
std::string AtLine(size_t line, const std::string& what) { return "line " + std::to_string(line) + ": " + what; }

// Splits a PO text into entries. Follows msgfmt's grammar: a keyword line
// (msgctxt, msgid, msgid_plural, msgstr, msgstr[n]) with one or more strings,
// then lines of further strings that continue it; comment lines between
// entries; nothing else.
class EntryReader {
 public:
  // Needs a fresh reader for each text: the state is still Str after a success, so a second call
  // would push a leftover entry. On failure `entries` may already hold the entries before the
  // error.
  bool Read(std::string_view text, std::vector<RawEntry>& entries, std::string& error) {
    size_t lineNumber = 0;
    while (!text.empty()) {
      const size_t end = text.find('\n');
      std::string_view line = text.substr(0, end);
      text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
      ++lineNumber;
      // Catalogues saved on Windows end their lines with CR LF.
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      while (!line.empty() && IsBlank(line.front())) line.remove_prefix(1);
      // Blank lines leave the state and m_target alone, so a string after an empty line still
      // continues the text before it.
      if (line.empty()) continue;
      std::string why;
      if (!ReadLine(line, lineNumber, entries, why)) {
        error = AtLine(lineNumber, why);
        return false;
      }
    }
    // The text ended before the entry got its msgstr. The message names the line where the entry
    // starts, since the last line read says little.
    if (m_state == State::Context || m_state == State::Id || m_state == State::Plural) {
      error = AtLine(m_entry.Line, "the entry has no msgstr");
      return false;
    }
    // An entry is pushed only when the next one starts, as more strings or plural forms may follow
    // its msgstr. The last entry has no successor and is pushed here.
    if (m_state == State::Str) entries.push_back(std::move(m_entry));
    return true;
  }

 private:
  // The part of the entry read last. Between holds only until the first entry starts; after a
  // msgstr the state stays Str.
  enum class State { Between, Context, Id, Plural, Str };

  // True while an entry still lacks its msgstr. Str does not count, because the entry could
  // already be complete there.
  bool InsideEntry() const { return m_state == State::Context || m_state == State::Id || m_state == State::Plural; }

  // Hands over the finished entry, if there is one, and begins an empty one. The fuzzy flag was
  // read from a comment above the entry, so it is taken over here and reset, or it would mark the
  // following entry too.
  void StartEntry(size_t line, std::vector<RawEntry>& entries) {
    if (m_state == State::Str) entries.push_back(std::move(m_entry));
    m_entry = RawEntry{};
    m_entry.Line = line;
    m_entry.Fuzzy = m_pendingFuzzy;
    m_pendingFuzzy = false;
  }

  // Judges a line by its first character: a comment, a continuation string or a keyword. The line
  // must not be empty, and leading blanks are already gone. False always comes with a reason in
  // `why`.
  bool ReadLine(std::string_view line, size_t lineNumber, std::vector<RawEntry>& entries, std::string& why) {
    if (line.front() == '#') {
      if (InsideEntry()) {
        why = "a comment inside an entry, before its msgstr";
        return false;
      }
      // The state stays as it is, so msgstr[1] may still follow msgstr[0] after a comment.
      m_target = nullptr;  // a string after a comment continues nothing
      if (line.substr(0, 2) == "#,") ReadFlags(line.substr(2));
      return true;
    }
    if (line.front() == '"') {
      if (!m_target) {
        why = "a string without a keyword before it";
        return false;
      }
      return ReadStrings(line, *m_target, why);
    }

    // The keyword ends at the first character that is neither a small letter nor an underscore, so
    // "msgstr[0]" gives "msgstr" with "[0]" left in `rest`, and no blank is needed before the
    // opening quote.
    size_t n = 0;
    while (n < line.size() && ((line[n] >= 'a' && line[n] <= 'z') || line[n] == '_')) ++n;
    const std::string_view keyword = line.substr(0, n);
    std::string_view rest = line.substr(n);
    if (keyword == "msgctxt") {
      if (InsideEntry()) return Fail(why, "msgctxt inside an entry");
      StartEntry(lineNumber, entries);
      m_entry.HasContext = true;
      m_state = State::Context;
      m_target = &m_entry.Context;
    } else if (keyword == "msgid") {
      if (m_state == State::Id || m_state == State::Plural) return Fail(why, "msgid without a msgstr before it");
      // After msgctxt the entry is already open, and starting another here would lose its context.
      if (m_state != State::Context) StartEntry(lineNumber, entries);
      m_state = State::Id;
      m_target = &m_entry.Id;
    } else if (keyword == "msgid_plural") {
      if (m_state != State::Id) return Fail(why, "msgid_plural without a msgid before it");
      m_entry.HasPlural = true;
      m_state = State::Plural;
      m_target = &m_entry.Plural;
    } else if (keyword == "msgstr" && !rest.empty() && rest.front() == '[') {
      const size_t close = rest.find(']');
      // `rest` starts with '[', so a close of 1 means "[]", an index without digits.
      if (close == std::string_view::npos || close < 2) return Fail(why, "a bad msgstr index");
      size_t index = 0;
      for (char c : rest.substr(1, close - 1)) {
        // Testing the index before it grows keeps it at 10009 or less, so a long row of digits
        // cannot overflow. "[12]" runs 0, 1, 12.
        if (c < '0' || c > '9' || index > 1000) return Fail(why, "a bad msgstr index");
        index = index * 10 + size_t(c - '0');
      }
      // Plural forms must come in order without gaps: 0 right after msgid_plural, then the number
      // of forms read so far. With two forms stored only msgstr[2] fits.
      const bool next = (m_state == State::Plural && index == 0) ||
                        (m_state == State::Str && m_entry.HasPlural && index == m_entry.Strs.size());
      if (!next) return Fail(why, "msgstr[" + std::to_string(index) + "] out of place");
      rest.remove_prefix(close + 1);
      m_entry.Strs.emplace_back();
      m_state = State::Str;
      // Set anew for each form, because emplace_back may move the strings and leave an older
      // pointer dangling.
      m_target = &m_entry.Strs.back();
    } else if (keyword == "msgstr") {
      if (m_state != State::Id) {
        return Fail(why, m_state == State::Plural ? "msgstr where msgstr[0] belongs" : "msgstr without a msgid before it");
      }
      m_entry.Strs.emplace_back();
      m_state = State::Str;
      m_target = &m_entry.Strs.back();
    } else {
      return Fail(why, "a line that is neither a keyword, a string nor a comment");
    }
    while (!rest.empty() && IsBlank(rest.front())) rest.remove_prefix(1);
    if (rest.empty() || rest.front() != '"') return Fail(why, std::string(keyword) + " without a string");
    return ReadStrings(rest, *m_target, why);
  }

  // "#, fuzzy, c-format": the flags, comma-separated.
  void ReadFlags(std::string_view flags) {
    // Takes one flag per round. Flags other than fuzzy are passed over, and a later flag line
    // cannot take fuzzy back.
    while (!flags.empty()) {
      const size_t comma = flags.find(',');
      std::string_view flag = flags.substr(0, comma);
      while (!flag.empty() && IsBlank(flag.front())) flag.remove_prefix(1);
      while (!flag.empty() && IsBlank(flag.back())) flag.remove_suffix(1);
      if (flag == "fuzzy") m_pendingFuzzy = true;
      flags = comma == std::string_view::npos ? std::string_view{} : flags.substr(comma + 1);
    }
  }

  // One or more quoted strings, blanks between them, appended to `out`.
  static bool ReadStrings(std::string_view line, std::string& out, std::string& why) {
    // Each round skips a blank or reads one whole quoted string, so "ab" "cd" on one line appends
    // abcd. A string cannot run on into the next line.
    size_t i = 0;
    while (i < line.size()) {
      if (IsBlank(line[i])) {
        ++i;
        continue;
      }
      if (line[i] != '"') return Fail(why, "text after a string");
      ++i;
      for (;;) {
        if (i >= line.size()) return Fail(why, "an unterminated string");
        const char c = line[i++];
        if (c == '"') break;
        if (c != '\\') {
          out += c;
          continue;
        }
        if (i >= line.size()) return Fail(why, "an unterminated string");
        if (!ReadEscape(line, i, out)) return Fail(why, "an invalid escape sequence");
      }
    }
    return true;
  }

  // The escape after a backslash at line[i]; moves i past it.
  static bool ReadEscape(std::string_view line, size_t& i, std::string& out) {
    // The caller has checked that a character follows the backslash. An escape yields one byte,
    // not one character: \303\251 gives the bytes C3 A9, which become é only when DecodeUtf8 reads
    // the joined text.
    const char c = line[i++];
    switch (c) {
      case 'n': out += '\n'; return true;
      case 't': out += '\t'; return true;
      case 'r': out += '\r'; return true;
      case 'a': out += '\a'; return true;
      case 'b': out += '\b'; return true;
      case 'f': out += '\f'; return true;
      case 'v': out += '\v'; return true;
      case '\\': out += '\\'; return true;
      case '"': out += '"'; return true;
      default: break;
    }
    unsigned value = 0;
    // Octal takes at most three digits: \101 runs 1, 8, 65 and gives 'A'. Three digits can reach
    // 511, so \400 (256) is refused by the range check below.
    if (c >= '0' && c <= '7') {
      value = unsigned(c - '0');
      for (int more = 0; more < 2 && i < line.size() && line[i] >= '0' && line[i] <= '7'; ++more)
        value = value * 8 + unsigned(line[i++] - '0');
    } else if (c == 'x') {
      size_t digits = 0;
      // Hex takes every hex digit that follows, so \x412 is one value that is too large, not \x41
      // and a 2. Checking inside the loop also keeps `value` from overflowing on a long run of
      // digits.
      for (; i < line.size(); ++i, ++digits) {
        const char h = line[i];
        const int v = h >= '0' && h <= '9' ? h - '0' : h >= 'a' && h <= 'f' ? h - 'a' + 10 : h >= 'A' && h <= 'F' ? h - 'A' + 10 : -1;
        if (v < 0) break;
        value = value * 16 + unsigned(v);
        if (value > 0xFF) return false;
      }
      if (digits == 0) return false;
    } else {
      return false;
    }
    if (value > 0xFF) return false;
    out += char(value);
    return true;
  }

  static bool Fail(std::string& why, const std::string& what) {
    why = what;
    return false;
  }

  State m_state = State::Between;
  RawEntry m_entry;
  std::string* m_target = nullptr;  // the string a continuation line extends
  bool m_pendingFuzzy = false;
};

// Folds only A to Z and compares other bytes exactly, so the result does not depend on the process
// locale.
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string_view Trimmed(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// The value of a "Key: value" line of the header, if there is one.
bool HeaderField(std::string_view header, std::string_view key, std::string_view& value) {
  // The first line with the key wins, and `value` is left alone when none has it. The value is a
  // view into `header`, which must outlive it.
  while (!header.empty()) {
    const size_t end = header.find('\n');
    const std::string_view line = header.substr(0, end);
    header = end == std::string_view::npos ? std::string_view{} : header.substr(end + 1);
    const size_t colon = line.find(':');
    if (colon != std::string_view::npos && EqualsIgnoringAsciiCase(Trimmed(line.substr(0, colon)), key)) {
      // Only the first colon separates, so a value may hold colons itself.
      value = Trimmed(line.substr(colon + 1));
      return true;
    }
  }
  return false;
}

// "text/plain; charset=UTF-8" names UTF-8.
bool NamesUtf8(std::string_view contentType) {
  // In "text/plain; charset=UTF-8" the match is at 12 and the name runs from 20 to the end. The
  // first "charset=" decides; a later one is not looked at.
  for (size_t at = 0; at + 8 <= contentType.size(); ++at) {
    if (!EqualsIgnoringAsciiCase(contentType.substr(at, 8), "charset=")) continue;
    std::string_view charset = contentType.substr(at + 8);
    size_t end = 0;
    while (end < charset.size() && charset[end] != ';' && !IsBlank(charset[end])) ++end;
    return EqualsIgnoringAsciiCase(charset.substr(0, end), "UTF-8");
  }
  return false;
}

// Short, printable form of a msgid for warnings.
std::string Quoted(const std::string& id) {
  std::string shown = id.size() > 40 ? id.substr(0, 40) + "..." : id;
  for (char& c : shown)
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  return "\"" + shown + "\"";
}

}  // namespace

// Takes one sequence per round: the lead byte gives the length and the top bits, each further byte
// adds six bits. C3 A9 starts as 3 and becomes 0xE9. After a failure `out` holds what was decoded
// up to there.
bool DecodeUtf8(std::string_view utf8, std::wstring& out) {
  out.clear();
  // UTF-16 never needs more units than UTF-8 needs bytes, so this reservation is enough.
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    const unsigned char lead = static_cast<unsigned char>(utf8[i]);
    if (lead < 0x80) {
      out += wchar_t(lead);
      ++i;
      continue;
    }
    size_t length = 0;
    char32_t value = 0;
    char32_t least = 0;  // the smallest value that needs this length
    // C0 and C1 could only begin overlong forms, and F5 upwards only values above U+10FFFF, so
    // none of them is accepted as a lead.
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2, value = lead & 0x1F, least = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3, value = lead & 0x0F, least = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4, value = lead & 0x07, least = 0x10000;
    } else {
      return false;
    }
    if (i + length > utf8.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      const unsigned char next = static_cast<unsigned char>(utf8[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      value = (value << 6) | (next & 0x3F);
    }
    // The lead byte cannot rule out everything: E0 80 80 has a valid lead but gives 0, below the
    // 0x800 that three bytes are for.
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
    // Values beyond 16 bits become a surrogate pair: U+1F600 leaves 0xF600, which gives D83D and
    // DE00.
    if (value >= 0x10000) {
      value -= 0x10000;
      out += wchar_t(0xD800 + (value >> 10));
      out += wchar_t(0xDC00 + (value & 0x3FF));
    } else {
      out += wchar_t(value);
    }
    i += length;
  }
  return true;
}

void PoCatalogue::Clear() {
  m_texts.clear();
  m_languageName.clear();
  m_locale.clear();
  m_warnings.clear();
  m_error.clear();
}

bool PoCatalogue::Parse(std::string_view bytes) {
  Clear();
  // Empties the catalogue before storing the reason, since Clear wipes the message too. Whatever
  // was filled in by then, warnings included, is dropped.
  const auto refuse = [this](const std::string& why) {
    Clear();
    m_error = why;
    return false;
  };
  if (bytes.size() > kMaxBytes) return refuse("larger than " + std::to_string(kMaxBytes) + " bytes");
  // msgfmt refuses a byte order mark, so the catalogue would fail the build.
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return refuse("line 1: a byte order mark");

  std::vector<RawEntry> entries;
  std::string error;
  if (!EntryReader().Read(bytes, entries, error)) return refuse(error);

  // The header first: it says how the texts are encoded.
  const RawEntry* header = nullptr;
  // Fuzzy and untranslated entries count as duplicates too. The prefixes C and N keep an entry
  // with an empty context apart from one without a context.
  std::set<std::string> keys;
  for (const RawEntry& e : entries) {
    // A context makes a different key, as in gettext's own tables.
    const std::string key = e.HasContext ? "C" + e.Context + '\x04' + e.Id : "N" + e.Id;
    if (!keys.insert(key).second) return refuse(AtLine(e.Line, "a second entry for " + Quoted(e.Id)));
    if (!e.HasContext && e.Id.empty()) header = &e;
  }
  if (!header) return refuse("no header: the charset is unknown");
  std::string_view value;
  // The header is read even when it is flagged fuzzy.
  if (!HeaderField(header->Strs[0], "Content-Type", value) || !NamesUtf8(value))
    return refuse(AtLine(header->Line, "the header does not name the charset UTF-8"));
  if (HeaderField(header->Strs[0], "Language", value) && !DecodeUtf8(value, m_locale))
    return refuse(AtLine(header->Line, "the Language field is not UTF-8"));
  if (HeaderField(header->Strs[0], "X-Language-Name", value) && !DecodeUtf8(value, m_languageName))
    return refuse(AtLine(header->Line, "the X-Language-Name field is not UTF-8"));

  for (const RawEntry& e : entries) {
    if (&e == header) continue;
    std::wstring id;
    std::wstring str;
    // `id` serves only as scratch space here. Entries that are skipped further down are checked as
    // well, so one bad text in a fuzzy entry refuses the catalogue.
    for (const std::string* text : {&e.Context, &e.Id, &e.Plural}) {
      if (text->find('\0') != std::string::npos) return refuse(AtLine(e.Line, "a text holds a null character"));
      if (!DecodeUtf8(*text, id)) return refuse(AtLine(e.Line, "a text is not valid UTF-8"));
    }
    for (const std::string& s : e.Strs) {
      if (s.find('\0') != std::string::npos) return refuse(AtLine(e.Line, "a text holds a null character"));
      if (!DecodeUtf8(s, str)) return refuse(AtLine(e.Line, "a text is not valid UTF-8"));
      // msgfmt --check: a translation starts and ends with a line break where the English does.
      if (!s.empty() && !e.Id.empty() &&
          ((s.front() == '\n') != (e.Id.front() == '\n') || (s.back() == '\n') != (e.Id.back() == '\n')))
        return refuse(AtLine(e.Line, "msgid and msgstr do not agree on a leading or trailing line break"));
    }
    // Comes before the fuzzy test, so an unfinished plural entry still leaves its warning. An
    // entry with both a plural and a context leaves only this one.
    if (e.HasPlural) {
      m_warnings.push_back(AtLine(e.Line, "plural forms for " + Quoted(e.Id) + " are not used"));
      continue;
    }
    if (e.HasContext) {
      m_warnings.push_back(AtLine(e.Line, "a context for " + Quoted(e.Id) + " is not used"));
      continue;
    }
    if (e.Fuzzy || e.Strs[0].empty()) continue;  // not translated yet: the English shows
    // The checks above left the decoded Plural in `id`, so the msgid is decoded again. Both texts
    // have passed, so the results need no test.
    DecodeUtf8(e.Id, id);
    DecodeUtf8(e.Strs[0], str);
    m_texts.emplace(std::move(id), std::move(str));
  }
  return true;
}

// Matches the whole text exactly, case and line breaks included. The pointer leads into the map
// and is valid until the next Parse.
const std::wstring* PoCatalogue::Find(const std::wstring& msgid) const {
  const auto it = m_texts.find(msgid);
  return it == m_texts.end() ? nullptr : &it->second;
}

}  // namespace qomultilang
