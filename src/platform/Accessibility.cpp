/*
 * Lets screen readers and other accessibility clients read and operate a windowed control and its
 * children through COM. AnswerGetObject joins the thread to an apartment, fetches the control's
 * single TAccessibleWindow and has oleacc marshal it to the client. The client's calls then name a
 * child by id, which Resolve turns into a control. Clients may hold the object longer than the
 * control lives, so the control's pointer to it is released through TAccessibleRelease, which
 * first cuts the link back. In the other direction, NotifyAccessible raises events that carry the
 * same child ids.
 */
#include "platform/Accessibility.h"

#include "platform/Controls.h"
#include "platform/LibrarySearch.h"
#include "platform/Messages.h"

#include <oleacc.h>

#include <algorithm>
#include <vector>

// The interface ids come from __uuidof: the IID_IAccessible of MinGW's
// oleacc import library resolves, in a static link, to the address of an
// import thunk, and marshalling with it fails with E_NOINTERFACE.

namespace {

// The apartment this thread's accessible objects are marshalled from: joined
// when a window first hands one out, left when the thread ends. A thread
// already in another apartment keeps it (marshalling works there too).
class ThreadApartment {
 public:
  ThreadApartment() : FResult(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
  // A copy would leave the apartment a second time.
  ThreadApartment(const ThreadApartment&) = delete;
  ThreadApartment& operator=(const ThreadApartment&) = delete;
  ~ThreadApartment() {
    // S_FALSE, for a thread already initialised in this mode, counts as success and also needs its
    // matching CoUninitialize. A thread in a different mode gets a failure code, and then there is
    // nothing to undo.
    if (SUCCEEDED(FResult)) CoUninitialize();
  }

 private:
  HRESULT FResult;
};

// The thread_local object is built the first time each thread passes here and destroyed when that
// thread ends; further calls do nothing.
void JoinApartment() { static thread_local ThreadApartment apartment; }

// oleacc.dll is not one of the libraries Windows always takes from its own
// folder, and the tool runs elevated from a folder others may write to: it
// is loaded from the system folder, by its full path, when a client first
// asks, and stays loaded.
FARPROC OleaccEntry(const char* Name) {
  // Runs once. A failed load is remembered too: the handle stays null and every later lookup gives
  // null.
  static const HMODULE library = [] {
    wchar_t folder[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    // A return of MAX_PATH or more is the size the buffer would have needed, so the folder text is
    // unusable. Giving up here avoids loading from an incomplete path.
    if (length == 0 || length >= MAX_PATH) return HMODULE{};
    return platform::LoadLibraryFromPath(String(folder) + L"\\oleacc.dll");
  }();
  return library != nullptr ? GetProcAddress(library, Name) : nullptr;
}

// Asks oleacc for the system's own object for a part of the window. If the library or the entry is
// absent the caller gets E_NOTIMPL, and the control goes on working.
HRESULT StdAccessibleObject(HWND Window, LONG ObjectId, REFIID Iid, void** Object) {
  using Fn = HRESULT(WINAPI*)(HWND, LONG, REFIID, void**);
  const auto create = reinterpret_cast<Fn>(reinterpret_cast<void*>(OleaccEntry("CreateStdAccessibleObject")));
  return create != nullptr ? create(Window, ObjectId, Iid, Object) : E_NOTIMPL;
}

// WParam must be the one that came with the window message, as it carries information for the
// marshalling. A result of 0 means no object was provided.
LRESULT ResultFromObject(REFIID Iid, WPARAM WParam, IUnknown* Object) {
  using Fn = LRESULT(WINAPI*)(REFIID, WPARAM, LPUNKNOWN);
  const auto result = reinterpret_cast<Fn>(reinterpret_cast<void*>(OleaccEntry("LresultFromObject")));
  return result != nullptr ? result(Iid, WParam, Object) : 0;
}

// The type library of IAccessible, registered with oleacc.dll; IDispatch
// answers through it.
constexpr GUID AccessibilityLibrary = {0x1ea4dbf0, 0x3c3b, 0x11cf, {0x81, 0x0c, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

// Built by length, so a null character inside the text does not end it. The result is null when
// memory runs out; otherwise the client that receives it frees it.
BSTR MakeBstr(const String& Text) { return SysAllocStringLen(Text.data(), static_cast<UINT>(Text.size())); }

// Role 0 keeps a control out of the accessible tree. Enumeration and hit testing share this test,
// so a hit cannot name a child that the list leaves out.
bool ShownAndHasRole(const TControl* C) { return C->Visible() && C->AccessibleRole() != 0; }

// The right and bottom edges are outside: a rectangle from 0 to 10 holds 9 but not 10, so touching
// neighbours do not both claim a point.
bool Contains(const TRect& R, TPoint P) { return P.x >= R.Left && P.x < R.Right && P.y >= R.Top && P.y < R.Bottom; }

}  // namespace

// ---------------------------------------------------------------------------
// One object per windowed control; IEnumVARIANT hands out the shown
// children's ids, which clients reach through AccessibleChildren.
class TAccessibleWindow final : public IAccessible, public IEnumVARIANT {
 public:
  explicit TAccessibleWindow(TWinControl* Control) : FControl(Control) {}
  TAccessibleWindow(const TAccessibleWindow&) = delete;
  TAccessibleWindow& operator=(const TAccessibleWindow&) = delete;

  // The control is going: every later call answers RPC_E_DISCONNECTED, and
  // the stubs of other processes let go of this object.
  void Disconnect() {
    // Cleared before the disconnect, so a call arriving meanwhile already finds no control. The
    // object itself must still be alive here, which the owner's reference ensures.
    FControl = nullptr;
    CoDisconnectObject(static_cast<IAccessible*>(this), 0);
  }

  // IUnknown
  STDMETHODIMP QueryInterface(REFIID Riid, void** Out) override {
    if (Out == nullptr) return E_POINTER;
    // Both base interfaces contain an IUnknown. It is handed out through IAccessible each time,
    // because COM compares IUnknown pointers to tell whether two interfaces belong to one object.
    if (Riid == __uuidof(IUnknown) || Riid == __uuidof(IDispatch) || Riid == __uuidof(IAccessible)) {
      *Out = static_cast<IAccessible*>(this);
    } else if (Riid == __uuidof(IEnumVARIANT)) {
      *Out = static_cast<IEnumVARIANT*>(this);
    } else {
      *Out = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&FRefs)); }
  STDMETHODIMP_(ULONG) Release() override {
    // The count is kept in a local because the members are gone after the delete.
    const LONG refs = InterlockedDecrement(&FRefs);
    if (refs == 0) delete this;
    return static_cast<ULONG>(refs);
  }

  // IDispatch, for clients that call IAccessible by DISPID (DISPID_ACC_NAME...).
  STDMETHODIMP GetTypeInfoCount(UINT* Count) override {
    if (Count == nullptr) return E_POINTER;
    *Count = TypeInfo() != nullptr ? 1 : 0;
    return S_OK;
  }
  STDMETHODIMP GetTypeInfo(UINT Index, LCID, ITypeInfo** Out) override {
    if (Out == nullptr) return E_POINTER;
    *Out = nullptr;
    if (Index != 0) return DISP_E_BADINDEX;
    ITypeInfo* info = TypeInfo();
    if (info == nullptr) return TYPE_E_CANTLOADLIBRARY;
    // The caller gets a reference of its own; the cached one stays with this object until its
    // destructor.
    info->AddRef();
    *Out = info;
    return S_OK;
  }
  STDMETHODIMP GetIDsOfNames(REFIID Riid, LPOLESTR* Names, UINT Count, LCID, DISPID* Ids) override {
    // IDispatch reserves this parameter, and IID_NULL is its only valid value.
    if (Riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
    ITypeInfo* info = TypeInfo();
    return info != nullptr ? DispGetIDsOfNames(info, Names, Count, Ids) : TYPE_E_CANTLOADLIBRARY;
  }
  STDMETHODIMP Invoke(DISPID Member, REFIID Riid, LCID, WORD Flags, DISPPARAMS* Params, VARIANT* Result,
                      EXCEPINFO* Exception, UINT* ArgError) override {
    if (Riid != IID_NULL) return DISP_E_UNKNOWNINTERFACE;
    ITypeInfo* info = TypeInfo();
    if (info == nullptr) return TYPE_E_CANTLOADLIBRARY;
    // DispInvoke unpacks the arguments and calls the matching IAccessible method below, so
    // late-bound clients get the same answers as direct ones. The cast picks the base whose method
    // table the type information describes.
    return DispInvoke(static_cast<IAccessible*>(this), info, Member, Flags, Params, Result, Exception, ArgError);
  }

  // IAccessible
  STDMETHODIMP get_accParent(IDispatch** Parent) override {
    if (Parent == nullptr) return E_POINTER;
    *Parent = nullptr;
    if (FControl == nullptr) return RPC_E_DISCONNECTED;
    // Above the client area stands the window itself, as the system shows it.
    return StdAccessibleObject(FControl->Handle(), OBJID_WINDOW, __uuidof(IDispatch),
                                     reinterpret_cast<void**>(Parent));
  }
  STDMETHODIMP get_accChildCount(LONG* Count) override {
    if (Count == nullptr) return E_POINTER;
    *Count = 0;
    if (FControl == nullptr) return RPC_E_DISCONNECTED;
    *Count = static_cast<LONG>(ShownChildren().size());
    return S_OK;
  }
  STDMETHODIMP get_accChild(VARIANT Child, IDispatch** Out) override {
    if (Out == nullptr) return E_POINTER;
    *Out = nullptr;
    TControl* child = nullptr;
    // The id is still checked: an unknown one gives an error, while a valid one gives S_FALSE with
    // a null object, telling the client to keep asking this object with the id.
    const HRESULT hr = Resolve(Child, child);
    if (FAILED(hr)) return hr;
    // Every child is a simple element of this object.
    return S_FALSE;
  }
  STDMETHODIMP get_accName(VARIANT Child, BSTR* Name) override {
    // The reader reports success even for an empty name, so the client receives an empty string
    // rather than S_FALSE.
    return Text(Child, Name, [](TControl* C, String& S) {
      S = C->AccessibleName();
      return true;
    });
  }
  STDMETHODIMP get_accValue(VARIANT Child, BSTR* Value) override {
    return Text(Child, Value, [](TControl* C, String& S) { return C->AccessibleValue(S); });
  }
  STDMETHODIMP get_accDescription(VARIANT Child, BSTR* Out) override { return NoText(Child, Out); }
  STDMETHODIMP get_accRole(VARIANT Child, VARIANT* Role) override {
    if (Role == nullptr) return E_POINTER;
    VariantInit(Role);
    TControl* child = nullptr;
    const HRESULT hr = Resolve(Child, child);
    if (FAILED(hr)) return hr;
    Role->vt = VT_I4;
    Role->lVal = (child != nullptr ? child : FControl)->AccessibleRole();
    return S_OK;
  }
  STDMETHODIMP get_accState(VARIANT Child, VARIANT* State) override {
    if (State == nullptr) return E_POINTER;
    VariantInit(State);
    TControl* child = nullptr;
    // Resolve also finds hidden children, so a client holding an older id learns that the child is
    // invisible instead of getting an error.
    const HRESULT hr = Resolve(Child, child);
    if (FAILED(hr)) return hr;
    State->vt = VT_I4;
    State->lVal = static_cast<LONG>(StateOf(child != nullptr ? child : FControl));
    return S_OK;
  }
  STDMETHODIMP get_accHelp(VARIANT Child, BSTR* Out) override { return NoText(Child, Out); }
  STDMETHODIMP get_accHelpTopic(BSTR* File, VARIANT Child, long* Topic) override {
    if (File == nullptr || Topic == nullptr) return E_POINTER;
    *File = nullptr;
    *Topic = 0;
    TControl* child = nullptr;
    const HRESULT hr = Resolve(Child, child);
    return FAILED(hr) ? hr : S_FALSE;
  }
  STDMETHODIMP get_accKeyboardShortcut(VARIANT Child, BSTR* Out) override { return NoText(Child, Out); }
  STDMETHODIMP get_accFocus(VARIANT* Focus) override {
    if (Focus == nullptr) return E_POINTER;
    VariantInit(Focus);
    if (FControl == nullptr) return RPC_E_DISCONNECTED;
    // GetFocus knows only the windows of the calling thread's input queue; null means the focus is
    // elsewhere or nowhere.
    HWND focus = GetFocus();
    if (focus == nullptr) return S_FALSE;
    if (focus == FControl->Handle()) {
      Focus->vt = VT_I4;
      Focus->lVal = CHILDID_SELF;
      return S_OK;
    }
    for (TControl* child : ShownChildren()) {
      // IsWindowed must come first, as the cast is valid only for a windowed control.
      if (child->IsWindowed() && static_cast<TWinControl*>(child)->Focused()) {
        Focus->vt = VT_I4;
        Focus->lVal = child->AccessibleId();
        return S_OK;
      }
    }
    return S_FALSE;
  }
  STDMETHODIMP get_accSelection(VARIANT* Selection) override {
    if (Selection == nullptr) return E_POINTER;
    VariantInit(Selection);
    return FControl == nullptr ? RPC_E_DISCONNECTED : S_FALSE;
  }
  STDMETHODIMP get_accDefaultAction(VARIANT Child, BSTR* Action) override {
    return Text(Child, Action, [](TControl* C, String& S) {
      S = C->AccessibleDefaultAction();
      return !S.empty();
    });
  }
  STDMETHODIMP accSelect(long, VARIANT Child) override {
    TControl* child = nullptr;
    const HRESULT hr = Resolve(Child, child);
    // A valid id still gets a refusal: focus and selection cannot be changed through this
    // interface.
    return FAILED(hr) ? hr : DISP_E_MEMBERNOTFOUND;
  }
  STDMETHODIMP accLocation(long* Left, long* Top, long* Width, long* Height, VARIANT Child) override {
    if (Left == nullptr || Top == nullptr || Width == nullptr || Height == nullptr) return E_POINTER;
    *Left = *Top = *Width = *Height = 0;
    TControl* child = nullptr;
    const HRESULT hr = Resolve(Child, child);
    if (FAILED(hr)) return hr;
    const TControl* c = child != nullptr ? child : FControl;
    // Clients expect screen coordinates and a size, not two corners. The area reported is the
    // client area, without any window frame.
    const TPoint origin = c->ClientToScreen(TPoint(0, 0));
    const TRect client = c->ClientRect();
    *Left = origin.x;
    *Top = origin.y;
    *Width = client.Width();
    *Height = client.Height();
    return S_OK;
  }
  STDMETHODIMP accNavigate(long Direction, VARIANT Start, VARIANT* End) override {
    if (End == nullptr) return E_POINTER;
    VariantInit(End);
    TControl* from = nullptr;
    const HRESULT hr = Resolve(Start, from);
    if (FAILED(hr)) return hr;
    const std::vector<TControl*> shown = ShownChildren();
    TControl* to = nullptr;
    // First and last child are answered only from the control itself, next and previous only from
    // a child. Every other direction leaves the target null and ends in S_FALSE, as does stepping
    // past either end.
    if (from == nullptr) {
      if (Direction == NAVDIR_FIRSTCHILD && !shown.empty()) to = shown.front();
      if (Direction == NAVDIR_LASTCHILD && !shown.empty()) to = shown.back();
    } else {
      // A hidden start child passes Resolve but is missing from this list, so it has no
      // neighbours.
      const auto at = std::find(shown.begin(), shown.end(), from);
      if (at != shown.end()) {
        if (Direction == NAVDIR_NEXT && at + 1 != shown.end()) to = *(at + 1);
        if (Direction == NAVDIR_PREVIOUS && at != shown.begin()) to = *(at - 1);
      }
    }
    if (to == nullptr) return S_FALSE;
    End->vt = VT_I4;
    End->lVal = to->AccessibleId();
    return S_OK;
  }
  STDMETHODIMP accHitTest(long X, long Y, VARIANT* Hit) override {
    if (Hit == nullptr) return E_POINTER;
    VariantInit(Hit);
    if (FControl == nullptr) return RPC_E_DISCONNECTED;
    const TPoint p = FControl->ScreenToClient(TPoint(X, Y));
    if (!Contains(FControl->ClientRect(), p)) return S_FALSE;
    Hit->vt = VT_I4;
    Hit->lVal = CHILDID_SELF;
    // Windows lie above the windowless children; among those the one that
    // joined last is drawn on top.
    TControl* top = nullptr;
    for (int i = 0; i < FControl->ControlCount(); ++i) {
      TControl* c = FControl->Controls(i);
      if (!ShownAndHasRole(c) || !Contains(c->BoundsRect(), p)) continue;
      // A later child replaces the current one unless that would put a windowless child over a
      // window. For label, button window and image in that order, all under the point, the button
      // takes over from the label and the image does not displace it.
      if (top == nullptr || c->IsWindowed() || !top->IsWindowed()) top = c;
    }
    if (top != nullptr) Hit->lVal = top->AccessibleId();
    return S_OK;
  }
  STDMETHODIMP accDoDefaultAction(VARIANT Child) override {
    TControl* child = nullptr;
    const HRESULT hr = Resolve(Child, child);
    if (FAILED(hr)) return hr;
    // A button's own window object acts on the button itself.
    TControl* target = child != nullptr ? child : FControl;
    // The order decides the answer: a control without an action reports that the member does not
    // exist, and one that has an action but is hidden or disabled reports failure.
    if (target->AccessibleDefaultAction().empty()) return DISP_E_MEMBERNOTFOUND;
    if (!target->Visible() || !target->Enabled()) return E_FAIL;
    // Posted, not carried out here, so the client's call returns at once even if the action opens
    // a dialog and waits. The message goes to this control's window even for a child; the id tells
    // which control is meant, and for the control itself it is its own id rather than
    // CHILDID_SELF.
    PostMessageW(FControl->Handle(), CM_ACCESSIBLEACTION, static_cast<WPARAM>(target->AccessibleId()), 0);
    return S_OK;
  }
  STDMETHODIMP put_accName(VARIANT, BSTR) override { return E_NOTIMPL; }
  STDMETHODIMP put_accValue(VARIANT, BSTR) override { return E_NOTIMPL; }

  // IEnumVARIANT: the shown children as they are at each step.
  STDMETHODIMP Next(ULONG Count, VARIANT* Out, ULONG* Fetched) override {
    if (Out == nullptr) return E_POINTER;
    if (Fetched != nullptr) *Fetched = 0;
    if (FControl == nullptr) return RPC_E_DISCONNECTED;
    const std::vector<TControl*> shown = ShownChildren();
    ULONG n = 0;
    // The position carries over between calls. With three children and Count 2, the first call
    // returns two and S_OK, the second returns one and S_FALSE.
    while (n < Count && FEnumPosition < shown.size()) {
      VariantInit(&Out[n]);
      Out[n].vt = VT_I4;
      Out[n].lVal = shown[FEnumPosition++]->AccessibleId();
      ++n;
    }
    if (Fetched != nullptr) *Fetched = n;
    return n == Count ? S_OK : S_FALSE;
  }
  STDMETHODIMP Skip(ULONG Count) override {
    if (FControl == nullptr) return RPC_E_DISCONNECTED;
    // The position may pass the end and is not pulled back: at 1 of 3, skipping 5 gives 6 and
    // S_FALSE, and Next then returns nothing until Reset.
    FEnumPosition += Count;
    return FEnumPosition <= ShownChildren().size() ? S_OK : S_FALSE;
  }
  STDMETHODIMP Reset() override {
    FEnumPosition = 0;
    return FControl == nullptr ? RPC_E_DISCONNECTED : S_OK;
  }
  // AccessibleChildren does not clone; a second enumeration resets this one.
  STDMETHODIMP Clone(IEnumVARIANT** Out) override {
    if (Out != nullptr) *Out = nullptr;
    return E_NOTIMPL;
  }

 private:
  // Private, so the object can be destroyed only through Release.
  ~TAccessibleWindow() {
    if (FTypeInfo != nullptr) FTypeInfo->Release();
  }

  // Loaded on first use; null when the library is not registered.
  ITypeInfo* TypeInfo() {
    // A failed load leaves the pointer null, so the next request tries again.
    if (FTypeInfo == nullptr) {
      ITypeLib* library = nullptr;
      if (SUCCEEDED(LoadRegTypeLib(AccessibilityLibrary, 1, 1, 0, &library))) {
        library->GetTypeInfoOfGuid(__uuidof(IAccessible), &FTypeInfo);
        // The type information stays usable after the library reference is given back.
        library->Release();
      }
    }
    return FTypeInfo;
  }

  // The shown children with a role, in reading order.
  std::vector<TControl*> ShownChildren() const {
    // Reads FControl without a check, so callers must first have ruled out a disconnected object,
    // directly or through Resolve.
    std::vector<TControl*> shown;
    for (int i = 0; i < FControl->ControlCount(); ++i) {
      TControl* c = FControl->Controls(i);
      if (ShownAndHasRole(c)) shown.push_back(c);
    }
    // Top decides before Left: a child at Top 10, Left 50 comes ahead of one at Top 12, Left 5.
    // The stable sort keeps children at the same position in their control order, so navigation
    // and enumeration agree from call to call.
    std::stable_sort(shown.begin(), shown.end(), [](const TControl* A, const TControl* B) {
      return A->Top() != B->Top() ? A->Top() < B->Top() : A->Left() < B->Left();
    });
    return shown;
  }

  // CHILDID_SELF gives a null Child; a hidden child is found too.
  HRESULT Resolve(const VARIANT& Id, TControl*& Child) const {
    // The gate for calls that take a child id: it reports a disconnected control, a variant that
    // is not VT_I4 and an unknown id, each before the caller touches a control.
    Child = nullptr;
    if (FControl == nullptr) return RPC_E_DISCONNECTED;
    if (Id.vt != VT_I4) return E_INVALIDARG;
    if (Id.lVal == CHILDID_SELF) return S_OK;
    for (int i = 0; i < FControl->ControlCount(); ++i) {
      TControl* c = FControl->Controls(i);
      // The role test keeps children outside the accessible tree unreachable even when their id is
      // guessed.
      if (c->AccessibleId() == Id.lVal && c->AccessibleRole() != 0) {
        Child = c;
        return S_OK;
      }
    }
    return E_INVALIDARG;
  }

  static DWORD StateOf(TControl* C) {
    DWORD state = 0;
    if (!C->Visible()) state |= STATE_SYSTEM_INVISIBLE;
    if (!C->Enabled()) state |= STATE_SYSTEM_UNAVAILABLE;
    // Focus bits apply only to controls with a window; a windowless child reports neither.
    if (C->IsWindowed()) {
      auto* w = static_cast<TWinControl*>(C);
      if (w->CanFocus()) state |= STATE_SYSTEM_FOCUSABLE;
      if (w->Focused()) state |= STATE_SYSTEM_FOCUSED;
    }
    if (C->AccessibleRole() == ROLE_SYSTEM_STATICTEXT || C->AccessibleRole() == ROLE_SYSTEM_PROGRESSBAR)
      state |= STATE_SYSTEM_READONLY;
    return state;
  }

  // Common path of the text properties. A reader returning false means the property is absent:
  // S_FALSE and a null string. Returning true with empty text gives a valid empty string, so null
  // after a successful read can only mean a failed allocation.
  template <class Reader>
  HRESULT Text(const VARIANT& Id, BSTR* Out, Reader Read) const {
    if (Out == nullptr) return E_POINTER;
    *Out = nullptr;
    TControl* child = nullptr;
    const HRESULT hr = Resolve(Id, child);
    if (FAILED(hr)) return hr;
    String text;
    if (!Read(child != nullptr ? child : FControl, text)) return S_FALSE;
    *Out = MakeBstr(text);
    return *Out != nullptr ? S_OK : E_OUTOFMEMORY;
  }

  // For properties no control here has; a bad id or a disconnected control is still reported as
  // such.
  HRESULT NoText(const VARIANT& Id, BSTR* Out) const {
    return Text(Id, Out, [](TControl*, String&) { return false; });
  }

  // The first reference belongs to the control and is given up in TAccessibleRelease.
  LONG FRefs = 1;
  TWinControl* FControl;  // borrowed: the control owns this object
  // Index into the list ShownChildren builds afresh, not into the control's own child order.
  std::size_t FEnumPosition = 0;
  ITypeInfo* FTypeInfo = nullptr;  // owned
};

void TAccessibleRelease::operator()(TAccessibleWindow* Object) const {
  if (Object == nullptr) return;
  // Must precede Release, which may delete the object. If a client in this process still holds a
  // reference, the object lives on without a control and answers with errors.
  Object->Disconnect();
  Object->Release();
}

LRESULT AnswerGetObject(TWinControl* Control, WPARAM WParam, LPARAM LParam) {
  // lParam carries a 32-bit object id, sign-extended or not.
  if (static_cast<LONG>(static_cast<DWORD>(LParam)) != OBJID_CLIENT) return 0;
  // Needed before the marshalling below, which requires COM to be initialised on this thread.
  JoinApartment();
  TAccessibleWindow* object = Control->AccessibleObject();
  return ResultFromObject(__uuidof(IAccessible), WParam, static_cast<IAccessible*>(object));
}

TAccessibleWindow* TWinControl::AccessibleObject() {
  // The new object already counts one reference, which the smart pointer takes over without
  // AddRef. Callers get a borrowed pointer and must not release it.
  if (!FAccessible) FAccessible.reset(new TAccessibleWindow(this));
  return FAccessible.get();
}

void NotifyAccessible(TControl* Control, DWORD Event) {
  if (Control == nullptr || Control->AccessibleRole() == 0) return;
  TWinControl* parent = Control->Parent();
  // The event names the parent's window and the child's id, the pair a client uses to ask the
  // parent's object about the child. Without a parent, a window or a parent role there is nothing
  // to address it to.
  if (parent == nullptr || !parent->HandleAllocated() || parent->AccessibleRole() == 0) return;
  NotifyWinEvent(Event, parent->Handle(), OBJID_CLIENT, Control->AccessibleId());
}
