// The private copy of the capsule that a run checks and flashes: its bytes
// and digest, its folder's protection, its name, what it keeps when the
// source changes, how it is held against changes and what StillMatches
// sees, and that nothing outlives it.
#include <gtest/gtest.h>

#include <aclapi.h>
#include <sddl.h>
#include <shlobj.h>

#include <algorithm>
#include <string>
#include <vector>

#include "TestSupport.h"
#include "update/PrivateCapsule.h"
#include "platform/Handles.h"
#include "platform/Seams.h"
#include "platform/Sha256.h"

namespace {

using platform::Sha256Digest;
using platform::seams::ScopedSeam;

std::string HexText(const std::optional<Sha256Digest>& Digest) {
  if (!Digest) {
    return "no digest";
  }
  const String hex = platform::HexOf(*Digest);
  return std::string(hex.begin(), hex.end());
}

std::string HexText(const Sha256Digest& Digest) {
  return HexText(std::optional<Sha256Digest>(Digest));
}

// ---------------------------------------------------------------------------
// SHA-256 through the system's CNG.

struct Vector {
  const char* Name;
  std::string Input;
  const char* Digest;
};

TEST(Sha256, KnownVectors) {
  const Vector vectors[] = {
      {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"two blocks", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"a million a", std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Vector& vector : vectors) {
    EXPECT_EQ(HexText(platform::Sha256Of(vector.Input.data(), vector.Input.size())), vector.Digest) << vector.Name;
  }
}

TEST(Sha256, PiecesOfAnySizeGiveTheDigestOfTheWhole) {
  const std::string million(1000000, 'a');
  platform::Sha256 hash;
  std::size_t at = 0;
  // Pieces across block boundaries: 1, 63, 64, 65, 1000, ... bytes.
  for (std::size_t piece : {1u, 63u, 64u, 65u, 1000u, 4095u, 100000u}) {
    ASSERT_TRUE(hash.Add(million.data() + at, piece));
    at += piece;
  }
  ASSERT_TRUE(hash.Add(million.data() + at, million.size() - at));
  EXPECT_EQ(HexText(hash.Finish()), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  // A finished hash takes nothing more and gives no second digest.
  EXPECT_FALSE(hash.Add("a", 1));
  EXPECT_FALSE(hash.Finish());
}

TEST(Sha256, AFileIsHashedToItsEnd) {
  apptest::ScratchFolder folder(L"sha");
  const std::vector<std::uint8_t> bytes((3 << 20) + 5, 0x5A);  // more than one read
  apptest::WriteBinaryFile(folder.Path() + L"file.bin", bytes);
  EXPECT_EQ(HexText(platform::Sha256OfFile(folder.Path() + L"file.bin")),
            HexText(platform::Sha256Of(bytes.data(), bytes.size())));
  EXPECT_FALSE(platform::Sha256OfFile(folder.Path() + L"missing.bin"));
  EXPECT_FALSE(platform::Sha256OfFile(folder.Path()));  // a folder
}

// ---------------------------------------------------------------------------
// Helpers for the capsule.

// Bytes that differ everywhere, so a copy that lost or moved a piece shows.
std::vector<std::uint8_t> CapsuleBytes(std::size_t Size, std::uint32_t Seed) {
  std::vector<std::uint8_t> bytes(Size);
  std::uint32_t state = Seed;
  for (std::uint8_t& byte : bytes) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<std::uint8_t>(state >> 24);
  }
  return bytes;
}

// The names in Folder, without "." and "..".
std::vector<String> Entries(String Folder) {
  if (!Folder.empty() && Folder.back() != L'\\') {
    Folder += L'\\';
  }
  std::vector<String> names;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((Folder + L"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    return names;
  }
  do {
    const String name = found.cFileName;
    if (name != L"." && name != L"..") {
      names.push_back(name);
    }
  } while (FindNextFileW(search, &found));
  FindClose(search);
  std::sort(names.begin(), names.end());
  return names;
}

bool FolderExists(const String& Path) {
  const DWORD attributes = GetFileAttributesW(Path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

String FolderOf(const String& Path) {
  return Path.substr(0, Path.find_last_of(L'\\'));
}

String NameOf(const String& Path) {
  return Path.substr(Path.find_last_of(L'\\') + 1);
}

String Lower(String Text) {
  std::transform(Text.begin(), Text.end(), Text.begin(), [](wchar_t c) { return towlower(c); });
  return Text;
}

String ProgramData() {
  PWSTR path = nullptr;
  String folder;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_ProgramData, 0, nullptr, &path))) {
    folder = path;
  }
  CoTaskMemFree(path);
  return folder;
}

std::string Narrow(const String& Text) {
  return std::string(Text.begin(), Text.end());
}

// Capsules made in a scratch folder instead of ProgramData, so a test sees
// everything a capsule leaves there.
class PrivateCapsuleTest : public ::testing::Test {
protected:
  String Parent() const { return FParent.Path(); }
  String Source(const String& Name, const std::vector<std::uint8_t>& Bytes) {
    const String path = FSources.Path() + Name;
    apptest::WriteBinaryFile(path, Bytes);
    return path;
  }
  std::unique_ptr<PrivateCapsule> Make(const String& Source) { return PrivateCapsule::Make(Source); }

  apptest::ScratchFolder FSources{L"capsule sources"};
  apptest::ScratchFolder FParent{L"private parent"};
  ScopedSeam<std::function<String()>> FParentSeam{PrivateCapsule::ParentFolderSeam,
                                                  [this] { return FParent.Path(); }};
};

TEST_F(PrivateCapsuleTest, TheCopyHoldsTheSourcesBytesAndItsDigest) {
  // More than one read of the copy loop, and not a whole number of them.
  const std::vector<std::uint8_t> bytes = CapsuleBytes((3 << 20) + 17, 1);
  const String source = Source(L"Z790-AORUS_ELITE.F12.cap", bytes);
  const std::unique_ptr<PrivateCapsule> capsule = Make(source);
  ASSERT_TRUE(capsule);

  // The copy lies in a folder of its own directly under the parent.
  EXPECT_EQ(NameOf(capsule->Path()), L"Z790-AORUS_ELITE.F12.cap");
  const String folder = FolderOf(capsule->Path());
  EXPECT_EQ(FolderOf(folder) + L"\\", Parent());
  EXPECT_EQ(Entries(Parent()), std::vector<String>{NameOf(folder)});
  EXPECT_EQ(Entries(folder), std::vector<String>{L"Z790-AORUS_ELITE.F12.cap"});

  EXPECT_TRUE(apptest::ReadBinaryFile(capsule->Path()) == bytes);
  EXPECT_EQ(capsule->Size(), static_cast<std::int64_t>(bytes.size()));
  const std::string expected = HexText(platform::Sha256Of(bytes.data(), bytes.size()));
  EXPECT_EQ(HexText(capsule->Hash()), expected);
  EXPECT_EQ(Narrow(capsule->HashHex()), expected);
  EXPECT_TRUE(capsule->StillMatches());
}

TEST_F(PrivateCapsuleTest, EachCapsuleGetsAFreshRandomlyNamedFolder) {
  const String source = Source(L"bios.cap", CapsuleBytes(1000, 2));
  const std::unique_ptr<PrivateCapsule> first = Make(source);
  const std::unique_ptr<PrivateCapsule> second = Make(source);
  ASSERT_TRUE(first && second);
  const String firstName = NameOf(FolderOf(first->Path()));
  const String secondName = NameOf(FolderOf(second->Path()));
  EXPECT_NE(firstName, secondName);
  for (const String& name : {firstName, secondName}) {
    // "BIOSUpdate-" and a GUID of 36 characters, without braces.
    ASSERT_EQ(name.size(), 11u + 36u) << Narrow(name);
    EXPECT_EQ(name.substr(0, 11), L"BIOSUpdate-");
    EXPECT_EQ(name.find_first_not_of(L"0123456789ABCDEF-", 11), String::npos) << Narrow(name);
  }
}

TEST(PrivateCapsule, IsMadeInTheSystemsProgramDataAndLeavesNothingThere) {
  apptest::ScratchFolder sources(L"capsule sources");
  const std::vector<std::uint8_t> bytes = CapsuleBytes(70000, 3);
  apptest::WriteBinaryFile(sources.Path() + L"board.cap", bytes);
  const String programData = ProgramData();
  ASSERT_FALSE(programData.empty());
  const std::vector<String> before = Entries(programData);
  String folder;
  {
    const std::unique_ptr<PrivateCapsule> capsule = PrivateCapsule::Make(sources.Path() + L"board.cap");
    ASSERT_TRUE(capsule);
    folder = FolderOf(capsule->Path());
    EXPECT_EQ(Lower(FolderOf(folder)), Lower(programData));
    EXPECT_TRUE(apptest::ReadBinaryFile(capsule->Path()) == bytes);
    EXPECT_TRUE(capsule->StillMatches());
  }
  EXPECT_FALSE(FolderExists(folder));
  EXPECT_EQ(Entries(programData), before);
}

// ---------------------------------------------------------------------------
// Who may write the private folder.
//
// Wine keeps no security descriptor for a file: it turns the one given at
// creation into Unix permissions and derives one from them when asked. So the
// descriptor is checked as the folder is made with it (through the creation
// seam), by walking its entries and by the system's own access check for a
// token of a plain user; the descriptor read back from the folder is checked
// where the system keeps it (Windows).

PSID WellKnown(WELL_KNOWN_SID_TYPE Type, std::vector<BYTE>& Storage) {
  Storage.assign(SECURITY_MAX_SID_SIZE, 0);
  DWORD size = SECURITY_MAX_SID_SIZE;
  CreateWellKnownSid(Type, nullptr, Storage.data(), &size);
  return Storage.data();
}

// Every right that lets a holder change the object, its contents or who may.
constexpr ACCESS_MASK AnyWrite = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA | FILE_WRITE_ATTRIBUTES |
                                 FILE_DELETE_CHILD | DELETE | WRITE_DAC | WRITE_OWNER | GENERIC_WRITE |
                                 GENERIC_ALL;

GENERIC_MAPPING FileMapping() {
  return GENERIC_MAPPING{FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
}

// What the entries of a security descriptor say, walked one by one.
struct Protection {
  bool Walked = false;
  bool DaclProtected = false;
  bool OwnerIsAdministrators = false;
  bool FullControlForSystem = false;
  bool FullControlForAdministrators = false;
  bool HandedDown = false;  // SYSTEM's and Administrators' entries reach files and folders inside
  std::vector<std::string> OthersWithWrite;  // anyone else an entry lets write, by SID
};

Protection Walk(PSECURITY_DESCRIPTOR Descriptor) {
  Protection protection;
  PSID owner = nullptr;
  BOOL ownerDefaulted = FALSE;
  PACL dacl = nullptr;
  BOOL daclPresent = FALSE;
  BOOL daclDefaulted = FALSE;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  if (Descriptor == nullptr || !GetSecurityDescriptorOwner(Descriptor, &owner, &ownerDefaulted) ||
      !GetSecurityDescriptorDacl(Descriptor, &daclPresent, &dacl, &daclDefaulted) || !daclPresent ||
      dacl == nullptr || !GetSecurityDescriptorControl(Descriptor, &control, &revision)) {
    return protection;
  }
  protection.Walked = true;
  protection.DaclProtected = (control & SE_DACL_PROTECTED) != 0;
  std::vector<BYTE> systemStorage, administratorsStorage;
  const PSID system = WellKnown(WinLocalSystemSid, systemStorage);
  const PSID administrators = WellKnown(WinBuiltinAdministratorsSid, administratorsStorage);
  protection.OwnerIsAdministrators = owner != nullptr && EqualSid(owner, administrators);
  int handedDown = 0;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    void* ace = nullptr;
    if (!GetAce(dacl, i, &ace)) {
      protection.OthersWithWrite.push_back("an unreadable entry");
      continue;
    }
    const ACE_HEADER* header = static_cast<const ACE_HEADER*>(ace);
    if (header->AceType == ACCESS_DENIED_ACE_TYPE) {
      continue;
    }
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) {
      protection.OthersWithWrite.push_back("an entry of type " + std::to_string(header->AceType));
      continue;
    }
    const ACCESS_ALLOWED_ACE* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
    const PSID sid = const_cast<DWORD*>(&allowed->SidStart);
    const bool full = (allowed->Mask & FILE_ALL_ACCESS) == FILE_ALL_ACCESS;
    const bool toChildren = (header->AceFlags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE)) ==
                            (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
    const bool here = (header->AceFlags & INHERIT_ONLY_ACE) == 0;
    if (EqualSid(sid, system) || EqualSid(sid, administrators)) {
      bool& slot = EqualSid(sid, system) ? protection.FullControlForSystem : protection.FullControlForAdministrators;
      slot = slot || (full && here);
      handedDown += full && toChildren ? 1 : 0;
    } else if ((allowed->Mask & AnyWrite) != 0) {
      LPWSTR text = nullptr;
      ConvertSidToStringSidW(sid, &text);
      protection.OthersWithWrite.push_back(text != nullptr ? Narrow(text) : "a SID");
      LocalFree(text);
    }
  }
  protection.HandedDown = handedDown == 2;
  return protection;
}

void ExpectPrivate(const Protection& Seen, bool ProtectedDacl, const std::string& What) {
  ASSERT_TRUE(Seen.Walked) << What;
  EXPECT_EQ(Seen.DaclProtected, ProtectedDacl) << What;
  EXPECT_TRUE(Seen.OwnerIsAdministrators) << What;
  EXPECT_TRUE(Seen.FullControlForSystem) << What;
  EXPECT_TRUE(Seen.FullControlForAdministrators) << What;
  EXPECT_TRUE(Seen.OthersWithWrite.empty()) << What << ": " << ::testing::PrintToString(Seen.OthersWithWrite);
}

// What Descriptor grants a token of this process with Administrators kept
// for denying only, as in a plain user's processes; nothing when the check
// could not be made. AccessCheck wants a primary group, which a folder's
// descriptor needs not have, so the check runs on a copy with one.
std::optional<ACCESS_MASK> GrantedToAPlainUser(PSECURITY_DESCRIPTOR Descriptor, bool KeepAdministrators = false) {
  PSID owner = nullptr;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  BOOL present = FALSE;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  if (!GetSecurityDescriptorOwner(Descriptor, &owner, &defaulted) ||
      !GetSecurityDescriptorDacl(Descriptor, &present, &dacl, &defaulted) ||
      !GetSecurityDescriptorControl(Descriptor, &control, &revision)) {
    return std::nullopt;
  }
  std::vector<BYTE> administratorsStorage, usersStorage;
  const PSID administrators = WellKnown(WinBuiltinAdministratorsSid, administratorsStorage);
  SECURITY_DESCRIPTOR complete;
  InitializeSecurityDescriptor(&complete, SECURITY_DESCRIPTOR_REVISION);
  SetSecurityDescriptorOwner(&complete, owner, FALSE);
  SetSecurityDescriptorGroup(&complete, WellKnown(WinBuiltinUsersSid, usersStorage), FALSE);
  SetSecurityDescriptorDacl(&complete, present, dacl, FALSE);
  SetSecurityDescriptorControl(&complete, SE_DACL_PROTECTED, control & SE_DACL_PROTECTED);

  HANDLE processToken = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY, &processToken)) {
    return std::nullopt;
  }
  UniqueHandle own(processToken);
  HANDLE restricted = nullptr;
  SID_AND_ATTRIBUTES disable = {administrators, 0};
  if (!CreateRestrictedToken(own.get(), 0, KeepAdministrators ? 0 : 1, &disable, 0, nullptr, 0, nullptr,
                             &restricted)) {
    return std::nullopt;
  }
  UniqueHandle primary(restricted);
  HANDLE impersonation = nullptr;
  if (!DuplicateToken(primary.get(), SecurityImpersonation, &impersonation)) {
    return std::nullopt;
  }
  UniqueHandle token(impersonation);
  GENERIC_MAPPING mapping = FileMapping();
  PRIVILEGE_SET privileges = {};
  DWORD privilegesLength = sizeof(privileges);
  DWORD granted = 0;
  BOOL status = FALSE;
  if (!AccessCheck(&complete, token.get(), MAXIMUM_ALLOWED, &mapping, &privileges, &privilegesLength, &granted,
                   &status)) {
    return GetLastError() == ERROR_ACCESS_DENIED ? std::optional<ACCESS_MASK>(0) : std::nullopt;
  }
  return status ? granted : 0;
}

