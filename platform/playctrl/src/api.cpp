// The VPLAY_* entry points: the handle table and the reference count of the library.
#include <map>
#include <memory>
#include <mutex>

#include "media.h"
#include "playctrl/playctrl_testing.h"
#include "port.h"

namespace playctrl {
// Turns each port number into a shared Port object and forwards the call to that object's method
// of nearly the same name. The table's mutex covers just the lookup, so the forwarded call runs
// unlocked, and the reference it holds keeps the Port alive even if another thread frees the
// handle meanwhile. Ports enter the table in VPLAY_GetPlayHandle and leave it through
// VPLAY_FreePlayHandle or the last VPLAY_Fini, which take them out first and stop them afterwards.
// Forwarded calls clear the thread's last error before they run, so a later VPLAY_GetLastError
// speaks of that call.
int LastError();

namespace {

// Process-wide state; every field is read and written with the mutex held.
struct Table {
    std::mutex mutex;
    // The table owns one reference per open port; calls in progress hold further ones.
    std::map<int, std::shared_ptr<Port>> ports;
    // The next number to give out. It only counts up, so a stale handle cannot reach a newer port
    // unless SetNextHandle moves it back.
    int next = 1;
    int users = 0;
};

Table& table() {
    static Table* t = new Table;  // never destroyed: ports may outlive static destruction order
    return *t;
}

// Returns a copy of the reference made under the lock, or null for an unknown number. A bare
// pointer could dangle once the lock is released.
std::shared_ptr<Port> Find(int port) {
    Table& t = table();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto it = t.ports.find(port);
    return it == t.ports.end() ? nullptr : it->second;
}

}  // namespace
}  // namespace playctrl

using playctrl::Fail;

// Runs `call` on the port, or fails with VPLAY_ERR_PORT for an unknown one.
#define WITH_PORT(port, call)                  \
    do {                                       \
        auto p = playctrl::Find(port);         \
        if (!p) return Fail(VPLAY_ERR_PORT);   \
        playctrl::SetLastError(VPLAY_NOERROR); \
        return p->call;                        \
    } while (0)

// Only counts the user. VPLAY_GetPlayHandle does not look at this count, so it hands out ports
// without it.
int VPLAY_Init() {
    auto& t = playctrl::table();
    std::lock_guard<std::mutex> lock(t.mutex);
    ++t.users;
    return 0;
}

// With two users, the first call lowers the count to 1 and returns; the second reaches 0 and
// closes the ports. A call without a matching VPLAY_Init fails and leaves the count at 0.
int VPLAY_Fini() {
    auto& t = playctrl::table();
    // Declared outside the locked block so that the ports outlive the lock and are stopped and
    // released without it.
    std::map<int, std::shared_ptr<playctrl::Port>> ports;
    {
        std::lock_guard<std::mutex> lock(t.mutex);
        if (t.users == 0) return Fail(VPLAY_ERR_ORDER);
        if (--t.users > 0) return 0;
        ports.swap(t.ports);  // the last user leaves: every port still open is freed
    }
    // Stop waits for the port thread, whose callback may itself be calling a VPLAY function that
    // needs the table mutex; holding the mutex here would deadlock. Such a callback now finds its
    // port unknown.
    for (auto& [id, port] : ports) port->Stop();
    return 0;
}

int VPLAY_GetPlayHandle(void*) {
    auto& t = playctrl::table();
    std::lock_guard<std::mutex> lock(t.mutex);
    // Checked before the increment, which would otherwise overflow; INT32_MAX itself is never
    // handed out.
    if (t.next == INT32_MAX) return Fail(VPLAY_ERR_ALLOC);
    int id = t.next++;
    t.ports[id] = std::make_shared<playctrl::Port>(id);
    return id;
}

// The entry is removed before stopping, so of two threads freeing the same port one gets it and
// the other gets VPLAY_ERR_PORT.
int VPLAY_FreePlayHandle(int port) {
    std::shared_ptr<playctrl::Port> p;
    {
        auto& t = playctrl::table();
        std::lock_guard<std::mutex> lock(t.mutex);
        auto it = t.ports.find(port);
        if (it == t.ports.end()) return Fail(VPLAY_ERR_PORT);
        p = std::move(it->second);
        t.ports.erase(it);
    }
    // Outside the lock for the same reason as in VPLAY_Fini. The object goes away when the last
    // call still using it returns.
    p->Stop();
    return 0;
}

