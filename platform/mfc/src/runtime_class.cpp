/*
 * Defines static class descriptors for CWnd and CDialog, the latter pointing to the former, and
 * returns their addresses.
 */
#include "mfc/runtime_class.h"

namespace {
const CRuntimeClass kWndClass{"CWnd", nullptr};
const CRuntimeClass kDialogClass{"CDialog", &kWndClass};
}  // namespace

template <>
const CRuntimeClass* AfxRuntimeClassOf<CWnd>() {
    return &kWndClass;
}
template <>
const CRuntimeClass* AfxRuntimeClassOf<CDialog>() {
    return &kDialogClass;
}
