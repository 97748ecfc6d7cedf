/*
 * Implements the base layer: errors with wide messages, assignment between persistent objects, a
 * tree of components that own one another, lists of lines, and streams over files and memory. Text
 * loading runs from a TFileStream through LoadFromStream and DecodeText to SetText, which refills
 * the list by Add and so by the virtual Insert. The base stream builds size, exact transfers and
 * copying on the virtual Read, Write and Seek. FComponents and FOwner record one link from both
 * ends; InsertComponent and RemoveComponent change the two together.
 */
#include "platform/Classes.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {

std::string ToUtf8(const String& text) {
  if (text.empty()) return {};
  // The first call only measures, the second fills. With an explicit length no terminator is
  // counted, so n is exactly the size of the result.
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
  return out;
}

String MultiByteToString(UINT codePage, const std::uint8_t* bytes, std::size_t size) {
  // The API rejects a length of 0, so empty input is answered here; lengths are passed as int,
  // hence the INT_MAX limit that follows.
  if (size == 0) return {};
  if (size > static_cast<std::size_t>(INT_MAX)) throw EOutOfResources(L"Text too large");
  const char* text = reinterpret_cast<const char*>(bytes);
  int n = MultiByteToWideChar(codePage, 0, text, static_cast<int>(size), nullptr, 0);
  String out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(codePage, 0, text, static_cast<int>(size), out.data(), n);
  return out;
}

String ListIndexError(int index) { return L"List index out of bounds (" + std::to_wstring(index) + L")"; }

// The platform names the file in its open errors with its full path.
String ExpandFileName(const String& name) {
  // With no buffer the answer counts the closing null; the second call answers the length without
  // it, and the resize drops that spare character.
  DWORD n = GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
  if (n == 0) return name;
  String full(n, L'\0');
  n = GetFullPathNameW(name.c_str(), n, full.data(), nullptr);
  full.resize(n);
  return full;
}

}  // namespace

// ---------------------------------------------------------------------------
Exception::Exception(String message) : FMessage(std::move(message)), FWhat(ToUtf8(FMessage)) {}

// Both forms must change together, since what() only hands out FWhat. A pointer taken from what()
// earlier is no longer valid after this.
void Exception::SetMessage(String message) {
  FMessage = std::move(message);
  FWhat = ToUtf8(FMessage);
}

String SysErrorMessage(DWORD error) {
  wchar_t* buffer = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address through the buffer
  // argument, hence the cast of a pointer to a pointer. IGNORE_INSERTS leaves marks such as %1
  // alone, as no arguments are supplied. A code without a message gives an empty string.
  DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER,
                           nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  String text;
  if (n != 0 && buffer != nullptr) text.assign(buffer, n);
  if (buffer != nullptr) LocalFree(buffer);
  // System messages end with CR LF (Wine's with a bare LF); the text is kept as is otherwise.
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r')) text.pop_back();
  return text;
}

// ---------------------------------------------------------------------------
void TPersistent::Assign(TPersistent* Source) {
  // Either side may know the conversion: a target overrides Assign, a source overrides AssignTo.
  // If neither does, a.Assign(b) goes to b.AssignTo(a) and ends in a.AssignError(b), which names
  // both classes in the right order.
  if (Source != nullptr)
    Source->AssignTo(this);
  else
    AssignError(nullptr);
}

void TPersistent::AssignTo(TPersistent* Dest) { Dest->AssignError(this); }

void TPersistent::AssignError(TPersistent* Source) {
  String source = Source != nullptr ? Source->ClassName() : String(L"nil");
  throw EConvertError(L"Cannot assign a " + source + L" to a " + ClassName());
}

// ---------------------------------------------------------------------------
TComponent::TComponent(TComponent* AOwner) {
  // The owner's Notification runs while this object is still only a TComponent, so an opInsert
  // handler must not rely on the derived class.
  if (AOwner != nullptr) AOwner->InsertComponent(this);
}

