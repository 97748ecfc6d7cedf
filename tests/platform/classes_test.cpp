/*
 * Exercises the component, persistence, string list and stream classes on live objects and real
 * files. Probe writes its destruction and the removal notices it gets into a log the test owns, so
 * the order of events can be compared as text. Apple and Pear drive Assign down both its paths,
 * the copy and the conversion error. The file tests work in a folder made before each test, and
 * TearDown deletes just the files listed in FFiles before removing that folder.
 */
#include "platform/Classes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace {

// A component that records its own destruction and the notifications it gets.
class Probe : public TComponent {
 public:
  Probe(TComponent* owner, std::vector<String>* log, String name) : TComponent(owner), FLog(log) { SetName(name); }
  // Runs before the TComponent destructor, so a component's "free" line comes ahead of those of
  // the components it owns.
  ~Probe() override { FLog->push_back(L"free " + Name()); }
  String ClassName() const override { return L"Probe"; }

 protected:
  void Notification(TComponent* c, TOperation op) override {
    // Reads the name of a component that is on its way out, so the notice has to come while that
    // name still exists.
    if (op == opRemove) FLog->push_back(Name() + L" sees " + c->Name() + L" go");
    TComponent::Notification(c, op);
  }

 private:
  std::vector<String>* FLog;
};

TEST(Component, OwnerFreesOwnedLastCreatedFirst) {
  std::vector<String> log;
  // On the heap so the test picks the moment of destruction. The probes are never deleted here;
  // the owner does that.
  auto* owner = new TComponent(nullptr);
  new Probe(owner, &log, L"a");
  auto* b = new Probe(owner, &log, L"b");
  new Probe(b, &log, L"b1");
  ASSERT_EQ(owner->ComponentCount(), 2);
  EXPECT_EQ(owner->Components(1), b);
  EXPECT_EQ(b->Owner(), owner);
  delete owner;
  // b goes first and takes b1 with it; a, the older, last.
  std::vector<String> frees;
  // Drops the "sees" lines that siblings add, leaving only the order of destruction.
  for (const String& line : log)
    if (line.rfind(L"free ", 0) == 0) frees.push_back(line);
  EXPECT_EQ(frees, (std::vector<String>{L"free b", L"free b1", L"free a"}));
}

TEST(Component, FreedChildLeavesItsOwnerAndSiblingsAreTold) {
  std::vector<String> log;
  TComponent owner(nullptr);
  auto* a = new Probe(&owner, &log, L"a");
  auto* b = new Probe(&owner, &log, L"b");
  // The body of ~Probe logs "free a" first; the base destructor then tells the siblings, hence "b
  // sees a go" second.
  delete a;
  ASSERT_EQ(owner.ComponentCount(), 1);
  EXPECT_EQ(owner.Components(0), b);
  EXPECT_EQ(owner.FindComponent(L"A"), nullptr);
  // The lookup ignores case, so "B" finds b, and the null for "A" above comes from the removal and
  // not from the capital letter.
  EXPECT_EQ(owner.FindComponent(L"B"), b);
  EXPECT_EQ(log, (std::vector<String>{L"free a", L"b sees a go"}));
  EXPECT_THROW(owner.Components(1), EListError);
}

TEST(Component, InsertMovesBetweenOwners) {
  std::vector<String> log;
  TComponent first(nullptr), second(nullptr);
  auto* c = new Probe(&first, &log, L"c");
  // The locals are destroyed in reverse order, second before first. If first still listed c, it
  // would free it a second time.
  second.InsertComponent(c);
  EXPECT_EQ(first.ComponentCount(), 0);
  EXPECT_EQ(second.ComponentCount(), 1);
  EXPECT_EQ(c->Owner(), &second);
}

TEST(Component, LoadedClearsLoadingOnly) {
  TComponent c(nullptr);
  // Two flags are set so that clearing one can be told from clearing them all.
  c.SetComponentState(csLoading | csDesigning);
  c.Loaded();
  EXPECT_EQ(c.ComponentState(), csDesigning);
}