// Bypasses WITH_PORT, which would clear the very value being asked for; reading it twice gives the
// same answer.
int VPLAY_GetLastError() {
    return playctrl::LastError();
}

int VPLAY_SetTransFormatCallback(int port, VPLAY_TransFormatCB callback, void* user) {
    WITH_PORT(port, SetTransFormatCallback(callback, user));
}
// The table mutex is already free when the transform callback runs, so that callback can call
// other VPLAY functions.
int VPLAY_InputTransformData(int port, int type, const uint8_t* data, int64_t length) {
    WITH_PORT(port, InputTransformData(type, data, length));
}

// Needs no port, and reports every refusal as VPLAY_ERR_PARA. Success leaves an earlier error of
// the thread in place.
int VPLAY_AnalyzeMediaHead(const uint8_t* data, int length, VPLAY_MEDIAHEAD_INFO* info) {
    if (!playctrl::AnalyzeHeader(data, length, info)) return Fail(VPLAY_ERR_PARA);
    return 0;
}

int VPLAY_SetStreamOpenMode(int port, int mode) {
    WITH_PORT(port, SetStreamOpenMode(mode));
}
int VPLAY_SetDisplayBuf(int port, int frames) {
    WITH_PORT(port, SetDisplayBuf(frames));
}
int VPLAY_OpenStream(int port, const uint8_t* header, int length, int64_t poolSize) {
    WITH_PORT(port, OpenStream(header, length, poolSize));
}
int VPLAY_Play(int port, HWND window) {
    WITH_PORT(port, Play(window));
}
int VPLAY_Stop(int port) {
    WITH_PORT(port, Stop());
}
int VPLAY_InputStreamData(int port, const uint8_t* data, int length, int) {
    WITH_PORT(port, InputStreamData(data, length));
}
int VPLAY_RefreshPlay(int port) {
    WITH_PORT(port, RefreshPlay());
}
int VPLAY_RenderPrivateData(int port, int kind, bool on) {
    WITH_PORT(port, RenderPrivateData(kind, on));
}
int VPLAY_ThrowBFrameNum(int port, int n) {
    WITH_PORT(port, ThrowBFrameNum(n));
}
int VPLAY_SetDecodeFrameType(int port, int type) {
    WITH_PORT(port, SetDecodeFrameType(type));
}

int VPLAY_SetDrawCallback(int port, VPLAY_DrawCB callback, void* user) {
    WITH_PORT(port, SetDrawCallback(callback, user));
}
int VPLAY_SetEncTypeChangeCallBack(int port, VPLAY_EncChangeCB callback, void* user) {
    WITH_PORT(port, SetEncTypeChangeCallBack(callback, user));
}

int VPLAY_GetPictureSize(int port, int* width, int* height) {
    WITH_PORT(port, GetPictureSize(width, height));
}
int VPLAY_GetCurrentFrameRate(int port) {
    WITH_PORT(port, GetCurrentFrameRate());
}
// An unknown port's -1 widens to a 64-bit -1, which stays distinct from 0 for no picture.
int64_t VPLAY_GetSpecialDataEx(int port) {
    WITH_PORT(port, GetSpecialDataEx());
}
int VPLAY_GetPortStats(int port, VPLAY_PORT_STATS* stats) {
    WITH_PORT(port, GetStats(stats));
}

int VPLAY_SetColorParam(int port, int brightness, int contrast, int saturation, int hue) {
    WITH_PORT(port, SetColorParam(brightness, contrast, saturation, hue));
}
int VPLAY_GetColorParam(int port, int* brightness, int* contrast, int* saturation, int* hue) {
    WITH_PORT(port, GetColorParam(brightness, contrast, saturation, hue));
}

int VPLAY_StartSnapShot(int port, const VPLAY_SNAPSHOT_PARAM* param, VPLAY_SnapShotCB callback, void* user) {
    WITH_PORT(port, StartSnapShot(param, callback, user));
}
int VPLAY_StopSnapShot(int port) {
    WITH_PORT(port, StopSnapShot());
}

