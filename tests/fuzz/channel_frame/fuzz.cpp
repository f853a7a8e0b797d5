// The platform channel's reader on raw bytes from the server: length prefixes, decryption,
// padding and the message parse.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "netcore/IOBuffer.h"
#include "yardlink/ChannelFrame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    BASE_IO::IOBuffer in;
    in.Append(reinterpret_cast<const char*>(data), size);
    BASE_IO::RunFrameLoop(&in, [](std::string_view plaintext, sendImgInfo::ProtocolMessage& message) {
        (void)plaintext.size();
        (void)message.header().command();
    });
    return 0;
}
