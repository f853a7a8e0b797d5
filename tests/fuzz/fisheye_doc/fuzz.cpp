// The fisheye parameter document reader on arbitrary text. A document it takes must write
// back and read again; floats may round to six digits on the first write, after which the
// text is stable.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FishEyeDoc.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    int layout = 0;
    FishEyeDocBoxMap boxes;
    FishEyeParamMap views;
    if (!ReadFishEyeDoc(text, layout, boxes, views)) return 0;

    std::string written;
    Check(WriteFishEyeDoc(layout, boxes, views, written));
    int layout2 = 0;
    FishEyeDocBoxMap boxes2;
    FishEyeParamMap views2;
    Check(ReadFishEyeDoc(written, layout2, boxes2, views2));
    Check(layout2 == layout);
    Check(boxes2.size() == boxes.size() && views2.size() == views.size());
    std::string again;
    Check(WriteFishEyeDoc(layout2, boxes2, views2, again));
    Check(again == written);
    return 0;
}