TComponent::~TComponent() {
  Destroying();
  // By now the derived parts are gone, so virtual calls made from here reach TComponent's own
  // versions. A class whose override must still hear the removals calls DestroyComponents in its
  // own destructor; this second call then finds an empty list.
  DestroyComponents();
  if (FOwner != nullptr) FOwner->RemoveComponent(this);
}

void TComponent::DestroyComponents() {
  // Last created first, as later components may refer to earlier ones.
  while (!FComponents.empty()) {
    TComponent* c = FComponents.back();
    // Unlinking first clears the child's FOwner, so its destructor does not come back to this
    // list, and the remaining components hear opRemove while the child is still whole.
    RemoveComponent(c);
    delete c;
  }
}

void TComponent::SetName(const String& Value) {
  if (Value == FName) return;
  FName = Value;
}

TComponent* TComponent::Components(int Index) const {
  if (Index < 0 || Index >= ComponentCount()) throw EListError(ListIndexError(Index));
  return FComponents[static_cast<std::size_t>(Index)];
}

TComponent* TComponent::FindComponent(const String& AName) const {
  // Unnamed components have an empty FName and would otherwise match an empty search.
  if (AName.empty()) return nullptr;
  for (TComponent* c : FComponents) {
    // The length -1 means null-terminated and TRUE ignores case. Only direct children are
    // searched, and the first match wins, as SetName does not check for duplicates.
    if (CompareStringOrdinal(c->FName.c_str(), -1, AName.c_str(), -1, TRUE) == CSTR_EQUAL) return c;
  }
  return nullptr;
}

void TComponent::InsertComponent(TComponent* AComponent) {
  if (AComponent->FOwner == this) return;
  // A component has at most one owner, so the old one lets go, and sends its opRemove, before the
  // new link is made.
  if (AComponent->FOwner != nullptr) AComponent->FOwner->RemoveComponent(AComponent);
  FComponents.push_back(AComponent);
  AComponent->FOwner = this;
  Notification(AComponent, opInsert);
}

void TComponent::RemoveComponent(TComponent* AComponent) {
  auto it = std::find(FComponents.begin(), FComponents.end(), AComponent);
  if (it == FComponents.end()) return;
  // The link is cut on both sides before anyone is told, so the removed component is not among
  // those notified. When the call comes from ~TComponent its derived part is already destroyed:
  // handlers should compare the pointer, not use the object.
  FComponents.erase(it);
  AComponent->FOwner = nullptr;
  Notification(AComponent, opRemove);
}

void TComponent::Loaded() { FComponentState &= ~csLoading; }

void TComponent::Notification(TComponent* AComponent, TOperation Operation) {
  // Insertions stop here; removals travel down the whole tree, since each owned component passes
  // them on to its own.
  if (Operation != opRemove) return;
  // A copy: a component told here may free others.
  std::vector<TComponent*> owned = FComponents;
  for (TComponent* c : owned) {
    // Looks the pointer up without following it: a component freed during this loop has left
    // FComponents through its destructor and is skipped.
    if (std::find(FComponents.begin(), FComponents.end(), c) != FComponents.end()) c->Notification(AComponent, Operation);
  }
}

// ---------------------------------------------------------------------------
int TStrings::Add(const String& S) {
  // Count() is a valid position for Insert, one past the last line, and becomes the index of the
  // new line.
  int index = Count();
  Insert(index, S);
  return index;
}

int TStrings::IndexOf(const String& S) const {
  for (int i = 0; i < Count(); ++i) {
    if (CompareStringOrdinal(Strings(i).c_str(), -1, S.c_str(), -1, TRUE) == CSTR_EQUAL) return i;
  }
  return -1;
}

String TStrings::Text() const {
  std::size_t size = 0;
  // Two extra characters per line for CR LF, so the text is built without growing again.
  for (int i = 0; i < Count(); ++i) size += Strings(i).size() + 2;
  String text;
  text.reserve(size);
  for (int i = 0; i < Count(); ++i) {
    text += Strings(i);
    text += L"\r\n";
  }
  return text;
}

