// CPBForComProto: wraps packed cascade requests into the platform payloads that the IO
// client sends: PlayViewParamMsg (stream start and stop) and PTZCtrlParamMsg (PTZ). It keeps
// the last message of each kind; building the next one of a kind frees the previous one.
//
// Thread-safety: the PlayViewParamMsg slot is used by stream requests only, under their
// lock; the PTZCtrlParamMsg slot by PTZ requests only, under theirs. A returned message is
// valid until the next build of its kind.
#pragma once

#include <memory>
#include <string>

#include "protocol/CommunicationProto.pb.h"

namespace relaylink {

class CPBForComProto {
  public:
    CPBForComProto() = default;
    virtual ~CPBForComProto() = default;
    CPBForComProto(const CPBForComProto&) = delete;
    CPBForComProto& operator=(const CPBForComProto&) = delete;

    // monitorNO = camera code, the payload field = `bytes` (whole, zero bytes included),
    // clientNo = client id. The message stays owned by this object; null when it cannot be
    // allocated.
    sendImgInfo::PlayViewParamMsg* pack_playviewparam(const std::string& camcode, const std::string& bytes,
                                                      const std::string& client_id);
    sendImgInfo::PTZCtrlParamMsg* pack_ptzctrlparam(const std::string& camcode, const std::string& bytes,
                                                    const std::string& client_id);

    // The process's one object.
    static CPBForComProto& Instance();

  private:
    std::unique_ptr<sendImgInfo::PlayViewParamMsg> playview_;
    std::unique_ptr<sendImgInfo::PTZCtrlParamMsg> ptzctrl_;
};

}  // namespace relaylink
