/*
 * Takes tip texts from any thread, turns them into tip windows and keeps those windows stacked.
 * Add is the one way in: off the UI thread it posts a copy of the text to a hidden window, whose
 * handler calls Add again on the UI thread. There the tip for the kind and key is found or made,
 * gets the text as a page, and Relayout then decides which tips stand and where. A closing tip
 * comes back to Relayout through the callback. The entry list holds plain pointers, so DestroyAll
 * has to run before the destructor.
 */
#include "TipWndManager.h"

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include "HostLog.h"
#include "PTZTipWnd.h"
#include "RecordTipWnd.h"
#include "SnapTipWnd.h"
#include "TipFiles.h"
#include "win32/sysinfo.h"

namespace {

// A tip asked for on another thread, carried to the UI thread.
struct TipRequest {
    int kind;
    int key;
    // A copy, because the caller's text may be gone by the time the UI thread handles the message.
    std::string text;
};

constexpr UINT WM_TIP_REQUEST = WM_APP + 0x0231;

}  // namespace

// A hidden window on the UI thread that receives the tips asked for on other threads.
class CTipWndManager::Courier : public CWnd {
  public:
    explicit Courier(CTipWndManager* manager) : m_pManager(manager) {}

  protected:
    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override {
        if (message != WM_TIP_REQUEST) return CWnd::OnWndMsg(message, wParam, lParam, result);
        // Takes over the request posted by Add, so it is freed on every way out of this handler.
        std::unique_ptr<TipRequest> request(reinterpret_cast<TipRequest*>(lParam));
        if (request) m_pManager->Add(request->kind, request->key, request->text.c_str());
        *result = 0;
        return TRUE;
    }

  private:
    CTipWndManager* m_pManager;
};

CTipWndManager::CTipWndManager(IDUIRes* skin) : m_pSkin(skin), m_uiThread(::GetCurrentThreadId()) {
    m_pCourier = new Courier(this);
    // Without this window tips asked for on other threads are dropped, while those of the UI
    // thread still work.
    if (!m_pCourier->CreateEx(0, nullptr, "TipCourier", WS_POPUP, RECT{0, 0, 0, 0},
                              static_cast<HWND>(nullptr), 0)) {
        delete m_pCourier;
        m_pCourier = nullptr;
    }
}

CTipWndManager::~CTipWndManager() {
    m_pSkin = nullptr;
    // Frees no tip: the entries are plain pointers, deleted in DestroyAll.
    m_entries.clear();
    delete m_pCourier;
}

void CTipWndManager::AddSnapTip(int key, const char* text) {
    Add(TIP_KIND_SNAP, key, text);
}
void CTipWndManager::AddRecordTip(int key, const char* text) {
    Add(TIP_KIND_RECORD, key, text);
}
void CTipWndManager::AddPTZTip(int key, const char* text) {
    Add(TIP_KIND_PTZ, key, text);
}

void CTipWndManager::Add(int kind, int key, const char* text) {
    if (::GetCurrentThreadId() != m_uiThread) {
        if (!text || !m_pCourier) return;
        auto* request = new (std::nothrow) TipRequest{kind, key, text};
        // A successful post hands the request to the UI thread, which may delete it at once, so it
        // must not be touched afterwards. After a failed post it still belongs to this thread.
        if (request && !m_pCourier->PostMessage(WM_TIP_REQUEST, 0, reinterpret_cast<LPARAM>(request)))
            delete request;
        return;
    }
    if (!text) return;
    // Reached on the UI thread alone, so the count and last text need no lock; a posted tip counts
    // when it is handled, not when it is posted.
    ++m_nAdded;
    m_last = std::string(kind == TIP_KIND_SNAP     ? "snapshot"
                         : kind == TIP_KIND_RECORD ? "record"
                                                   : "PTZ") +
             ": " + text;
    HOST_LOG(3, "CTipWndManager::Add", "tip shown: %s (kind %d, key %d)", text, kind, key);
    CTipWnd* tip = FindOrCreate(kind, key);
    if (!tip) return;
    // The page goes in before the restacking, since the tip's height depends on its texts.
    tip->AddEntry(text);
    Relayout(nullptr);
}

CTipWnd* CTipWndManager::FindOrCreate(int kind, int key) {
    switch (kind) {
        case TIP_KIND_SNAP:
            return FindOrCreateSnapTip(key);
        case TIP_KIND_RECORD:
            return FindOrCreateRecordTip(key);
        case TIP_KIND_PTZ:
            return FindOrCreatePTZTip(key);
        default:
            return nullptr;
    }
}

