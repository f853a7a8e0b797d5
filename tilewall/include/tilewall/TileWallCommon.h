// Common utilities of the tile wall library, shared by the play window and the live view:
// the module and temporary folders, text helpers, a folder chain, GDI brushes, fonts and
// pens, the monitor at a point, time, number and speed texts, the open/save dialog, the
// settings file "DefCfg.ini", the process-wide Lua state with the toolbar script, and an
// ANSI-to-wide conversion.
//
// One form for every caller: texts come back as return values (never out-parameters).
//
// Threads: every function may be called from any thread, except where noted. The two
// cached folders are filled once under a lock. The Lua state is shared by the whole
// process and is used only while holding GetLuaLock() (see below).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "luaplus/LuaPlus.h"
#include "win32/crt.h"
#include "win32/gdi.h"
#include "win32/types.h"

class KRT_Mutex;

// The settings file beside the module, read on every use and never written.
#define TILEWALL_CFG_FILE "DefCfg.ini"
// The toolbar script below the module folder.
#define TILEWALL_TOOLBAR_SCRIPT "scripts\\ToolBarMenus.lua"

// Folder of the tilewall module file, ending with a backslash ("C:\App\" for
// "C:\App\x.dll"); "" when the module cannot be found (the next call tries again).
// Cached after the first success. Never null.
const char* GetModulePath();
// The system's temporary folder with its trailing backslash; cached. Never null.
const char* GetTempDir();

// Appends the non-empty pieces of `text` between separators to `out` (not cleared first).
// Nothing for a null or empty text.
void SplitString(const char* text, std::vector<std::string>& out, char separator);
// Replaces every occurrence of `what`, left to right, searching on behind each inserted
// text. An empty `what` leaves the text unchanged.
void ReplaceAll(std::string& text, const std::string& what, const std::string& with);
// Creates every missing folder of `path` ('\' and '/' both separate). A last part after
// the last separator that holds a dot is a file name and is not created; a bare name
// without separators is a folder. Leading separators (absolute or UNC paths) are kept.
// Nothing for null or "". Returns true when the folder exists afterwards.
bool CreateDirChain(const char* path);

// GDI objects; the caller deletes them with DeleteObject.
HBRUSH CreateBrushByColor(COLORREF color);
// The user-interface font at `height` (LOGFONT lfHeight), weight 100.
HFONT CreateUIFont(int height);
HPEN CreatePenByColor(COLORREF color, int width);

// The full rectangle of the monitor nearest to `point` (or to the cursor when null);
// `out` is left unchanged when that fails. Returns true when `out` was set.
bool GetMonitorRect(RECT* out, const POINT* point);

// The local time of `time` formatted with six ints (year, month 1-12, day, hour, minute,
// second), at most 126 characters; "" when the time cannot be converted or `format` is null.
std::string FormatTimeText(const char* format, __time64_t time);
// "%d".
std::string IntToString(int value);
// -4..4 give "1/16", "1/8", "1/4", "1/2", "1X", "2X", "4X", "8X", "16X"; "" outside.
std::string SpeedText(int speed);
// Text after the last '.' of the whole text; "" when none or for null.
std::string GetFileExt(const char* path);

// The open (mode != 1) or save (mode 1) dialog. `filters` are (description, extension)
// pairs. In save mode a typed name whose extension differs (case-insensitively) from the
// chosen filter's gets "." and that extension appended. "" when cancelled.
// UI thread only.
std::string ShowFileDialog(HWND owner, const char* defaultName,
                           const std::vector<std::pair<std::string, std::string>>& filters, int mode);

// Settings of `file` in the module folder. GetCfgInt gives `def` when section, key or file
// is null; GetCfgString gives `def` ("" for null) the same way, and at most 1022 characters.
int GetCfgInt(const char* section, const char* key, int def, const char* file);
std::string GetCfgString(const char* section, const char* key, const char* def, const char* file);

// Text from the ANSI code page as a wide string; empty for null.
std::wstring AnsiToWString(const char* text);

// ---- The process-wide Lua state and the toolbar script ----
// The state lives from library load to unload (null when Lua could not make one). Lua
// states are not thread-safe: every use of the state (loading, reading globals, walking
// tables, LuaObjects of it) must happen while holding GetLuaLock(), which is re-entrant.
LuaPlus::LuaState* GetLuaState();
KRT_Mutex& GetLuaLock();

enum LuaLoadState { LUA_LOAD_NOT_TRIED = 0, LUA_LOAD_LOADED = 1, LUA_LOAD_FAILED = 2 };
// Loads "scripts\ToolBarMenus.lua" from the module folder into the sandboxed state (safe
// libraries, then the file run with no arguments; see LuaState::CreateSandbox). Returns true
// at once when the script is already loaded; any other state loads again. A load or run
// error (also a script over the sandbox's limits) is logged and counts as failure. The run and
// every later read of the script's tables share one instruction budget, which the script
// cannot catch running out. Takes the Lua lock.
bool LoadToolBarScript();
LuaLoadState GetLuaLoadState();
// Test hooks: a fresh state in the not-tried state; loading another file (full path) as the
// toolbar script, with the same rules as LoadToolBarScript.
void ResetLuaStateForTest();
bool LoadToolBarScriptFile(const char* path);

// One entry of the script's `Menus` table: the cell menu's extra items.
struct ScriptMenuItem {
    int id = 0;
    std::string text;
};
// Appends the entries of `Menus` when the script is loaded: each table entry with a numeric
// MENU_ID and a text MENU_TEXT; other entries are skipped with a log line. Returns true when
// the script is loaded and `Menus` is a table read to its end; a walk that Lua cannot finish
// (the table changed under it, the budget ran out) appends nothing and returns false.
bool ReadScriptMenus(std::vector<ScriptMenuItem>& out);
