/*
 * Drives the skin engine through its public interfaces, mostly with one small test skin. The Velum
 * fixture opens that skin, makes a host window and builds the surface "DUITest" on it; HostProc
 * then writes the engine's messages to a HostLog that the tests read back. Clicks on controls are
 * posted, so a test pumps the queue before it looks at the log, while list notifications from the
 * vt calls arrive at once. Operations act on the object the calling thread selected last, so tests
 * select through Ctrl or SetCurObject first. Windows go before the logs they point to, and
 * teardown expects no skin to be left open.
 */
#include "velum/Velum.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "data_folder.h"
#include "qlog/qlog.h"
#include "velum/velum_test.h"
#include "win32/testing.h"
#include "win32/window.h"

namespace vt = velum::test;

namespace {

// ---- BSTR helpers for the tests ----
struct Bstr {
    // Allocated by the constructor and freed by the destructor. A Bstr written directly as an
    // argument lives until the end of the full expression, so the string outlasts the call it is
    // passed to.
    BSTR b;
    explicit Bstr(const char* text) {
        std::u16string w;
        // The step through unsigned char keeps bytes of 0x80 and above from being sign-extended
        // where char is signed: 0xE9 becomes 0x00E9 and not 0xFFE9.
        for (const char* p = text; *p; ++p)
            w.push_back(static_cast<char16_t>(static_cast<unsigned char>(*p)));
        b = SysAllocString(w.c_str());
    }
    ~Bstr() { SysFreeString(b); }
    // Lends the pointer and keeps the ownership: the receiver must not free it.
    operator BSTR() const { return b; }
};

// Converts a string the engine handed out and frees it, so the BSTR must not be used again
// afterwards. Null gives an empty result. Each unit is cut to its low byte (0x0141 would come out
// as 0x41), so this suits plain ASCII texts only.
std::string Take(BSTR b) {
    std::string out;
    for (BSTR p = b; p && *p; ++p) out.push_back(static_cast<char>(*p));
    SysFreeString(b);
    return out;
}

// ---- A host window that records the engine's notifications ----
struct Seen {
    // The parameters are kept as raw numbers; tests compare them with control pointers cast to
    // WPARAM or LPARAM.
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    DUILVNotifyInfo lv{};    // copied while a list notification is handled
    // Stays -1 when the message was no drop or the drop had no new item, so stored data of 0 can
    // still be told from none.
    LONG_PTR dropData = -1;  // the produced item's data while a drop is handled
};

// Filled by HostProc on the thread of the window it is attached to, oldest message first. The
// window keeps a bare pointer to it, so the log must stay alive as long as the window can still
// receive messages in the recorded range.
struct HostLog {
    std::vector<Seen> seen;
    IDUIRes* dragSkin = nullptr;  // builds drag pictures, as a list window would
    // Keeps order and repeats, so comparing the result with a full list also proves that no
    // further message came.
    std::vector<UINT> Messages() const {
        std::vector<UINT> out;
        for (const Seen& s : seen) out.push_back(s.message);
        return out;
    }
    int Count(UINT message) const {
        int n = 0;
        for (const Seen& s : seen) n += s.message == message;
        return n;
    }
    // Searches from the newest entry back and gives null if there is none. The pointer goes into
    // the vector: it is no longer valid once another message is recorded or seen is cleared.
    const Seen* Last(UINT message) const {
        for (auto it = seen.rbegin(); it != seen.rend(); ++it)
            if (it->message == message) return &*it;
        return nullptr;
    }
};

// Records messages from 0x0400 (WM_USER) to 0x2FFF and answers them with 0; the rest get the
// default handling. Ordinary window messages such as WM_LBUTTONUP (0x0202) lie below the range and
// therefore never appear in the log. A window without a log behaves like a plain one.
LRESULT CALLBACK HostProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* log = reinterpret_cast<HostLog*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
    if (log && msg >= 0x0400 && msg < 0x3000) {
        Seen s;
        s.message = msg, s.wParam = wParam, s.lParam = lParam;
        // Copies the whole structure, not the pointer, so that a test can read the code and the
        // item index after the handler has returned.
        if (msg == WM_DUI_LVNOTIFY && wParam) s.lv = *reinterpret_cast<DUILVNotifyInfo*>(wParam);
        if (msg == WM_DUI_DROP && wParam) {
            auto* drop = reinterpret_cast<DUIDropInfo*>(wParam);
            // The item is asked for its data here, during the drop, because the log keeps no
            // pointer to the item itself.
            if (drop->newItem) drop->newItem->GetData(&s.dropData);
        }
        if (msg == WM_DUI_DRAGINFO && wParam) {
            auto* info = reinterpret_cast<DUIDragInfo*>(wParam);
            info->mode = 2;
            // Builds the drag surface only if there is a window for it and a skin to build from,
            // and if none is filled in yet, so a repeated request for the same drag does not build
            // a second one.
            if (info->dragWnd && log->dragSkin && !info->dragSurface)
                log->dragSkin->CreateDirectUI(Bstr("DUIDragInfo"), info->dragWnd, &info->dragSurface);
        }
        // The entry is a local until this point, so messages that arrive while the drag surface is
        // being built are logged as complete entries ahead of it.
        log->seen.push_back(s);
        return 0;
    }
    return DefWindowProcA(hwnd, msg, wParam, lParam);
}

// Makes a visible 10 by 10 window, a child if a parent is given and a popup otherwise. The tiny
// size matters: when a test later finds 320 by 240, the surface must have resized it. The caller
// keeps ownership of the log.
HWND MakeHost(HostLog* log, HWND parent = nullptr) {
    // A class name can be registered only once per process, and the tests share this one.
    // Initialisation of a local static is also thread-safe, which counts because one test calls
    // this from a second thread.
    static bool registered = [] {
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = &HostProc;
        wc.lpszClassName = "VelumTestHost";
        return RegisterClassExA(&wc) != 0;
    }();
    EXPECT_TRUE(registered);
    DWORD style = parent ? WS_CHILD | WS_VISIBLE : WS_POPUP | WS_VISIBLE;
    HWND hwnd = CreateWindowExA(0, "VelumTestHost", "host", style, 100, 100, 10, 10, parent, nullptr, nullptr,
                                nullptr);
    // Attached only after creation, so messages sent during CreateWindowExA find no log and get
    // the default handling.
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(log));
    return hwnd;
}

// Runs each test inside the skin data folder, as the system opens skins by relative path
// with the module folder current.
class Velum : public ::testing::Test {
  protected:
    // The folder is changed before the skin is opened because the paths are relative, and the old
    // one is remembered first so that TearDown can go back. Each step needs the one before it:
    // skin, host window, then the surface built on that window.
    void SetUp() override {
        char buffer[4096];
        ASSERT_NE(getcwd(buffer, sizeof buffer), nullptr);
        oldDir_ = buffer;
        ASSERT_EQ(chdir(VELUM_TEST_DATA), 0);
        skin_ = OpenSkinA("skin\\test\\Test.dui", "skin\\test\\Test.skn", nullptr, 0, 0);
        ASSERT_NE(skin_, nullptr) << DUIGetLastError();
        host_ = MakeHost(&log_);
        ASSERT_NE(host_, nullptr);
        ASSERT_EQ(skin_->CreateDirectUI(Bstr("DUITest"), host_, &ui_), S_OK);
        ASSERT_NE(ui_, nullptr);
    }
    // The windows go first, while the skins and logs they refer to still exist; then the skins are
    // closed, and only then can the open count be 0. Returning to the old folder comes last so
    // that the next test starts where this one did.
    void TearDown() override {
        win32::testing::DestroyThreadWindows();
        // Null if opening failed or if the test closed the skin itself and cleared the pointer.
        if (skin_) skin_->CloseSkin();
        if (log_.dragSkin) log_.dragSkin->CloseSkin();
        EXPECT_EQ(vt::OpenSkinCount(), 0);
        ASSERT_EQ(chdir(oldDir_.c_str()), 0);
    }

    // Selects and returns the control, as every caller does before an operation.
    IDUIControlBase* Ctrl(const char* caption) {
        // An unknown caption leaves the handle at 0, for which GetCtrlBase gives null, so the
        // result is null and the selection stays as it was. Otherwise this replaces the thread's
        // earlier selection: after Ctrl("a") and Ctrl("b") an operation acts on "b", even if it is
        // called through the first pointer.
        long handle = 0;
        ui_->GetObjectByCaption(DUI_RESTYPE_OBJECT, Bstr(caption), VARIANT_TRUE, &handle);
        IDUIControlBase* c = GetCtrlBase(handle);
        if (c) c->SetCurObject(c->GetObjectID());
        return c;
    }
    void Pump() { win32::testing::PumpUntilIdle(); }

    std::string oldDir_;
    // A test that calls CloseSkin on it must set it to null, or TearDown would close it a second
    // time.
    IDUIRes* skin_ = nullptr;
    // Not released by the fixture: the surface goes with its host window or its skin, whichever
    // ends first.
    IDirectUI* ui_ = nullptr;
    HostLog log_;
    HWND host_ = nullptr;
};

}  // namespace

// ---- Opening skins ----

