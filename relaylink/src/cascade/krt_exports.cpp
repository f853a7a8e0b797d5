// The runtime's scoped lock as this library's own export: the tile wall takes KRT_Guard
// (constructor, destructor, Release) from relaylink. The guard is header-inline in krt, so
// this one file is built without inlining (see CMakeLists.txt): its calls emit the
// members into the library's dynamic symbol table.
#include "krt/krt.h"

namespace relaylink {

// Uses the guard out of line so its members are emitted here.
void ExportedGuardAnchor(KRT_Mutex* mutex) {
    KRT_Guard guard(mutex);
    guard.Release();
}

}  // namespace relaylink
