// gatemap: one login handle per access gateway, shared by the whole process.
//
// Every ZULOPerInit counts one user, also when zul_client could not be initialised (result
// -1), and must be matched by one ZULOPerFini; only an init that cannot create the map (no
// memory) counts no one. The first user creates the map; the last one's fini logs every
// remembered handle out (ascending gateway id), finishes zul_client when it was initialised and
// deletes the map. While zul_client is not initialised, each init tries again and AddZulInfo
// refuses logins (-1).
//
// Thread-safety: every function may be called from any thread.
#pragma once

extern "C" {
// 0 when zul_client is initialised. -1 when its init failed: the user is counted all the same
// and must still call ZULOPerFini; a later init tries again. Also -1, without counting the
// user, when the map cannot be created (memory exhausted).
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