// A descriptor from its text form, freed at the end of the scope.
class Descriptor {
public:
  explicit Descriptor(const wchar_t* Sddl) {
    ConvertStringSecurityDescriptorToSecurityDescriptorW(Sddl, SDDL_REVISION_1, &FDescriptor, nullptr);
  }
  ~Descriptor() { LocalFree(FDescriptor); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  PSECURITY_DESCRIPTOR Get() const { return FDescriptor; }

private:
  PSECURITY_DESCRIPTOR FDescriptor = nullptr;
};

TEST(PrivateCapsule, TheChecksOfADescriptorSeeWhenUsersMayWrite) {
  // The checks below must be able to fail: a folder whose DACL lets Users in.
  const Descriptor usersMayWrite(L"O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1301bf;;;BU)");
  ASSERT_NE(usersMayWrite.Get(), nullptr);
  const Protection protection = Walk(usersMayWrite.Get());
  EXPECT_TRUE(protection.Walked);
  EXPECT_EQ(protection.OthersWithWrite, std::vector<std::string>{"S-1-5-32-545"});
  const std::optional<ACCESS_MASK> granted = GrantedToAPlainUser(usersMayWrite.Get());
  ASSERT_TRUE(granted);
  EXPECT_NE(*granted & FILE_ADD_FILE, 0u);
  // And a descriptor without owner rights and without a protected DACL.
  const Descriptor inherited(L"O:S-1-5-21-1-2-3-1000D:(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)");
  EXPECT_FALSE(Walk(inherited.Get()).DaclProtected);
  EXPECT_FALSE(Walk(inherited.Get()).OwnerIsAdministrators);
}

TEST_F(PrivateCapsuleTest, TheFolderIsMadeWithADescriptorThatLetsOnlySystemAndAdministratorsIn) {
  int made = 0;
  Protection protection;
  std::optional<ACCESS_MASK> toAPlainUser;
  std::optional<ACCESS_MASK> toAnAdministrator;
  ScopedSeam create(PrivateCapsule::CreateFolderSeam,
                    std::function<BOOL(const String&, SECURITY_ATTRIBUTES&)>(
                        [&](const String& Path, SECURITY_ATTRIBUTES& Attributes) {
                          ++made;
                          EXPECT_EQ(Attributes.nLength, sizeof(SECURITY_ATTRIBUTES));
                          EXPECT_FALSE(Attributes.bInheritHandle);
                          protection = Walk(Attributes.lpSecurityDescriptor);
                          if (Attributes.lpSecurityDescriptor != nullptr) {
                            toAPlainUser = GrantedToAPlainUser(Attributes.lpSecurityDescriptor);
                            toAnAdministrator = GrantedToAPlainUser(Attributes.lpSecurityDescriptor, true);
                          }
                          return CreateDirectoryW(Path.c_str(), &Attributes);
                        }));
  const std::unique_ptr<PrivateCapsule> capsule = Make(Source(L"bios.cap", CapsuleBytes(5000, 4)));
  ASSERT_TRUE(capsule);
  EXPECT_EQ(made, 1);
  ExpectPrivate(protection, true, "the descriptor given at creation");
  EXPECT_TRUE(protection.HandedDown) << "the copy would not inherit the entries";
  ASSERT_TRUE(toAPlainUser);
  EXPECT_EQ(*toAPlainUser & AnyWrite, 0u) << std::hex << *toAPlainUser;
  EXPECT_EQ(*toAPlainUser, 0u) << std::hex << *toAPlainUser;
  // The same check grants an administrator everything.
  ASSERT_TRUE(toAnAdministrator);
  EXPECT_EQ(*toAnAdministrator & FILE_ALL_ACCESS, FILE_ALL_ACCESS) << std::hex << *toAnAdministrator;
}

// Whether the system keeps the descriptor a folder was made with.
bool SystemKeepsDescriptors(const String& Parent) {
  const Descriptor given(L"O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)");
  SECURITY_ATTRIBUTES attributes = {sizeof(attributes), given.Get(), FALSE};
  const String folder = Parent + L"probe";
  if (!CreateDirectoryW(folder.c_str(), &attributes)) {
    return false;
  }
  PSECURITY_DESCRIPTOR read = nullptr;
  bool kept = false;
  if (GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                            nullptr, nullptr, nullptr, nullptr, &read) == ERROR_SUCCESS) {
    const Protection protection = Walk(read);
    kept = protection.DaclProtected && protection.FullControlForAdministrators;
  }
  LocalFree(read);
  RemoveDirectoryW(folder.c_str());
  return kept;
}

