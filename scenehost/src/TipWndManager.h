// The owner of the tip windows: finds the tip for a kind and key or creates it, adds the
// text, and keeps at most four tips on screen, stacked at the bottom right of the work area of
// the monitor under the cursor (the oldest lowest; when more are due, or the tips, which grow
// with their texts, would reach above the work area, the oldest are hidden).
//
// Threads: the tips live on the thread that constructed the manager (the UI thread). A tip
// asked for from any other thread is posted there and added when that thread pumps.
#pragma once

#include <list>
#include <string>

#include "WndBase.h"
#include "velum/Velum.h"

class CTipWnd;

class CTipWndManager {
  public:
    static constexpr int kMaxShown = 4;

    explicit CTipWndManager(IDUIRes* skin);
    ~CTipWndManager();
    CTipWndManager(const CTipWndManager&) = delete;
    CTipWndManager& operator=(const CTipWndManager&) = delete;

    void AddSnapTip(int key, const char* text);
    void AddRecordTip(int key, const char* text);
    void AddPTZTip(int key, const char* text);
    void AddSnapTip(int key, const std::string& text) { AddSnapTip(key, text.c_str()); }
    void AddRecordTip(int key, const std::string& text) { AddRecordTip(key, text.c_str()); }
    void AddPTZTip(int key, const std::string& text) { AddPTZTip(key, text.c_str()); }

    // Texts added so far, of every kind, and the last one as "<kind>: <text>" (kind "snapshot",
    // "record" or "PTZ").
    int count() const { return m_nAdded; }
    const std::string& last() const { return m_last; }

    // Destroys every tip's window and deletes every tip; the owner calls it once, on the UI
    // thread, before deleting the manager.
    void DestroyAll();

    // The close callback of every tip: restacks, hiding that tip.
    static void OnTipClosed(CWnd* tip, void* manager);

    struct Entry {
        hostwnd::CWndBase* tip;
        bool shown;
    };
    const std::list<Entry>& Entries() const { return m_entries; }

  private:
    class Courier;

    int m_nAdded = 0;
    std::string m_last;

    void Add(int kind, int key, const char* text);
    CTipWnd* FindOrCreate(int kind, int key);
    CTipWnd* FindOrCreateSnapTip(int key);
    CTipWnd* FindOrCreateRecordTip(int key);
    CTipWnd* FindOrCreatePTZTip(int key);
    void Relayout(CWnd* hide);
    static void HideEntry(Entry& entry);
    void PurgeDestroyed();

    IDUIRes* m_pSkin;
    std::list<Entry> m_entries;
    DWORD m_uiThread;
    Courier* m_pCourier = nullptr;
};
