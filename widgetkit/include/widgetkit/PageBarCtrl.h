// CPageBarCtrl: a skinned paging bar for a list shown page by page: a page-size combo
// ("10", "20", "50"), home, previous, next and end buttons, the current page and the page
// count, and the total. The bar reports the item range of the current page to a callback.
//
// Callbacks (both PageBarFun): the page callback gets (first item index, end item index,
// user) with end = first + items per page (not limited to the total; with no page the first
// index is (0 - 1) * per page carried in the unsigned parameter); the page-size callback gets
// (items per page, 0, user).
//
// Threads: the thread that owns the parent window; callbacks run there.
#pragma once

#include "win32/types.h"

typedef void (*PageBarFun)(unsigned int value1, long value2, void* user);

class CPageBarWnd;

class CPageBarCtrl {
  public:
    CPageBarCtrl();
    // Forgets the window; the owner calls DestroyWindow first.
    ~CPageBarCtrl();
    // Copies share the window.
    CPageBarCtrl(const CPageBarCtrl& other) = default;
    CPageBarCtrl& operator=(const CPageBarCtrl& other);

    // Makes the bar once; its window is created (a WS_CHILD | WS_VISIBLE child, placed by the
    // caller through the HWND) when a parent is given, also by a later call when an earlier
    // one had none. Returns the HWND, null without one.
    HWND Create(HWND parent);
    void DestroyWindow();
    // Sets the total: page count from the page size, page 1 (0 without items), the total
    // text, the buttons, then the page callback. A negative total is ignored.
    void SetCount(long total);
    // For a list that still grows: page count and page text only; the current page moves to
    // 1 (or 0) when it is past the new page count.
    void SetDynamicCount(long total);
    void SetFun(PageBarFun fn, void* user);
    void SetPageShowFun(PageBarFun fn, void* user);
    // Items per page; 0 without window.
    int GetPageEachCount();

  private:
    CPageBarWnd* m_pWnd = nullptr;
};