// ---------------------------------------------------------------------------
class Apple : public TPersistent {
 public:
  int Seeds = 0;
  String ClassName() const override { return L"Apple"; }
  // Called on the source with the destination as argument. A destination that is not an Apple goes
  // on to the base, which raises the conversion error.
  void AssignTo(TPersistent* dest) override {
    if (auto* apple = dynamic_cast<Apple*>(dest)) {
      apple->Seeds = Seeds;
      return;
    }
    TPersistent::AssignTo(dest);
  }
};

class Pear : public TPersistent {
 public:
  String ClassName() const override { return L"Pear"; }
};

TEST(Persistent, AssignAsksTheSourceToCopyItself) {
  Apple a, b;
  a.Seeds = 7;
  b.Assign(&a);
  EXPECT_EQ(b.Seeds, 7);
}

// Pear has no AssignTo of its own and fails in the base, Apple fails after its cast, and a null
// source has no object to ask, so the message says nil.
TEST(Persistent, AssignmentErrorNamesBothClassesOrNil) {
  struct Case {
    TPersistent* source;
    TPersistent* dest;
    const wchar_t* message;
  };
  Apple apple;
  Pear pear;
  const Case cases[] = {
      {&pear, &apple, L"Cannot assign a Pear to a Apple"},
      {&apple, &pear, L"Cannot assign a Apple to a Pear"},
      {nullptr, &apple, L"Cannot assign a nil to a Apple"},
  };
  for (const Case& c : cases) {
    try {
      c.dest->Assign(c.source);
      ADD_FAILURE() << "no error for " << testing::PrintToString(String(c.message));
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), c.message);
      EXPECT_EQ(e.ClassName(), L"EConvertError");
    }
  }
}

TEST(ExceptionText, WhatIsTheMessageInUtf8) {
  // U+00E9 takes two bytes in UTF-8 and U+0E01 three, so both lengths are covered.
  Exception e(L"caf\u00e9 \u0e01");
  EXPECT_STREQ(e.what(), "caf\xc3\xa9 \xe0\xb8\x81");
}

// ---------------------------------------------------------------------------
TEST(Strings, TextJoinsEveryLineWithCrLfAndSplitsAtAnyBreak) {
  struct Case {
    const wchar_t* in;
    std::vector<String> lines;
    const wchar_t* text;
  };
  // A closing break ends the last line and does not start an empty one. CR LF is one break, but LF
  // CR is two, which is why "a\n\rb" has an empty line in the middle.
  const Case cases[] = {
      {L"", {}, L""},
      {L"a", {L"a"}, L"a\r\n"},
      {L"a\r\nb", {L"a", L"b"}, L"a\r\nb\r\n"},
      {L"a\r\n", {L"a"}, L"a\r\n"},
      {L"a\nb\rc", {L"a", L"b", L"c"}, L"a\r\nb\r\nc\r\n"},
      {L"a\r\n\r\nb", {L"a", L"", L"b"}, L"a\r\n\r\nb\r\n"},
      {L"a\n\rb", {L"a", L"", L"b"}, L"a\r\n\r\nb\r\n"},
      {L"\r\n", {L""}, L"\r\n"},
  };
  for (const Case& c : cases) {
    TStringList list;
    list.SetText(c.in);
    std::vector<String> lines;
    for (int i = 0; i < list.Count(); ++i) lines.push_back(list.Strings(i));
    EXPECT_EQ(lines, c.lines) << testing::PrintToString(String(c.in));
    EXPECT_EQ(list.Text(), c.text) << testing::PrintToString(String(c.in));
  }
}

