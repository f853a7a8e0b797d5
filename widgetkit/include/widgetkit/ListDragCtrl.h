// CListDragCtrl: two skinned lists for arranging toolbar buttons. The upper list shows
// buttons with icon and name, the lower one icons with the name as tip; the user drags items
// between them, and the caller reads the lower list back as the chosen button ids in order.
// Names and pictures come from the kit's own button catalogue (the built-in buttons and the
// close button 13).
//
// Threads: the thread that owns the parent window.
#pragma once

#include <vector>

#include "win32/types.h"

class CListDragWnd;

class CListDragCtrl {
  public:
    CListDragCtrl();
    // Copies share the window.
    CListDragCtrl(const CListDragCtrl& other);
    // Forgets the window; the owner calls DestroyWindow first.
    virtual ~CListDragCtrl();
    CListDragCtrl& operator=(const CListDragCtrl& other);

    // Creates the lists once as a WS_CHILD | WS_VISIBLE child (placed by the caller through
    // the HWND); its HWND, null when there is none.
    HWND Create(HWND parent);
    void DestroyWindow();
    // Appends a button the catalogue knows and has the pictures of; others are not inserted.
    void InsertToListUp(int buttonId);
    void InsertToListDown(int buttonId);
    // Empties the lower list, then the upper one.
    void ClearAllList();
    // The button ids of the lower list in display order (duplicates kept).
    void GetSelectedList(std::vector<int>& ids);

  private:
    CListDragWnd* m_pWnd = nullptr;
};