TEST(VelumOpen, BadSkinFilesGiveNullTheErrorAndALogLine) {
    // Does without the Velum fixture, which would hold a skin open and spoil the exact counts of 1
    // and 0 at the end.
    InDataFolder folder;
    struct Case {
        const char* dui;
        const char* skn;
        long error;
        const char* logged;
    };
    // Each row pairs one faulty or missing file with a good partner, so the failure can only come
    // from that one file. Several rows share DUI_ERR_BAD_FILE, and the logged words tell them
    // apart.
    const Case cases[] = {
        {"skin\\bad\\Missing.dui", "skin\\bad\\Good.skn", DUI_ERR_FILE_NOT_FOUND, "cannot read"},
        {"skin\\bad\\Good.dui", "skin\\bad\\Missing.skn", DUI_ERR_FILE_NOT_FOUND, "cannot read"},
        {"skin\\bad\\Malformed.dui", "skin\\bad\\Good.skn", DUI_ERR_BAD_FILE, "not well-formed"},
        {"skin\\bad\\UnknownControl.dui", "skin\\bad\\Good.skn", DUI_ERR_BAD_FILE,
         "unknown control <slidebar>"},
        {"skin\\bad\\BadNumber.dui", "skin\\bad\\Good.skn", DUI_ERR_BAD_FILE, "is not a number"},
        {"skin\\bad\\BadComboSel.dui", "skin\\bad\\Good.skn", DUI_ERR_BAD_FILE,
         "line 3: attribute sel=\"-2\" is not a number"},
        {"skin\\bad\\Good.dui", "skin\\bad\\Escape.skn", DUI_ERR_BAD_FILE, "below the skin's folder"},
        {"skin\\bad\\BadVAnchor.dui", "skin\\bad\\Good.skn", DUI_ERR_BAD_FILE,
         "vanchor must be top, bottom or stretch"},
    };
    for (const Case& c : cases) {
        // A new capture for each row, so that a line logged for an earlier row cannot satisfy this
        // one.
        qlog::Capture capture;
        EXPECT_EQ(OpenSkinA(c.dui, c.skn, nullptr, 0, 0), nullptr) << c.dui;
        EXPECT_EQ(DUIGetLastError(), c.error) << c.dui;
        EXPECT_TRUE(capture.contains(c.logged)) << c.dui;
    }
    // A null path is a bad argument, reported apart from a file that cannot be found.
    EXPECT_EQ(OpenSkinA(nullptr, "x", nullptr, 0, 0), nullptr);
    EXPECT_EQ(DUIGetLastError(), DUI_ERR_BAD_ARGUMENT);

    // The injected failure holds for one call: these good files fail now, and the open after it
    // succeeds and sets the last error back to 0.
    vt::FailNextOpenSkin();
    EXPECT_EQ(OpenSkinA("skin\\bad\\Good.dui", "skin\\bad\\Good.skn", nullptr, 0, 0), nullptr);
    EXPECT_EQ(DUIGetLastError(), DUI_ERR_INJECTED);
    IDUIRes* good = OpenSkinW(L".\\skin\\bad\\Good.dui", L".\\skin\\bad\\Good.skn", nullptr, 1, 0);
    ASSERT_NE(good, nullptr);
    EXPECT_EQ(DUIGetLastError(), 0);
    EXPECT_EQ(vt::OpenSkinCount(), 1);
    good->CloseSkin();
    EXPECT_EQ(vt::OpenSkinCount(), 0);
}

TEST_F(Velum, ResourcesByTypeAndNameWithBadPicturesLeftOut) {
    // The result is an untyped pointer, so each cast below must match the type asked for: an image
    // to IDUIImageBase, a text style to IDUITextStyle, an object to IDUIControlBase and from there
    // by DUICast to its kind.
    void* object = nullptr;
    ASSERT_EQ(skin_->GetResObject(DUI_RESTYPE_IMAGE, Bstr("img_btn_press"), 0, VARIANT_TRUE, &object), S_OK);
    auto* image = static_cast<IDUIImageBase*>(object);
    long w = 0;
    image->GetWidth(&w);
    EXPECT_EQ(w, 8);  // the picture behind a backslashed file name
    EXPECT_EQ(skin_->GetResObject(DUI_RESTYPE_TEXTSTYLE, Bstr("title"), 0, VARIANT_TRUE, &object), S_OK);
    long size = 0;
    static_cast<IDUITextStyle*>(object)->GetFontSize(&size);
    EXPECT_EQ(size, 14);
    EXPECT_EQ(skin_->GetResObject(DUI_RESTYPE_CURSOR, Bstr("hand"), 0, VARIANT_TRUE, &object), S_OK);
    ASSERT_EQ(skin_->GetResObject(DUI_RESTYPE_OBJECT, Bstr("MENUDynamic"), 0, VARIANT_TRUE, &object), S_OK);
    EXPECT_NE(DUICast<IDUIPopupMenu>(static_cast<IDUIControlBase*>(object)), nullptr);

    qlog::Capture capture;
    struct Missing {
        long type;
        const char* name;
    };
    // The last two names do exist, but as an image and as a text style. They must still fail,
    // which shows that the type is part of the lookup and not just the name.
    const Missing missing[] = {
        {DUI_RESTYPE_IMAGE, "img_broken"},  // an unreadable picture is left out of the skin
        {DUI_RESTYPE_IMAGE, "nothing"},
        {DUI_RESTYPE_OBJECT, "img_btn_press"},
        {12345, "title"},
    };
    for (const Missing& m : missing) {
        // Starts from a non-null value, so the null check below proves that a failed call clears
        // the output.
        object = reinterpret_cast<void*>(1);
        EXPECT_EQ(skin_->GetResObject(m.type, Bstr(m.name), 0, VARIANT_TRUE, &object), E_FAIL) << m.name;
        EXPECT_EQ(object, nullptr);
        EXPECT_EQ(DUIGetLastError(), DUI_ERR_NO_OBJECT);
    }
    EXPECT_TRUE(capture.contains("no object of type 101 named \"nothing\""));
}

TEST_F(Velum, SurfaceSizesItsHostAndFindsControlsByCaption) {
    // SetUp built the surface on a 10 by 10 window, so this client size was set by CreateDirectUI.
    RECT r{};
    GetClientRect(host_, &r);
    EXPECT_EQ(r.right, 320);
    EXPECT_EQ(r.bottom, 240);
    EXPECT_EQ(vt::FindSurface(host_), ui_);

    long handle = 0;
    ASSERT_EQ(ui_->GetObjectByCaption(DUI_RESTYPE_OBJECT, Bstr("btnOK"), VARIANT_TRUE, &handle), S_OK);
    ASSERT_NE(handle, 0);
    IDUIControlBase* ok = GetCtrlBase(handle);
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(GetCtrlBase(handle), ok);  // stable
    EXPECT_EQ(ok->GetObjectID(), handle);
    EXPECT_EQ(ok->GetKind(), DUI_KIND_BUTTON);
    // DUICast checks the kind: a button asked for as an edit gives null, not a pointer of the
    // wrong type.
    EXPECT_EQ(DUICast<IDUIEditCtrl>(ok), nullptr);
    EXPECT_EQ(vt::FindControl(ui_, "btnOK"), ok);

    IDUIRootObject* root = nullptr;
    ASSERT_EQ(ui_->GetRootObject(&root), S_OK);
    EXPECT_EQ(root->GetWidth(), 320);
    EXPECT_EQ(root->GetHeight(), 240);

    {
        qlog::Capture capture;
        // S_FALSE counts as success for the SUCCEEDED macro, so a caller has to compare with S_OK
        // or test the handle for 0.
        EXPECT_EQ(ui_->GetObjectByCaption(DUI_RESTYPE_OBJECT, Bstr("btnNone"), VARIANT_TRUE, &handle),
                  S_FALSE);
        EXPECT_EQ(handle, 0);
        EXPECT_EQ(DUIGetLastError(), DUI_ERR_NO_OBJECT);
        EXPECT_TRUE(capture.contains("surface \"DUITest\" has no object \"btnNone\""));
    }
    EXPECT_EQ(GetCtrlBase(0), nullptr);
    EXPECT_EQ(GetCtrlBase(987654), nullptr);

    qlog::Capture capture;
    // Non-null at first, to show that the failing call clears it.
    IDirectUI* none = reinterpret_cast<IDirectUI*>(1);
    EXPECT_EQ(skin_->CreateDirectUI(Bstr("NoSuchSurface"), host_, &none), E_FAIL);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(DUIGetLastError(), DUI_ERR_NO_SURFACE);
    EXPECT_TRUE(capture.contains("no surface \"NoSuchSurface\""));
    // A missing host window is an invalid argument, while an unknown surface name just above is a
    // plain failure.
    EXPECT_EQ(skin_->CreateDirectUI(Bstr("DUITest"), nullptr, &none), E_INVALIDARG);
    // The same arguments worked in SetUp, so this failure can only be the injected one.
    vt::FailNextCreateDirectUI();
    EXPECT_EQ(skin_->CreateDirectUI(Bstr("DUITest"), host_, &none), E_FAIL);
    EXPECT_EQ(none, nullptr);
}

TEST_F(Velum, ClosingTheSkinOrTheHostInvalidatesItsControls) {
    // Handles are kept here instead of pointers because a handle can still be looked up after its
    // control has gone and then gives null; a pointer would dangle.
    long okHandle = Ctrl("btnOK")->GetObjectID();
    HostLog otherLog;
    HWND other = MakeHost(&otherLog);
    IDirectUI* second = nullptr;
    ASSERT_EQ(skin_->CreateDirectUI(Bstr("DUITest"), other, &second), S_OK);
    long otherHandle = vt::FindControl(second, "btnOK")->GetObjectID();
    ASSERT_NE(otherHandle, okHandle);  // every surface has its own controls

    DestroyWindow(other);  // the surface belongs to its window
    EXPECT_EQ(GetCtrlBase(otherHandle), nullptr);
    EXPECT_NE(GetCtrlBase(okHandle), nullptr);

    skin_->CloseSkin();
    // Keeps TearDown from closing the skin again.
    skin_ = nullptr;
    EXPECT_EQ(GetCtrlBase(okHandle), nullptr);
    // The host window itself still exists here; closing the skin took the surface off it.
    EXPECT_EQ(vt::FindSurface(host_), nullptr);
}

