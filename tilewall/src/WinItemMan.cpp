/*
 * Runs a wall of preview tiles: creates them, arranges them through the LayoutMan functions,
 * tracks the selected, enlarged and main tile, and passes commands to one tile, to those in the
 * layout or to the whole pool. Tile callbacks enter through static functions whose user pointer is
 * the tile's item; they reach the owning manager, which updates its state and calls the registered
 * host callbacks. Shared state sits behind m_lock and is usually copied out before tiles or
 * callbacks are called. Init must precede layout work, and Fini ends it. In fisheye mode, view
 * tiles show parts of the main tile's picture.
 */
#include "WinItemMan.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "qlog/qlog.h"
#include "tilewall/TileWallCommon.h"
#include "win32/gdiplus.h"
#include "win32/sysinfo.h"
#include "win32/window.h"

// Warnings of the manager: level 4, module "preview", with the source place.
#define WALL_WARN(format, ...)                                                     \
    qlog::log(4, "preview", "<%s [%d] - %s> <" format ">", "WinItemMan", __LINE__, \
              __func__ __VA_OPT__(, ) __VA_ARGS__)

namespace {

// These equal the Win32 messages WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK and
// WM_RBUTTONDOWN; OnUnitMsg compares tile messages with them.
constexpr unsigned kLButtonDown = 0x0201;
constexpr unsigned kLButtonUp = 0x0202;
constexpr unsigned kLButtonDblClk = 0x0203;
constexpr unsigned kRButtonDown = 0x0204;

// Tool bar ids that OnToolBarMsg acts on itself; they are still passed on to the registered
// callback like any other id.
constexpr int kButtonSound = 5;
constexpr int kButtonVolume = 109;
constexpr int kButtonExpandCorner = 300;

// Fisheye layouts: view tiles and their initial centres.
constexpr int kViews2[] = {1, 2, 3};
// Holds x, y pairs, one pair per entry of the matching view list, so it needs twice as many
// elements: entry 2 of kViews2 (tile 3) uses elements 4 and 5, which are 0.33 and 0.66.
constexpr float kCentres2[] = {0.33f, 0.33f, 0.66f, 0.33f, 0.33f, 0.66f};
// Tile 4 is left out because AdjustFishEyeView puts the main tile there in layout 3.
constexpr int kViews3[] = {0, 1, 2, 3, 5, 6, 7, 8};
constexpr float kCentres3[] = {0.25f, 0.25f, 0.5f,  0.25f, 0.75f, 0.25f, 0.25f, 0.5f,
                               0.75f, 0.5f,  0.25f, 0.75f, 0.5f,  0.75f, 0.75f, 0.75f};
// This layout has no centres: its one view is opened as a panorama and not through
// StartMultiFishEyeView.
constexpr int kViews51[] = {1};
constexpr int kViews52[] = {1, 2};
constexpr float kCentres52[] = {0.33f, 0.5f, 0.66f, 0.5f};

// The view tiles of a layout (none for a layout without views).
std::vector<int> ViewTilesOf(int layout) {
    // The cases must stay in step with the switch in AdjustFishEyeView, because GetFishEyeParam
    // saves the parameters of just the tiles named here.
    switch (layout) {
        case 2:
            return {std::begin(kViews2), std::end(kViews2)};
        case 3:
            return {std::begin(kViews3), std::end(kViews3)};
        case 51:
            return {std::begin(kViews51), std::end(kViews51)};
        case 52:
            return {std::begin(kViews52), std::end(kViews52)};
        default:
            return {};
    }
}

// Stems of the PNG file names. The position in this list is also the slot in each image set, so
// reordering it would put the wrong picture on a direction.
const char* const kDirectionNames[8] = {"PTZUpleft",    "PTZUp",   "PTZUpRight",  "PTZRight",
                                        "PTZDownRight", "PTZDown", "PTZDownLeft", "PTZLeft"};

// Copies at most size - 2 characters and a terminating zero; nothing is written beyond
// `size` (a size below 2 leaves at most an empty text). Gives the number of characters copied.
size_t CopyCode(const std::string& code, char* buffer, unsigned size) {
    // With size 0 there is no room even for the terminator, so the write to buffer[n] below must
    // not be reached.
    if (size == 0) return 0;
    // Size 8 with a code of 10 characters copies 6 and ends the text at position 6; size 1 copies
    // none and writes the terminator alone.
    size_t n = size >= 2 ? std::min<size_t>(code.size(), size - 2) : 0;
    std::memcpy(buffer, code.data(), n);
    buffer[n] = '\0';
    return n;
}

}  // namespace

// A COLORREF keeps red in its lowest byte, so the alarm default 0xFF is pure red and 0x33D6FF
// means red FF, green D6, blue 33.
CWinItemMan::CWinItemMan()
    : m_selColor(static_cast<COLORREF>(GetCfgInt("Preview", "WndSelCol", 0x33D6FF, TILEWALL_CFG_FILE))),
      m_unselColor(static_cast<COLORREF>(GetCfgInt("Preview", "WndUnSelCol", 0xBEBEBE, TILEWALL_CFG_FILE))),
      m_alarmColor(static_cast<COLORREF>(GetCfgInt("Preview", "WndAlrCol", 0xFF, TILEWALL_CFG_FILE))) {}

// The layout, the direction images and the GDI+ session are released in Fini, not here.
CWinItemMan::~CWinItemMan() = default;

// ---------------------------------------------------------------------------- state helpers

CWinItemMan::Unit CWinItemMan::FindLocked(const CPreviewItem* raw) const {
    // Turns a raw pointer into an owning one. The pointer is compared and not dereferenced, so one
    // that is no longer in the pool gives null. Like the other methods ending in Locked, it
    // expects the caller to hold m_lock.
    if (!raw) return nullptr;
    for (const Unit& unit : m_units) {
        if (unit.get() == raw) return unit;
    }
    return nullptr;
}

// The layout stores the raw item pointers given to LayoutMan_AddUnit; looking them up in m_units
// gives the caller shared ownership. The result is null before Init or when the layout's pointer
// is not in the pool.
CWinItemMan::Unit CWinItemMan::UnitAtLocked(int index) const {
    if (!m_layout) return nullptr;
    return FindLocked(static_cast<CPreviewItem*>(LayoutMan_GetUnitByIndex(m_layout, index)));
}

// The index is the tile's place in the layout and not its position in m_units. The cast is needed
// because LayoutMan takes a non-const pointer; a missing layout or tile gives -1.
int CWinItemMan::IndexOfLocked(const CPreviewItem* unit) const {
    if (!m_layout || !unit) return -1;
    return LayoutMan_GetIndexByUnit(m_layout, const_cast<CPreviewItem*>(unit));
}

// The mutex is recursive, so this may also be called by code that already holds it. The returned
// pointer keeps the tile's item alive after the lock is released.
CWinItemMan::Unit CWinItemMan::UnitAt(int index) const {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return UnitAtLocked(index);
}

int CWinItemMan::IndexOf(const CPreviewItem* unit) const {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return IndexOfLocked(unit);
}

// Returns a copy, so callers can loop over the tiles and call into them without the lock, and the
// items stay alive even if Fini empties the pool meanwhile.
std::vector<CWinItemMan::Unit> CWinItemMan::AllUnits() const {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_units;
}

// Gives the tiles of the current layout in index order. Places without a tile are skipped, so a
// position in the result need not equal the layout index.
std::vector<CWinItemMan::Unit> CWinItemMan::UnitsInLayout() const {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    std::vector<Unit> units;
    int count = m_layout ? LayoutMan_GetWindowCount(m_layout) : 0;
    for (int i = 0; i < count; ++i) {
        if (Unit unit = UnitAtLocked(i)) units.push_back(unit);
    }
    return units;
}

// Several tiles may carry the same code, hence a list. A null code matches nothing, and tiles that
// report no code are passed over.
std::vector<CWinItemMan::Unit> CWinItemMan::UnitsByCode(const char* code, bool nonIdleOnly) const {
    std::vector<Unit> units;
    if (!code) return units;
    for (const Unit& unit : AllUnits()) {
        if (nonIdleOnly && unit->Impl().IsIdle()) continue;
        std::optional<std::string> other = unit->Impl().GetCameraIndexCode();
        if (other && *other == code) units.push_back(unit);
    }
    return units;
}