namespace {

template <typename Tip>
Tip* FindTip(std::list<CTipWndManager::Entry>& entries, int kind, int key) {
    for (CTipWndManager::Entry& entry : entries) {
        if (!entry.tip || entry.tip->m_nKind != kind) continue;
        auto* tip = dynamic_cast<Tip*>(entry.tip);
        if (tip && tip->GetKey() == key && ::IsWindow(tip->m_hWnd)) {
            // Marks a hidden tip as due again, so that Relayout may show it. The entry keeps its
            // place in the list, so age means time of creation, not of the last text.
            entry.shown = true;
            return tip;
        }
    }
    return nullptr;
}

template <typename Tip>
Tip* CreateTip(std::list<CTipWndManager::Entry>& entries, IDUIRes* skin, int kind, int key, void* manager) {
    auto* tip = new Tip(skin);
    // Callback and key are in place before the window exists and receives its first messages.
    tip->SetCloseCallback(&CTipWndManager::OnTipClosed, manager);
    tip->SetKey(key);
    tip->CreateEx(WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW | WS_EX_TOPMOST, nullptr, "", WS_POPUP | WS_VISIBLE,
                  RECT{0, 0, 0, 0}, static_cast<HWND>(nullptr), 0);
    if (tip->m_hWnd) ::SetWindowPos(tip->m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOACTIVATE);
    tip->m_nKind = kind;
    // A tip whose window could not be made is listed too; the Relayout that ends Add finds no
    // window for it and deletes it.
    entries.push_back({tip, true});
    return tip;
}

template <typename Tip>
Tip* FindOrCreateTip(std::list<CTipWndManager::Entry>& entries, IDUIRes* skin, int kind, int key,
                     void* manager) {
    if (Tip* tip = FindTip<Tip>(entries, kind, key)) return tip;
    return CreateTip<Tip>(entries, skin, kind, key, manager);
}

}  // namespace

CTipWnd* CTipWndManager::FindOrCreateSnapTip(int key) {
    return FindOrCreateTip<CSnapTipWnd>(m_entries, m_pSkin, TIP_KIND_SNAP, key, this);
}
CTipWnd* CTipWndManager::FindOrCreateRecordTip(int key) {
    return FindOrCreateTip<CRecordTipWnd>(m_entries, m_pSkin, TIP_KIND_RECORD, key, this);
}
CTipWnd* CTipWndManager::FindOrCreatePTZTip(int key) {
    return FindOrCreateTip<CPTZTipWnd>(m_entries, m_pSkin, TIP_KIND_PTZ, key, this);
}

void CTipWndManager::PurgeDestroyed() {
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if (it->tip && !::IsWindow(it->tip->m_hWnd)) {
            delete it->tip;
            it = m_entries.erase(it);
        } else {
            ++it;
        }
    }
}

void CTipWndManager::Relayout(CWnd* hide) {
    PurgeDestroyed();
    RECT work{0, 0, 0, 0};
    Fun_GetMonitorWorkArea(work, nullptr);

    // The tips that stand: at most four, the newest; the oldest are hidden first.
    int remaining = static_cast<int>(m_entries.size());
    int placed = 0;
    std::vector<Entry*> standing;
    for (Entry& entry : m_entries) {
        if (!entry.tip) continue;
        // With six shown tips, 6 - 0 and then 5 - 0 exceed four, so the two oldest are hidden;
        // from the third on the difference is at most four and the rest stand.
        if (remaining - placed > kMaxShown || entry.tip == hide) {
            HideEntry(entry);
            --remaining;
        } else if (::IsWindow(entry.tip->m_hWnd) && entry.shown) {
            ++placed;
            standing.push_back(&entry);
        }
    }

    // Tips grow with their text, yet stand wholly inside the work area: none is taller than
    // it, and while the column would be, its oldest tip is hidden too. Without a work area
    // (no monitor information) the tips keep their heights.
    const int room = static_cast<int>(work.bottom - work.top);
    auto height = [room](const Entry* entry) {
        const auto* tip = dynamic_cast<const CTipWnd*>(entry->tip);
        const int wanted = tip ? tip->Height() : CTipWnd::kHeight;
        return room > 0 ? std::min(wanted, room) : wanted;
    };
    int column = 0;
    for (const Entry* entry : standing) column += height(entry);
    size_t first = 0;
    // Heights 400, 400 and 300 in a room of 1000 make 1100, so the oldest goes and 700 remain. The
    // loop ends inside the list, because no single height exceeds the room.
    for (; room > 0 && column > room; ++first) {
        column -= height(standing[first]);
        HideEntry(*standing[first]);
    }

    // The oldest lowest, each next one on top of it.
    int bottom = static_cast<int>(work.bottom);
    for (size_t i = first; i < standing.size(); ++i) {
        CWnd* tip = standing[i]->tip;
        const int h = height(standing[i]);
        bottom -= h;
        // With a work area ending at 1040, tips of 106 and 150 get their tops at 934 and 784.
        tip->MoveWindow(work.right - CTipWnd::kWidth, bottom, CTipWnd::kWidth, h, TRUE);
        tip->ShowWindow(SW_SHOW);
    }
}

void CTipWndManager::HideEntry(Entry& entry) {
    // Window and pages stay, so a later text for the same key can bring the tip back.
    entry.tip->ShowWindow(SW_HIDE);
    entry.shown = false;
}

void CTipWndManager::OnTipClosed(CWnd* tip, void* manager) {
    if (tip && manager) static_cast<CTipWndManager*>(manager)->Relayout(tip);
}

void CTipWndManager::DestroyAll() {
    for (Entry& entry : m_entries) {
        if (!entry.tip) continue;
        // The window goes before its object, which handles the window's last messages.
        if (::IsWindow(entry.tip->m_hWnd)) entry.tip->DestroyWindow();
        delete entry.tip;
    }
    m_entries.clear();
    if (m_pCourier && ::IsWindow(m_pCourier->m_hWnd)) m_pCourier->DestroyWindow();
}