int VPLAY_PlaySoundShare(int port) {
    WITH_PORT(port, PlaySoundShare());
}
int VPLAY_StopSoundShare(int port) {
    WITH_PORT(port, StopSoundShare());
}
int VPLAY_SetVolume(int port, int volume) {
    WITH_PORT(port, SetVolume(volume));
}
// The result is a state, so 0 here means sound off and not success.
int VPLAY_GetSoundState(int port, int* volume) {
    WITH_PORT(port, GetSoundState(volume));
}

int VPLAY_EnterDigitalZoom(int port, HWND zoomWindow, VPLAY_DrawCB callback, void* user) {
    WITH_PORT(port, EnterDigitalZoom(zoomWindow, callback, user));
}
int VPLAY_LeaveDigitalZoom(int port) {
    WITH_PORT(port, LeaveDigitalZoom());
}
int VPLAY_SetDisplayZoom(int port, const VPLAY_ZOOM_RECT* rect) {
    WITH_PORT(port, SetDisplayZoom(rect));
}
int VPLAY_GetDisplayZoom(int port, VPLAY_ZOOM_RECT* rect) {
    WITH_PORT(port, GetDisplayZoom(rect));
}

int VPLAY_FEC_Enable(int port) {
    WITH_PORT(port, FecEnable(true));
}
int VPLAY_FEC_Disable(int port) {
    WITH_PORT(port, FecEnable(false));
}
int VPLAY_FEC_GetSubPort(int port, unsigned* subPort, int placeType, int correctType) {
    WITH_PORT(port, FecGetSubPort(subPort, placeType, correctType));
}
int VPLAY_FEC_SetWnd(int port, unsigned subPort, HWND window) {
    WITH_PORT(port, FecSetWnd(subPort, window));
}
int VPLAY_FEC_SetCallBack(int port, unsigned subPort, VPLAY_FecDrawCB callback, void* user) {
    WITH_PORT(port, FecSetCallBack(subPort, callback, user));
}
int VPLAY_FEC_GetParam(int port, unsigned subPort, VPLAY_FEC_PARAM* param) {
    WITH_PORT(port, FecGetParam(subPort, param));
}
int VPLAY_FEC_SetParam(int port, unsigned subPort, const VPLAY_FEC_PARAM* param) {
    WITH_PORT(port, FecSetParam(subPort, param));
}
int VPLAY_FEC_DelSubPort(int port, unsigned subPort) {
    WITH_PORT(port, FecDelSubPort(subPort));
}

int VPLAY_OpenFile(int port, const char* path) {
    WITH_PORT(port, OpenFile(path));
}
int VPLAY_SetFileEndCallback(int port, VPLAY_FileEndCB callback, void* user) {
    WITH_PORT(port, SetFileEndCallback(callback, user));
}
int VPLAY_Pause(int port, int pause) {
    WITH_PORT(port, Pause(pause));
}
int VPLAY_OneByOne(int port) {
    WITH_PORT(port, OneByOne());
}
int VPLAY_FileOneByOneBack(int port) {
    WITH_PORT(port, OneByOneBack());
}
int VPLAY_SetFilePlayPos(int port, float position) {
    WITH_PORT(port, SetFilePlayPos(position));
}
int64_t VPLAY_GetFileTotalFrames(int port) {
    WITH_PORT(port, GetFileTotalFrames());
}
int64_t VPLAY_GetFileCurrentFrame(int port) {
    WITH_PORT(port, GetFileCurrentFrame());
}
int VPLAY_GetFileTime(int port) {
    WITH_PORT(port, GetFileTime());
}
int VPLAY_GetFilePlayedTime(int port) {
    WITH_PORT(port, GetFilePlayedTime());
}

namespace playctrl::testing {

// Negative values are ignored, 0 is accepted. Picking a number still in use would make
// VPLAY_GetPlayHandle replace that port's table entry without stopping it.
void SetNextHandle(int next) {
    if (next < 0) return;
    auto& t = playctrl::table();
    std::lock_guard<std::mutex> lock(t.mutex);
    t.next = next;
}

}  // namespace playctrl::testing
