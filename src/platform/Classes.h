// Object model of the component layer: root object, exceptions, persistent
// objects with Assign, owned components, string lists and streams.
//
// Class index:
//   TObject              root with a virtual destructor and ClassName(); uncopyable
//   TNotifyEvent         std::function<void(TObject* Sender)>
//   Exception            a String message; EConvertError (assignment error),
//                        EStreamError > EFOpenError, EFCreateError, EReadError, EWriteError,
//                        EListError, EInvalidOperation, EOutOfResources
//   TPersistent          Assign / AssignTo and the assignment error
//   TComponent           owner frees what it owns; Name; ComponentState (cs* flags)
//   TStrings             list of lines: Text joined with CR LF, LoadFromFile (BOM-aware)
//   TStringList          TStrings kept in memory
//   TStream              Read/Write/Seek, Position, Size, ReadBuffer/WriteBuffer
//   TFileStream          a file opened with fm* modes; EFOpenError / EFCreateError
//   TMemoryStream        a stream over a growable block of memory
#pragma once

#include "platform/Handles.h"
#include "platform/Types.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <vector>

// ---------------------------------------------------------------------------
class TObject {
 public:
  TObject() = default;
  TObject(const TObject&) = delete;
  TObject& operator=(const TObject&) = delete;
  virtual ~TObject() = default;

  // The class's own name, e.g. L"TBitmap"; each class overrides it.
  virtual String ClassName() const { return L"TObject"; }
};

using TNotifyEvent = std::function<void(TObject* Sender)>;

// ---------------------------------------------------------------------------
// Exceptions carry a wide message; what() gives it as UTF-8.
class Exception : public std::exception {
 public:
  explicit Exception(String message);
  const String& Message() const { return FMessage; }
  void SetMessage(String message);
  virtual String ClassName() const { return L"Exception"; }
  const char* what() const noexcept override { return FWhat.c_str(); }

 private:
  String FMessage;
  std::string FWhat;
};

