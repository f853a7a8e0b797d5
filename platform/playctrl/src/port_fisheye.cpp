// The fisheye correction sub-ports' views, drawn on the port thread after each picture.

#include <set>

#include "display.h"
#include "fisheye.h"
#include "media.h"
#include "port.h"

namespace playctrl {
namespace {
constexpr int kTargetFisheyePicture = 2;
}

void Port::ShowFisheyeViews(const std::vector<std::pair<unsigned, SubPort>>& subs, const int color[4]) {
    // Tables of deleted sub-ports go; the others stay until their view or size changes.
    std::set<unsigned> live;
    for (const auto& entry : subs) live.insert(entry.first);
    for (auto it = dewarp_.begin(); it != dewarp_.end();)
        it = live.count(it->first) ? std::next(it) : dewarp_.erase(it);

    // 4:2:0 pictures in the neutral colour setting are remapped from their planes (see
    // DewarpMap), made into row pairs once for all views; the others, and every picture with
    // VPLAY_SCALER=swscale, are converted to B, G, R, X once and remapped from that.
    const AVFrame* frame = last_frame_;
    const libyuv::YuvConstants* matrix = Renderer::LibyuvMatrix(frame, color);
    const bool planar = matrix != nullptr;
    bool paired = false, converted = false;
    for (const auto& [sub, s] : subs) {
        if (!s.window) continue;
        const int w = frame->width, h = frame->height;
        Canvas canvas(s.window, w, h);
        if (!canvas.valid()) continue;
        const VPLAY_SURFACE& surface = canvas.surface();
        auto& map = dewarp_[sub];
        if (!map) map = std::make_unique<DewarpMap>();
        map->Prepare(FisheyeView::From(s.placeType, s.correctType, s.param), w, h, surface.width,
                     surface.height);
        bool from_planes = planar && map->ServesI420();
        if (from_planes && !paired) {
            if (!fisheye_pairs_) fisheye_pairs_ = std::make_unique<RowPairs>();
            paired = fisheye_pairs_->From(frame->data, frame->linesize, w, h);
        }
        if (from_planes && paired) {
            map->ApplyI420(*fisheye_pairs_, matrix, surface.pixels, surface.stride);
        } else {
            if (!converted && !renderer_->ToBgrx(kTargetFisheyePicture, frame, color, &fisheye_picture_))
                return;
            converted = true;
            map->Apply(fisheye_picture_.data(), w * 4, surface.pixels, surface.stride);
        }
        if (s.callback) s.callback(s.user, 0, 0, surface.hdc, surface.width, surface.height);
    }
}

}  // namespace playctrl