TEST_F(Velum, ControlsOfAClosedSkinAreRefusedWithoutBeingTouched) {
    // Opened from the same files as the fixture's skin but independent of it, so closing this one
    // leaves skin_ and its controls usable below.
    IDUIRes* gone = OpenSkinA("skin\\test\\Test.dui", "skin\\test\\Test.skn", nullptr, 0, 0);
    ASSERT_NE(gone, nullptr);
    HostLog goneLog;
    HWND goneHost = MakeHost(&goneLog);
    IDirectUI* goneUi = nullptr;
    ASSERT_EQ(gone->CreateDirectUI(Bstr("DUITest"), goneHost, &goneUi), S_OK);
    IDUIControlBase* staleButton = vt::FindControl(goneUi, "btnOK");
    IDUIControlBase* staleForm = vt::FindControl(goneUi, "item");
    ASSERT_NE(staleButton, nullptr);
    ASSERT_NE(staleForm, nullptr);
    gone->CloseSkin();  // frees the controls; the pointers above now dangle

    // From here on the stale pointers are only passed as arguments. No method may be called on
    // them, since that would read freed memory; the engine has to recognise them as not live and
    // answer with false, a kind of 0 or E_INVALIDARG.
    qlog::Capture capture;
    EXPECT_FALSE(vt::Click(staleButton));
    EXPECT_EQ(vt::Inspect(staleButton).kind, 0);
    EXPECT_FALSE(vt::PlaceCaret(staleButton, 0));
    EXPECT_TRUE(capture.contains("is no live control"));

    // A live, selected list is given the dead form, so the refusal is about the argument and not
    // about the list.
    IDUIControlBase* list = Ctrl("lstItems");
    EXPECT_EQ(DUICast<IDUIListCtrl>(list)->SetItemTemplate(staleForm), E_INVALIDARG);
    EXPECT_EQ(DUIGetLastError(), DUI_ERR_BAD_ARGUMENT);
    EXPECT_TRUE(capture.contains("SetItemTemplate"));
    EXPECT_EQ(ui_->RegisterDragDrop(staleButton, 2), E_INVALIDARG);
    EXPECT_TRUE(capture.contains("RegisterDragDrop"));
    // Destroyed here because the window points to goneLog, which goes out of scope before TearDown
    // removes the remaining windows.
    DestroyWindow(goneHost);
}

// ---- Selection ----

TEST_F(Velum, OperationsActOnTheSelectedObjectOnly) {
    IDUIControlBase* title = Ctrl("txtTitle");
    IDUIControlBase* ok = Ctrl("btnOK");  // now btnOK is selected
    // The counter runs on across tests, so only its increase is compared.
    int faults = vt::SelectionFaults();
    qlog::Capture capture;

    // Called through the title while btnOK is selected: the engine acts on btnOK.
    EXPECT_EQ(title->SetText(Bstr("changed")), S_OK);
    EXPECT_EQ(vt::Inspect(ok).text, "changed");
    EXPECT_EQ(vt::Inspect(title).text, "Title");
    // A call through a control that is not the selected one counts as one fault, although it
    // succeeds with S_OK.
    EXPECT_EQ(vt::SelectionFaults(), faults + 1);
    EXPECT_TRUE(capture.contains("SetText called on \"txtTitle\" acts on the selected \"btnOK\""));

    // The kind's operations need the selected object to be of that kind.
    IDUIControlBase* check = vt::FindControl(ui_, "ckAgree");
    // The cast succeeds because ckAgree is a check box, but the call is carried out on the
    // selected button, which has no check value.
    EXPECT_EQ(DUICast<IDUICheckBox>(check)->SetCheck(1), E_NOTIMPL);  // btnOK is selected
    EXPECT_EQ(DUIGetLastError(), DUI_ERR_WRONG_KIND);
    check->SetCurObject(check->GetObjectID());
    EXPECT_EQ(DUICast<IDUICheckBox>(check)->SetCheck(1), S_OK);
    EXPECT_EQ(vt::Inspect(check).check, 1);
    // A successful operation clears the error left by the one before.
    EXPECT_EQ(DUIGetLastError(), 0);

    EXPECT_EQ(ok->SetCurObject(999999), E_INVALIDARG);
    EXPECT_EQ(DUIGetLastError(), DUI_ERR_NO_OBJECT);
}

TEST(VelumSelection, AnOperationWithoutAnySelectionFails) {
    InDataFolder folder;
    // Written with forward slashes where the fixture uses backslashes; both must open the skin.
    IDUIRes* skin = OpenSkinA("skin/test/Test.dui", "skin/test/Test.skn", nullptr, 0, 0);
    ASSERT_NE(skin, nullptr);
    HostLog log;
    HWND host = MakeHost(&log);
    IDirectUI* ui = nullptr;
    ASSERT_EQ(skin->CreateDirectUI(Bstr("DUITest"), host, &ui), S_OK);
    // FindControl returns the control without selecting it, so SetVisible below has no object to
    // act on and must leave the button visible.
    IDUIControlBase* ok = vt::FindControl(ui, "btnOK");
    qlog::Capture capture;
    EXPECT_EQ(ok->SetVisible(VARIANT_FALSE, VARIANT_TRUE, VARIANT_FALSE), E_FAIL);
    EXPECT_EQ(DUIGetLastError(), DUI_ERR_NOT_SELECTED);
    EXPECT_TRUE(vt::Inspect(ok).visible);
    EXPECT_TRUE(capture.contains("SetCurObject missing"));
    // The window goes first because it points to the local log, and the skin is closed once
    // nothing shows it any more.
    DestroyWindow(host);
    skin->CloseSkin();
}

TEST_F(Velum, EachThreadHasItsOwnSelection) {
    IDUIControlBase* title = vt::FindControl(ui_, "txtTitle");
    IDUIControlBase* ok = Ctrl("btnOK");  // selected by this thread only
    int faults = vt::SelectionFaults();

    // A thread that selected nothing in the skin cannot act on another thread's selection.
    long error = 0;
    HRESULT hr = S_OK;
    // Joined at once, so hr and error are completely written before this thread reads them. The
    // last error is fetched inside the thread that made the failing call.
    std::thread([&] {
        hr = ok->SetText(Bstr("unselected"));
        error = DUIGetLastError();
    }).join();
    EXPECT_EQ(hr, E_FAIL);
    EXPECT_EQ(error, DUI_ERR_NOT_SELECTED);
    EXPECT_EQ(vt::Inspect(ok).text, "OK");

    // A selects the title, B selects the button, then each operates: each acts on its own.
    std::barrier step(2);
    auto run = [&](IDUIControlBase* c, const char* text) {
        c->SetCurObject(c->GetObjectID());
        // Without this meeting point one thread could select and write before the other had
        // selected, and a selection wrongly shared between threads would go unnoticed.
        step.arrive_and_wait();  // both have selected
        c->SetText(Bstr(text));
    };
    std::thread a(run, title, "from A");
    std::thread b(run, ok, "from B");
    a.join();
    b.join();
    EXPECT_EQ(vt::Inspect(title).text, "from A");
    EXPECT_EQ(vt::Inspect(ok).text, "from B");
    EXPECT_EQ(vt::SelectionFaults(), faults + 1);  // only the unselected call above
}

// ---- Texts and edits ----

TEST_F(Velum, TextSetByCodeRaisesNoChangeAndPutsTheCaretAtTheEnd) {
    IDUIControlBase* name = Ctrl("editName");
    auto* edit = DUICast<IDUIEditCtrl>(name);
    ASSERT_NE(edit, nullptr);
    ASSERT_EQ(edit->SetText(Bstr("abc")), S_OK);
    long caret = -1;
    edit->GetCaretPos(&caret);
    EXPECT_EQ(caret, 3);
    // The second way to set a text must follow the same rule: caret behind the last character,
    // here 5 for "hello".
    edit->SetText2(Bstr("hello"));
    edit->GetCaretPos(&caret);
    EXPECT_EQ(caret, 5);
    BSTR text = nullptr;
    edit->GetText(&text);
    EXPECT_EQ(Take(text), "hello");
    long length = 0;
    name->GetTextLength(&length);
    EXPECT_EQ(length, 5);
    Pump();
    // Checked after pumping, so a change message that had merely been posted would have been
    // counted.
    EXPECT_EQ(log_.Count(WM_DUI_EDITCHANGE), 0);

    edit->SetSel(1, 3, 0);
    long s = 0, e = 0;
    edit->GetSel(&s, &e);
    EXPECT_EQ(s, 1);
    EXPECT_EQ(e, 3);
    edit->GetCaretPos(&caret);
    // With 1 to 3 selected, the caret stands at the end of the selection, not at its start.
    EXPECT_EQ(caret, 3);
}