// The stored raw pointer is looked up in the pool each time, so a selection that is no longer
// there reads as none.
CWinItemMan::Unit CWinItemMan::Selected() const {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return FindLocked(m_selected);
}

CWinItemMan::Unit CWinItemMan::MainTile() const {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return FindLocked(m_mainPre);
}

CWinItemMan::Unit CWinItemMan::UnitAtPoint(const POINT& screen) {
    for (const Unit& unit : UnitsInLayout()) {
        // Starts empty, and PtInRect finds no point in an empty rectangle, so a tile that does not
        // fill it in cannot match. The point must be in screen coordinates, like the window
        // rectangles.
        RECT rect{0, 0, 0, 0};
        unit->Impl().GetWindowRect(&rect);
        if (PtInRect(&rect, screen)) return unit;
    }
    return nullptr;
}

void CWinItemMan::Repaint() const {
    HWND host;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        host = m_host;
    }
    // The check matters because InvalidateRect with a null handle would redraw windows of the
    // whole desktop. Erasing is not requested, since Paint fills the full client area itself.
    if (host) InvalidateRect(host, nullptr, FALSE);
}

// ---------------------------------------------------------------------------- life

void CWinItemMan::SetFishEyeMode(int on) {
    // Sets the flag alone; opening and closing views is left to AdjustFishEyeView, ExpandCorner
    // and StopAllFishEyeView.
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_fishEyeMode = on;
}

int CWinItemMan::GetFishEyeMode() const {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_fishEyeMode;
}

// The order counts: layout and host are stored before CreateUnits, which returns at once without a
// layout, and the images are loaded before the first tile receives them. The tile at index 0, if
// there is one, becomes both the selected and the main tile.
void CWinItemMan::Init(HWND host, unsigned count) {
    LayoutMan_Init();
    LAYOUT_HANDLE layout = LayoutMan_Create();
    LayoutMan_SetInterval(layout, GetCfgInt("Preview", "LayoutInterval", 2, TILEWALL_CFG_FILE));
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        m_layout = layout;
        m_host = host;
    }
    LoadDirectionImages();
    CreateUnits(count);
    Unit first = UnitAt(0);
    if (first) {
        Select(first);
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        m_mainPre = first.get();
    }
}

// Grows the pool to the given count and never shrinks it: with 4 tiles a count of 9 adds five,
// while a count of 1 adds none. The size is read again under the lock in each round, and the tile
// itself is created with the lock released.
void CWinItemMan::CreateUnits(unsigned count) {
    for (;;) {
        HWND host;
        LAYOUT_HANDLE layout;
        {
            std::lock_guard<std::recursive_mutex> guard(m_lock);
            if (m_units.size() >= count || !m_layout) return;
            host = m_host;
            layout = m_layout;
        }
        Unit unit = std::make_shared<CPreviewItem>(this);
        CPreviewImpl& tile = unit->Impl();
        tile.Create(host, true, true);
        tile.SetPtzImages(m_images, 8);
        // The user pointer is the raw item, which the static callbacks cast back to find the tile
        // and its owner. It holds no reference; Fini destroys the tiles before letting go of the
        // items.
        tile.SetBusinessCallBack(&CWinItemMan::OnTileBusiness, unit.get());
        tile.SetWindowMsgCallBack(&CWinItemMan::OnTileWindowMsg, unit.get());
        tile.SetToolBarCallBack(&CWinItemMan::OnTileToolBar, unit.get());
        tile.SetFishEyeViewCallBack(&CWinItemMan::OnTileFishEye, unit.get());
        tile.SetDrawCallBack(&CWinItemMan::OnTileDraw, unit.get());
        tile.SetDrawCallBackEx(&CWinItemMan::OnTileDrawEx, unit.get());
        {
            std::lock_guard<std::recursive_mutex> guard(m_lock);
            m_units.push_back(unit);
        }
        // The tile joins the layout after the pool, because UnitAtLocked resolves the layout's
        // pointer through m_units and would find nothing in the reverse order.
        LayoutMan_AddUnit(layout, unit.get());
    }
}

void CWinItemMan::Fini() {
    std::vector<Unit> units;
    LAYOUT_HANDLE layout;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        // Empties the pool under the lock while the local list keeps the items alive. From here
        // FindLocked finds no tile, so a late tool bar or window message changes no selection.
        units.swap(m_units);
        m_selected = m_previous = m_enlarged = m_mainPre = nullptr;
        layout = m_layout;
    }
    // Every tile goes first, with its threads, so no tile reports into a wall whose units
    // and layout are already gone.
    for (const Unit& unit : units) unit->Impl().Destroy();
    // Releases this list's references before the direction images are deleted, since every tile
    // was given those handles in CreateUnits.
    units.clear();
    FreeDirectionImages();
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        m_layout = 0;
        m_fishEyeViewsOn = 0;
        m_wallEnlarged = false;
    }
    // Balances LayoutMan_Init and LayoutMan_Create from Init. A second Fini finds a zero handle
    // and skips both calls.
    if (layout) {
        LayoutMan_Destroy(layout);
        LayoutMan_Fini();
    }
}

void CWinItemMan::LoadDirectionImages() {
    Gdiplus::GdiplusStartupInput input;
    // A zero token records that GDI+ did not start, and FreeDirectionImages then skips the
    // shutdown.
    if (Gdiplus::GdiplusStartup(&m_gdiplusToken, &input, nullptr) != Gdiplus::Ok) m_gdiplusToken = 0;
    const std::string folder = std::string(GetModulePath()) + "/ptz/";
    struct Set {
        const char* suffix;
        HBITMAP* images;
    };
    // Each suffix pairs with the array it fills: "_LSel" and direction 1 load ptz/PTZUp_LSel.png
    // into largePressed[1].
    const Set sets[] = {{"_L", m_images.large},
                        {"_LSel", m_images.largePressed},
                        {"", m_images.normal},
                        {"Sel", m_images.normalPressed}};
    for (const Set& set : sets) {
        for (int i = 0; i < 8; ++i) {
            std::wstring path = AnsiToWString((folder + kDirectionNames[i] + set.suffix + ".png").c_str());
            Gdiplus::GpBitmap* bitmap = nullptr;
            // Cleared first, so a picture that cannot be loaded leaves a null slot, which
            // FreeDirectionImages tolerates.
            set.images[i] = nullptr;
            if (GdipCreateBitmapFromFile(path.c_str(), &bitmap) == Gdiplus::Ok && bitmap) {
                // The HBITMAP is separate from the GDI+ bitmap, so the latter can be disposed of
                // right away. The last argument is opaque black, the background for transparent
                // pixels.
                GdipCreateHBITMAPFromBitmap(bitmap, &set.images[i], 0xFF000000);
                GdipDisposeImage(bitmap);
            }
        }
    }
}

void CWinItemMan::FreeDirectionImages() {
    // The handles are deleted and set to null and the token to zero, so a repeated call does
    // nothing.
    for (HBITMAP* set : {m_images.large, m_images.largePressed, m_images.normal, m_images.normalPressed}) {
        for (int i = 0; i < 8; ++i) {
            if (set[i]) DeleteObject(set[i]);
            set[i] = nullptr;
        }
    }
    if (m_gdiplusToken) Gdiplus::GdiplusShutdown(m_gdiplusToken);
    m_gdiplusToken = 0;
}

// ---------------------------------------------------------------------------- callbacks

void CWinItemMan::SetBusinessCB(BusinesMsgCB cb, long user) {
    // Function and user value change together under the lock, so a reader cannot pair a new
    // function with an old value. The same holds for the setters below; a null function switches
    // its callback off.
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_businessCB = cb;
    m_businessUser = user;
}
void CWinItemMan::SetBusinessCBEx(BusinessMsgCbfEx cb, long user) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_businessCBEx = cb;
    m_businessUserEx = user;
}
void CWinItemMan::SetWindowMsgCB(WindowMsgCB cb, long user) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_windowMsgCB = cb;
    m_windowMsgUser = user;
}
void CWinItemMan::SetToolBarCB(ToolBarMsgCB cb, void* user) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_toolBarCB = cb;
    m_toolBarUser = user;
}
// OnToolBarMsg uses this callback just when no plain tool bar callback is set. The two business
// callbacks differ: both of them are called.
void CWinItemMan::SetToolBarCBEx(ToolBarMsgCBEx cb, void* user) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_toolBarCBEx = cb;
    m_toolBarUserEx = user;
}
void CWinItemMan::SetDrawCB(WindowDrawCB cb, long user) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_drawCB = cb;
    m_drawUser = user;
}
void CWinItemMan::SetDrawCBEx(WindowDrawCBEx cb, long user) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_drawCBEx = cb;
    m_drawUserEx = user;
}

