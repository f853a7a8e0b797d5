// The platform channel's message parse on plaintext the fuzzer chooses: the bytes are
// encrypted into well-formed frames first, so every input gets past the cipher. Each input
// is cut into up to four messages sent back to back.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "netcore/IOBuffer.h"
#include "yardlink/ChannelFrame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    BASE_IO::IOBuffer in;
    for (std::string_view plain : fuzz::SplitInput(data, size, 4)) {
        if (plain.empty()) continue;
        std::vector<unsigned char> cipher(plain.size() + 32);
        int length = static_cast<int>(cipher.size());
        if (BASE_IO::ORV_SslAes(reinterpret_cast<const unsigned char*>(plain.data()), cipher.data(), true,
                                static_cast<int>(plain.size()), &length) != 0)
            continue;
        unsigned char prefix[4] = {
            static_cast<unsigned char>(length >> 24), static_cast<unsigned char>(length >> 16),
            static_cast<unsigned char>(length >> 8), static_cast<unsigned char>(length)};
        in.Append(reinterpret_cast<const char*>(prefix), 4);
        in.Append(reinterpret_cast<const char*>(cipher.data()), static_cast<size_t>(length));
    }
    BASE_IO::RunFrameLoop(&in, [](std::string_view plaintext, sendImgInfo::ProtocolMessage& message) {
        // What the client does with a reply: copy it and parse it again from its bytes.
        sendImgInfo::ProtocolMessage copy;
        copy.CopyFrom(message);
        sendImgInfo::ProtocolMessage again;
        (void)again.ParseFromArray(plaintext.data(), static_cast<int>(plaintext.size()));
        (void)copy.header().seqid();
        (void)copy.SerializeAsString();
    });
    return 0;
}