Protection ReadBack(const String& Path) {
  PSECURITY_DESCRIPTOR read = nullptr;
  Protection protection;
  if (GetNamedSecurityInfoW(Path.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                            nullptr, nullptr, nullptr, nullptr, &read) == ERROR_SUCCESS) {
    protection = Walk(read);
  }
  LocalFree(read);
  return protection;
}

TEST(PrivateCapsule, TheFolderInProgramDataAndTheCopyReadBackAsPrivate) {
  apptest::ScratchFolder sources(L"capsule sources");
  if (!SystemKeepsDescriptors(sources.Path())) {
    GTEST_SKIP() << "this system derives a file's descriptor from its Unix permissions";
  }
  apptest::WriteBinaryFile(sources.Path() + L"board.cap", CapsuleBytes(3000, 5));
  const std::unique_ptr<PrivateCapsule> capsule = PrivateCapsule::Make(sources.Path() + L"board.cap");
  ASSERT_TRUE(capsule);
  ExpectPrivate(ReadBack(FolderOf(capsule->Path())), true, "the folder");
  // The copy holds the folder's entries by inheritance.
  ExpectPrivate(ReadBack(capsule->Path()), false, "the copy");
}

// ---------------------------------------------------------------------------
// The copy's name.

TEST(PrivateCapsule, APlainNameIsKeptAnyOtherBecomesCapsuleCap) {
  struct Case {
    const wchar_t* Source;
    const wchar_t* Copy;
  };
  const Case cases[] = {
      {L"Z790-AORUS_ELITE.F12.cap", L"Z790-AORUS_ELITE.F12.cap"},
      {L"bios.bin", L"bios.bin"},
      {L"7B12v1A.cap", L"7B12v1A.cap"},
      {L"X", L"X"},
      // 64 characters is the longest kept.
      {L"A23456789012345678901234567890123456789012345678901234567890.cap",
       L"A23456789012345678901234567890123456789012345678901234567890.cap"},
      {L"A234567890123456789012345678901234567890123456789012345678901.cap", L"capsule.cap"},
      {L"", L"capsule.cap"},
      {L"bios new.cap", L"capsule.cap"},         // a space splits an unquoted argument
      {L"b\u00EFos.cap", L"capsule.cap"},        // not ASCII
      {L"\u0411\u0418\u041E\u0421.cap", L"capsule.cap"},
      {L"bios&echo.cap", L"capsule.cap"},        // command-line operators
      {L"%TEMP%.cap", L"capsule.cap"},
      {L"bios^1.cap", L"capsule.cap"},
      {L"bios(1).cap", L"capsule.cap"},
      {L"bios\"x.cap", L"capsule.cap"},
      {L"bios;1.cap", L"capsule.cap"},
      {L"bios,1.cap", L"capsule.cap"},
      {L"bios'1.cap", L"capsule.cap"},
      {L"BIOS~1.CAP", L"capsule.cap"},           // reads like a short name
      {L"file.cap:stream", L"capsule.cap"},
      {L"bios\t.cap", L"capsule.cap"},
      {L"-FlashBIOS.cap", L"capsule.cap"},       // reads like an option
      {L".cap", L"capsule.cap"},
      {L"_bios.cap", L"capsule.cap"},
      {L"bios.cap.", L"capsule.cap"},            // the system drops the closing dot
      {L"CON", L"capsule.cap"},                  // device names
      {L"nul.cap", L"capsule.cap"},
      {L"Com1.cap", L"capsule.cap"},
      {L"LPT9", L"capsule.cap"},
      {L"COM10.cap", L"COM10.cap"},              // no device
      {L"CONSOLE.cap", L"CONSOLE.cap"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PrivateCapsule::CopyName(c.Source), c.Copy) << Narrow(c.Source);
  }
}

