/*
 * Runs the system's open-file dialog: Execute turns the properties into an OPENFILENAMEW, with
 * SystemFilter and OwnerWindow supplying the filter and owner, and copies the choice back only on
 * success.
 */
#include "platform/Dialogs.h"

#include "platform/Controls.h"
#include "platform/Forms.h"
#include "platform/Seams.h"

#include <algorithm>
#include <vector>

TOpenDialog::TOpenDialog(TComponent* AOwner) : TComponent(AOwner) {}

String TOpenDialog::SystemFilter(const String& Filter) {
  if (Filter.empty()) return String();
  std::vector<String> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t bar = Filter.find(L'|', start);
    parts.push_back(Filter.substr(start, bar == String::npos ? String::npos : bar - start));
    if (bar == String::npos) break;
    start = bar + 1;
  }
  // Descriptions and patterns must pair up: "Capsules|*.cap|All" splits into three parts, so "All"
  // is added again as its own pattern.
  if (parts.size() % 2 != 0) parts.push_back(parts.back());
  String out;
  for (const String& part : parts) {
    out += part;
    out += L'\0';
  }
  // The list ends with an empty string, i.e. a second NUL.
  out += L'\0';
  return out;
}

HWND TOpenDialog::OwnerWindow() const {
  for (TComponent* c = Owner(); c != nullptr; c = c->Owner()) {
    if (auto* control = dynamic_cast<TControl*>(c)) {
      TForm* form = GetParentForm(control);
      // Handle() would create a missing window, so a form without one is passed over and the walk
      // goes on up the owners.
      if (form != nullptr && form->HandleAllocated()) return form->Handle();
    }
  }
  return GetActiveWindow();
}

bool TOpenDialog::Execute() {
  // The structure only points into this string, so it must live until the dialog returns.
  const String filter = SystemFilter(FFilter);
  // Room for any path the system can give back (the long-path limit).
  std::vector<wchar_t> file(32768, L'\0');
  // At most 32767 characters are copied, so the zero-filled buffer keeps a closing NUL.
  const std::size_t keep = std::min(FFileName.size(), file.size() - 1);
  std::copy_n(FFileName.begin(), keep, file.begin());

  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = OwnerWindow();
  ofn.lpstrFilter = filter.empty() ? nullptr : filter.c_str();
  ofn.nFilterIndex = static_cast<DWORD>(std::max(FFilterIndex, 0));
  ofn.lpstrFile = file.data();
  ofn.nMaxFile = static_cast<DWORD>(file.size());
  ofn.lpstrInitialDir = FInitialDir.empty() ? nullptr : FInitialDir.c_str();
  ofn.lpstrTitle = FTitle.empty() ? nullptr : FTitle.c_str();
  ofn.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_ENABLESIZING;
  if (!platform::seams::RunOpenDialog(ofn)) return false;
  // Assigning from the pointer stops at the first NUL, leaving out the rest of the buffer.
  FFileName = file.data();
  FFilterIndex = static_cast<int>(ofn.nFilterIndex);
  return true;
}