TEST_F(Velum, TypingFollowsTheEditsRulesAndNotifiesChanges) {
    struct Case {
        const char* edit;
        const char* setup;  // text set by code first
        long caret;         // then the caret placed here (-1: leave at the end)
        const char* typed;
        const char* result;
        long resultCaret;
        int changes;
    };
    // A whole Type call raises at most one change message, however many characters it enters. In
    // the second row "bc" goes in at caret 1 of "ad", giving "abcd" with the caret at 3. In the
    // third only "gh" fits the limit of 8 and "ij" is dropped.
    const Case cases[] = {
        {"editName", "", -1, "abc", "abc", 3, 1},
        {"editName", "ad", 1, "bc", "abcd", 3, 1},
        {"editName", "abcdef", -1, "ghij", "abcdefgh", 8, 1},  // limit 8
        {"editName", "abc", -1, "\b\b", "a", 1, 1},
        {"editName", "", -1, "\b", "", 0, 0},        // nothing to delete: no change
        {"editNum", "10", -1, "2x3", "1023", 4, 1},  // digits only
        {"editNum", "10", -1, "x", "10", 2, 0},
    };
    for (const Case& c : cases) {
        IDUIControlBase* edit = Ctrl(c.edit);
        edit->SetText(Bstr(c.setup));
        // Minus one leaves the caret where SetText put it, behind the last character.
        if (c.caret >= 0) vt::PlaceCaret(edit, c.caret);
        // Messages of the earlier rows must not count towards this one.
        log_.seen.clear();
        // True even if no character is taken, as with "x" in the digits-only edit; false is the
        // answer of an edit that accepts no typing, like the read-only one below.
        ASSERT_TRUE(vt::Type(edit, c.typed)) << c.edit << " " << c.typed;
        Pump();
        vt::ControlView v = vt::Inspect(edit);
        EXPECT_EQ(v.text, c.result) << c.typed;
        EXPECT_EQ(v.caret, c.resultCaret) << c.typed;
        EXPECT_EQ(log_.Count(WM_DUI_EDITCHANGE), c.changes) << c.typed;
        if (c.changes) {
            EXPECT_EQ(log_.Last(WM_DUI_EDITCHANGE)->wParam, reinterpret_cast<WPARAM>(edit));
        }
    }
    IDUIControlBase* name = Ctrl("editName");
    DUICast<IDUIEditCtrl>(name)->SetReadOnly(VARIANT_TRUE);
    // Read-only stops typing but not code: this SetText still goes through.
    name->SetText(Bstr("fixed"));
    EXPECT_FALSE(vt::Type(name, "x"));
    EXPECT_EQ(vt::Inspect(name).text, "fixed");
}

TEST_F(Velum, FocusMovesBetweenEditsWithKillThenSetFocus) {
    IDUIControlBase* name = vt::FindControl(ui_, "editName");
    IDUIControlBase* num = vt::FindControl(ui_, "editNum");
    ASSERT_TRUE(vt::Click(name));
    ASSERT_TRUE(vt::Click(num));
    ASSERT_TRUE(vt::Click(ui_, "btnCancel"));  // a button takes the focus from the edit
    Pump();
    std::vector<std::pair<UINT, WPARAM>> got;
    for (const Seen& s : log_.seen)
        if (s.message != WM_DUI_LBUTTONDOWN) got.emplace_back(s.message, s.wParam);
    auto W = [](IDUIControlBase* c) { return reinterpret_cast<WPARAM>(c); };
    // The edit that loses the focus is told before the one that gains it, and both before the
    // button-up of that click. The first click has no kill message because no edit had the focus,
    // and the button gets no focus message of its own.
    std::vector<std::pair<UINT, WPARAM>> want = {
        {WM_DUI_EDITSETFOCUS, W(name)},
        {WM_DUI_LBUTTONUP, W(name)},
        {WM_DUI_EDITKILLFOCUS, W(name)},
        {WM_DUI_EDITSETFOCUS, W(num)},
        {WM_DUI_LBUTTONUP, W(num)},
        {WM_DUI_EDITKILLFOCUS, W(num)},
        {WM_DUI_LBUTTONUP, W(vt::FindControl(ui_, "btnCancel"))},
    };
    EXPECT_EQ(got, want);
}

// ---- Clicks ----

TEST_F(Velum, ClicksReachTheHostWithTheControlPointer) {
    IDUIControlBase* ok = vt::FindControl(ui_, "btnOK");
    ASSERT_TRUE(vt::Click(ui_, "btnOK"));
    EXPECT_EQ(log_.Count(WM_DUI_LBUTTONUP), 0);  // posted: seen when the host's thread pumps
    Pump();
    ASSERT_EQ(log_.Messages(), (std::vector<UINT>{WM_DUI_LBUTTONDOWN, WM_DUI_LBUTTONUP}));
    EXPECT_EQ(log_.Last(WM_DUI_LBUTTONUP)->wParam, reinterpret_cast<WPARAM>(ok));

    // Hidden, disabled and missing controls take no clicks.
    Ctrl("btnOK")->SetEnable(VARIANT_FALSE, VARIANT_TRUE);
    EXPECT_FALSE(vt::Click(ok));
    EXPECT_FALSE(vt::Click(ui_, "btnHidden"));
    EXPECT_FALSE(vt::Click(ui_, "btnNothing"));
    // btnMore itself stays visible; hiding the form around it is enough to make it refuse clicks.
    Ctrl("uifBar")->SetVisible(VARIANT_FALSE, VARIANT_TRUE, VARIANT_FALSE);
    EXPECT_FALSE(vt::Click(ui_, "btnMore"));  // inside a hidden form
    Pump();
    // Still the one from the first click, so none of the refused clicks left a message.
    EXPECT_EQ(log_.Count(WM_DUI_LBUTTONUP), 1);
}

TEST_F(Velum, MouseInputOnTheHostWindowClicksTheControlUnderIt) {
    IDUIControlBase* cancel = vt::FindControl(ui_, "btnCancel");
    // Client coordinates: btnCancel starts at (100, 200) and is 80 wide, so (120, 210) lies inside
    // it.
    EXPECT_EQ(win32::testing::Click(host_, 120, 210), host_);
    Pump();
    ASSERT_NE(log_.Last(WM_DUI_LBUTTONUP), nullptr);
    EXPECT_EQ(log_.Last(WM_DUI_LBUTTONUP)->wParam, reinterpret_cast<WPARAM>(cancel));

    // The host sees its own button messages only when it asked for them.
    log_.seen.clear();
    ui_->AddHostMessage(WM_LBUTTONUP);
    win32::testing::Click(host_, 5, 5);  // background: no control
    Pump();
    EXPECT_EQ(log_.Count(WM_DUI_LBUTTONUP), 0);

    // A click inside a list item reaches the list as an item notification.
    auto* list = DUICast<IDUIListCtrl>(Ctrl("lstItems"));
    // Item 0 starts at the list's corner (10, 116), so the click 5 pixels in from there lands on
    // the item's button.
    list->InsertItem(0, Bstr("first"), 41, VARIANT_TRUE);
    win32::testing::Click(host_, 10 + 5, 116 + 5);  // on btnItem of item 0
    Pump();
    const Seen* lv = log_.Last(WM_DUI_LVNOTIFY);
    ASSERT_NE(lv, nullptr);
    EXPECT_EQ(lv->lv.code, DUI_LVN_CHILDCLICK);
    EXPECT_EQ(lv->lv.itemIndex, 0);
    EXPECT_STREQ(lv->lv.caption, "btnItem");
}

TEST_F(Velum, ThePointerEnteringAndLeavingListItemsIsNotified) {
    auto* list = DUICast<IDUIListCtrl>(Ctrl("lstItems"));
    // Items are 60 wide and start at x 10: item 0 covers x 10 to 69 and item 1 covers 70 to 129.
    // The moves to 15 and 20 therefore stay within item 0, while 75 is in item 1.
    list->InsertItem(0, Bstr("a"), 1, VARIANT_TRUE);
    list->InsertItem(1, Bstr("b"), 2, VARIANT_TRUE);
    win32::testing::MouseMove(host_, 15, 120);  // item 0
    win32::testing::MouseMove(host_, 20, 125);  // still item 0
    win32::testing::MouseMove(host_, 75, 120);  // item 1
    win32::testing::MouseMove(host_, 300, 5);   // the background
    win32::testing::MouseMove(host_, 75, 120);  // item 1 again
    win32::testing::MouseLeave(host_);
    Pump();
    std::vector<std::pair<long, long>> got;
    for (const Seen& s : log_.seen)
        if (s.message == WM_DUI_LVNOTIFY) got.emplace_back(s.lv.code, s.lv.itemIndex);
    // Each stay on an item gives a 13 on arrival and a 14 on departure, and the old item's 14
    // comes before the new item's 13. The second move within item 0 adds nothing, and coming back
    // to item 1 starts a new pair: three stays, six entries.
    std::vector<std::pair<long, long>> want = {{13, 0}, {14, 0}, {13, 1}, {14, 1}, {13, 1}, {14, 1}};
    EXPECT_EQ(got, want);
}

TEST_F(Velum, CheckBoxesTurnOverOnClickUnlessTheSkinSaysOtherwise) {
    IDUIControlBase* agree = vt::FindControl(ui_, "ckAgree");
    IDUIControlBase* manual = vt::FindControl(ui_, "ckManual");
    ASSERT_TRUE(vt::Click(agree));
    ASSERT_TRUE(vt::Click(manual));
    Pump();
    EXPECT_EQ(vt::Inspect(agree).check, 1);
    EXPECT_EQ(vt::Inspect(manual).check, 0);
    const Seen* change = log_.Last(WM_DUI_CHECKCHANGE);
    ASSERT_NE(change, nullptr);
    // This message carries the control in lParam, not in wParam as the button messages do. It
    // comes for ckManual too, although its value stayed 0, so the host can decide about the check
    // itself.
    EXPECT_EQ(change->lParam, reinterpret_cast<LPARAM>(manual));
    vt::Click(agree);
    // Read without pumping: the value turns over during the click itself, and only the message to
    // the host waits in the queue.
    EXPECT_EQ(vt::Inspect(agree).check, 0);
}