TEST_F(PrivateCapsuleTest, TheCopyIsNamedByThatRule) {
  struct Case {
    const wchar_t* Source;
    const wchar_t* Copy;
  };
  const Case cases[] = {
      {L"B450M.F60.cap", L"B450M.F60.cap"},
      {L"B450M F60.cap", L"capsule.cap"},
      {L"\u30D0\u30A4\u30AA\u30B9.cap", L"capsule.cap"},
  };
  for (const Case& c : cases) {
    const std::vector<std::uint8_t> bytes = CapsuleBytes(2000, 6);
    const std::unique_ptr<PrivateCapsule> capsule = Make(Source(c.Source, bytes));
    ASSERT_TRUE(capsule) << Narrow(c.Source);
    EXPECT_EQ(NameOf(capsule->Path()), c.Copy);
    EXPECT_TRUE(apptest::ReadBinaryFile(capsule->Path()) == bytes);
  }
}

// ---------------------------------------------------------------------------
// The copy against later changes.

TEST_F(PrivateCapsuleTest, AChangeOfTheSourceAfterTheCopyDoesNotReachIt) {
  const std::vector<std::uint8_t> bytes = CapsuleBytes(40000, 7);
  const String source = Source(L"bios.cap", bytes);
  const std::unique_ptr<PrivateCapsule> capsule = Make(source);
  ASSERT_TRUE(capsule);
  const std::string digest = HexText(capsule->Hash());

  apptest::WriteBinaryFile(source, CapsuleBytes(40000, 8));
  EXPECT_TRUE(apptest::ReadBinaryFile(capsule->Path()) == bytes);
  EXPECT_EQ(HexText(capsule->Hash()), digest);
  EXPECT_TRUE(capsule->StillMatches());
  ASSERT_TRUE(DeleteFileW(source.c_str()));
  EXPECT_TRUE(capsule->StillMatches());
}

