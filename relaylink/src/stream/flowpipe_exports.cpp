// The stream exports of relaylink.
#include "cascade_log.h"
#include "relaylink/relaylink_stream.h"
#include "stream/stream_control.h"

extern "C" {

int FLOWPIPE_StartRealStream(stStreamParam* param) {
    CASCADE_LOG(3, "FLOWPIPE_StartRealStream", "FLOWPIPE_StartRealStream in!");
    // Blocks until the connect finishes; the handle arrives earlier, through
    // `param->session_callback`, so another thread can stop a start still connecting.
    const int result = relaylink::CStreamControl::Instance().startrealstream(param);
    CASCADE_LOG(3, "FLOWPIPE_StartRealStream", "FLOWPIPE_StartRealStream out!");
    return result;
}

int FLOWPIPE_StopRealStream(void* session) {
    CASCADE_LOG(3, "FLOWPIPE_StopRealStream", "FLOWPIPE_StopRealStream in!");
    // Gives 0 even for an unknown or already stopped handle, so the result cannot tell whether
    // anything was stopped.
    const int result = relaylink::CStreamControl::Instance().stoprealstream(session);
    CASCADE_LOG(3, "FLOWPIPE_StopRealStream", "FLOWPIPE_StopRealStream out!");
    return result;
}

}  // extern "C"
