// Internals shared by the windows of the kit: the module-folder guard around skin loads, the
// skin wrappers (select the control, then operate; ANSI text in and out), language texts and
// the error log line.
#pragma once

#include <initializer_list>
#include <string>

#include "velum/Velum.h"
#include "win32/types.h"

namespace widgetkit {

// Makes the module folder current and returns the folder that was current before ("" when
// nothing was switched). LeaveModuleDir puts it back.
std::string EnterModuleDir();
void LeaveModuleDir(const std::string& saved);

// Restores the current folder on every way out of a skin load.
class ModuleDirGuard {
  public:
    ModuleDirGuard() : saved_(EnterModuleDir()) {}
    ~ModuleDirGuard() { LeaveModuleDir(saved_); }
    ModuleDirGuard(const ModuleDirGuard&) = delete;
    ModuleDirGuard& operator=(const ModuleDirGuard&) = delete;

  private:
    std::string saved_;
};

// OpenSkinA of a pair relative to the module folder, under the guard.
IDUIRes* OpenModuleSkin(const char* dui, const char* skn);

// Starts GDI+ once for the module (the snapshot list's first picture load); it runs until
// the library unloads.
void EnsureGdiplus();

// printf-style text of a language key holding only integer conversions: each %d, %i or %u
// takes the next number, %% gives %, and any other conversion is copied as it stands, so a
// translated text can never read arguments that are not there.
std::string FormatNumbers(const std::string& format, std::initializer_list<long> numbers);

// Text of a language key.
std::string LanText(const char* key);

// BSTR of ANSI text (caller frees), ANSI text of a BSTR ("" for null).
BSTR ToBstr(const std::string& text);
std::string FromBstr(BSTR text);

// The control selected for the next operation; null stays null.
IDUIControlBase* Select(IDUIControlBase* control);

}  // namespace widgetkit

// Logs "<line>\t<function>,message" at `level` with an empty module name.
#define WK_LOG(level, function, message, ...) \
    qlog::log(level, "", "<%d>\t<%s>," message, __LINE__, function, ##__VA_ARGS__)

// ---- Skin wrappers ----
IDirectUI* SkinCreateDirectUI(IDUIRes* skin, const std::string& name, HWND host);
IDUIControlBase* SkinFindControl(bool flag, IDirectUI* surface, const std::string& caption);
void* SkinGetResObject(bool flag, IDUIRes* skin, int type, const std::string& name, int reserved);
void SkinSetText(IDUIControlBase* control, const std::string& text);
void SkinSetText2(IDUIControlBase* control, const std::string& text);
std::string SkinGetText(IDUIControlBase* control);
std::string SkinGetEditText(IDUIControlBase* control);
void SkinSetEditSel(IDUIControlBase* control, int start, int end);
void SkinInitEdit(IDUIControlBase* control);
int SkinGetCheck(IDUIControlBase* control);
void SkinSetCheck(IDUIControlBase* control, int state);
void SkinSetVisible(IDUIControlBase* control, bool visible);
bool SkinAttachChildWnd(IDUIControlBase* control, HWND child);
long SkinTreeInsertItem(IDUIControlBase* tree, long parent, const std::string& text, bool flag);
bool SkinTreeExpandItem(IDUIControlBase* tree, long item);
// A control inside a container (a list item's form) by caption; null when missing.
IDUIControlBase* SkinFindChild(IDUIControlBase* container, const std::string& caption);
// Enables or disables a control (SetEnable with -1).
void SkinSetEnable(IDUIControlBase* control, bool enable);