// ---- Combos, calendars, sliders, trees ----

TEST_F(Velum, PicksOfCombosDatesAndSlidersNotifyTheHost) {
    IDUIControlBase* combo = Ctrl("cboPage");
    auto* cbo = DUICast<IDUIComboBox>(combo);
    long count = -1;
    cbo->GetItemCount(&count);
    EXPECT_EQ(count, 0);
    const char* sizes[] = {"10", "20", "50"};
    for (long i = 0; i < 3; ++i) cbo->InsertItem(i, Bstr(sizes[i]), nullptr);
    // Filling and selecting by code raises no message; the exact list checked further down begins
    // with the user's pick.
    cbo->SetCurSel(0);
    BSTR text = nullptr;
    cbo->GetItemText(0, &text);
    EXPECT_EQ(Take(text), "10");
    EXPECT_EQ(vt::Inspect(combo).text, "10");
    EXPECT_EQ(cbo->GetItemText(7, &text), E_INVALIDARG);
    EXPECT_EQ(vt::Inspect(vt::FindControl(ui_, "cboFilled")).text, "20");

    ASSERT_TRUE(vt::PickComboItem(combo, 2));
    IDUIControlBase* calendar = vt::FindControl(ui_, "calDay");
    ASSERT_TRUE(vt::PickDate(calendar, 2024, 2, 29));
    IDUIControlBase* slider = vt::FindControl(ui_, "sldVolume");
    ASSERT_TRUE(vt::SlideTo(slider, 250));  // the user cannot drag past the end
    Pump();
    // Exactly one run for each of the three actions. The slider was pulled to 250, but its final
    // message reports 100, the end of its range at that time.
    EXPECT_EQ(log_.Messages(),
              (std::vector<UINT>{WM_DUI_CBNSELCHANGE, WM_DUI_CBNSELENDOK, WM_DUI_CALENDARCHANGE,
                                 WM_DUI_SLIDERTHUMBTRACK, WM_DUI_SLIDERLBUTTONUP}));
    EXPECT_EQ(log_.Last(WM_DUI_CBNSELENDOK)->wParam, reinterpret_cast<WPARAM>(combo));
    EXPECT_EQ(log_.Last(WM_DUI_CALENDARCHANGE)->wParam, reinterpret_cast<WPARAM>(calendar));
    EXPECT_EQ(log_.Last(WM_DUI_SLIDERLBUTTONUP)->lParam, 100);

    cbo->SetCurObject(combo->GetObjectID());
    combo->GetText(&text);
    EXPECT_EQ(Take(text), "50");
    calendar->SetCurObject(calendar->GetObjectID());
    long y = 0, m = 0, d = 0;
    DUICast<IDUICalendar>(calendar)->GetDate(&y, &m, &d);
    // Packs the date into one number so that one check covers it: 2024 * 10000 + 2 * 100 + 29 is
    // 20240229.
    EXPECT_EQ(y * 10000 + m * 100 + d, 20240229);
    DUICast<IDUICalendar>(calendar)->SetSelDate(2016, 12, 31);
    EXPECT_EQ(vt::Inspect(calendar).day, 31);

    slider->SetCurObject(slider->GetObjectID());
    auto* sld = DUICast<IDUISliderbar>(slider);
    VARIANT_BOOL ok = VARIANT_FALSE;
    sld->SetRange(0, 500, VARIANT_TRUE);
    // Unlike a drag by the user, this is not cut to the range: 700 stays 700 although the maximum
    // is 500.
    sld->SetPos(700, &ok);  // code may set any position
    long pos = 0, max = 0;
    sld->GetPos(&pos);
    sld->GetRangeMax(&max);
    EXPECT_EQ(ok, VARIANT_TRUE);
    EXPECT_EQ(pos, 700);
    EXPECT_EQ(max, 500);

    IDUIControlBase* tree = Ctrl("treeCams");
    auto* tr = DUICast<IDUISimpleTree>(tree);
    long top = 0, child = 0;
    // Parent 0 puts the item at the top level; the handle written to top then serves as the parent
    // of the next one. An unknown parent, as in the 4242 call, is refused and adds nothing.
    ASSERT_EQ(tr->InsertItem(0, Bstr("Site"), VARIANT_TRUE, &top), S_OK);
    ASSERT_EQ(tr->InsertItem(top, Bstr("Camera 1"), VARIANT_TRUE, &child), S_OK);
    EXPECT_NE(top, 0);
    EXPECT_EQ(tr->InsertItem(4242, Bstr("orphan"), VARIANT_TRUE, &child), E_INVALIDARG);
    VARIANT_BOOL expanded = VARIANT_FALSE;
    EXPECT_EQ(tr->Expand(top, VARIANT_TRUE, &expanded), S_OK);
    EXPECT_EQ(expanded, VARIANT_TRUE);
    EXPECT_EQ(vt::Inspect(tree).items, (std::vector<std::string>{"Site", "Camera 1"}));
}

TEST_F(Velum, TabItemsByIndexAndTabPicks) {
    IDUIControlBase* tabCtrl = Ctrl("tabViews");
    auto* tab = DUICast<IDUITabCtrl>(tabCtrl);
    ASSERT_NE(tab, nullptr);
    IDUITabItem* item = nullptr;
    ASSERT_EQ(tab->GetItem(1, &item), S_OK);
    // GetItem gives the tab's own item, not a copy, so the new text shows when the tab control is
    // inspected below.
    item->SetText(Bstr("Wall"));
    item->SetToolTip(Bstr("the tile wall"));
    BSTR tip = nullptr;
    item->GetToolTip(&tip);
    EXPECT_EQ(Take(tip), "the tile wall");
    // The control has two items, so index 2 is the first one past the end; the output is cleared
    // on failure.
    EXPECT_EQ(tab->GetItem(2, &item), E_INVALIDARG);
    EXPECT_EQ(item, nullptr);
    EXPECT_EQ(vt::Inspect(tabCtrl).items, (std::vector<std::string>{"Live", "Wall"}));

    ASSERT_TRUE(vt::PickTab(tabCtrl, 1));
    EXPECT_FALSE(vt::PickTab(tabCtrl, 5));
    Pump();
    const Seen* picked = log_.Last(WM_DUI_TABSELCHANGED);
    ASSERT_NE(picked, nullptr);
    // Here wParam holds the index of the picked tab, not a control pointer. The refused pick of
    // tab 5 left no later message.
    EXPECT_EQ(picked->wParam, 1u);
    EXPECT_EQ(picked->lParam, 0);
    long current = -1;
    tab->GetCurSel(&current);
    EXPECT_EQ(current, 1);
}

// ---- Lists ----