class TempFiles : public testing::Test {
 protected:
  void SetUp() override {
    wchar_t dir[MAX_PATH];
    GetTempPathW(MAX_PATH, dir);
    // The process id keeps test programs running at the same time out of each other's folder.
    FDir = String(dir) + L"platform_classes_" + std::to_wstring(GetCurrentProcessId()) + L"\\";
    CreateDirectoryW(FDir.c_str(), nullptr);
  }
  void TearDown() override {
    // The files go first, because RemoveDirectoryW removes only an empty folder.
    for (const String& f : FFiles) DeleteFileW(f.c_str());
    RemoveDirectoryW(FDir.c_str());
  }
  // Stores the bytes unchanged, closes the file so that it can be opened again, and lists it for
  // TearDown. Returns the full path.
  String Write(const String& name, const std::vector<std::uint8_t>& bytes) {
    String path = FDir + name;
    HANDLE h = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    EXPECT_NE(h, INVALID_HANDLE_VALUE);
    DWORD done = 0;
    WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr);
    CloseHandle(h);
    FFiles.push_back(path);
    return path;
  }
  String FDir;
  std::vector<String> FFiles;
};

std::vector<std::uint8_t> Bytes(std::initializer_list<int> values) {
  std::vector<std::uint8_t> out;
  for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
  return out;
}

