// The capsule a run checks and flashes: one private copy of the chosen file.
//
// The file the user chose may lie on a USB stick or a share that goes away,
// or in a folder the user's own programs write to (Downloads, a sync folder),
// where it can be replaced while the elevated ROM tool waits between the check
// and the flash. So the run copies it once into a fresh folder directly under
// ProgramData that only SYSTEM and Administrators can open at all, and hands
// that copy to the ROM tool for the check and for the flash. Its SHA-256 is
// taken while it is written, and the copy is held open from right after its
// writing until the object ends (past the flash), shared for reading only:
// while it is held the system refuses every open for writing, deleting or
// renaming it, so what is flashed is what was checked without a second pass
// over it. The ROM tool, which only reads it, opens it as before.
//
// The folder is made with its security descriptor (not given one later):
// owner Administrators, a protected DACL with full control for SYSTEM and
// Administrators and nothing for anyone else, inherited by the copy. Its name
// is "BIOSUpdate-" and a random GUID; a name that exists already is never
// taken over, a new one is drawn.
//
// Class index:
//   PrivateCapsule   Make (copy, hash, hold), Path, Size, Hash, HashHex, StillMatches;
//                    the hold is let go, then the copy and its folder are
//                    removed with the object
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "platform/Handles.h"
#include "platform/Sha256.h"
#include "platform/Types.h"

class PrivateCapsule {
public:
  // Real capsules hold 8 to 32 MB; anything beyond this is no capsule.
  static constexpr std::int64_t LargestSource = std::int64_t{256} << 20;

  // Reads Source once, hashing what it reads while it writes the copy
  // (flushed), then holds the copy. Nullptr when there is no
  // trustworthy copy, with nothing left behind: the source is missing, cannot
  // be opened without sharing it with writers, is a folder or a device, is
  // empty or larger than LargestSource, changes size or fails to read on the
  // way; ProgramData is unknown, no private folder can be made (Administrators
  // can be its owner only in an elevated process), or the disk is full.
  static std::unique_ptr<PrivateCapsule> Make(const String& Source);

  // Lets the copy go, then removes it (read-only or not) and its folder;
  // nothing else.
  ~PrivateCapsule();
  PrivateCapsule(const PrivateCapsule&) = delete;
  PrivateCapsule& operator=(const PrivateCapsule&) = delete;

  // The copy's full path, given to the ROM tool for the check and the flash.
  // It holds no space, quote or other character a command line could read
  // otherwise, as long as the ProgramData path holds none.
  const String& Path() const { return FPath; }
  // The copy's size in bytes.
  std::int64_t Size() const { return FSize; }
  // The SHA-256 of the bytes read from the source and written into the copy,
  // taken in the same pass.
  const platform::Sha256Digest& Hash() const { return FHash; }
  // Hash() as 64 lower-case hex digits, for logs and records.
  String HashHex() const;
  // True when the copy is held and holds the bytes of Hash(), so it stays so
  // until the object ends, and its path still leads to it. Costs no pass
  // over the copy when the hold began on the file as its writing left it.
  // When the hold could not begin then (another program had the copy open),
  // it is taken now; when it began on a file changed in between, or taken
  // now, the copy is hashed once through it. False when the copy cannot be
  // held (open for writing elsewhere), read or differs.
  bool StillMatches();

  // The copy's file name for a source named SourceName (the name alone, no
  // folder): SourceName when it is plain, else "capsule.cap". Plain: 1 to 64
  // characters of A-Z, a-z, 0-9, '.', '-', '_', starting with a letter or a
  // digit, not ending with '.', and not a device name (CON, NUL, COM1, ...,
  // with or without an extension).
  static String CopyName(const String& SourceName);

  // Makes a new folder under Parent with the private security descriptor
  // (a name drawn through FolderNameSeam, made through CreateFolderSeam);
  // its path, or nothing. A folder of the drawn name that exists already
  // belongs to someone else and is left alone.
  static String MakePrivateFolder(String Parent);

  // Where the private folders are made: inside the active run's private
  // folder (PrivateRun.h), else ProgramData, or nothing when the system does
  // not say. Tests point it elsewhere.
  static std::function<String()> ParentFolderSeam;
  // The name of a new private folder: "BIOSUpdate-" and a random GUID, or
  // nothing when no random GUID can be had. Tests make names collide.
  static std::function<String()> FolderNameSeam;
  // Makes one folder: CreateDirectoryW. Tests see the security descriptor the
  // folder is made with, which Wine does not keep (it derives a file's
  // descriptor from its Unix mode).
  static std::function<BOOL(const String& Path, SECURITY_ATTRIBUTES& Attributes)> CreateFolderSeam;
  // Called with the copy's path after its writing handle closed and before
  // the hold is taken; nothing by default. Tests open or change the copy
  // in that gap.
  static std::function<void(const String& Path)> WrittenSeam;

private:
  // Which file a handle has open (volume and file index) and what writing
  // last left in it (size, last-write time).
  struct FileState {
    DWORD Volume = 0;
    DWORD IndexHigh = 0;
    DWORD IndexLow = 0;
    std::int64_t Size = 0;
    FILETIME LastWrite = {};
  };
  static std::optional<FileState> StateOf(HANDLE File);
  static bool SameFile(const FileState& A, const FileState& B);
  static bool SameFileUnwritten(const FileState& A, const FileState& B);

  PrivateCapsule(String Folder, String Path);
  bool CopyFrom(HANDLE Source, std::int64_t SourceSize);
  bool PathLeadsToHeldCopy() const;

  String FFolder;
  String FPath;
  bool FCopyMade = false;
  std::int64_t FSize = 0;
  platform::Sha256Digest FHash = {};
  // Read access, shared for reading only: the one owner of the hold,
  // released before the copy is deleted.
  UniqueHandle FHold;
  // The held file is known to hold Hash()'s bytes: the hold began on the
  // file as written, or the file was hashed through it.
  bool FHeldUnchanged = false;
};

// Prefix and a new random GUID in upper-case hex ("Prefix0A1B2C3D-..."); empty
// when no GUID could be made. The private folders and the run's job names
// take their unguessable names from it.
String NameWithNewGuid(const wchar_t* Prefix);
