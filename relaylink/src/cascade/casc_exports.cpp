// The working CASC_* exports: each logs its entry and exit and runs the operation of the
// process's one CTransferCtrl.
#include "cascade/transfer_ctrl.h"
#include "cascade_log.h"
#include "relaylink/relaylink_cascade.h"

using relaylink::CTransferCtrl;

extern "C" {

// The user is counted inside init() before the client start is tried, so a -1 from here still has
// to be matched by one CASC_Destroy.
int CASC_Init() {
    CASCADE_LOG(3, "CASC_Init", "CASC_Init in!");
    if (!CTransferCtrl::Instance().init()) {
        CASCADE_LOG(5, "CASC_Init", "CASC_Init faild!");
        // This path leaves without the "out!" line: "in!" followed by "faild!" is a complete call
        // in the log.
        return -1;
    }
    CASCADE_LOG(3, "CASC_Init", "CASC_Init out!");
    return 0;
}

void CASC_Destroy() {
    CASCADE_LOG(3, "CASC_Destroy", "CASC_Destroy in!");
    CTransferCtrl::Instance().finit();
    CASCADE_LOG(3, "CASC_Destroy", "CASC_Destroy out!");
}

int CASC_Login(stReqInit* param) {
    CASCADE_LOG(3, "CASC_Login", "CASC_Login in!");
    const int result = CTransferCtrl::Instance().login(param);
    // Written for a refused login too, so "out!" marks the end of the call and not its success.
    CASCADE_LOG(3, "CASC_Login", "CASC_Login out!");
    return result;
}

int CASC_PTZCtrl(int handle, stPtz* param) {
    CASCADE_LOG(3, "CASC_PTZCtrl", "CASC_PTZCtrl in!");
    const int result = CTransferCtrl::Instance().ptzcontrol(handle, param);
    CASCADE_LOG(3, "CASC_PTZCtrl", "CASC_PTZCtrl out!");
    return result;
}

int CASC_StartRealStream(int handle, stReqRealStream* param) {
    CASCADE_LOG(3, "CASC_StartRealStream", "CASC_StartRealStream in!");
    // Only -1 means failure; 0 and other negative values are sessions the caller must keep for the
    // stop.
    const int result = CTransferCtrl::Instance().startrealstream(handle, param);
    CASCADE_LOG(3, "CASC_StartRealStream", "CASC_StartRealStream out!");
    return result;
}

int CASC_StopRealStream(int handle, int session) {
    CASCADE_LOG(3, "CASC_StopRealStream", "CASC_StopRealStream in!");
    // Takes the same lock as a start, so it waits while a start is still awaiting its reply.
    const int result = CTransferCtrl::Instance().stoprealstream(handle, session);
    CASCADE_LOG(3, "CASC_StopRealStream", "CASC_StopRealStream out!");
    return result;
}

}  // extern "C"