// Copies the callback under the lock and calls it after this method has released it, so the host
// can call back into the manager. The text may be null, as when ReportSwap has no code.
void CWinItemMan::RaiseWindowMsg(int message, unsigned wParam, long lParam, const char* text) {
    WindowMsgCB cb;
    long user;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        cb = m_windowMsgCB;
        user = m_windowMsgUser;
    }
    if (cb) cb(message, wParam, lParam, text, user);
}

void CALLBACK CWinItemMan::OnTileBusiness(int code, const char* text, long p1, long p2, const char* text2,
                                          int windowGroup, void* user) {
    // The user value is the item registered in CreateUnits; the message goes on to the manager
    // that owns it. The other static callbacks find their manager in the same way.
    auto* unit = static_cast<CPreviewItem*>(user);
    if (unit && unit->Owner()) unit->Owner()->OnBusinessMsg(code, text, p1, p2, text2, windowGroup, unit);
}

// Returns 0 when there is no item or owner to take the message, and 1 once it has been passed on.
int CALLBACK CWinItemMan::OnTileWindowMsg(int message, unsigned wParam, long lParam, const char* code,
                                          void* user) {
    auto* unit = static_cast<CPreviewItem*>(user);
    if (!unit || !unit->Owner()) return 0;
    unit->Owner()->OnUnitMsg(message, wParam, lParam, code, unit);
    return 1;
}

bool CALLBACK CWinItemMan::OnTileToolBar(int id, bool on, long value, const char* code, void* user) {
    auto* unit = static_cast<CPreviewItem*>(user);
    // Answers true, the same default OnToolBarMsg gives when no host callback is set.
    if (!unit || !unit->Owner()) return true;
    return unit->Owner()->OnToolBarMsg(id, on, value, code, unit);
}

void CALLBACK CWinItemMan::OnTileDraw(HDC hdc, const RECT& rect, const char* code, void* user) {
    auto* unit = static_cast<CPreviewItem*>(user);
    if (!unit || !unit->Owner()) return;
    CWinItemMan* self = unit->Owner();
    WindowDrawCB cb;
    long cbUser;
    {
        // Only the callback pair is read under the lock; the host's drawing runs without it and
        // does not hold up other threads that need the manager's state.
        std::lock_guard<std::recursive_mutex> guard(self->m_lock);
        cb = self->m_drawCB;
        cbUser = self->m_drawUser;
    }
    if (cb) cb(hdc, rect, code, cbUser);
}

void CALLBACK CWinItemMan::OnTileDrawEx(HDC hdc, const RECT& rect, const char* code, int covered,
                                        void* user) {
    auto* unit = static_cast<CPreviewItem*>(user);
    if (!unit || !unit->Owner()) return;
    CWinItemMan* self = unit->Owner();
    WindowDrawCBEx cb;
    long cbUser;
    {
        std::lock_guard<std::recursive_mutex> guard(self->m_lock);
        cb = self->m_drawCBEx;
        cbUser = self->m_drawUserEx;
    }
    if (cb) cb(hdc, rect, code, covered, cbUser);
}

void CWinItemMan::OnTileFishEye(CFishEyeViewMgr*, int kind, int id, const float* data, int size, void* user) {
    auto* unit = static_cast<CPreviewItem*>(user);
    if (unit && unit->Owner()) unit->Owner()->OnViewChange(kind, id, data, size, unit);
}

void CWinItemMan::OnBusinessMsg(int code, const char* text, long p1, long p2, const char* text2,
                                int windowGroup, CPreviewItem* unit) {
    BusinesMsgCB cb;
    long user;
    BusinessMsgCbfEx cbEx;
    long userEx;
    int index;
    Unit atIndex;
    bool selected;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        cb = m_businessCB;
        user = m_businessUser;
        cbEx = m_businessCBEx;
        userEx = m_businessUserEx;
        // Index, tile and selection are read under one lock, so they describe the same moment even
        // if another thread swaps tiles.
        index = IndexOfLocked(unit);
        atIndex = UnitAtLocked(index);
        selected = unit == m_selected;
    }
    // The group comes with the message: the tile's start record is already cleared when the
    // end of a stop is reported.
    int window = index;
    // Packs group and index into one number: index 3 in group 2 becomes 2003. With no tile at the
    // index the value stays plain, -1 for an unknown tile.
    if (atIndex) window += 1000 * windowGroup;
    // The extended callback comes first and also gets the window number; the plain one follows.
    // Either may be unset.
    auto raise = [&](int raised) {
        if (cbEx) cbEx(window, raised, text, p1, p2, text2, userEx);
        if (cb) cb(raised, text, p1, p2, text2, user);
    };
    raise(code);
    // A start request or an end of play changes what the selected tile shows, so a second message
    // with the same arguments reports it. The flag was read before the first callback ran, so a
    // selection change made there has no effect on this test.
    if ((code == BUSINES_MSG_START_REQ || code == BUSINES_MSG_PLAY_END) && selected)
        raise(BUSINES_MSG_SEL_CHANGED);
}

bool CWinItemMan::OnToolBarMsg(int id, bool on, long value, const char* text, CPreviewItem* raw) {
    Unit unit;
    ToolBarMsgCB cb;
    void* user;
    ToolBarMsgCBEx cbEx;
    void* userEx;
    bool viewsOn;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        unit = FindLocked(raw);
        cb = m_toolBarCB;
        user = m_toolBarUser;
        cbEx = m_toolBarCBEx;
        userEx = m_toolBarUserEx;
        viewsOn = m_fishEyeViewsOn != 0;
        // While fisheye views are laid out the main tile keeps its role: a click on a view
        // tile must not make the view the tile whose picture the views show.
        if (unit && !viewsOn) m_mainPre = unit.get();
    }
    // Selecting comes before the host callback, so the host already sees the clicked tile as
    // selected.
    if (unit) Select(unit);
    // With ShareSound set to 0, switching on sound or volume in one tile closes the first open
    // sound found in another. The clicked tile is excepted, or it could close its own.
    if ((id == kButtonSound || id == kButtonVolume) && on &&
        GetCfgInt("SF", "ShareSound", 1, TILEWALL_CFG_FILE) == 0) {
        CloseFirstOpenSound(raw);
    }
    // Works on the main tile, so it has to follow the block above, which may have just made the
    // clicked tile the main one.
    if (id == kButtonExpandCorner) ExpandCorner(on, false);
    // The host's answer goes back to the tile. The plain callback takes precedence, and without
    // any callback the answer is true.
    if (cb) return cb(id, on, value, text, user);
    if (cbEx) return cbEx(id, on, value, text, IndexOf(raw), userEx);
    return true;
}

void CWinItemMan::OnUnitMsg(int message, unsigned wParam, long lParam, const char* text, CPreviewItem* raw) {
    Unit unit;
    bool dragSwap, enlarged, noToggle;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        unit = FindLocked(raw);
        dragSwap = m_dragSwap == 1;
        enlarged = m_wallEnlarged;
        // In fisheye layout 51 a double click must not toggle the enlargement, because
        // SetLayoutType enlarges tile 1 there itself.
        noToggle = m_fishEyeMode && m_layoutType == 51;
    }
    if (unit) {
        unsigned type = static_cast<unsigned>(message);
        if (type == kLButtonDown || type == kRButtonDown) {
            Select(unit);
        } else if (type == kLButtonUp && dragSwap) {
            // The low word is x and the high word is y. The casts to short keep the sign for
            // screens left of or above the primary one: 0x0064FFF6 gives x = -10, y = 100.
            POINT point{static_cast<short>(lParam & 0xFFFF), static_cast<short>((lParam >> 16) & 0xFFFF)};
            // Dropping a tile on itself or outside the wall changes nothing, because Exchange
            // refuses equal and null tiles. While one tile is enlarged no swap is made.
            if (!enlarged) Exchange(unit, UnitAtPoint(point));
            if (Unit under = UnitAtPoint(point)) {
                int from = IndexOf(unit.get());
                int to = IndexOf(under.get());
                RaiseWindowMsg(WNDMSG_SWAP_WINDOW, static_cast<unsigned>(from), to, text);
            }
        } else if (type == kLButtonDblClk && !noToggle) {
            ToggleEnlarge(unit);
        }
    }
    // Messages handled above are forwarded as well, and last, so the host sees the new selection
    // and order.
    RaiseWindowMsg(message, wParam, lParam, text);
}

