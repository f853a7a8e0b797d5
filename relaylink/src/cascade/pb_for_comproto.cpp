/*
 * Puts already serialised request bytes into a platform message together with the camera code and
 * client id, and keeps that message in a slot of its kind. The caller gets a raw pointer into the
 * slot, so it must finish sending before the next build of that kind.
 */
#include "cascade/pb_for_comproto.h"

#include <new>

namespace relaylink {

CPBForComProto& CPBForComProto::Instance() {
    static CPBForComProto instance;
    return instance;
}

sendImgInfo::PlayViewParamMsg* CPBForComProto::pack_playviewparam(const std::string& camcode,
                                                                  const std::string& bytes,
                                                                  const std::string& client_id) {
    // The old message goes before the new one is allocated, so a failed allocation leaves the slot
    // empty and earlier pointers dangling.
    playview_.reset();
    playview_.reset(new (std::nothrow) sendImgInfo::PlayViewParamMsg);
    if (!playview_) return nullptr;
    playview_->set_monitorno(camcode);
    playview_->set_playviewparam(bytes);
    playview_->set_clientno(client_id);
    return playview_.get();
}

sendImgInfo::PTZCtrlParamMsg* CPBForComProto::pack_ptzctrlparam(const std::string& camcode,
                                                                const std::string& bytes,
                                                                const std::string& client_id) {
    ptzctrl_.reset();
    ptzctrl_.reset(new (std::nothrow) sendImgInfo::PTZCtrlParamMsg);
    if (!ptzctrl_) return nullptr;
    ptzctrl_->set_monitorno(camcode);
    ptzctrl_->set_ptzctrlparam(bytes);
    ptzctrl_->set_clientno(client_id);
    return ptzctrl_.get();
}

}  // namespace relaylink