void TStrings::SetText(const String& Value) {
  Clear();
  std::size_t start = 0;
  const std::size_t n = Value.size();
  // "a\r\n\r\nb" gives "a", "" and "b": the second break starts at index 3 and closes an empty
  // line. After a final break start equals n, so no further line is added.
  while (start < n) {
    std::size_t end = start;
    while (end < n && Value[end] != L'\r' && Value[end] != L'\n') ++end;
    Add(Value.substr(start, end - start));
    // CR LF is one break; a lone CR or LF is one too.
    if (end < n && Value[end] == L'\r') ++end;
    if (end < n && Value[end] == L'\n') ++end;
    start = end;
  }
}

void TStrings::LoadFromFile(const String& FileName) {
  // Deny writers while reading, so a file still being written is not taken half-done.
  TFileStream stream(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(stream);
}

void TStrings::LoadFromStream(TStream& Stream) {
  // Reads from the current position to the end, so a byte order mark counts only if it stands at
  // that position.
  std::int64_t remaining = Stream.Size() - Stream.Position();
  if (remaining < 0) remaining = 0;
  if (remaining > INT_MAX) throw EOutOfResources(L"Text too large");
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(remaining));
  if (!bytes.empty()) Stream.ReadBuffer(bytes.data(), static_cast<int>(bytes.size()));
  // Reading and decoding finish before SetText clears the list, so a failure in either leaves the
  // old lines in place.
  SetText(DecodeText(bytes));
}

void TStrings::Assign(TPersistent* Source) {
  if (auto* strings = dynamic_cast<TStrings*>(Source)) {
    // Clearing first would empty the source as well when a list is assigned to itself.
    if (strings == this) return;
    Clear();
    for (int i = 0; i < strings->Count(); ++i) Add(strings->Strings(i));
    return;
  }
  TPersistent::Assign(Source);
}

String DecodeText(const std::vector<std::uint8_t>& Bytes) {
  const std::uint8_t* p = Bytes.data();
  const std::size_t n = Bytes.size();
  // The mark itself is skipped, so it does not show up as a character in the first line.
  if (n >= 3 && p[0] == 0xEF && p[1] == 0xBB && p[2] == 0xBF) return MultiByteToString(CP_UTF8, p + 3, n - 3);
  if (n >= 2 && ((p[0] == 0xFF && p[1] == 0xFE) || (p[0] == 0xFE && p[1] == 0xFF))) {
    const bool bigEndian = p[0] == 0xFE;
    // An odd closing byte is half a character: dropped.
    String text((n - 2) / 2, L'\0');
    for (std::size_t i = 0; i < text.size(); ++i) {
      std::uint8_t a = p[2 + 2 * i], b = p[3 + 2 * i];
      // The bytes 41 00 after an FF FE mark give 0x00 << 8 | 0x41, the letter A; after FE FF the
      // same letter is stored as 00 41.
      text[i] = static_cast<wchar_t>(bigEndian ? (a << 8 | b) : (b << 8 | a));
    }
    return text;
  }
  return MultiByteToString(CP_ACP, p, n);
}

// ---------------------------------------------------------------------------
const String& TStringList::Strings(int Index) const {
  // The reference returned points into FList, so inserting, deleting or clearing can leave it
  // dangling.
  if (Index < 0 || Index >= Count()) throw EListError(ListIndexError(Index));
  return FList[static_cast<std::size_t>(Index)];
}

void TStringList::SetStrings(int Index, const String& S) {
  if (Index < 0 || Index >= Count()) throw EListError(ListIndexError(Index));
  FList[static_cast<std::size_t>(Index)] = S;
}