void CWinItemMan::OnViewChange(int kind, int id, const float* data, int size, CPreviewItem* raw) {
    Unit main = MainTile();
    if (!main) return;
    // Changes flow both ways. From the main tile, id names a view, and since view ids are index +
    // 1, id 3 goes to tile 2; a change in any other tile goes to the main tile.
    Unit target = raw == main.get() ? UnitAt(id - 1) : main;
    if (target) target->Impl().MoveFishEyeView(kind, id, data, size);
}

// ---------------------------------------------------------------------------- layout

int CWinItemMan::SetLayoutType(int type) {
    // Returns 1 once the new layout is applied, and 0 without a layout or when LayoutMan refuses
    // the type. The work is split into short locked parts, since tiles and host callbacks are
    // called between them.
    LAYOUT_HANDLE layout;
    int n;
    CPreviewItem* before;
    Unit first, enlarged, main;
    bool moveEnlarged, moveMainBack;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        if (!m_layout) return 0;
        layout = m_layout;
        // Asks for the window count of the new type, which is not applied yet.
        n = LayoutMan_GetWindowCountEx(layout, type);
        before = m_selected;
        first = UnitAtLocked(0);
        enlarged = FindLocked(m_enlarged);
        main = FindLocked(m_mainPre);
        // Going from an enlarged tile to a one-window layout should keep that tile in view: if
        // tile 3 is enlarged, it first trades places with tile 0, the one place left.
        moveEnlarged = m_wallEnlarged && !m_fishEyeMode && n == 1 && first && enlarged && first != enlarged;
        // Layout 3 holds the main tile at place 4; when that layout is left with views on, the
        // tile returns to place 0, where layouts with fewer windows can still show it.
        moveMainBack = m_fishEyeViewsOn && m_layoutType == 3 && type != 3;
    }
    if (moveEnlarged) {
        LayoutMan_ExchangeUnit(layout, first.get(), enlarged.get());
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        // The pool order must follow the layout order, because Paint takes its tiles from the
        // front of m_units.
        auto a = std::find(m_units.begin(), m_units.end(), first);
        auto b = std::find(m_units.begin(), m_units.end(), enlarged);
        if (a != m_units.end() && b != m_units.end()) std::iter_swap(a, b);
    }
    if (moveMainBack) Exchange(main, UnitAt(0));
    // Tiles are created before the layout is applied, so that its windows have tiles to show. A
    // negative count is treated as 0, since the unsigned conversion would make it huge.
    CreateUnits(static_cast<unsigned>(std::max(n, 0)));
    if (LayoutMan_SetLayout(layout, type) != 1) return 0;
    // Must follow LayoutMan_SetLayout: it switches decoding on for the tiles of the layout in
    // force and off for the rest.
    SetDecodeMode(1);
    Unit select;
    int adaptCount;
    bool adaptOn;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        m_layoutType = type;
        int count = LayoutMan_GetWindowCount(layout);
        if (m_selected) {
            // The selection is kept while its tile lies inside the new layout. With four windows a
            // tile at index 6 loses it to tile 0; index 3 keeps it.
            int index = IndexOfLocked(m_selected);
            if (index < 0 || index >= count) select = UnitAtLocked(0);
        } else {
            select = UnitAtLocked(0);
        }
        m_enlarged = nullptr;
        m_wallEnlarged = false;
        adaptCount = m_adaptCount;
        adaptOn = m_adaptOn;
    }
    if (select) Select(select);
    // With a threshold of 9 and adaptation on, a layout of 16 windows puts its busy tiles on the
    // sub stream, while one of 4 takes them off it.
    bool subStream = n >= adaptCount && adaptOn;
    for (const Unit& unit : UnitsInLayout()) {
        if (!unit->Impl().IsIdle()) unit->Impl().SetStreamType(subStream);
    }
    if (GetFishEyeMode() && type == 51) {
        // Relies on m_wallEnlarged having been reset above, as ToggleEnlarge would otherwise undo
        // an enlargement. It also has no effect unless single mode is enabled.
        if (Unit second = UnitAt(1)) ToggleEnlarge(second);
    }
    Repaint();
    Unit now = Selected();
    // The host hears of a changed selection as a swap message. ReportSwap needs both tiles, so
    // nothing is sent if no tile was selected before.
    if (now.get() != before) {
        Unit remembered;
        {
            std::lock_guard<std::recursive_mutex> guard(m_lock);
            remembered = FindLocked(before);
        }
        ReportSwap(remembered, now);
    }
    return 1;
}

int CWinItemMan::GetLayoutType() const {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_layoutType;
}

// Uses the stored type, which changes only after a layout has been applied; the count is 0 without
// a layout.
int CWinItemMan::GetWindowCount() const {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_layout ? LayoutMan_GetWindowCountEx(m_layout, m_layoutType) : 0;
}

void CWinItemMan::MoveLayout(int x, int y, int width, int height) {
    LAYOUT_HANDLE layout;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        layout = m_layout;
    }
    if (layout) LayoutMan_MoveLayout(layout, x, y, width, height);
}

void CWinItemMan::ReloadLayout() {
    LAYOUT_HANDLE layout;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        layout = m_layout;
    }
    if (layout) LayoutMan_ReLoadManCfgFile(layout);
}

// OnUnitMsg tests for exactly 1, so any other value turns swapping by drag off.
void CWinItemMan::SetAllowSwitchWnd(int value) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_dragSwap = value;
}

// Zero makes ToggleEnlarge return at once, for double clicks and for layout 51 alike.
void CWinItemMan::EnableSingleMode(int value) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_singleMode = value;
}

// Only stores the values; the streams follow at the next SetLayoutType or ToggleEnlarge.
void CWinItemMan::SetAdptSplitNum(int count, bool on) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_adaptCount = count;
    m_adaptOn = on;
}

void CWinItemMan::SetSubStreamChgMode(bool on) {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_subStreamChgMode = on;
}

// Switches decoding off in the whole pool first, so tiles that dropped out of the layout stop
// decoding. Any mode other than 1 leaves it off everywhere.
void CWinItemMan::SetDecodeMode(int mode) {
    for (const Unit& unit : AllUnits()) unit->Impl().SetDecodeFlag(false);
    if (mode == 1) {
        for (const Unit& unit : UnitsInLayout()) unit->Impl().SetDecodeFlag(true);
    }
}

// ---------------------------------------------------------------------------- selection

void CWinItemMan::Select(const Unit& unit) {
    // A null unit is allowed and clears the selection.
    Unit main;
    bool fishEye;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        main = FindLocked(m_mainPre);
        fishEye = m_fishEyeMode != 0;
    }
    // Selecting a view tile in fisheye mode also marks its box in the main tile, using the view id
    // given by StartMultiFishEyeView.
    if (fishEye && unit && main && unit != main)
        main->Impl().SetFishEyeSelBox(unit->Impl().GetFishEyeViewId());
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        // Remembered so that SetSelWnd(-1) can restore the selection after UnSelWnd.
        m_previous = m_selected;
        m_selected = unit.get();
    }
    Repaint();
}

int CWinItemMan::HasSelWnd() const {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_selected ? 1 : 0;
}

void CWinItemMan::UnSelWnd() {
    Select(nullptr);
}

