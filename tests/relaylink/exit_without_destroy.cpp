// A host that logs in and ends without CASC_Destroy: run by the signalling tests, it must
// exit cleanly while its keep-alive thread and connection are still alive.
//   relaylink_exit_without_destroy <address> <port>
// Exit status: 0 after a normal end; 2 bad arguments; 3 the login or request failed.
#include <cstdlib>
#include <cstring>
#include <thread>

#include "relaylink/cascade_settings.h"
#include "relaylink/relaylink_cascade.h"

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    relaylink::SetTickMs(5);
    relaylink::SetHeartbeatTicks(1);
    if (CASC_Init() != 0) return 3;
    stReqInit login{};
    std::strncpy(login.ip, argv[1], sizeof login.ip - 1);
    login.port = std::atoi(argv[2]);
    const int handle = CASC_Login(&login);
    if (handle <= 0) return 3;
    stPtz ptz{};
    std::strcpy(ptz.camCode, "dome-exit");
    if (CASC_PTZCtrl(handle, &ptz) != 0) return 3;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));  // heartbeats under way
    return 0;                                                    // no CASC_Destroy
}