TEST_F(Velum, ListItemsAreCopiesOfTheTemplateWithDataAndChildren) {
    IDUIControlBase* listCtrl = Ctrl("lstItems");
    auto* list = DUICast<IDUIListCtrl>(listCtrl);
    IDUIListItem* item = nullptr;
    ASSERT_EQ(list->InsertItem(0, Bstr("a"), 7, VARIANT_TRUE, &item), S_OK);
    list->InsertItem(5, Bstr("b"), 8, VARIANT_TRUE);  // past the end: appended
    list->InsertItem(0, Bstr("c"), 9, VARIANT_TRUE);
    long count = 0;
    list->GetItemCount(&count);
    EXPECT_EQ(count, 3);
    // Traced: "a" goes in first, "b" at 5 is appended after it, then "c" at 0 pushes both along,
    // which gives c, a, b.
    EXPECT_EQ(vt::Inspect(listCtrl).items, (std::vector<std::string>{"c", "a", "b"}));

    IDUIListItem* second = nullptr;
    list->GetItem(1, &second);
    // The item has moved from index 0 to 1, but its pointer stays the same, so callers may hold on
    // to it across inserts.
    EXPECT_EQ(second, item);
    LONG_PTR data = 0;
    second->GetData(&data);
    EXPECT_EQ(data, 7);
    second->SetData(70);
    RECT r{};
    second->GetItemRect(&r);
    EXPECT_EQ(r.left, 10 + 60);  // horizontal flow, 60 wide items
    EXPECT_EQ(r.top, 116);

    // The item's form, then a child of it, as a caller finds them.
    long formHandle = 0;
    second->GetHandle(&formHandle);
    IDUIControlBase* form = GetCtrlBase(formHandle);
    ASSERT_NE(form, nullptr);
    // The lookup on the form works on the selected object like other operations, so the form must
    // be selected first. This takes the selection away from the list.
    form->SetCurObject(form->GetObjectID());
    long childHandle = 0;
    ASSERT_EQ(form->GetObjectByCaption(DUI_RESTYPE_OBJECT, Bstr("chkItem"), VARIANT_TRUE, &childHandle),
              S_OK);
    IDUIControlBase* chk = GetCtrlBase(childHandle);
    ASSERT_NE(chk, nullptr);
    EXPECT_EQ(vt::FindItemControl(listCtrl, 1, "chkItem"), chk);
    // The surface looks up its own controls, not those inside items.
    long handle = 0;
    ui_->GetObjectByCaption(DUI_RESTYPE_OBJECT, Bstr("chkItem"), VARIANT_TRUE, &handle);
    EXPECT_NE(handle, childHandle);

    ASSERT_TRUE(vt::ClickListItem(listCtrl, 1, "chkItem"));
    ASSERT_TRUE(vt::ClickListItem(listCtrl, 2, nullptr));
    ASSERT_TRUE(vt::HoverListItem(listCtrl, 0, true));
    // Counted without a Pump, unlike the posted clicks on controls of the surface. In order they
    // are a click on a child, a click on the item itself (null child) and the pointer entering an
    // item.
    EXPECT_EQ(log_.Count(WM_DUI_LVNOTIFY), 3);  // sent at once
    EXPECT_EQ(log_.seen[0].lv.code, DUI_LVN_CHILDCLICK);
    EXPECT_STREQ(log_.seen[0].lv.caption, "chkItem");
    EXPECT_EQ(log_.seen[0].lv.list, listCtrl);
    EXPECT_EQ(log_.seen[1].lv.code, DUI_LVN_ITEMCLICK);
    EXPECT_EQ(log_.seen[1].lv.itemIndex, 2);
    EXPECT_EQ(log_.seen[2].lv.code, DUI_LVN_ITEMENTER);
    // The click on the child does its usual work as well as notifying: the check box inside the
    // item has turned over.
    EXPECT_EQ(vt::Inspect(chk).check, 1);

    // The form was selected last, so the list has to be selected again before it can be asked.
    listCtrl->SetCurObject(listCtrl->GetObjectID());
    IDUIListItem* clicked = nullptr;
    list->GetClickedItem(&clicked);
    IDUIListItem* third = nullptr;
    list->GetItem(2, &third);
    // The click on item 2 came last; hovering over item 0 afterwards does not change which item
    // counts as clicked.
    EXPECT_EQ(clicked, third);
    EXPECT_EQ(list->GetItem(3, &third), E_INVALIDARG);
    EXPECT_EQ(third, nullptr);

    // An item made from a form named in the text.
    IDUIListItem* fromUifBar = nullptr;
    // With a form's caption as its text, the item is built from that form and not from the list's
    // template, so btnMore can be found in it.
    ASSERT_EQ(list->InsertItem(3, Bstr("uifBar"), 10, VARIANT_TRUE, &fromUifBar), S_OK);
    EXPECT_NE(vt::FindItemControl(listCtrl, 3, "btnMore"), nullptr);

    list->DeleteAllItems();
    EXPECT_EQ(GetCtrlBase(childHandle), nullptr);  // items take their controls with them
    list->GetClickedItem(&clicked);
    // The list forgets the clicked item together with the items, so no pointer to a deleted one is
    // handed out.
    EXPECT_EQ(clicked, nullptr);
}

TEST_F(Velum, DragAndDropMovesTheItemAndTellsTheHost) {
    // A skin of its own for the drag picture, which HostProc builds on request. TearDown closes it
    // through log_.
    log_.dragSkin = OpenSkinA("skin\\test\\Test.dui", "skin\\test\\Test.skn", nullptr, 0, 0);
    HostLog dragLog;
    HWND window = MakeHost(&dragLog);
    IDirectUI* ui = nullptr;
    ASSERT_EQ(skin_->CreateDirectUI(Bstr("DUIListDrag"), window, &ui), S_OK);
    // Messages from building the surface went to dragLog; from here on they go to log_, where
    // HostProc also finds dragSkin. It matters for the end as well: dragLog goes out of scope
    // before TearDown destroys this window, while log_ lives on.
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&log_));
    IDUIControlBase* up = vt::FindControl(ui, "ListCtrlUp");
    IDUIControlBase* down = vt::FindControl(ui, "ListCtrlDown");
    up->SetCurObject(up->GetObjectID());
    DUICast<IDUIListCtrl>(up)->InsertItem(0, Bstr("snap"), 5, VARIANT_TRUE);
    DUICast<IDUIListCtrl>(up)->InsertItem(1, Bstr("record"), 6, VARIANT_TRUE);

    EXPECT_FALSE(vt::DragDrop(up, 0, down, 0));  // not registered yet
    ui->RegisterDragDrop(up, 2);
    ui->RegisterDragDrop(down, 2);
    // Item 1, "record", is dragged onto the empty list with a target index of -1, and it becomes
    // item 0 there.
    ASSERT_TRUE(vt::DragDrop(up, 1, down, -1));

    ASSERT_EQ(log_.Messages(), (std::vector<UINT>{WM_DUI_DRAGINFO, WM_DUI_DROP}));
    EXPECT_EQ(log_.seen[1].dropData, 6);  // the produced item carries the dragged data
    EXPECT_EQ(vt::Inspect(up).items, (std::vector<std::string>{"snap"}));
    EXPECT_EQ(vt::Inspect(down).items, (std::vector<std::string>{"record"}));
    // The produced item is made from the target list's template.
    EXPECT_NE(vt::FindItemControl(down, 0, "BTNIcon"), nullptr);
    EXPECT_EQ(vt::FindItemControl(down, 0, "STAName"), nullptr);
    // Only "snap" is left in the upper list, so there is no item 3 to drag.
    EXPECT_FALSE(vt::DragDrop(up, 3, down, 0));
}

// ---- Menus ----

TEST_F(Velum, MenusReturnTheScriptedChoiceOrZeroWhenClosed) {
    void* object = nullptr;
    skin_->GetResObject(DUI_RESTYPE_OBJECT, Bstr("MENUDynamic"), 0, VARIANT_TRUE, &object);
    auto* base = static_cast<IDUIControlBase*>(object);
    auto* menu = DUICast<IDUIPopupMenu>(base);
    ASSERT_NE(menu, nullptr);
    base->SetCurObject(base->GetObjectID());
    long count = 0;
    menu->GetItemCount(&count);
    // Removes index 0 each time because the remaining items move down by one; counting i up as the
    // index would skip every second item.
    for (long i = 0; i < count; ++i) menu->RemoveItem(0, -1);
    menu->GetItemCount(&count);
    EXPECT_EQ(count, 0);

    IDUIMenuItem* item = nullptr;
    ASSERT_EQ(menu->InsertItem(0, 13, Bstr("Close"), Bstr("Close"), 5001, DUI_MIS_NORMAL, VARIANT_TRUE,
                               VARIANT_TRUE, &item),
              S_OK);
    ASSERT_NE(item, nullptr);
    menu->InsertItem(1, 14, Bstr("Sound"), Bstr("Sound"), 5001, DUI_MIS_CHECK, VARIANT_TRUE, VARIANT_TRUE,
                     &item);
    // The insert just above overwrote item, so this ticks "Sound" and not "Close".
    item->SetCheck(1);
    menu->InsertItem(2, 15, Bstr("Off"), Bstr("Off"), 5001, DUI_MIS_NORMAL, VARIANT_TRUE, VARIANT_TRUE);
    menu->EnableItem(2, -1, VARIANT_FALSE);

    struct Case {
        long scripted;  // -1: no script
        long expected;
        HRESULT result;  // S_FALSE: closed without a choice
    };
    // At this point the menu holds the ids 13, 14 and 15, the last one disabled. Scripting 15, or
    // an id that no item has such as 99 or 0, therefore ends as if the menu had been closed: id 0
    // and S_FALSE.
    const Case cases[] = {{13, 13, S_OK},
                          {14, 14, S_OK},
                          {0, 0, S_FALSE},
                          {15, 0, S_FALSE} /* disabled */,
                          {99, 0, S_FALSE},
                          {-1, 0, S_FALSE},
                          {vt::kMenuNoChoice, 0, S_FALSE}};
    for (const Case& c : cases) {
        // The -1 row sets up nothing, to show what a menu does without a script. kMenuNoChoice is
        // let through by name, whatever its value is.
        if (c.scripted >= 0 || c.scripted == vt::kMenuNoChoice) vt::ChooseNextMenuItem(c.scripted);
        // A value no row expects, so an id that TrackPopup failed to write would show.
        long id = -5;
        ASSERT_EQ(menu->TrackPopup(4, 300, 200, host_, &id), c.result) << c.scripted;
        EXPECT_EQ(id, c.expected) << c.scripted;
        menu->EndTrack(0);
    }
    vt::MenuView shown = vt::LastMenu();
    EXPECT_EQ(shown.name, "MENUDynamic");
    EXPECT_EQ(shown.owner, host_);
    EXPECT_EQ(shown.x, 300);
    ASSERT_EQ(shown.items.size(), 3u);
    EXPECT_EQ(shown.items[1].check, 1);
    EXPECT_FALSE(shown.items[2].enabled);

    // An item whose id is 0 can be chosen, and told from no choice by the result.
    menu->InsertItem(3, 0, Bstr("Info"), Bstr("Info"), 5001, DUI_MIS_NORMAL, VARIANT_TRUE, VARIANT_TRUE);
    // The same script gave S_FALSE in the table above, when no item had id 0. The id is 0 in both
    // cases, so only the HRESULT tells a choice from a closed menu.
    vt::ChooseNextMenuItem(0);
    long zero = -5;
    EXPECT_EQ(menu->TrackPopup(4, 300, 200, host_, &zero), S_OK);
    EXPECT_EQ(zero, 0);
    vt::CloseNextMenu();
    EXPECT_EQ(menu->TrackPopup(4, 300, 200, host_, &zero), S_FALSE);

    long id = -5;
    EXPECT_EQ(menu->Track(2, 10, 10, nullptr, &id), E_INVALIDARG);  // no owner
    EXPECT_EQ(id, 0);
}

// ---- Layout ----