int CWinItemMan::SetSelWnd(int index) {
    Unit target;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        // Index -1 means keep the current selection or, if there is none, bring back the previous
        // one. After tile 2 was deselected by UnSelWnd, SetSelWnd(-1) selects tile 2 again,
        // provided the layout still has an index for it.
        if (index == -1 && m_selected) return 1;
        if (index == -1 && m_previous && IndexOfLocked(m_previous) >= 0) {
            target = FindLocked(m_previous);
        } else {
            target = UnitAtLocked(index);
        }
    }
    if (!target) return 0;
    Select(target);
    return 1;
}

int CWinItemMan::GetSelWndIndex() const {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_selected ? IndexOfLocked(m_selected) : -1;
}

// Searches from the selected tile to the end and then from the start up to it: with four windows
// and tile 2 selected the order is 2, 3, 0, 1. If none is idle the selected tile is returned.
CWinItemMan::Unit CWinItemMan::FindIdle(bool select) {
    Unit selected;
    int start = 0;
    std::vector<Unit> inOrder;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        selected = FindLocked(m_selected);
        if (m_selected) {
            start = IndexOfLocked(m_selected);
            // A selected tile without a layout index gives no starting point; the search ends with
            // null and leaves the selection alone, even when asked to select.
            if (start < 0) return nullptr;
        }
        int count = m_layout ? LayoutMan_GetWindowCount(m_layout) : 0;
        // Null entries are kept here so that positions in the list equal layout indexes, which
        // start refers to.
        for (int i = 0; i < count; ++i) inOrder.push_back(UnitAtLocked(i));
    }
    Unit found;
    int count = static_cast<int>(inOrder.size());
    for (int i = start; i < count && !found; ++i) {
        if (inOrder[i] && inOrder[i]->Impl().IsIdle() == 1) found = inOrder[i];
    }
    for (int i = 0; i < std::min(start, count) && !found; ++i) {
        if (inOrder[i] && inOrder[i]->Impl().IsIdle() == 1) found = inOrder[i];
    }
    if (!found) found = selected;
    // If neither an idle nor a selected tile exists, found is null.
    if (select) Select(found);
    return found;
}

// When no tile is idle this gives the selected tile's index, because FindIdle falls back to it.
int CWinItemMan::GetIdleIndex() {
    Unit found = FindIdle(false);
    return found ? IndexOf(found.get()) : -1;
}

int CWinItemMan::IndexAtPoint(const POINT& screen) {
    Unit unit = UnitAtPoint(screen);
    return unit ? IndexOf(unit.get()) : -1;
}

int CWinItemMan::IsWndIdle(int index) {
    Unit unit = UnitAt(index);
    // An index without a tile counts as idle.
    return unit ? unit->Impl().IsIdle() : 1;
}

// Looks at the whole pool, so a tile still playing outside the current layout makes the answer 0.
int CWinItemMan::IsAllIdle() {
    for (const Unit& unit : AllUnits()) {
        if (!unit->Impl().IsIdle()) return 0;
    }
    return 1;
}

bool CWinItemMan::IsSelWndPlay() {
    Unit unit = Selected();
    return unit && !unit->Impl().IsIdle() && unit->Impl().HasStream();
}

int CWinItemMan::IsSelWndInstPlay() {
    Unit unit = Selected();
    return unit && !unit->Impl().IsIdle() ? unit->Impl().IsInstantPlayback() : 0;
}

// Any code the tile reports gives 1 if the size is not 0, even when it had to be shortened. An
// idle tile gives 0.
int CWinItemMan::GetSelWndCameraIndexCode(char* buffer, unsigned size) {
    Unit unit = Selected();
    if (!unit || unit->Impl().IsIdle() || !buffer) return 0;
    std::optional<std::string> code = unit->Impl().GetCameraIndexCode();
    if (!code) return 0;
    CopyCode(*code, buffer, size);
    return size > 0 ? 1 : 0;
}

// Unlike the method for the selected tile, this accepts an idle tile and wants at least one copied
// character: an empty code or a size below 3 gives 0.
int CWinItemMan::GetWndCameraIndexCodeByIndex(int index, char* buffer, unsigned size) {
    Unit unit = UnitAt(index);
    if (!unit || !buffer) return 0;
    std::optional<std::string> code = unit->Impl().GetCameraIndexCode();
    if (!code) return 0;
    return CopyCode(*code, buffer, size) > 0 ? 1 : 0;
}

void CWinItemMan::GetAllPreviewCameraIndexCode(std::string& out, bool playingOnly) {
    for (const Unit& unit : AllUnits()) {
        CPreviewImpl& tile = unit->Impl();
        if (tile.IsIdle()) continue;
        std::optional<std::string> code = tile.GetCameraIndexCode();
        if (!code || code->empty()) continue;
        if (playingOnly && !tile.HasStream()) continue;
        // Appends to what the caller passed in and ends each code with a comma, as in "A1,B2,". A
        // code shown in two tiles appears twice.
        out += *code;
        out += ",";
    }
}

void CWinItemMan::GetAllWndHwnds(std::vector<HWND>& out) {
    for (const Unit& unit : AllUnits()) {
        if (HWND hwnd = unit->Impl().GetHWND()) out.push_back(hwnd);
    }
}

int64_t CWinItemMan::GetPlayTimeByIndex(int index) {
    if (index < 0) return 0;
    Unit unit = UnitAt(index);
    return unit ? unit->Impl().GetPlayTime() : 0;
}

// ---------------------------------------------------------------------------- live view

void CWinItemMan::AfterStart(const Unit& unit) {
    // Outside fisheye mode nothing follows a start. Within it, the tile just started becomes the
    // main and the selected tile, whatever the start returned.
    if (!GetFishEyeMode() || !unit) return;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        // Set before Select, which would otherwise treat the new tile as a view and mark a box in
        // the former main tile.
        m_mainPre = unit.get();
    }
    Select(unit);
    // The main tile is not one of the numbered views, whose ids are index + 1, so its view id and
    // its box selection are set to -1.
    unit->Impl().SetFishEyeViewId(-1);
    unit->Impl().SetFishEyeSelBox(-1);
}

int CWinItemMan::StartByIndex(const _tagRealPlayParam& param, int index) {
    Unit unit = UnitAt(index);
    if (!unit) return 0;
    int result = unit->Impl().StartRealPlay(param, false, nullptr, nullptr);
    AfterStart(unit);
    return result;
}

int CWinItemMan::StartInIdle(const _tagRealPlayParam& param, int* outIndex) {
    // An existing selection is used as it is, even if that tile is busy; an idle tile is sought
    // only when nothing is selected.
    if (!HasSelWnd()) FindIdle(true);
    Unit unit = Selected();
    if (!unit) return 0;
    int result = unit->Impl().StartRealPlay(param, false, nullptr, nullptr);
    AfterStart(unit);
    if (outIndex) *outIndex = IndexOf(unit.get());
    // Moves the selection on to an idle tile, so repeated calls fill the wall: after a start in
    // tile 0, tile 1 is next if it is idle. With no idle tile left the selection stays.
    FindIdle(true);
    return result;
}

int CWinItemMan::StartByPoint(const _tagRealPlayParam& param, const POINT& screen, int* outIndex) {
    Unit unit = UnitAtPoint(screen);
    if (!unit) return 0;
    int result = unit->Impl().StartRealPlay(param, false, nullptr, nullptr);
    AfterStart(unit);
    if (outIndex) *outIndex = IndexOf(unit.get());
    return result;
}

int CWinItemMan::StartByUrl(const _tagRealPlayUrl& url, int index, const char* text1, const char* text2) {
    Unit unit = UnitAt(index);
    if (!unit) return 0;
    int result = unit->Impl().StartRealPlayByUrl(url, text1, text2);
    AfterStart(unit);
    return result;
}

void CWinItemMan::StopByIndex(int index) {
    if (Unit unit = UnitAt(index)) unit->Impl().Stop(false);
}

// Covers the whole pool, so tiles left outside a smaller layout are stopped too.
void CWinItemMan::StopAll(bool quiet) {
    for (const Unit& unit : AllUnits()) unit->Impl().Stop(quiet);
}