void TStringList::Insert(int Index, const String& S) {
  // Unlike the other index checks, this one admits Count(), which appends.
  if (Index < 0 || Index > Count()) throw EListError(ListIndexError(Index));
  FList.insert(FList.begin() + Index, S);
}

void TStringList::Delete(int Index) {
  if (Index < 0 || Index >= Count()) throw EListError(ListIndexError(Index));
  FList.erase(FList.begin() + Index);
}

void TStringList::Clear() { FList.clear(); }

// ---------------------------------------------------------------------------
std::int64_t TStream::Size() {
  // Measures by seeking to the end and back, so the position is unchanged afterwards; a class that
  // can't seek must override this.
  std::int64_t pos = Seek(0, soCurrent);
  std::int64_t size = Seek(0, soEnd);
  Seek(pos, soBeginning);
  return size;
}

void TStream::ReadBuffer(void* Buffer, int Count) {
  // A single Read must deliver everything: a short answer is an error, not a reason to ask again.
  if (Count != 0 && Read(Buffer, Count) != Count) throw EReadError(L"Stream read error");
}

void TStream::WriteBuffer(const void* Buffer, int Count) {
  if (Count != 0 && Write(Buffer, Count) != Count) throw EWriteError(L"Stream write error");
}

std::int64_t TStream::CopyFrom(TStream& Source, std::int64_t Count) {
  // Zero means the whole source, so it is rewound first; with another Count copying starts at the
  // source's current position. This stream is written at its own position in both cases.
  if (Count == 0) {
    Source.SetPosition(0);
    Count = Source.Size();
  }
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min<std::int64_t>(Count, 65536)));
  std::int64_t left = Count;
  while (left > 0) {
    // 150000 bytes go as 65536, 65536 and 18928. A source that ends early raises EReadError, with
    // the earlier chunks already written.
    int chunk = static_cast<int>(std::min<std::int64_t>(left, static_cast<std::int64_t>(buffer.size())));
    Source.ReadBuffer(buffer.data(), chunk);
    WriteBuffer(buffer.data(), chunk);
    left -= chunk;
  }
  return Count;
}

