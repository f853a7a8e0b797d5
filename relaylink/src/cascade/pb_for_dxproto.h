// CPBForDXProto: packs the cascade requests (stream start, stream stop, PTZ) as serialised
// cascpackage::DXProtocolMessage bytes, each with the next number of the process's one
// request counter as its seqId (1, 2, 3, ... from load; stream and PTZ requests share it).
//
// Thread-safety: every member may be called from any thread; the counter is atomic, so no
// two requests get the same number.
#pragma once

#include <cstdint>
#include <string>

#include "relaylink/relaylink_cascade.h"

namespace relaylink {

class CPBForDXProto {
  public:
    CPBForDXProto() = default;
    virtual ~CPBForDXProto() = default;
    CPBForDXProto(const CPBForDXProto&) = delete;
    CPBForDXProto& operator=(const CPBForDXProto&) = delete;

    // The serialised request, or an empty string (null record, out of memory), logged.
    std::string pack_startrealstream(const stReqRealStream* param);
    std::string pack_stoprealstream(int session);
    // `handle` is not part of the request.
    std::string pack_ptzcontrol(int handle, const stPtz* param);

    // The process's one object.
    static CPBForDXProto& Instance();

    // The bytes of each request with a given seqId: the packers above draw the number and
    // call these. Empty when the message cannot be built.
    static std::string StartRequestBytes(const stReqRealStream& param, int64_t seq);
    static std::string StopRequestBytes(int session, int64_t seq);
    static std::string PtzRequestBytes(const stPtz& param, int64_t seq);
};

// Text of a fixed-size field: up to its NUL, at most `limit` bytes.
template <size_t N>
std::string FieldText(const char (&field)[N], size_t limit = N) {
    size_t length = 0;
    const size_t bound = limit < N ? limit : N;
    while (length < bound && field[length] != '\0') ++length;
    return std::string(field, length);
}

}  // namespace relaylink
