#include "yardlink/ChannelFrame.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "yardlink_log.h"

namespace BASE_IO {
namespace {

constexpr int kBlock = 16;

// One cipher context per thread, set up again with the key on every call: nothing of the
// key is kept between calls beyond the context's own scratch space.
struct CipherContext {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~CipherContext() { EVP_CIPHER_CTX_free(ctx); }
};

EVP_CIPHER_CTX* ThreadCipher() {
    thread_local CipherContext context;
    return context.ctx;
}

// Runs AES-128-ECB without padding over `len` bytes (a multiple of 16).
bool EcbBlocks(EVP_CIPHER_CTX* ctx, const unsigned char* in, unsigned char* out, int len) {
    int produced = 0;
    if (len > 0 && EVP_CipherUpdate(ctx, out, &produced, in, len) != 1) return false;
    return produced == len;
}

bool StartCipher(EVP_CIPHER_CTX* ctx, const yardlink::ChannelKey& key, bool encrypt) {
    if (!ctx) return false;
    if (EVP_CipherInit_ex(ctx, EVP_aes_128_ecb(), nullptr, key.data(), nullptr, encrypt ? 1 : 0) != 1)
        return false;
    return EVP_CIPHER_CTX_set_padding(ctx, 0) == 1;
}

}  // namespace

int ORV_SslAesWithKey(const yardlink::ChannelKey& key, const unsigned char* in, unsigned char* out,
                      bool encrypt, int inLen, int* outLen) {
    if (!in || !out || !outLen) return -1;
    const int capacity = *outLen;
    if (inLen <= 0 || capacity < inLen || capacity - inLen < kBlock) return -1;
    EVP_CIPHER_CTX* ctx = ThreadCipher();
    if (!StartCipher(ctx, key, encrypt)) return -1;

    if (encrypt) {
        const int whole = inLen / kBlock * kBlock;
        const int pad = kBlock - inLen % kBlock;
        unsigned char last[kBlock];
        std::memcpy(last, in + whole, static_cast<size_t>(inLen - whole));
        std::memset(last + (inLen - whole), pad, static_cast<size_t>(pad));
        if (!EcbBlocks(ctx, in, out, whole) || !EcbBlocks(ctx, last, out + whole, kBlock)) return -1;
        const int total = whole + kBlock;
        std::memset(out + total, 0, static_cast<size_t>(capacity - total));
        *outLen = total;
        return 0;
    }

    if (inLen % kBlock != 0) return -1;
    if (!EcbBlocks(ctx, in, out, inLen)) return -1;
    std::memset(out + inLen, 0, static_cast<size_t>(capacity - inLen));
    const int count = out[inLen - 1];
    *outLen = count < inLen ? inLen - count : 0;
    return 0;
}

bool InitCipherLibrary(void (*before_cleanup)()) {
    if (OPENSSL_init_crypto(0, nullptr) != 1) return false;
    return !before_cleanup || OPENSSL_atexit(before_cleanup) == 1;
}

int ORV_SslAes(const unsigned char* in, unsigned char* out, bool encrypt, int inLen, int* outLen) {
    return ORV_SslAesWithKey(yardlink::GetChannelKey(), in, out, encrypt, inLen, outLen);
}

namespace {

// Per-thread working buffers of the writer and the reader: a frame's working copies reuse
// one allocation per thread instead of fresh ones (up to a megabyte each) per frame. A
// thread keeps what its largest frame needed.
struct Scratch {
    std::string plain;
    std::vector<unsigned char> first;
    std::vector<unsigned char> second;
};

Scratch& WriterScratch() {
    thread_local Scratch scratch;
    return scratch;
}

Scratch& ReaderScratch() {
    thread_local Scratch scratch;
    return scratch;
}

// Makes `buffer` hold at least n bytes; false when memory runs out.
bool Reserve(std::vector<unsigned char>& buffer, size_t n) {
    try {
        if (buffer.size() < n) buffer.resize(n);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace

int pb2Stream(const sendImgInfo::ProtocolMessage& message, IOBuffer::OStream& stream) {
    Scratch& scratch = WriterScratch();
    std::string& plain = scratch.plain;
    std::vector<unsigned char>& frame = scratch.first;
    constexpr const char* kNoMemory = "pb2Stream fail. Aes Encrypt new memory fail.";
    try {
        message.SerializePartialToString(&plain);
    } catch (const std::bad_alloc&) {
        // No memory for the serialised copy: an allocation failure, not an empty message.
        plain.clear();
        YLOG(5, "[errorcode=%d], %s", 3, kNoMemory);
        return 3;
    }
    const int len = static_cast<int>(plain.size());
    const size_t capacity = plain.size() + 17;
    if (!Reserve(frame, capacity + 4)) {
        YLOG(5, "[errorcode=%d], %s", 3, kNoMemory);
        return 3;
    }
    int out_len = static_cast<int>(capacity);
    if (ORV_SslAes(reinterpret_cast<const unsigned char*>(plain.data()), frame.data() + 4, true, len,
                   &out_len) != 0) {
        YLOG(5, "ORV_SslAes fail. Aes Encrypt fail.");
        return 17;
    }
    const auto n = static_cast<uint32_t>(out_len);
    frame[0] = static_cast<unsigned char>(n >> 24);
    frame[1] = static_cast<unsigned char>(n >> 16);
    frame[2] = static_cast<unsigned char>(n >> 8);
    frame[3] = static_cast<unsigned char>(n);
    stream.write(reinterpret_cast<const char*>(frame.data()), static_cast<size_t>(out_len) + 4);
    return 0;
}

int HandleFrame(int n, IOBuffer* in, const FrameSink& sink) {
    Scratch& scratch = ReaderScratch();
    std::vector<unsigned char>& body = scratch.first;
    std::vector<unsigned char>& plain = scratch.second;
    if (!Reserve(body, static_cast<size_t>(n) + 1)) {
        YLOG(5, "new buf fail.");
        return -1;
    }
    const int copied = in->CopyOut(reinterpret_cast<char*>(body.data()), n);
    if (copied < n) {
        YLOG(4, "Copy from out buffer exception. expect[%d] real[%d]", n, copied);
        std::memset(body.data() + copied, 0, static_cast<size_t>(n - copied));
    }

    const size_t capacity = static_cast<size_t>(n) + 17;
    if (!Reserve(plain, capacity)) {
        YLOG(5, "new encrypy buf fail.");
        return -1;
    }
    int plain_len = static_cast<int>(capacity);
    if (ORV_SslAes(body.data(), plain.data(), false, n, &plain_len) != 0) {
        YLOG(5, "Decrypy data fail.");
        return -1;
    }
    const std::string plaintext(reinterpret_cast<const char*>(plain.data()), static_cast<size_t>(plain_len));

    sendImgInfo::ProtocolMessage message;
    if (!message.ParseFromString(plaintext)) {
        YLOG(5, "ProtocolMessage from decrypy fail.");
        return -1;
    }
    // The scratch buffers are free again here: the sink may write frames of its own.
    sink(plaintext, message);
    return 0;
}

FrameLoopResult RunFrameLoop(IOBuffer* in, const FrameSink& sink) {
    for (;;) {
        const int n = in->IndexOfLen(kMaxFrameLen);
        if (n < 0) return FrameLoopResult::kDone;
        if (n > kMaxFrameLen) {
            // n is capped at INT_MAX; the log shows the length the peer declared.
            uint32_t declared = static_cast<uint32_t>(n);
            in->PeekLen(&declared);
            YLOG(5, "The message get from iobuffer too long. return length[%u].", declared);
            return FrameLoopResult::kTooLong;
        }
        HandleFrame(n, in, sink);
        in->Consume(n);
    }
}

}  // namespace BASE_IO
