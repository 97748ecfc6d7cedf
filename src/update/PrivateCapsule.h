// The capsule a run checks and flashes: one private copy of the chosen file.
//
// The file the user chose may lie on a USB stick or a share that goes away,
// or in a folder the user's own programs write to (Downloads, a sync folder),
// where it can be replaced while the elevated ROM tool waits between the check
// and the flash. So the run copies it once into a fresh folder directly under
// ProgramData that only SYSTEM and Administrators can open at all, and hands
// that copy to the ROM tool for the check and for the flash; its SHA-256,
// taken right after copying, shows before the flash that it is still the
// file that was checked.
//
// The folder is made with its security descriptor (not given one later):
// owner Administrators, a protected DACL with full control for SYSTEM and
// Administrators and nothing for anyone else, inherited by the copy. Its name
// is "BIOSUpdate-" and a random GUID; a name that exists already is never
// taken over, a new one is drawn.
//
// Class index:
//   PrivateCapsule   Make (copy, hash), Path, Size, Hash, HashHex, StillMatches;
//                    the copy and its folder are removed with the object
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "platform/Sha256.h"
#include "platform/Types.h"

class PrivateCapsule {
public:
  // Real capsules hold 8 to 32 MB; anything beyond this is no capsule.
  static constexpr std::int64_t LargestSource = std::int64_t{256} << 20;

  // Reads Source once, hashing what it reads while it writes the copy
  // (flushed). Nullptr when there is no
  // trustworthy copy, with nothing left behind: the source is missing, cannot
  // be opened without sharing it with writers, is a folder or a device, is
  // empty or larger than LargestSource, changes size or fails to read on the
  // way; ProgramData is unknown, no private folder can be made (Administrators
  // can be its owner only in an elevated process), or the disk is full.
  static std::unique_ptr<PrivateCapsule> Make(const String& Source);

  // Removes the copy (read-only or not) and its folder; nothing else.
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
  // Hashes the copy again: true only when it can be read whole and its
  // digest is Hash().
  bool StillMatches() const;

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

private:
  PrivateCapsule(String Folder, String Path);
  bool CopyFrom(HANDLE Source, std::int64_t SourceSize);

  String FFolder;
  String FPath;
  bool FCopyMade = false;
  std::int64_t FSize = 0;
  platform::Sha256Digest FHash = {};
};

// Prefix and a new random GUID in upper-case hex ("Prefix0A1B2C3D-..."); empty
// when no GUID could be made. The private folders and the run's job names
// take their unguessable names from it.
String NameWithNewGuid(const wchar_t* Prefix);