TEST_F(Velum, PlacementsPositionsAndAttachedWindows) {
    IDUIControlBase* more = Ctrl("btnMore");
    DUIPlacement p{};
    ASSERT_EQ(more->GetPlacement(&p), S_OK);
    EXPECT_EQ(p.anchorRight, VARIANT_TRUE);
    EXPECT_EQ(p.right, 8);
    // Anchored to the right: surface width 320 less distance 8 less button width 40 puts the left
    // edge at 272.
    EXPECT_EQ(vt::Inspect(more).rect.left, 320 - 8 - 40);
    p.right = 48;
    p.width = 60;
    more->SetPlacement(&p);
    more->Relayout();
    // The new distance 48 and width 60 move the left edge to 212, read after SetPlacement and
    // Relayout.
    EXPECT_EQ(vt::Inspect(more).rect.left, 320 - 48 - 60);

    // The surface follows its window: the right-anchored button keeps its distance.
    MoveWindow(host_, 0, 0, 400, 240, TRUE);
    // Read straight after MoveWindow without pumping, since the size change is handled within that
    // call: 400 - 48 - 60 is 292.
    EXPECT_EQ(vt::Inspect(more).rect.left, 400 - 48 - 60);
    IDUIRootObject* root = nullptr;
    ui_->GetRootObject(&root);
    EXPECT_EQ(root->GetWidth(), 400);

    IDUIControlBase* cancel = Ctrl("btnCancel");
    IDUIPosition* pos = nullptr;
    ASSERT_EQ(cancel->GetPosObject(&pos), S_OK);
    EXPECT_EQ(pos->GetLeft(), 100);
    EXPECT_EQ(pos->GetTop(), 200);
    EXPECT_EQ(pos->GetWidth(), 80);
    pos->SetLeft(150);
    // The right edge moves along with the left one to keep the width of 80: from 100-180 to
    // 150-230.
    pos->SetRight(150 + 80);
    cancel->SetPosObject(pos);
    EXPECT_EQ(vt::Inspect(cancel).rect.left, 150);

    HostLog childLog;
    HWND child = MakeHost(&childLog, host_);
    IDUIControlBase* hostCtrl = Ctrl("hostChild");
    VARIANT_BOOL attached = VARIANT_FALSE;
    ASSERT_EQ(hostCtrl->AttachWindow(child, &attached), S_OK);
    EXPECT_EQ(attached, VARIANT_TRUE);
    RECT r{};
    GetWindowRect(child, &r);
    POINT origin{0, 0};
    // GetWindowRect answers in screen coordinates, so the host's client origin is subtracted to
    // get the place within the surface. The child was made 10 wide, so the 60 comes from the
    // control it was attached to.
    ClientToScreen(host_, &origin);
    EXPECT_EQ(r.left - origin.x, 250);
    EXPECT_EQ(r.right - r.left, 60);
    EXPECT_EQ(hostCtrl->AttachWindow(nullptr, &attached), E_INVALIDARG);
    EXPECT_EQ(attached, VARIANT_FALSE);
}

// ---- Threads ----

TEST_F(Velum, AWorkerThreadMayDriveControlsWhileTheWindowPaints) {
    IDUIControlBase* title = vt::FindControl(ui_, "txtTitle");
    IDUIControlBase* ok = vt::FindControl(ui_, "btnOK");
    const int rounds = 100;
    std::thread worker([&] {
        for (int i = 0; i < rounds; ++i) {
            // Selection belongs to a thread, so the worker makes its own; one made on the test's
            // thread would not count here.
            title->SetCurObject(title->GetObjectID());
            title->SetText(Bstr(i % 2 ? "odd" : "even"));
            vt::Click(ok);  // posted to the window's thread
        }
    });
    int paints = 0;
    bool all = win32::testing::PumpUntil(
        [&] {
            // Paints on the first check and on every tenth one after it, so drawing falls between
            // and during the worker's changes. The log needs no lock: the clicks are posted and
            // recorded by this thread as it pumps.
            if (paints++ % 10 == 0) win32::testing::RenderWindow(host_);
            return log_.Count(WM_DUI_LBUTTONUP) == rounds;
        },
        10000);
    worker.join();
    EXPECT_TRUE(all);
    // The last round is i = 99, which is odd. The worker has been joined, so no further text can
    // follow.
    EXPECT_EQ(vt::Inspect(title).text, "odd");
}

TEST(VelumThreads, BuildingOnAWindowOfAnotherThreadSizesItThere) {
    InDataFolder folder;
    IDUIRes* skin = OpenSkinA("skin/test/Test.dui", "skin/test/Test.skn", nullptr, 0, 0);
    ASSERT_NE(skin, nullptr);
    // The windows live on their own thread, whose size handling takes the engine lock.
    HostLog log;
    // Written by the owner thread before it fulfils the promise and read here after the wait,
    // which makes the values visible to this thread.
    HWND host = nullptr, child = nullptr;
    std::atomic<bool> stop{false};
    std::promise<void> made;
    std::thread owner([&] {
        host = MakeHost(&log);
        child = MakeHost(&log, host);
        made.set_value();
        MSG m;
        // Keeps handling messages while the surface is built elsewhere. A size message sent from
        // another thread blocks its sender until this loop lets it in, so the windows could not be
        // resized without it.
        while (!stop) {
            while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
            usleep(1000);
        }
        // A window can be destroyed only by the thread that created it; the child goes with its
        // parent.
        DestroyWindow(host);
    });
    made.get_future().wait();

    IDirectUI* ui = nullptr;
    // Runs on a third thread so that this one can stop waiting. If the engine held its lock while
    // resizing a window of the owner thread, whose size handling wants the same lock, neither
    // would ever go on.
    auto built = std::async(std::launch::async, [&] {
        if (skin->CreateDirectUI(Bstr("DUITest"), host, &ui) != S_OK) return false;
        IDUIControlBase* slot = vt::FindControl(ui, "hostChild");
        slot->SetCurObject(slot->GetObjectID());
        VARIANT_BOOL attached = VARIANT_FALSE;
        return slot->AttachWindow(child, &attached) == S_OK && attached == VARIANT_TRUE;
    });
    if (built.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "building the surface waits for a thread that waits for the engine";
        // An ordinary return would hang as well, since the future of std::async waits in its
        // destructor for the task to end.
        std::_Exit(1);  // the threads are stuck for good
    }
    EXPECT_TRUE(built.get());
    RECT r{};
    GetClientRect(host, &r);
    EXPECT_EQ(r.right, 320);
    EXPECT_EQ(r.bottom, 240);
    GetClientRect(child, &r);
    EXPECT_EQ(r.right, 60);
    // The owner leaves its loop and destroys the windows before join returns, so the skin is
    // closed with no surface on screen.
    stop = true;
    owner.join();
    skin->CloseSkin();
}

// ---- Pictures ----

TEST_F(Velum, ASkinnedWindowLooksSkinnedInAScreenshot) {
    IDUIControlBase* cancel = Ctrl("btnCancel");
    // Hidden on purpose: the point (105, 205) lies inside this button and must show the surface
    // behind it.
    cancel->SetVisible(VARIANT_FALSE, VARIANT_TRUE, VARIANT_FALSE);
    IDUIControlBase* agree = Ctrl("ckAgree");
    DUICast<IDUICheckBox>(agree)->SetCheck(1);
    std::string path = testing::TempDir() + "velum_skinned.png";
    ASSERT_TRUE(win32::testing::RenderWindowToPng(host_, path));
    win32::testing::Picture shot = win32::testing::RenderWindow(host_);
    ASSERT_EQ(shot.width, 320);
    ASSERT_EQ(shot.height, 240);
    struct Point {
        int x, y;
        COLORREF color;
        const char* what;
    };
    const Point points[] = {
        {300, 5, RGB(0x20, 0x30, 0x40), "surface background"},
        {15, 225, RGB(0x20, 0xA0, 0x40), "btnOK's picture"},
        {105, 205, RGB(0x20, 0x30, 0x40), "hidden btnCancel shows the background"},
        {16, 78, RGB(0x20, 0x60, 0xC0), "the ticked check box"},
        {5, 175, RGB(0x40, 0x40, 0x40), "the bar's form background"},
        {15, 40, RGB(0xFF, 0xFF, 0xFF), "the edit's face"},
    };
    for (const Point& p : points) EXPECT_EQ(shot.At(p.x, p.y), p.color) << p.what;

    // A pressed-down button shows its press picture; disabled its disable picture.
    IDUIControlBase* ok = Ctrl("btnOK");
    ok->SetPressed(VARIANT_TRUE);
    // The same pixel as in the table, now in another colour: 20A040 in the normal state, 105020
    // while pressed, 808080 once disabled.
    EXPECT_EQ(win32::testing::RenderWindow(host_).At(15, 225), RGB(0x10, 0x50, 0x20));
    ok->SetPressed(VARIANT_FALSE);
    ok->SetEnable(VARIANT_FALSE, VARIANT_TRUE);
    EXPECT_EQ(win32::testing::RenderWindow(host_).At(15, 225), RGB(0x80, 0x80, 0x80));
    EXPECT_EQ(vt::Inspect(ok).image, "img_btn_disable");

    std::string direct = testing::TempDir() + "velum_direct.png";
    EXPECT_TRUE(vt::RenderToPng(ui_, direct.c_str()));
    if (!std::getenv("VELUM_KEEP_PNG")) std::remove(path.c_str());  // keep it to look at
    std::remove(direct.c_str());
}

