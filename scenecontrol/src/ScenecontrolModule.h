// The module's count of live objects and server locks, which DllCanUnloadNow reads.
#pragma once

namespace scenecontrol {
void ObjectCreated();
void ObjectDestroyed();
}  // namespace scenecontrol