void CWinItemMan::AfterQueuedWork(std::function<void()> done) {
    const std::vector<Unit> units = AllUnits();
    // Without tiles there is no task to wait for, so the work runs at once in the caller's thread.
    if (units.empty()) return done();
    // The last tile to get there runs `done`; the count and `done` live as long as the tiles'
    // tasks that hold them.
    auto left = std::make_shared<std::atomic<size_t>>(units.size());
    auto shared = std::make_shared<std::function<void()>>(std::move(done));
    for (const Unit& unit : units) {
        unit->Impl().AfterQueuedWork([left, shared] {
            // fetch_sub returns the value before the subtraction: three tiles see 3, 2 and 1, so
            // exactly one of them, the last, runs the work, even if the tasks end on different
            // threads.
            if (left->fetch_sub(1) == 1) (*shared)();
        });
    }
}

void CWinItemMan::Exchange(const Unit& a, const Unit& b) {
    // Refuses missing tiles, a tile paired with itself, and a first tile whose mouse action is
    // still going on.
    if (!a || !b || a == b || a->Impl().IsMouseBusy()) return;
    LAYOUT_HANDLE layout;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        layout = m_layout;
    }
    if (!layout || LayoutMan_ExchangeUnit(layout, a.get(), b.get()) != 1) return;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        auto ia = std::find(m_units.begin(), m_units.end(), a);
        auto ib = std::find(m_units.begin(), m_units.end(), b);
        // Mirrors the swap in the pool, whose front part Paint takes as the visible tiles; without
        // it frames would go to the wrong tiles.
        if (ia != m_units.end() && ib != m_units.end()) std::iter_swap(ia, ib);
    }
    Select(a);
    // Sent after the swap, so the reported indexes are the new places of the two tiles.
    ReportSwap(a, b);
}

void CWinItemMan::ReportSwap(const Unit& first, const Unit& second) {
    if (!first || !second) return;
    int i = IndexOf(first.get());
    int j = IndexOf(second.get());
    // Equal indexes mean there is nothing to report; this also covers two tiles that both have no
    // index.
    if (i == j) return;
    std::optional<std::string> code = first->Impl().GetCameraIndexCode();
    // Carries the first tile's index and code and the second tile's index. The text points into
    // the local code, so it is valid only during the callback.
    RaiseWindowMsg(WNDMSG_SWAP_WINDOW, static_cast<unsigned>(i), j, code ? code->c_str() : nullptr);
}

void CWinItemMan::ToggleEnlarge(const Unit& unit) {
    LAYOUT_HANDLE layout;
    bool wasEnlarged;
    int type;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        if (!m_singleMode || !m_layout) return;
        layout = m_layout;
        wasEnlarged = m_wallEnlarged;
        type = m_layoutType;
    }
    if (wasEnlarged) {
        // Applying the stored type again brings back all windows; this is why enlarging leaves
        // m_layoutType unchanged.
        LayoutMan_SetLayout(layout, type);
    } else {
        LayoutMan_SetEnlarge(layout, unit.get());
    }
    Unit selected;
    bool adaptOn;
    int adaptCount;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        m_enlarged = wasEnlarged ? nullptr : unit.get();
        m_wallEnlarged = !wasEnlarged;
        selected = FindLocked(m_selected);
        adaptOn = m_adaptOn;
        adaptCount = m_adaptCount;
    }
    // Selecting the same tile again repaints the frames for the new arrangement.
    Select(selected);
    if (!adaptOn || !selected) return;
    // The enlarged view takes the selected tile off the sub stream; going back returns it there
    // only if the layout has at least adaptCount windows. After a double click that tile is the
    // clicked one, because the first button press selected it.
    if (!wasEnlarged) {
        selected->Impl().SetStreamType(false);
    } else if (LayoutMan_GetWindowCountEx(layout, type) >= adaptCount) {
        selected->Impl().SetStreamType(true);
    }
}

// ---------------------------------------------------------------------------- fan-outs

void CWinItemMan::SetRecordParam(const _tagRecordCfgParam& param) {
    for (const Unit& unit : AllUnits()) unit->Impl().SetRecordParam(param);
}
void CWinItemMan::SetSnapParam(const _tagSnapParam& param) {
    for (const Unit& unit : AllUnits()) unit->Impl().SetSnapParam(param);
}
void CWinItemMan::SetInstancePbCfgParam(const _tagInstancePbCfgParam& param) {
    for (const Unit& unit : AllUnits()) unit->Impl().SetInstancePbCfgParam(param);
}

// Tiles without a stream pass (they have nothing to record); a tile whose owner refuses ends
// the fan-out. The result tells whether anything records.
int CWinItemMan::StartRecord() {
    for (const Unit& unit : AllUnits()) {
        if (!unit->Impl().StartRecord()) return 0;
    }
    return IsRecording();
}

void CWinItemMan::StopRecord() {
    for (const Unit& unit : AllUnits()) unit->Impl().StopRecord();
}

int CWinItemMan::IsRecording() {
    for (const Unit& unit : AllUnits()) {
        if (unit->Impl().IsRecording() == 1) return 1;
    }
    return 0;
}

int CWinItemMan::SnapShot(bool continuous) {
    // One tick is read for all tiles, so the pictures of one call share the same time value.
    unsigned long tick = GetTickCount();
    for (const Unit& unit : AllUnits()) unit->Impl().SnapShot(tick, continuous);
    return 1;
}

int CWinItemMan::SnapShotByIndex(int index, const char* path) {
    if (index < 0 || !path) return -1;
    Unit unit = UnitAt(index);
    return unit ? unit->Impl().SnapShotEx(path) : -1;
}

// Closes at most one sound per call, the first open one in pool order, and spares the given tile.
void CWinItemMan::CloseFirstOpenSound(const CPreviewItem* except) {
    for (const Unit& unit : AllUnits()) {
        if (unit.get() == except || unit->Impl().IsIdle() || !unit->Impl().IsSoundOpen()) continue;
        unit->Impl().CloseSound();
        return;
    }
}

void CWinItemMan::CloseSound() {
    CloseFirstOpenSound(nullptr);
}

bool CWinItemMan::StartPtz(int index, const _tagPtzReq* request) {
    if (index < 0) return false;
    Unit unit = UnitAt(index);
    return unit && unit->Impl().StartPtz(request) != 0;
}

void CWinItemMan::Set3DMode(int mode) {
    if (Unit unit = Selected()) unit->Impl().Set3DMode(mode);
}
int CWinItemMan::Get3DMode() {
    Unit unit = Selected();
    return unit ? unit->Impl().Get3DMode() : 0;
}
int CWinItemMan::GetEagleMode() {
    Unit unit = Selected();
    return unit && unit->Impl().GetEagleMode() ? 1 : 0;
}
void CWinItemMan::SetVideoParam(long brightness, long contrast, long saturation, long hue) {
    if (Unit unit = Selected()) unit->Impl().SetVideoParam(brightness, contrast, saturation, hue);
}
void CWinItemMan::GetVideoParam(long* brightness, long* contrast, long* saturation, long* hue) {
    // All four targets are required. They keep their old values if one is null or no tile is
    // selected.
    if (!brightness || !contrast || !saturation || !hue) return;
    if (Unit unit = Selected()) unit->Impl().GetVideoParam(brightness, contrast, saturation, hue);
}

void CWinItemMan::SetAutoSize(int value) {
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        m_autoSize = value;
    }
    for (const Unit& unit : AllUnits()) unit->Impl().SetAutoSize(value);
}
int CWinItemMan::IsAutoSize() const {
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    return m_autoSize;
}
void CWinItemMan::SetSmartOn(bool on) {
    for (const Unit& unit : UnitsInLayout()) unit->Impl().SetSmartOn(on);
}
void CWinItemMan::SetStatusBarVisible(int value) {
    for (const Unit& unit : AllUnits()) unit->Impl().SetStatusBarVisible(value);
}
void CWinItemMan::SetCloseBtnVisible(int value) {
    for (const Unit& unit : AllUnits()) unit->Impl().SetCloseBtnVisible(value);
}
void CWinItemMan::SetToolBarAlwaysShow(int value) {
    for (const Unit& unit : AllUnits()) unit->Impl().SetToolBarAlwaysShow(value);
}
void CWinItemMan::SetToolBarAlwaysHide(int value) {
    for (const Unit& unit : AllUnits()) unit->Impl().SetToolBarAlwaysHide(value);
}