// ---------------------------------------------------------------------------
TFileStream::TFileStream(const String& FileName, unsigned Mode) : FFileName(FileName) {
  static const DWORD shareModes[] = {0, 0, FILE_SHARE_READ, FILE_SHARE_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE};
  // The share value sits in bits 4 to 7: fmShareDenyWrite, 0x20, gives index 2 and so
  // FILE_SHARE_READ. Compat and exclusive both share nothing, as do values beyond the table.
  const unsigned shareIndex = (Mode & 0xF0) >> 4;
  const DWORD share = shareIndex < 5 ? shareModes[shareIndex] : 0;
  // fmCreate has several bits, so all must be present. The access bits are then ignored: a created
  // file is open for reading and writing.
  if ((Mode & fmCreate) == fmCreate) {
    FHandle.reset(CreateFileW(FileName.c_str(), GENERIC_READ | GENERIC_WRITE, share, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!FHandle) {
      // Taken before the message is built, because the calls made for it can overwrite the
      // thread's last error.
      DWORD error = GetLastError();
      throw EFCreateError(L"Cannot create file \"" + ExpandFileName(FileName) + L"\". " + SysErrorMessage(error));
    }
    return;
  }
  static const DWORD accessModes[] = {GENERIC_READ, GENERIC_WRITE, GENERIC_READ | GENERIC_WRITE};
  const unsigned accessIndex = Mode & 0x3;
  const DWORD access = accessIndex < 3 ? accessModes[accessIndex] : GENERIC_READ;
  FHandle.reset(
      CreateFileW(FileName.c_str(), access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!FHandle) {
    DWORD error = GetLastError();
    throw EFOpenError(L"Cannot open file \"" + ExpandFileName(FileName) + L"\". " + SysErrorMessage(error));
  }
}

// A failed read answers 0 (nothing read) rather than a negative count, so a
// caller that adds up the answers never goes backwards.
int TFileStream::Read(void* Buffer, int Count) {
  if (Count <= 0) return 0;
  DWORD done = 0;
  if (!ReadFile(FHandle.get(), Buffer, static_cast<DWORD>(Count), &done, nullptr)) return 0;
  return static_cast<int>(done);
}

int TFileStream::Write(const void* Buffer, int Count) {
  if (Count <= 0) return 0;
  DWORD done = 0;
  if (!WriteFile(FHandle.get(), Buffer, static_cast<DWORD>(Count), &done, nullptr)) return 0;
  return static_cast<int>(done);
}

std::int64_t TFileStream::Seek(std::int64_t Offset, TSeekOrigin Origin) {
  LARGE_INTEGER distance, result;
  distance.QuadPart = Offset;
  DWORD method = Origin == soBeginning ? FILE_BEGIN : Origin == soCurrent ? FILE_CURRENT : FILE_END;
  if (!SetFilePointerEx(FHandle.get(), distance, &result, method)) return -1;
  return result.QuadPart;
}

void TFileStream::SetSize(std::int64_t NewSize) {
  // SetEndOfFile cuts or extends at the file pointer, so it has to move first; it stays at the new
  // end afterwards.
  Seek(NewSize, soBeginning);
  if (!SetEndOfFile(FHandle.get())) throw EStreamError(SysErrorMessage(GetLastError()));
}

// ---------------------------------------------------------------------------
int TMemoryStream::Read(void* Buffer, int Count) {
  // The position may lie past the end after a Seek, which counts as the end; the test also keeps
  // the subtraction below from wrapping.
  if (Count <= 0 || FPosition >= FData.size()) return 0;
  std::size_t n = std::min(static_cast<std::size_t>(Count), FData.size() - FPosition);
  std::memcpy(Buffer, FData.data() + FPosition, n);
  FPosition += n;
  return static_cast<int>(n);
}

int TMemoryStream::Write(const void* Buffer, int Count) {
  if (Count <= 0) return 0;
  std::size_t end = FPosition + static_cast<std::size_t>(Count);
  // Writing past the end grows the block and fills any gap with zeros; writing inside it
  // overwrites without shortening.
  if (end > FData.size()) FData.resize(end);
  std::memcpy(FData.data() + FPosition, Buffer, static_cast<std::size_t>(Count));
  FPosition = end;
  return Count;
}

std::int64_t TMemoryStream::Seek(std::int64_t Offset, TSeekOrigin Origin) {
  std::int64_t base = Origin == soBeginning ? 0 : Origin == soCurrent ? static_cast<std::int64_t>(FPosition)
                                                                      : static_cast<std::int64_t>(FData.size());
  // Seeking before the start stops at 0, where a file stream answers -1: with 10 bytes, an offset
  // of -20 from the end gives 0. There is no upper limit, and the block grows only on a write.
  std::int64_t pos = std::max<std::int64_t>(0, base + Offset);
  FPosition = static_cast<std::size_t>(pos);
  return pos;
}

void TMemoryStream::SetSize(std::int64_t NewSize) {
  FData.resize(static_cast<std::size_t>(std::max<std::int64_t>(0, NewSize)));
  if (FPosition > FData.size()) FPosition = FData.size();
}

void TMemoryStream::Clear() {
  FData.clear();
  FPosition = 0;
}

void TMemoryStream::LoadFromFile(const String& FileName) {
  TFileStream file(FileName, fmOpenRead | fmShareDenyWrite);
  std::int64_t size = file.Size();
  if (size < 0) throw EReadError(L"Stream read error");
  if (size > INT_MAX) throw EOutOfResources(L"File too large");
  // Errors up to here leave the old contents alone; from this point they are gone, even if the
  // read fails.
  FData.assign(static_cast<std::size_t>(size), 0);
  FPosition = 0;
  if (size > 0) file.ReadBuffer(FData.data(), static_cast<int>(size));
}