std::vector<std::uint8_t> Concat(std::vector<std::uint8_t> a, const std::string& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_F(TempFiles, LoadFromFileReadsEachEncodingJoinedWithCrLf) {
  // "FW Version: 11.8 é" with LF, CR LF and no closing break, in each encoding.
  const std::string utf8 = "FW Version: 11.8 \xc3\xa9\nnext\r\nlast";
  std::vector<std::uint8_t> le = Bytes({0xFF, 0xFE}), be = Bytes({0xFE, 0xFF});
  const std::wstring wide = L"FW Version: 11.8 \u00e9\nnext\r\nlast";
  // Splits each 16-bit unit into two bytes, low byte first for one file and high byte first for
  // the other: U+00E9 becomes E9 00 and 00 E9.
  for (wchar_t ch : wide) {
    le.push_back(static_cast<std::uint8_t>(ch & 0xFF));
    le.push_back(static_cast<std::uint8_t>(ch >> 8));
    be.push_back(static_cast<std::uint8_t>(ch >> 8));
    be.push_back(static_cast<std::uint8_t>(ch & 0xFF));
  }
  struct Case {
    const wchar_t* name;
    std::vector<std::uint8_t> bytes;
  };
  const Case cases[] = {
      {L"utf8.txt", Concat(Bytes({0xEF, 0xBB, 0xBF}), utf8)},
      {L"utf16le.txt", le},
      {L"utf16be.txt", be},
  };
  for (const Case& c : cases) {
    TStringList list;
    list.LoadFromFile(Write(c.name, c.bytes));
    EXPECT_EQ(list.Text(), L"FW Version: 11.8 \u00e9\r\nnext\r\nlast\r\n") << testing::PrintToString(String(c.name));
  }
}

TEST_F(TempFiles, LoadFromFileWithoutBomUsesTheAnsiCodePage) {
  // On another code page the two high bytes would map to other characters, so the expected text
  // would not hold.
  if (GetACP() != 1252) GTEST_SKIP() << "expects the Western ANSI code page, have " << GetACP();
  // 0xE9 alone is not UTF-8; in code page 1252 it is e acute. 0x80 is the euro sign there.
  TStringList list;
  list.LoadFromFile(Write(L"ansi.txt", Bytes({'c', 'a', 'f', 0xE9, '\r', '\n', 0x80})));
  EXPECT_EQ(list.Text(), L"caf\u00e9\r\n\u20ac\r\n");
}

TEST_F(TempFiles, OpenErrorNamesTheFullPathAndTheSystemReason) {
  const String missing = FDir + L"missing.txt";
  try {
    TStringList list;
    list.LoadFromFile(missing);
    FAIL() << "no error";
  } catch (const EFOpenError& e) {
    const String prefix = L"Cannot open file \"" + missing + L"\". ";
    // An ASSERT because the next substr throws when the message is shorter than the prefix.
    ASSERT_EQ(e.Message().substr(0, prefix.size()), prefix);
    const String reason = e.Message().substr(prefix.size());
    EXPECT_FALSE(reason.empty());
    EXPECT_NE(reason.back(), L'\n');
    EXPECT_NE(reason.back(), L'\r');
    EXPECT_EQ(reason, SysErrorMessage(ERROR_FILE_NOT_FOUND));
  }
  // A relative name is reported with the folder it was looked for in.
  wchar_t cwd[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, cwd);
  // The relative name is resolved against the current folder. It is restored at the end, since
  // Windows does not remove a folder that is some process's current one.
  SetCurrentDirectoryW(FDir.c_str());
  try {
    TFileStream stream(L"missing.txt", fmOpenRead | fmShareDenyNone);
    ADD_FAILURE() << "no error";
  } catch (const EStreamError& e) {
    EXPECT_EQ(e.Message().rfind(L"Cannot open file \"" + FDir + L"missing.txt\". ", 0), 0u) << e.what();
  }
  SetCurrentDirectoryW(cwd);
}

TEST(SysErrorMessage, KeepsTheSystemTextWithoutTheLineBreak) {
  const String text = SysErrorMessage(ERROR_ACCESS_DENIED);
  ASSERT_FALSE(text.empty());
  EXPECT_EQ(text.find_first_of(L"\r\n"), String::npos);
}

TEST_F(TempFiles, FileStreamWritesReadsAndSeeks) {
  const String path = FDir + L"stream.bin";
  // Created by the stream and not by Write, so it is listed by hand for TearDown.
  FFiles.push_back(path);
  {
    // The inner block closes this stream before the file is opened for reading.
    TFileStream out(path, fmCreate);
    out.WriteBuffer("0123456789", 10);
    EXPECT_EQ(out.Size(), 10);
  }
  TFileStream in(path, fmOpenRead | fmShareDenyNone);
  EXPECT_EQ(in.Size(), 10);
  in.SetPosition(7);
  char buffer[8] = {};
  // From position 7 of 10 only three bytes are left. Read returns that short count, and the zeroed
  // buffer ends the string.
  EXPECT_EQ(in.Read(buffer, 8), 3);
  EXPECT_STREQ(buffer, "789");
  EXPECT_EQ(in.Read(buffer, 8), 0);
  in.SetPosition(8);
  // Two bytes remain after position 8 and three are asked for: ReadBuffer throws where Read would
  // return 2.
  EXPECT_THROW(in.ReadBuffer(buffer, 3), EReadError);
}

TEST_F(TempFiles, ShareModesDecideWhoElseMayOpen) {
  const String path = Write(L"shared.bin", Bytes({1, 2, 3}));
  // This handle shares both reading and writing, so any refusal below comes from the stream's own
  // share mode.
  HANDLE writer = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                              nullptr);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  EXPECT_NO_THROW(TFileStream(path, fmOpenRead | fmShareDenyNone));
  EXPECT_THROW(TFileStream(path, fmOpenRead | fmShareDenyWrite), EFOpenError);
  CloseHandle(writer);
  // The same open now succeeds, which shows that the writer's handle caused the refusal.
  EXPECT_NO_THROW(TFileStream(path, fmOpenRead | fmShareDenyWrite));
}

TEST(MemoryStream, GrowsOnWriteAndReadsBack) {
  TMemoryStream stream;
  stream.WriteBuffer("abc", 3);
  // Moves two bytes past the end. The write at 5 makes the size 6, and the skipped bytes 3 and 4
  // must read back as zero.
  stream.SetPosition(5);
  stream.WriteBuffer("z", 1);
  EXPECT_EQ(stream.Size(), 6);
  stream.SetPosition(0);
  char buffer[6];
  stream.ReadBuffer(buffer, 6);
  EXPECT_EQ(std::string(buffer, 6), std::string("abc\0\0z", 6));
  EXPECT_EQ(stream.Read(buffer, 1), 0);
}

}  // namespace