// The units an index names: that unit (none when unknown) for index >= 0, all for index < 0.
#define FOR_INDEX_OR_ALL(index, body)                 \
    do {                                              \
        if ((index) >= 0) {                           \
            if (Unit unit = UnitAt(index)) body;      \
        } else {                                      \
            for (const Unit& unit : AllUnits()) body; \
        }                                             \
    } while (0)

void CWinItemMan::SetToolBar(const std::vector<int>& ids, int index) {
    // The macro declares the variable named unit that its body uses, so a body must refer to the
    // tile by that name.
    FOR_INDEX_OR_ALL(index, unit->Impl().SetToolBar(ids));
}
void CWinItemMan::SetToolBarByCode(const std::vector<int>& ids, const char* code) {
    for (const Unit& unit : UnitsByCode(code, false)) unit->Impl().SetToolBar(ids);
}
void CWinItemMan::SetToolBarStatus(int index, int id, bool on) {
    if (Unit unit = UnitAt(index)) unit->Impl().SetToolBarStatus(id, on);
}
bool CWinItemMan::InsertToolBtns(const std::vector<BTN_ITEM>& buttons, int index) {
    // The macro passes silently over an index without a tile, so that case is tested first to
    // return false. A negative index addresses all tiles and gives true.
    if (index >= 0 && !UnitAt(index)) return false;
    FOR_INDEX_OR_ALL(index, unit->Impl().InsertToolBtns(buttons));
    return true;
}
bool CWinItemMan::SetBtnStateImg(int id, int state, int index, const void* image, bool flag) {
    if (index < 0 || !image) return false;
    Unit unit = UnitAt(index);
    if (!unit) return false;
    unit->Impl().SetBtnStateImg(id, state, image, flag);
    return true;
}
bool CWinItemMan::SetBtnStateImgEx(int id, int state, int index, const std::string& pngPath, bool flag) {
    if (index < 0) return false;
    Unit unit = UnitAt(index);
    if (!unit) return false;
    unit->Impl().SetBtnStateImgEx(id, state, pngPath, flag);
    return true;
}
void CWinItemMan::ConfigMenu(const std::vector<_tagMenuItemInfo>& items, int index) {
    FOR_INDEX_OR_ALL(index, unit->Impl().ConfigMenu(items));
}
void CWinItemMan::ConfigMenuByCode(const std::vector<_tagMenuItemInfo>& items, const char* code) {
    for (const Unit& unit : UnitsByCode(code, false)) unit->Impl().ConfigMenu(items);
}
void CWinItemMan::SetWindowTextByCode(const char* code, const char* text) {
    // Idle tiles are left out here and for the alarm mark, whereas tool bars and menus set by code
    // also reach idle tiles.
    for (const Unit& unit : UnitsByCode(code, true)) unit->Impl().SetWindowText(text);
}
void CWinItemMan::SetAlarmMarkByCode(const char* code, int value) {
    for (const Unit& unit : UnitsByCode(code, true)) unit->Impl().SetAlarmMark(value == 1);
}
bool CWinItemMan::SetFlickerByCode(const char* code, int on) {
    if (!code) return false;
    bool anyMarked = false;
    for (const Unit& unit : AllUnits()) {
        CPreviewImpl& tile = unit->Impl();
        if (tile.IsIdle()) continue;
        std::optional<std::string> other = tile.GetCameraIndexCode();
        if (other && *other == code) tile.SetFlickerMark(on == 1);
        // Checked for every busy tile and not just the matching ones: clearing the mark of one
        // code still returns true while a tile with another code is marked.
        anyMarked = anyMarked || tile.GetFlickerMark();
    }
    return anyMarked;
}
void CWinItemMan::SetPlayBuff(int frames, int poolBytes, int index) {
    FOR_INDEX_OR_ALL(index, unit->Impl().SetPlayBuff(frames, poolBytes));
}
void CWinItemMan::ThrowBFrameNum(unsigned long count, int index) {
    FOR_INDEX_OR_ALL(index, unit->Impl().ThrowBFrameNum(count));
}
void CWinItemMan::SetDecodeFrameType(unsigned long type, int index) {
    FOR_INDEX_OR_ALL(index, unit->Impl().SetDecodeFrameType(type));
}

// ---------------------------------------------------------------------------- painting

bool CWinItemMan::Paint(HDC dc, HWND host, bool phase) {
    std::vector<Unit> units;
    CPreviewItem* selected;
    COLORREF sel, unsel, alarm;
    int count;
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        count = m_layout ? LayoutMan_GetWindowCountEx(m_layout, m_layoutType) : 0;
        // The visible tiles are the first ones of the pool: with 16 tiles and a layout of 4, the
        // first 4 are painted. This relies on every swap in the layout being repeated in m_units.
        units.assign(m_units.begin(), m_units.begin() + std::min<size_t>(m_units.size(), std::max(count, 0)));
        selected = m_selected;
        sel = m_selColor;
        unsel = m_unselColor;
        alarm = m_alarmColor;
    }
    // Rectangle fills its inside with the current brush; the null brush leaves just the outline.
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    RECT client{0, 0, 0, 0};
    GetClientRect(host, &client);
    // The whole area gets the unselected colour, so the gaps between tiles already show it and
    // unselected tiles need no frame.
    HBRUSH background = CreateSolidBrush(unsel);
    FillRect(dc, &client, background);
    DeleteObject(background);
    bool flashing = false;
    for (const Unit& unit : units) {
        CPreviewImpl& tile = unit->Impl();
        bool isSelected = unit.get() == selected;
        COLORREF color;
        if (tile.HasStream() && tile.GetFlickerMark()) {
            flashing = true;
            // A marked tile shows the alarm colour while phase is false and its normal colour
            // while it is true, so a caller that alternates phase makes it blink.
            color = !phase ? alarm : (isSelected ? sel : unsel);
        } else if (isSelected) {
            color = sel;
        } else {
            continue;
        }
        RECT frame{0, 0, 0, 0};
        tile.GetWindowRect(&frame);
        if (frame.right <= frame.left || frame.bottom <= frame.top) continue;
        // The tile gives screen coordinates while drawing uses those of the host; the rectangle is
        // converted as two points.
        MapWindowPoints(nullptr, host, reinterpret_cast<LPPOINT>(&frame), 2);
        // Moves the outline one pixel outward, so the 3 pixel pen runs around the tile's edge: 10
        // to 110 becomes 9 to 111.
        InflateRect(&frame, 1, 1);
        HPEN pen = CreatePen(PS_SOLID, 3, color);
        HGDIOBJ oldPen = SelectObject(dc, pen);
        Rectangle(dc, frame.left, frame.top, frame.right, frame.bottom);
        // The pen has to leave the device context before it is deleted, since GDI does not delete
        // a selected pen.
        SelectObject(dc, oldPen);
        DeleteObject(pen);
    }
    SelectObject(dc, oldBrush);
    // True tells the caller that a marked tile was met, so painting has to be repeated with the
    // other phase to blink.
    return flashing;
}

// ---------------------------------------------------------------------------- fisheye

bool CWinItemMan::StartFishEyeView(int index, int port, bool reopen, int correction) {
    Unit unit = UnitAt(index);
    if (!unit) {
        WALL_WARN("StartFishEyeView faild, index = %d, playport = %d, reopen = %d, correcttype = %d", index,
                  port, reopen ? 1 : 0, correction);
        return false;
    }
    return unit->Impl().OpenFishEyeView(port, reopen, correction);
}