#define PLATFORM_EXCEPTION_CLASS(Name, Base)                   \
  class Name : public Base {                                   \
   public:                                                     \
    using Base::Base;                                          \
    String ClassName() const override { return L## #Name; }    \
  }

PLATFORM_EXCEPTION_CLASS(EConvertError, Exception);
PLATFORM_EXCEPTION_CLASS(EStreamError, Exception);
PLATFORM_EXCEPTION_CLASS(EFOpenError, EStreamError);
PLATFORM_EXCEPTION_CLASS(EFCreateError, EStreamError);
PLATFORM_EXCEPTION_CLASS(EReadError, EStreamError);
PLATFORM_EXCEPTION_CLASS(EWriteError, EStreamError);
PLATFORM_EXCEPTION_CLASS(EListError, Exception);
PLATFORM_EXCEPTION_CLASS(EInvalidOperation, Exception);
PLATFORM_EXCEPTION_CLASS(EOutOfResources, Exception);

#undef PLATFORM_EXCEPTION_CLASS

// The system's text for a Win32 error code, without its closing line break.
String SysErrorMessage(DWORD error);

// ---------------------------------------------------------------------------
class TPersistent : public TObject {
 public:
  String ClassName() const override { return L"TPersistent"; }

  // Copies Source into this object. The base asks the source to do it
  // (Source->AssignTo(this)); a null source raises the assignment error.
  virtual void Assign(TPersistent* Source);
  // Copies this object into Dest. The base raises the assignment error:
  // EConvertError "Cannot assign a <this class> to a <Dest class>".
  virtual void AssignTo(TPersistent* Dest);

 protected:
  // Raises EConvertError "Cannot assign a <Source class, or nil> to a <this class>".
  [[noreturn]] void AssignError(TPersistent* Source);
};

// ---------------------------------------------------------------------------
using TComponentState = unsigned;
inline constexpr TComponentState csLoading = 0x01;
inline constexpr TComponentState csDesigning = 0x02;
inline constexpr TComponentState csDestroying = 0x04;

enum TOperation { opInsert, opRemove };

// Components are created on the heap when they have an owner: the owner's
// destructor deletes them (last created first). A component deleted before its
// owner leaves the owner's list.
class TComponent : public TPersistent {
 public:
  explicit TComponent(TComponent* AOwner);
  ~TComponent() override;
  String ClassName() const override { return L"TComponent"; }

  TComponent* Owner() const { return FOwner; }
  const String& Name() const { return FName; }
  void SetName(const String& Value);
  TComponentState ComponentState() const { return FComponentState; }
  // Sets or clears state flags (csLoading while a form is being built, csDesigning).
  void SetComponentState(TComponentState Value) { FComponentState = Value; }
  int ComponentCount() const { return static_cast<int>(FComponents.size()); }
  TComponent* Components(int Index) const;
  // The owned component with this name (compared without regard to case), or null.
  TComponent* FindComponent(const String& AName) const;

  // Moves a component into or out of this owner's list.
  void InsertComponent(TComponent* AComponent);
  void RemoveComponent(TComponent* AComponent);

  // Clears csLoading once the component's properties are all set.
  virtual void Loaded();

 protected:
  // Told when a component enters or leaves this owner's list.
  // The default tells the owned components too (opRemove lets them drop pointers).
  virtual void Notification(TComponent* AComponent, TOperation Operation);
  // For derived destructors that must free the owned components (or mark the
  // component as being destroyed) before their own members go.
  void Destroying() { FComponentState |= csDestroying; }
  void DestroyComponents();

 private:
  TComponent* FOwner = nullptr;
  String FName;
  TComponentState FComponentState = 0;
  std::vector<TComponent*> FComponents;
};

// ---------------------------------------------------------------------------
class TStream;

class TStrings : public TPersistent {
 public:
  String ClassName() const override { return L"TStrings"; }

  virtual int Count() const = 0;
  virtual const String& Strings(int Index) const = 0;
  virtual void SetStrings(int Index, const String& S) = 0;
  virtual void Insert(int Index, const String& S) = 0;
  virtual void Delete(int Index) = 0;
  virtual void Clear() = 0;

  int Add(const String& S);
  int IndexOf(const String& S) const;
  // Every line followed by CR LF (so a non-empty list ends with CR LF); "" when empty.
  String Text() const;
  // Splits at CR LF, LF or a lone CR; a closing line break adds no empty line.
  void SetText(const String& Value);

  // Reads a text file: a UTF-8 (EF BB BF), UTF-16LE (FF FE) or UTF-16BE (FE FF)
  // byte order mark picks the encoding; without one the ANSI code page is used.
  // A file that cannot be opened raises EFOpenError.
  void LoadFromFile(const String& FileName);
  void LoadFromStream(TStream& Stream);

  // A TStrings source replaces this list's lines.
  void Assign(TPersistent* Source) override;
};

class TStringList : public TStrings {
 public:
  String ClassName() const override { return L"TStringList"; }

  int Count() const override { return static_cast<int>(FList.size()); }
  const String& Strings(int Index) const override;
  void SetStrings(int Index, const String& S) override;
  void Insert(int Index, const String& S) override;
  void Delete(int Index) override;
  void Clear() override;

 private:
  std::vector<String> FList;
};

// Decodes a text file's bytes as LoadFromFile does (BOM, else the ANSI code page).
String DecodeText(const std::vector<std::uint8_t>& Bytes);

// ---------------------------------------------------------------------------
enum TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream : public TObject {
 public:
  String ClassName() const override { return L"TStream"; }

  // Reads up to Count bytes; answers how many were read (0 at the end).
  virtual int Read(void* Buffer, int Count) = 0;
  // Writes up to Count bytes; answers how many were written.
  virtual int Write(const void* Buffer, int Count) = 0;
  virtual std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) = 0;

  std::int64_t Position() { return Seek(0, soCurrent); }
  void SetPosition(std::int64_t Value) { Seek(Value, soBeginning); }
  virtual std::int64_t Size();
  virtual void SetSize(std::int64_t NewSize) = 0;

  // Read or write exactly Count bytes, else EReadError "Stream read error" /
  // EWriteError "Stream write error".
  void ReadBuffer(void* Buffer, int Count);
  void WriteBuffer(const void* Buffer, int Count);
  // Copies Count bytes from Source (0: all of Source from its start); answers the count.
  std::int64_t CopyFrom(TStream& Source, std::int64_t Count);
};

// Open modes: one access value or'ed with one share value; fmCreate makes or
// truncates the file.
inline constexpr unsigned fmOpenRead = 0x0000;
inline constexpr unsigned fmOpenWrite = 0x0001;
inline constexpr unsigned fmOpenReadWrite = 0x0002;
inline constexpr unsigned fmShareCompat = 0x0000;
inline constexpr unsigned fmShareExclusive = 0x0010;
inline constexpr unsigned fmShareDenyWrite = 0x0020;
inline constexpr unsigned fmShareDenyRead = 0x0030;
inline constexpr unsigned fmShareDenyNone = 0x0040;
inline constexpr unsigned fmCreate = 0xFF00;

class TFileStream : public TStream {
 public:
  // Raises EFOpenError "Cannot open file \"<file>\". <system message>", or for
  // fmCreate EFCreateError "Cannot create file \"<file>\". <system message>".
  TFileStream(const String& FileName, unsigned Mode);
  String ClassName() const override { return L"TFileStream"; }

  int Read(void* Buffer, int Count) override;
  int Write(const void* Buffer, int Count) override;
  std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override;
  void SetSize(std::int64_t NewSize) override;

  const String& FileName() const { return FFileName; }
  HANDLE Handle() const { return FHandle.get(); }

 private:
  String FFileName;
  UniqueHandle FHandle;
};

class TMemoryStream : public TStream {
 public:
  String ClassName() const override { return L"TMemoryStream"; }

  int Read(void* Buffer, int Count) override;
  int Write(const void* Buffer, int Count) override;
  std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override;
  std::int64_t Size() override { return static_cast<std::int64_t>(FData.size()); }
  void SetSize(std::int64_t NewSize) override;

  void* Memory() { return FData.data(); }
  void Clear();
  void LoadFromFile(const String& FileName);

 private:
  std::vector<std::uint8_t> FData;
  std::size_t FPosition = 0;
};
