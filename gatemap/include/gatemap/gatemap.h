// gatemap: one login handle per access gateway, shared by the whole process.
//
// Every ZULOPerInit that returns 0 or GATEMAP_CLIENT_NOT_INITED counts one user and must be
// matched by one ZULOPerFini. The first user creates the map; the last one's fini logs every
// remembered handle out (ascending gateway id), finishes zul_client when it was initialised and
// deletes the map. While zul_client is not initialised, each init tries again.
//
// Thread-safety: every function may be called from any thread.
#pragma once

// ZULOPerInit: zul_client could not be initialised (the user is counted all the same).
constexpr int GATEMAP_CLIENT_NOT_INITED = -2;

extern "C" {
// 0 when zul_client is initialised; GATEMAP_CLIENT_NOT_INITED when its init failed;
// -1 when the map cannot be created (the user is not counted).
int ZULOPerInit();
// Ends one user's share; 0. Does nothing when there is no user.
int ZULOPerFini();
// The login handle of the gateway (> 0), logging in with `login_info` (a ZUL_LOGIN_INFO,
// passed through to ZUL_Login and not kept) only when the id has none yet. -1 without a map,
// for a null record, a negative id or while zul_client is not initialised; a failed login's
// non-positive result is passed through and nothing is remembered.
int AddZulInfo(int zul_id, void* login_info);
// The remembered handle, or -1 when the id has none or there is no map.
int GetZulClientHandleByZulId(int zul_id);
// Forgets every remembered handle without logging it out; logging out is then the caller's
// job (the last fini only logs out handles still remembered).
void ClearZULClientHandleMap();
}