void CWinItemMan::StartMultiFishEyeView(int port, bool reopen, const int* views, const float* centres,
                                        unsigned count) {
    if (!views || !centres) {
        WALL_WARN("invalid param");
        return;
    }
    std::map<int, FishEyeBox> boxes;
    for (unsigned q = 0; q < count; ++q) {
        int index = views[q];
        float x = centres[2 * q];
        float y = centres[2 * q + 1];
        StartFishEyeView(index, port, reopen, VPLAY_FEC_CORRECT_PTZ);
        // View ids are index + 1, the same number as the box id below; OnViewChange subtracts 1 to
        // get back to the tile.
        if (Unit unit = UnitAt(index)) unit->Impl().SetFishEyeViewId(index + 1);
        // Reopening keeps the boxes and positions as they are; only a fresh start sets the initial
        // ones.
        if (reopen) continue;
        FishEyeBox box;
        box.id = index + 1;
        // The box reaches 0.1 to each side of the centre: a centre at 0.33 gives 0.23 to 0.43.
        box.left = x - 0.1f;
        box.right = x + 0.1f;
        box.top = y - 0.1f;
        box.bottom = y + 0.1f;
        boxes[box.id] = box;
        VPLAY_FEC_PARAM param{};
        // The current parameters are read first, so that only the two position values change; if
        // the read fails, nothing is written.
        if (GetFishEyeParamByIndex(index, &param)) {
            param.ptzX = x;
            param.ptzY = y;
            SetFishEyeParamByIndex(index, param);
        }
    }
    if (reopen) return;
    if (Unit main = MainTile()) {
        // The old boxes are removed first, so those of a former layout with more views do not
        // remain.
        main->Impl().ClearFishEyeBoxes();
        main->Impl().SetFishEyeBoxes(boxes);
    }
}

void CWinItemMan::MoveMainTileTo(int index) {
    Unit main = MainTile();
    Unit target = UnitAt(index);
    if (!main || !target || target == main) return;
    // Read before the swap: the tile that gives up its place takes over the main tile's former
    // visibility, and the main tile is shown in its new place.
    bool visible = main->Impl().IsWindowVisible() != 0;
    Exchange(main, target);
    target->Impl().Show(visible ? 1 : 0);
    main->Impl().Show(1);
}

void CWinItemMan::AdjustFishEyeView(bool reopen) {
    Unit main = MainTile();
    int fishEye = GetFishEyeMode();
    if (!fishEye || !main) {
        WALL_WARN("m_mainPre <%p> is NULL or not fisheye mode <%d>", static_cast<void*>(main.get()), fishEye);
        return;
    }
    // All views are opened on the main tile's play port, so without a valid one there is nothing
    // to show.
    int port = main->Impl().GetPlayPort();
    if (port < 0) {
        WALL_WARN("playport is invalid");
        return;
    }
    if (reopen) {
        ExpandCorner(true, true);
    } else {
        main->Impl().SetFishEyeSelBox(-1);
    }
    // SetDecodeMode switches decoding off for tiles outside the layout, and the main tile may be
    // one of them; the views opened on its port need it on.
    main->Impl().SetDecodeFlag(true);
    switch (GetLayoutType()) {
        case 2:
            // Place 0 is free for the main tile because the views of this layout occupy 1, 2 and
            // 3.
            MoveMainTileTo(0);
            StartMultiFishEyeView(port, reopen, kViews2, kCentres2, std::size(kViews2));
            break;
        case 3:
            // Place 4 is the one the view list of this layout skips, with the eight views in the
            // other places.
            MoveMainTileTo(4);
            StartMultiFishEyeView(port, reopen, kViews3, kCentres3, std::size(kViews3));
            break;
        case 51:
            StartFishEyeView(1, port, reopen, VPLAY_FEC_CORRECT_PANORAMA);
            // This panorama has no box in the main tile, so it gets no view number either.
            if (Unit view = UnitAt(1)) view->Impl().SetFishEyeViewId(-1);
            break;
        case 52:
            StartMultiFishEyeView(port, reopen, kViews52, kCentres52, std::size(kViews52));
            break;
        default:
            break;
    }
    // From here OnToolBarMsg no longer changes the main tile, until StopAllFishEyeView clears the
    // flag.
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_fishEyeViewsOn = 1;
}

bool CWinItemMan::ExpandCorner(bool on, bool reopen) {
    Unit main = MainTile();
    if (!main) {
        WALL_WARN("m_mainPre is NULL");
        return false;
    }
    // Switching off closes the main tile's own fisheye view and needs no play port, so it works
    // without a valid one.
    if (!on) {
        main->Impl().CloseFishEyeView();
        return true;
    }
    int port = main->Impl().GetPlayPort();
    if (port < 0) {
        WALL_WARN("playport is invalid");
        return false;
    }
    if (main->Impl().OpenFishEyeView(port, reopen, VPLAY_FEC_CORRECT_PANORAMA_FULL)) return true;
    WALL_WARN("StartFishEyeView faild");
    return false;
}

void CWinItemMan::StopAllFishEyeView(bool clearBoxes) {
    for (const Unit& unit : AllUnits()) unit->Impl().CloseFishEyeView();
    if (clearBoxes) {
        if (Unit main = MainTile()) main->Impl().ClearFishEyeBoxes();
    }
    // Cleared after the views are closed; from then on a tool bar click may choose a new main
    // tile.
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_fishEyeViewsOn = 0;
}

void CWinItemMan::SetFishEyePlaceType(int type) {
    for (const Unit& unit : AllUnits()) unit->Impl().SetFishEyePlaceType(type);
}

bool CWinItemMan::SetFishEyeParamByIndex(int index, const VPLAY_FEC_PARAM& param) {
    Unit unit = UnitAt(index);
    if (!unit) {
        WALL_WARN("SetFishEyeParam faild, index = %d", index);
        return false;
    }
    return unit->Impl().SetFishEyeParam(param);
}

bool CWinItemMan::GetFishEyeParamByIndex(int index, VPLAY_FEC_PARAM* param) {
    Unit unit = UnitAt(index);
    if (!unit) {
        WALL_WARN("GetFishEyeParam faild, index = %d", index);
        return false;
    }
    return unit->Impl().GetFishEyeParam(param);
}

bool CWinItemMan::GetFishEyeParam(std::string& out) {
    Unit main = MainTile();
    if (!main) {
        WALL_WARN("m_mainPre is NULL");
        return false;
    }
    int layout = GetLayoutType();
    FishEyeParamMap views;
    for (int index : ViewTilesOf(layout)) {
        VPLAY_FEC_PARAM param{};
        // A tile that gives no parameters is left out, so the document can hold fewer views than
        // the layout has.
        if (GetFishEyeParamByIndex(index, &param)) views[index] = param;
    }
    std::map<int, FishEyeBox> tileBoxes;
    main->Impl().GetFishEyeBoxes(&tileBoxes);
    // The document's box has no id field; the id lives on as the map key, and SetFishEyeParam puts
    // it back into the tile's box.
    FishEyeDocBoxMap boxes;
    for (const auto& [id, box] : tileBoxes)
        boxes[id] = FishEyeDocBox{box.left, box.right, box.top, box.bottom};
    if (!WriteFishEyeDoc(layout, boxes, views, out)) {
        WALL_WARN("build xml faild");
        return false;
    }
    return true;
}

bool CWinItemMan::SetFishEyeParam(const std::string& text) {
    Unit main = MainTile();
    if (!main) {
        WALL_WARN("m_mainPre is NULL");
        return false;
    }
    int layout = 0;
    FishEyeDocBoxMap boxes;
    FishEyeParamMap views;
    if (!ReadFishEyeDoc(text, layout, boxes, views)) {
        // The refused text is outside input: logged shortened.
        WALL_WARN("parse xml faild, xml = %.200s", text.c_str());
        return false;
    }
    // A layout the wall cannot take leaves it as it is, and the document is not applied to
    // a layout it was not written for.
    if (layout != GetLayoutType() && SetLayoutType(layout) != 1) {
        WALL_WARN("SetLayoutType faild, layout = %d", layout);
        return false;
    }
    // Opens the views and sets the default boxes and centres, so it must run before the document's
    // values are applied or it would overwrite them.
    AdjustFishEyeView(false);
    std::map<int, FishEyeBox> tileBoxes;
    for (const auto& [id, box] : boxes) {
        FishEyeBox tileBox;
        tileBox.id = id;
        tileBox.left = box.left;
        tileBox.right = box.right;
        tileBox.top = box.top;
        tileBox.bottom = box.bottom;
        tileBoxes[id] = tileBox;
    }
    // Replaces the default boxes just set by AdjustFishEyeView with those of the document.
    main->Impl().ClearFishEyeBoxes();
    main->Impl().SetFishEyeBoxes(tileBoxes);
    // An index without a tile is logged and passed over; the remaining views are still applied and
    // the result stays true.
    for (const auto& [index, param] : views) SetFishEyeParamByIndex(index, param);
    return true;
}
