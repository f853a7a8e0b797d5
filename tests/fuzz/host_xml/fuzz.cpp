// libFuzzer target: the XML command texts (from the web page), and the built texts read back.
#include <cstddef>
#include <cstdint>
#include <string>

#include "PreviewXml.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::string code, content;
    int value = 0, kind = 1;
    PtzPointRecord point{};
    ParsePtz3dModeXml(text, &code, &value);
    ParsePtzSpeedXml(text, &code, &value);
    if (ParseExceptionInfoXml(text, &code, &content)) {
        std::string built = BuildExceptionInfoXml(code.c_str(), content.c_str());
        std::string again_code, again_content;
        if (!content.empty() && content.find('\0') == std::string::npos &&
            (!ParseExceptionInfoXml(built, &again_code, &again_content) || again_content != content))
            __builtin_trap();  // a built text must read back as what was put in
    }
    ParsePtzSetResultXml(text, &code, &point, &kind);
    return 0;
}
