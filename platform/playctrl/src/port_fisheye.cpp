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

    bool converted = false;
    for (const auto& [sub, s] : subs) {
        if (!s.window) continue;
        if (!converted) {
            if (!renderer_->ToBgrx(kTargetFisheyePicture, last_frame_, color, &fisheye_picture_)) return;
            converted = true;
        }
        const int w = last_frame_->width, h = last_frame_->height;
        Canvas canvas(s.window, w, h);
        if (!canvas.valid()) continue;
        const VPLAY_SURFACE& surface = canvas.surface();
        auto& map = dewarp_[sub];
        if (!map) map = std::make_unique<DewarpMap>();
        map->Prepare(FisheyeView::From(s.placeType, s.correctType, s.param), w, h, surface.width,
                     surface.height);
        map->Apply(fisheye_picture_.data(), w * 4, surface.pixels, surface.stride);
        if (s.callback) s.callback(s.user, 0, 0, surface.hdc, surface.width, surface.height);
    }
}

}  // namespace playctrl