TEST_F(Velum, CheckBoxesShowThePictureOfTheirStateAndCheckValue) {
    // A slot shows picture (slot + check) % 5, so slot 2 with check 1 gets number 3, "item_press".
    // Equal sums share a picture, but along one state or one check value no two are alike, so a
    // mix-up of either number alone is noticed.
    const char* names[] = {"img_btn_normal", "img_btn_press", "img_btn_disable", "item_press", "img_photo"};
    IDUIImageBase* images[5] = {};
    for (int i = 0; i < 5; ++i) {
        void* object = nullptr;
        ASSERT_EQ(skin_->GetResObject(DUI_RESTYPE_IMAGE, Bstr(names[i]), 0, VARIANT_TRUE, &object), S_OK);
        images[i] = static_cast<IDUIImageBase*>(object);
    }
    IDUIControlBase* agree = Ctrl("ckAgree");
    auto* box = DUICast<IDUICheckBox>(agree);
    // Every picture slot (state, check value) gets its own picture.
    for (long slot = 0; slot < 4; ++slot)
        for (long check = 0; check < 3; ++check)
            ASSERT_EQ(box->SetStateImage(slot, check, images[(slot + check) % 5], VARIANT_FALSE), S_OK);
    // States run from 0 to 3 and check values from 0 to 2; one past either end is refused.
    EXPECT_EQ(box->SetStateImage(0, 3, images[0], VARIANT_FALSE), E_INVALIDARG);
    EXPECT_EQ(box->SetStateImage(4, 0, images[0], VARIANT_FALSE), E_INVALIDARG);

    // The slot is the state whose picture is expected, which can differ from the state that was
    // set: focused (4) uses slot 0, holding the box down uses slot 2 although the state is 0, and
    // a disabled box uses slot 3 although its state is hot.
    struct Look {
        const char* what;
        long state;
        bool pressed, enabled;
        long slot;
    };
    // A check box's state in its own numbering: 0 normal, 1 hot, 2 press, 3 disabled, 4 focused.
    const Look looks[] = {
        {"normal", 0, false, true, 0},    {"focused", 4, false, true, 0},
        {"hot", 1, false, true, 1},       {"press state", 2, false, true, 2},
        {"held down", 0, true, true, 2},  {"disable state", 3, false, true, 3},
        {"disabled", 1, false, false, 3},
    };
    for (const Look& look : looks) {
        for (long check = 0; check < 3; ++check) {
            // State, pressed and enabled are all set in each round, so nothing carries over from
            // the look before.
            agree->SetState(look.state);
            agree->SetPressed(look.pressed ? VARIANT_TRUE : VARIANT_FALSE);
            agree->SetEnable(look.enabled ? VARIANT_TRUE : VARIANT_FALSE, VARIANT_TRUE);
            box->SetCheck(check);
            EXPECT_EQ(vt::Inspect(agree).image, names[(look.slot + check) % 5]) << look.what << " " << check;
            long state = -1;
            agree->GetState(&state);
            // Pressing and disabling change the picture shown but not the stored state.
            EXPECT_EQ(state, look.state) << look.what;
        }
    }

    // The drawing takes the same picture: hot and unchecked shows img_btn_press.
    agree->SetEnable(VARIANT_TRUE, VARIANT_TRUE);
    agree->SetPressed(VARIANT_FALSE);
    agree->SetState(1);  // hot
    box->SetCheck(0);
    // Slot 1 with check 0 is picture 1, "img_btn_press", the same colour as the pressed button in
    // the screenshot test. The box had to be enabled first because the last look left it disabled.
    EXPECT_EQ(win32::testing::RenderWindow(host_).At(15, 75), RGB(0x10, 0x50, 0x20));
}

TEST_F(Velum, ImagesAndBitmapsShowOnControls) {
    void* object = nullptr;
    skin_->GetResObject(DUI_RESTYPE_IMAGE, Bstr("item_press"), 0, VARIANT_TRUE, &object);
    auto* icon = static_cast<IDUIImageBase*>(object);
    IDUIControlBase* cancel = Ctrl("btnCancel");
    cancel->SetGraphicsImage(DUI_BTN_NORMAL, icon, VARIANT_FALSE);
    IDUIImageBase* back = nullptr;
    cancel->GetGraphicsImage(DUI_BTN_NORMAL, &back);
    EXPECT_EQ(back, icon);
    EXPECT_EQ(win32::testing::RenderWindow(host_).At(103, 203), RGB(0xE0, 0x30, 0x30));

    HBITMAP bitmap = nullptr;
    // The bitmap made here belongs to the caller, who deletes it below.
    ASSERT_EQ(icon->GetHBitmap(nullptr, 0, &bitmap), S_OK);
    IDUIControlBase* title = Ctrl("txtTitle");
    ASSERT_EQ(title->SetBitmap(bitmap), S_OK);
    DeleteObject(bitmap);  // the control keeps its own copy
    EXPECT_EQ(win32::testing::RenderWindow(host_).At(100, 20), RGB(0xE0, 0x30, 0x30));
    EXPECT_EQ(title->SetBitmap(nullptr), E_INVALIDARG);

    // JPEG pictures load too.
    ASSERT_EQ(skin_->GetResObject(DUI_RESTYPE_IMAGE, Bstr("img_photo"), 0, VARIANT_TRUE, &object), S_OK);
    Ctrl("btnCancel")->SetGraphicsImage(DUI_BTN_NORMAL, static_cast<IDUIImageBase*>(object), VARIANT_FALSE);
    COLORREF photo = win32::testing::RenderWindow(host_).At(103, 203);
    // JPEG compression loses a little, so the colours are compared within 8 steps and not exactly.
    EXPECT_NEAR(GetBValue(photo), 0xE0, 8);
    EXPECT_NEAR(GetRValue(photo), 0x30, 8);

    // A control whose picture is absent is still created; it just has no image name to report.
    IDUIControlBase* missing = Ctrl("btnMissingPicture");  // the skin named an image it lacks
    EXPECT_EQ(vt::Inspect(missing).image, "");
}

// Skin files from outside: text that is not UTF-8 is refused before parsing (a lead byte at
// the very end once made the parser read past the text), and a font name cairo cannot use
// falls back to the default family, so the controls drawn after it still show.
TEST(VelumOpen, SkinTextMustBeUtf8AndUnusableFontNamesFallBack) {
    const std::string dir = testing::TempDir() + "velum_utf8/";
    std::filesystem::create_directories(dir);
    auto write = [&](const char* name, const std::string& text) {
        // Binary mode leaves the odd bytes exactly as given. The stream is a temporary, so the
        // file is flushed and closed at the end of this statement, before the path is returned to
        // be opened.
        std::ofstream(dir + name, std::ios::binary) << text;
        return dir + name;
    };
    // The button comes after the text that uses the bad font and covers x 60 to 80 and y 0 to 20,
    // so (70, 10) is its centre.
    const std::string dui =
        "<dui><surface name=\"S\" width=\"100\" height=\"40\" background=\"#000000\">"
        "<static caption=\"t\" x=\"0\" y=\"0\" w=\"50\" h=\"20\" text=\"Title\" textstyle=\"bad\"/>"
        "<button caption=\"b\" x=\"60\" y=\"0\" w=\"20\" h=\"20\" image=\"solid\"/>"
        "</surface></dui>";
    // The surrogate is written as a character reference in plain ASCII. The file therefore passes
    // the UTF-8 check, and the trouble appears only when the font name is used.
    const std::string skn =
        "<skin><image name=\"solid\" color=\"#3366CC\" width=\"16\" height=\"16\"/>"
        "<textstyle name=\"bad\" font=\"&#xD800;\" size=\"12\"/></skin>";
    struct Case {
        const char* what;
        std::string dui;
        std::string skn;
    };
    // The first two rows add one lead byte to text that is otherwise accepted below, one row for
    // each of the two files.
    const Case cases[] = {
        {"lead byte at the end of the layout", dui + "\xC3", skn},
        {"lead byte at the end of the resources", dui, skn + "\xF0"},
        {"stray continuation byte", dui, "<skin>\x80</skin>"},
        {"overlong form", "<dui>\xC0\xAF</dui>", skn},
    };
    for (const Case& c : cases) {
        qlog::Capture capture;
        EXPECT_EQ(OpenSkinA(write("x.dui", c.dui).c_str(), write("x.skn", c.skn).c_str(), nullptr, 0, 0),
                  nullptr)
            << c.what;
        EXPECT_EQ(DUIGetLastError(), DUI_ERR_BAD_FILE) << c.what;
        EXPECT_TRUE(capture.contains("is not valid UTF-8")) << c.what;
    }

    qlog::Capture capture;
    IDUIRes* skin = OpenSkinA(write("ok.dui", dui).c_str(), write("ok.skn", skn).c_str(), nullptr, 0, 0);
    ASSERT_NE(skin, nullptr) << DUIGetLastError();
    EXPECT_TRUE(capture.contains("font name is not usable"));
    HostLog log;
    HWND host = MakeHost(&log);
    IDirectUI* ui = nullptr;
    ASSERT_EQ(skin->CreateDirectUI(Bstr("S"), host, &ui), S_OK);
    // Drawn twice so that a failure caused by the font in one painting would also show if it
    // lasted into the next.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(win32::testing::RenderWindow(host).At(70, 10), RGB(0x33, 0x66, 0xCC));
    // Without the fixture the order has to be kept by hand: windows first, while log and skin
    // still exist, then the skin, then its files.
    win32::testing::DestroyThreadWindows();
    skin->CloseSkin();
    std::filesystem::remove_all(dir);
}