// ERROR_SUCCESS when the call worked, else the system's error.
DWORD ErrorOf(bool Worked) {
  return Worked ? ERROR_SUCCESS : GetLastError();
}

DWORD OpenError(const String& Path, DWORD Access, DWORD Share) {
  UniqueHandle file(CreateFileW(Path.c_str(), Access, Share, nullptr, OPEN_EXISTING, 0, nullptr));
  return ErrorOf(static_cast<bool>(file));
}

// While the capsule object lives, the copy is held: every attempt to change,
// replace or remove it is refused, readers that share reading (as the ROM
// tool does) still read it, and it still matches without another pass.
TEST_F(PrivateCapsuleTest, WhileHeldTheCopyCannotBeChangedReplacedOrRemoved) {
  struct Attempt {
    const char* Name;
    DWORD (*Try)(const String& Copy, const String& Other);
    DWORD Error;
  };
  // A replacing move is refused as access denied: the system will not
  // remove a target that is open.
  constexpr DWORD Shared = ERROR_SHARING_VIOLATION;
  const Attempt attempts[] = {
      {"open for writing, sharing everything",
       [](const String& Copy, const String&) {
         return OpenError(Copy, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
       },
       Shared},
      {"open for appending",
       [](const String& Copy, const String&) {
         return OpenError(Copy, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
       },
       Shared},
      {"open for deleting",
       [](const String& Copy, const String&) {
         return OpenError(Copy, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
       },
       Shared},
      {"open for reading, sharing nothing",
       [](const String& Copy, const String&) { return OpenError(Copy, GENERIC_READ, 0); }, Shared},
      {"delete", [](const String& Copy, const String&) { return ErrorOf(DeleteFileW(Copy.c_str())); }, Shared},
      {"rename",
       [](const String& Copy, const String&) { return ErrorOf(MoveFileW(Copy.c_str(), (Copy + L".old").c_str())); },
       Shared},
      {"copied over",
       [](const String& Copy, const String& Other) { return ErrorOf(CopyFileW(Other.c_str(), Copy.c_str(), FALSE)); },
       Shared},
      {"moved over",
       [](const String& Copy, const String& Other) {
         return ErrorOf(MoveFileExW(Other.c_str(), Copy.c_str(), MOVEFILE_REPLACE_EXISTING));
       },
       ERROR_ACCESS_DENIED},
  };
  const std::vector<std::uint8_t> bytes = CapsuleBytes(30000, 9);
  const std::unique_ptr<PrivateCapsule> capsule = Make(Source(L"bios.cap", bytes));
  ASSERT_TRUE(capsule);
  const String other = Source(L"other.cap", CapsuleBytes(30000, 10));
  for (const Attempt& attempt : attempts) {
    EXPECT_EQ(attempt.Try(capsule->Path(), other), attempt.Error) << attempt.Name;
  }
  // The ROM tool's way, and the most a reader may ask for.
  EXPECT_EQ(OpenError(capsule->Path(), GENERIC_READ, FILE_SHARE_READ), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(OpenError(capsule->Path(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE),
            static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_TRUE(apptest::ReadBinaryFile(capsule->Path()) == bytes);
  EXPECT_EQ(Entries(FolderOf(capsule->Path())), std::vector<String>{L"bios.cap"});
  EXPECT_TRUE(capsule->StillMatches());
}

// The ROM tool is handed the copy's path. Windows refuses to rename the
// folder of an open file; a file system that lets it be renamed must not
// lead the ROM tool to a file put in its place.
TEST_F(PrivateCapsuleTest, ACopyWhosePathLeadsElsewhereDoesNotMatch) {
  const std::vector<std::uint8_t> bytes = CapsuleBytes(30000, 13);
  const std::unique_ptr<PrivateCapsule> capsule = Make(Source(L"bios.cap", bytes));
  ASSERT_TRUE(capsule);
  const String folder = FolderOf(capsule->Path());
  const String moved = folder + L" moved";
  if (!MoveFileW(folder.c_str(), moved.c_str())) {
    GTEST_SKIP() << "this file system keeps the folder of an open file in place";
  }
  // The same bytes under the same path, in another file.
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  apptest::WriteBinaryFile(capsule->Path(), bytes);
  EXPECT_FALSE(capsule->StillMatches());

  ASSERT_TRUE(DeleteFileW(capsule->Path().c_str()));
  ASSERT_TRUE(RemoveDirectoryW(folder.c_str()));
  ASSERT_TRUE(MoveFileW(moved.c_str(), folder.c_str()));
  EXPECT_TRUE(capsule->StillMatches());
}

// A write sets a file's last-write time from a clock that ticks coarsely,
// so a write in the same tick as the copy's last one could leave its time
// as it was. The copy's time lies before the copy began: no later write
// leaves it.
TEST_F(PrivateCapsuleTest, TheCopysLastWriteTimeIsOneNoWriteLeaves) {
  FILETIME before;
  GetSystemTimeAsFileTime(&before);
  const std::unique_ptr<PrivateCapsule> capsule = Make(Source(L"bios.cap", CapsuleBytes(3000, 15)));
  ASSERT_TRUE(capsule);
  WIN32_FILE_ATTRIBUTE_DATA copy = {};
  ASSERT_TRUE(GetFileAttributesExW(capsule->Path().c_str(), GetFileExInfoStandard, &copy));
  EXPECT_LT(CompareFileTime(&copy.ftLastWriteTime, &before), 0);
}

// The hold begins once the writing handle is closed. What another program
// does to the copy in that gap is seen before the flash: the copy is then
// held and hashed again, and a copy still open elsewhere does not match.
TEST_F(PrivateCapsuleTest, WhatHappensToTheCopyBeforeItIsHeldIsSeen) {
  struct Case {
    const char* Name;
    void (*InTheGap)(const String& Copy, const std::vector<std::uint8_t>& Bytes);
    bool Matches;
  };
  const Case cases[] = {
      {"opened and closed", [](const String& Copy, const std::vector<std::uint8_t>&) {
         UniqueHandle reader(CreateFileW(Copy.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
       }, true},
      // Written in the same instant as the copy, with the same size: only
      // the copy's last-write time, set apart from any write's, shows it.
      {"one byte changed, same size",
       [](const String& Copy, const std::vector<std::uint8_t>& Bytes) {
         std::vector<std::uint8_t> changed = Bytes;
         changed[changed.size() / 2] ^= 0x01;
         apptest::WriteBinaryFile(Copy, changed);
       }, false},
      {"the same bytes written again",
       [](const String& Copy, const std::vector<std::uint8_t>& Bytes) { apptest::WriteBinaryFile(Copy, Bytes); },
       true},
      {"one byte added",
       [](const String& Copy, const std::vector<std::uint8_t>& Bytes) {
         std::vector<std::uint8_t> longer = Bytes;
         longer.push_back(0);
         apptest::WriteBinaryFile(Copy, longer);
       }, false},
      {"cut short",
       [](const String& Copy, const std::vector<std::uint8_t>& Bytes) {
         apptest::WriteBinaryFile(Copy, std::vector<std::uint8_t>(Bytes.begin(), Bytes.end() - 1));
       }, false},
      {"replaced by another file with the same bytes",
       [](const String& Copy, const std::vector<std::uint8_t>& Bytes) {
         DeleteFileW(Copy.c_str());
         apptest::WriteBinaryFile(Copy, Bytes);
       }, true},
      {"deleted", [](const String& Copy, const std::vector<std::uint8_t>&) { DeleteFileW(Copy.c_str()); }, false},
      {"replaced by a folder",
       [](const String& Copy, const std::vector<std::uint8_t>&) {
         DeleteFileW(Copy.c_str());
         CreateDirectoryW(Copy.c_str(), nullptr);
       }, false},
  };
  const std::vector<std::uint8_t> bytes = CapsuleBytes(30000, 11);
  const String source = Source(L"bios.cap", bytes);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ScopedSeam<std::function<void(const String&)>> gap(
        PrivateCapsule::WrittenSeam, [&](const String& Copy) { c.InTheGap(Copy, bytes); });
    const std::unique_ptr<PrivateCapsule> capsule = Make(source);
    ASSERT_TRUE(capsule);
    EXPECT_EQ(capsule->StillMatches(), c.Matches);
    if (c.Matches) {
      // Held from here on.
      EXPECT_EQ(ErrorOf(DeleteFileW(capsule->Path().c_str())), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    }
    RemoveDirectoryW(capsule->Path().c_str());
  }
}

TEST_F(PrivateCapsuleTest, ACopyStillOpenForWritingElsewhereNeverMatches) {
  const std::vector<std::uint8_t> bytes = CapsuleBytes(30000, 12);
  UniqueHandle writer;
  ScopedSeam<std::function<void(const String&)>> gap(PrivateCapsule::WrittenSeam, [&](const String& Copy) {
    writer.reset(CreateFileW(Copy.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr));
  });
  const std::unique_ptr<PrivateCapsule> capsule = Make(Source(L"bios.cap", bytes));
  ASSERT_TRUE(capsule);
  ASSERT_TRUE(writer);
  // A writer can change the copy at any moment: no hash now proves what
  // the ROM tool reads later.
  EXPECT_FALSE(capsule->StillMatches());
  // Once it is gone the copy is held, and hashed once through the hold.
  writer.reset();
  EXPECT_TRUE(capsule->StillMatches());
  EXPECT_EQ(OpenError(capsule->Path(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE),
            static_cast<DWORD>(ERROR_SHARING_VIOLATION));
}

// ---------------------------------------------------------------------------
// Failures leave nothing behind.

TEST_F(PrivateCapsuleTest, NoCopyAndNothingLeftWhenTheSourceIsNoFileToCopy) {
  const String folder = FSources.Path() + L"folder.cap";
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  const String empty = Source(L"empty.cap", {});
  const String tooLarge = FSources.Path() + L"large.cap";
  {
    UniqueHandle file(CreateFileW(tooLarge.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
    ASSERT_TRUE(file);
    LARGE_INTEGER end;
    end.QuadPart = PrivateCapsule::LargestSource + 1;
    ASSERT_TRUE(SetFilePointerEx(file.get(), end, nullptr, FILE_BEGIN));
    ASSERT_TRUE(SetEndOfFile(file.get()));
  }
  const String cases[] = {FSources.Path() + L"missing.cap", FSources.Path() + L"no folder\\bios.cap", folder,
                          empty, tooLarge, L"NUL", L"\\\\.\\NUL"};
  for (const String& source : cases) {
    EXPECT_FALSE(Make(source)) << Narrow(source);
    EXPECT_TRUE(Entries(Parent()).empty()) << Narrow(source);
  }
}

TEST_F(PrivateCapsuleTest, NoCopyAndNothingLeftWhenTheSourceCannotBeRead) {
  const std::vector<std::uint8_t> bytes = CapsuleBytes(3 << 20, 11);
  const String source = Source(L"bios.cap", bytes);
  {
    // A program that writes it: the copy would be a mix of two versions.
    UniqueHandle writer(CreateFileW(source.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(writer);
    EXPECT_FALSE(Make(source));
    EXPECT_TRUE(Entries(Parent()).empty());
  }
  {
    // A program that holds it for itself.
    UniqueHandle owner(CreateFileW(source.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(owner);
    EXPECT_FALSE(Make(source));
    EXPECT_TRUE(Entries(Parent()).empty());
  }
  // Readable again, it is copied.
  EXPECT_TRUE(Make(source));
}

TEST_F(PrivateCapsuleTest, NoCopyAndNothingLeftWhenTheSourceEndsBeforeItsSize) {
  // A file of Linux's sysfs, seen through Wine's drive Z:, says 4096 bytes
  // and holds a few: a source that shrank while it was read. The failure
  // comes after the folder was made and the copy begun.
  const String source = apptest::WinPath("/sys/devices/system/cpu/online");
  if (!apptest::FileExists(source)) {
    GTEST_SKIP() << "no sysfs file to read";
  }
  EXPECT_FALSE(Make(source));
  EXPECT_TRUE(Entries(Parent()).empty());
}

TEST_F(PrivateCapsuleTest, NoCopyWhenNoPrivateFolderCanBeMade) {
  const String source = Source(L"bios.cap", CapsuleBytes(1000, 12));
  {
    ScopedSeam parent(PrivateCapsule::ParentFolderSeam, std::function<String()>([this] {
                        return FSources.Path() + L"no such parent";
                      }));
    EXPECT_FALSE(Make(source));
  }
  {
    ScopedSeam parent(PrivateCapsule::ParentFolderSeam, std::function<String()>([] { return String(); }));
    EXPECT_FALSE(Make(source));
  }
  {
    ScopedSeam name(PrivateCapsule::FolderNameSeam, std::function<String()>([] { return String(); }));
    EXPECT_FALSE(Make(source));
  }
  EXPECT_TRUE(Entries(Parent()).empty());
}

TEST_F(PrivateCapsuleTest, AFolderOfTheDrawnNameThatExistsIsNeverTakenOver) {
  const String source = Source(L"bios.cap", CapsuleBytes(1000, 13));
  const String taken = Parent() + L"taken";
  ASSERT_TRUE(CreateDirectoryW(taken.c_str(), nullptr));
  apptest::WriteTextFile(taken + L"\\bios.cap", "someone else's");
  {
    // Drawn once, then a fresh name.
    int draws = 0;
    ScopedSeam name(PrivateCapsule::FolderNameSeam,
                    std::function<String()>([&draws] { return draws++ == 0 ? L"taken" : L"fresh"; }));
    const std::unique_ptr<PrivateCapsule> capsule = Make(source);
    ASSERT_TRUE(capsule);
    EXPECT_EQ(capsule->Path(), Parent() + L"fresh\\bios.cap");
    EXPECT_EQ(draws, 2);
  }
  {
    // Only the taken name, again and again: refused.
    ScopedSeam name(PrivateCapsule::FolderNameSeam, std::function<String()>([] { return String(L"taken"); }));
    EXPECT_FALSE(Make(source));
  }
  EXPECT_EQ(Entries(Parent()), std::vector<String>{L"taken"});
  EXPECT_EQ(apptest::ReadTextFile(taken + L"\\bios.cap"), "someone else's");
}

// ---------------------------------------------------------------------------
// Removal.

TEST_F(PrivateCapsuleTest, CopyAndFolderAreGoneWithTheObjectEvenWhenReadOnly) {
  struct Case {
    const char* Name;
    bool CopyReadOnly;
    bool FolderReadOnly;
  };
  const Case cases[] = {
      {"as made", false, false},
      {"copy read-only", true, false},
      {"folder read-only", false, true},
      {"both read-only", true, true},
  };
  for (const Case& c : cases) {
    String copy;
    {
      const std::unique_ptr<PrivateCapsule> capsule = Make(Source(L"bios.cap", CapsuleBytes(5000, 14)));
      ASSERT_TRUE(capsule) << c.Name;
      copy = capsule->Path();
      if (c.CopyReadOnly) {
        ASSERT_TRUE(SetFileAttributesW(copy.c_str(), FILE_ATTRIBUTE_READONLY)) << c.Name;
      }
      if (c.FolderReadOnly) {
        ASSERT_TRUE(SetFileAttributesW(FolderOf(copy).c_str(), FILE_ATTRIBUTE_READONLY)) << c.Name;
      }
    }
    EXPECT_FALSE(apptest::FileExists(copy)) << c.Name;
    EXPECT_FALSE(FolderExists(FolderOf(copy))) << c.Name;
    EXPECT_TRUE(Entries(Parent()).empty()) << c.Name;
  }
}

}  // namespace
