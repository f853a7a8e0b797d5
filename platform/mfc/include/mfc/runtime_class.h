// Run-time class information of the MFC layer: a class that says DECLARE_DYNAMIC(name) in its
// body and IMPLEMENT_DYNAMIC(name, base) in its source answers GetRuntimeClass() with a record
// of its name and its base's record, so callers can ask whether an object is of a class or
// derived from it. RUNTIME_CLASS(CWnd) and RUNTIME_CLASS(CDialog) are the layer's own roots.
//
// Threads: the records are constant; any thread may read them.
#pragma once

#include <cstring>

#include "win32/types.h"

struct CRuntimeClass {
    const char* m_lpszClassName;
    const CRuntimeClass* m_pBaseClass;  // null for a root

    // TRUE when this class is `base` or derives from it.
    BOOL IsDerivedFrom(const CRuntimeClass* base) const {
        for (const CRuntimeClass* c = this; c; c = c->m_pBaseClass)
            if (c == base) return TRUE;
        return FALSE;
    }
};

// The record of a class: its kRuntimeClass for a class that declares one; the layer's own
// classes have specialisations.
template <typename T>
const CRuntimeClass* AfxRuntimeClassOf() {
    return &T::kRuntimeClass;
}
class CWnd;
class CDialog;
template <>
const CRuntimeClass* AfxRuntimeClassOf<CWnd>();
template <>
const CRuntimeClass* AfxRuntimeClassOf<CDialog>();

#define RUNTIME_CLASS(class_name) (AfxRuntimeClassOf<class_name>())

#define DECLARE_DYNAMIC(class_name)                       \
  public:                                                 \
    static const CRuntimeClass kRuntimeClass;             \
    virtual const CRuntimeClass* GetRuntimeClass() const; \
                                                          \
  private:

#define IMPLEMENT_DYNAMIC(class_name, base_name)                                          \
    const CRuntimeClass class_name::kRuntimeClass{#class_name, RUNTIME_CLASS(base_name)}; \
    const CRuntimeClass* class_name::GetRuntimeClass() const {                            \
        return &class_name::kRuntimeClass;                                                \
    }
