// How the host's own skinned windows (bottom toolbar, layout panel, tip windows, label dialog)
// use the skin engine: one surface per window built from a named form, controls found by
// caption, every control operation preceded by the selection of that control, user texts
// taken from language keys, and clicks arriving as WM_DUI_LBUTTONUP with the control object.
//
// Ownership: the skin is the live-view dialog's, the surfaces and control objects the
// engine's; nothing here releases them. Threads: the UI thread only, since the selection and
// the operation after it must not be separated by another call.
#pragma once

#include <string>

#include "velum/Velum.h"

// The wide form of a text in the ANSI code page; null and "" give "".
void AnsiToWide(std::wstring& output, const char* text);

namespace skinaccess {

// The surface of form `form` on `host`, or null (null skin, unknown form, no window).
IDirectUI* BuildSurface(IDUIRes* skin, const char* form, HWND host);
// The control of the surface with this caption, or null (null surface, no such control).
IDUIControlBase* FindControl(IDirectUI* surface, const char* caption);

// A resource of the skin by type (DUI_RESTYPE_IMAGE, DUI_RESTYPE_OBJECT, ...) and ANSI name,
// or null.
void* GetResObject(IDUIRes* skin, long type, const std::string& name);

// The language text of a key in the ANSI code page ("" for an unknown key).
std::string LanText(const char* key);

// Each operation selects the control first; a null control is skipped.
void SetText(IDUIControlBase* control, const std::wstring& text);
void SetKeyText(IDUIControlBase* control, const char* key);
void SetToolTip(IDUIControlBase* control, const std::wstring& text);
void SetKeyToolTip(IDUIControlBase* control, const char* key);
void SetKeyDefaultText(IDUIControlBase* control, const char* key);
// A number ("%d") as a control's text.
void SetNumber(IDUIControlBase* control, int number);
void SetVisible(IDUIControlBase* control, bool visible, bool second, bool third);
void SetEnable(IDUIControlBase* control, bool enable);
void SetPressed(IDUIControlBase* control, bool pressed);
void SetCheck(IDUIControlBase* control, bool checked);
// The height of a control's box, and the height a text needs in it (at its width, on as many
// lines as the control wraps it to); 0 for a null control.
long GetHeight(IDUIControlBase* control);
long GetTextHeight(IDUIControlBase* control, const std::wstring& text);
// An edit's text length (0 for a null control) and its text in the ANSI code page.
long GetTextLength(IDUIControlBase* control);
std::string GetAnsiText(IDUIControlBase* control);

}  // namespace skinaccess
