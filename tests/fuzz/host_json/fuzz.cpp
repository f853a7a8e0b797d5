// libFuzzer target: the preview and snap command texts (JSON from the web page).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "PreviewJson.h"
#include "qlog/qlog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        qlog::set_threshold(6);
        return true;
    }();
    (void)quiet;
    std::string text(reinterpret_cast<const char*>(data), size);  // the pipe hands terminated texts
    auto block = std::make_unique<PreviewParamBlock>();
    ParsePreviewJson(text.c_str(), block.get());
    SnapUploadTask task;
    ParseSnapJson(text.c_str(), &task);
    return 0;
}
