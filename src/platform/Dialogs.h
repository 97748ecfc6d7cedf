// Dialogs.
//
// Class index:
//   TOpenDialog   the system's open-file dialog (through the file-dialog seam)
#pragma once

#include "platform/Classes.h"
#include "platform/Types.h"

// ---------------------------------------------------------------------------
class TOpenDialog : public TComponent {
 public:
  explicit TOpenDialog(TComponent* AOwner);
  String ClassName() const override { return L"TOpenDialog"; }

  // "description|pattern" pairs joined by '|', e.g. "Capsules|*.cap|All|*.*".
  // A last description without a pattern is its own pattern.
  const String& Filter() const { return FFilter; }
  void SetFilter(const String& Value) { FFilter = Value; }
  // The pair shown first, counting from 1.
  int FilterIndex() const { return FFilterIndex; }
  void SetFilterIndex(int Value) { FFilterIndex = Value; }
  // The file chosen (before Execute: the name proposed).
  const String& FileName() const { return FFileName; }
  void SetFileName(const String& Value) { FFileName = Value; }
  const String& InitialDir() const { return FInitialDir; }
  void SetInitialDir(const String& Value) { FInitialDir = Value; }
  // The dialog's caption; empty gives the system's own.
  const String& Title() const { return FTitle; }
  void SetTitle(const String& Value) { FTitle = Value; }

  // Shows the dialog, owned by the window of the form holding the dialog (or
  // the active window); true with FileName set when the user chose a file,
  // false with everything unchanged when the user cancelled.
  bool Execute();

  // Filter in the form the system wants: each part followed by a NUL, and
  // one more NUL at the end.
  static String SystemFilter(const String& Filter);

 private:
  HWND OwnerWindow() const;

  String FFilter;
  int FFilterIndex = 1;
  String FFileName;
  String FInitialDir;
  String FTitle;
};
