#include "yardlink/ChannelFrame.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "FrameWire.h"
#include "yardlink_log.h"

namespace BASE_IO {
namespace {

constexpr int kBlock = 16;

// One keyed cipher context per direction and thread. Keying a context costs far more than
// running a small frame through it, so a context keeps its key until a call asks for
// another one. ECB over whole blocks leaves no state behind between calls.
class KeyedCipher {
  public:
    explicit KeyedCipher(bool encrypt) : encrypt_(encrypt) {}
    ~KeyedCipher() { EVP_CIPHER_CTX_free(ctx_); }
    KeyedCipher(const KeyedCipher&) = delete;
    KeyedCipher& operator=(const KeyedCipher&) = delete;

    // The context keyed with `key`, or null when the cipher library refuses.
    EVP_CIPHER_CTX* For(const yardlink::ChannelKey& key) {
        if (keyed_ && key == key_) return ctx_;
        keyed_ = false;
        if (!ctx_ && !(ctx_ = EVP_CIPHER_CTX_new())) return nullptr;
        if (EVP_CipherInit_ex(ctx_, EVP_aes_128_ecb(), nullptr, key.data(), nullptr, encrypt_ ? 1 : 0) != 1 ||
            EVP_CIPHER_CTX_set_padding(ctx_, 0) != 1)
            return nullptr;
        key_ = key;
        keyed_ = true;
        version_ = 0;
        return ctx_;
    }
    // The context keyed with the channel key of the moment; the key is fetched again only
    // after it changed.
    EVP_CIPHER_CTX* ForChannelKey() {
        const uint64_t version = yardlink::ChannelKeyVersion();
        if (keyed_ && version == version_) return ctx_;
        if (!For(yardlink::GetChannelKey())) return nullptr;
        version_ = version;
        return ctx_;
    }
    // Forgets the key after a failed run, so the next call starts from a fresh set-up.
    void Reset() { keyed_ = false; }

  private:
    const bool encrypt_;
    EVP_CIPHER_CTX* ctx_ = nullptr;
    yardlink::ChannelKey key_{};
    uint64_t version_ = 0;  // the channel key's version when keyed with it, else 0
    bool keyed_ = false;
};

// Runs AES-128-ECB without padding over `len` bytes (a multiple of 16) through `cipher`, keyed
// with `key`, or with the channel key when null; `in` may equal `out`.
bool EcbBlocks(KeyedCipher& cipher, const yardlink::ChannelKey* key, const unsigned char* in,
               unsigned char* out, int len) {
    EVP_CIPHER_CTX* ctx = key ? cipher.For(*key) : cipher.ForChannelKey();
    if (!ctx) return false;
    int produced = 0;
    if (len > 0 && EVP_CipherUpdate(ctx, out, &produced, in, len) != 1) {
        cipher.Reset();
        return false;
    }
    return produced == len;
}

// A reader's working buffer for decrypted bytes, kept at the size of the largest frame it
// held.
using PlainBuffer = std::vector<unsigned char, UninitializedAllocator<unsigned char>>;

// What the codec keeps per thread: the two cipher contexts, and a reader's buffer and message,
// lent out to a call for its run (a nested call on the same thread finds them taken and makes
// its own).
struct ThreadState {
    KeyedCipher encryptor{true};
    KeyedCipher decryptor{false};
    PlainBuffer scratch;
    std::unique_ptr<sendImgInfo::ProtocolMessage> message;
    ~ThreadState();
};

// The calling thread's state is reached through a plain pointer in the initial-exec TLS
// model: one load from the thread pointer, where a thread_local object of a shared library
// costs a call into the dynamic loader per access (and a guard check for its construction).
// The object itself is owned by a thread_local that is touched only when it is made, so
// it goes with its thread.
__attribute__((tls_model("initial-exec"))) thread_local ThreadState* t_state = nullptr;

ThreadState::~ThreadState() {
    if (t_state == this) t_state = nullptr;
}

ThreadState& MakeThreadState() {
    thread_local std::unique_ptr<ThreadState> owner;
    owner = std::make_unique<ThreadState>();
    t_state = owner.get();
    return *owner;
}

inline ThreadState& State() {
    ThreadState* state = t_state;
    return state ? *state : MakeThreadState();
}

}  // namespace

int ORV_SslAesWithKey(const yardlink::ChannelKey& key, const unsigned char* in, unsigned char* out,
                      bool encrypt, int inLen, int* outLen) {
    if (!in || !out || !outLen) return -1;
    const int capacity = *outLen;
    if (inLen <= 0 || capacity < inLen || capacity - inLen < kBlock) return -1;

    if (encrypt) {
        const int whole = inLen / kBlock * kBlock;
        const int pad = kBlock - inLen % kBlock;
        unsigned char last[kBlock];
        std::memcpy(last, in + whole, static_cast<size_t>(inLen - whole));
        std::memset(last + (inLen - whole), pad, static_cast<size_t>(pad));
        KeyedCipher& cipher = State().encryptor;
        if (!EcbBlocks(cipher, &key, in, out, whole) || !EcbBlocks(cipher, &key, last, out + whole, kBlock))
            return -1;
        const int total = whole + kBlock;
        std::memset(out + total, 0, static_cast<size_t>(capacity - total));
        *outLen = total;
        return 0;
    }

    if (inLen % kBlock != 0) return -1;
    if (!EcbBlocks(State().decryptor, &key, in, out, inLen)) return -1;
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

// A message that held a frame larger than this is not kept for the next frame.
constexpr size_t kKeptMessageBytes = 1 << 20;

// Sizes `buffer` to n bytes; false when memory runs out.
bool Size(PlainBuffer& buffer, size_t n) {
    try {
        buffer.resize(n);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// From this payload size on, a frame's payload is enciphered from where it lies in the
// message instead of being copied next to its head first: the two further cipher calls cost
// less than the copy.
constexpr size_t kDirectPayload = 2048;
// The longest head enciphered from the small buffer (an envelope's head is at most 63 bytes).
constexpr size_t kMaxDirectHead = 4 * kBlock;

// Enciphers the frame body of an envelope-shaped `message` into `out` (body bytes) straight
// from the message: the head and the payload's first bytes as whole blocks from a small
// buffer, the payload's middle blocks from the message's own string, and its last bytes with
// the padding as one more block.
bool EncryptDirect(KeyedCipher& cipher, const sendImgInfo::ProtocolMessage& message,
                   const EnvelopeLayout& layout, unsigned char* out) {
    unsigned char first[kMaxDirectHead];
    const size_t head_blocks = (layout.head + kBlock - 1) / kBlock * kBlock;
    const size_t from_payload = head_blocks - layout.head;
    WriteEnvelopeHead(message, layout, first);
    const auto* payload = reinterpret_cast<const unsigned char*>(layout.payload.data());
    std::memcpy(first + layout.head, payload, from_payload);
    const size_t middle = (layout.payload.size() - from_payload) / kBlock * kBlock;
    const size_t rest = layout.payload.size() - from_payload - middle;
    unsigned char last[kBlock];
    std::memcpy(last, payload + from_payload + middle, rest);
    std::memset(last + rest, static_cast<int>(kBlock - rest), kBlock - rest);
    return EcbBlocks(cipher, nullptr, first, out, static_cast<int>(head_blocks)) &&
           EcbBlocks(cipher, nullptr, payload + from_payload, out + head_blocks, static_cast<int>(middle)) &&
           EcbBlocks(cipher, nullptr, last, out + head_blocks + middle, kBlock);
}

}  // namespace

int pb2Stream(const sendImgInfo::ProtocolMessage& message, IOBuffer::OStream& stream) {
    // The message is serialised straight into the output buffer, padded there and encrypted
    // in place: the frame's bytes are written once and enciphered once. The channel's usual
    // messages are written by hand (the same bytes as protobuf's); a large payload is
    // enciphered from where it lies.
    EnvelopeLayout layout;
    const bool envelope = MeasureEnvelope(message, &layout);
    const size_t size = envelope ? layout.Size() : message.ByteSizeLong();
    if (size == 0 || size > static_cast<size_t>(INT_MAX - 2 * kBlock)) {
        YLOG(5, "ORV_SslAes fail. Aes Encrypt fail.");
        return 17;
    }
    const size_t body = (size / kBlock + 1) * kBlock;
    IOBuffer* buffer = stream.buffer();
    unsigned char* frame;
    try {
        frame = reinterpret_cast<unsigned char*>(buffer->GrowTail(4 + body));
    } catch (const std::bad_alloc&) {
        YLOG(5, "[errorcode=%d], %s", 3, "pb2Stream fail. Aes Encrypt new memory fail.");
        return 3;
    }
    unsigned char* plain = frame + 4;
    KeyedCipher& cipher = State().encryptor;
    bool encrypted;
    if (envelope && layout.payload.size() >= kDirectPayload && layout.head <= kMaxDirectHead) {
        encrypted = EncryptDirect(cipher, message, layout, plain);
    } else {
        if (envelope) {
            WriteEnvelopeHead(message, layout, plain);
            if (!layout.payload.empty())
                std::memcpy(plain + layout.head, layout.payload.data(), layout.payload.size());
        } else {
            message.SerializeWithCachedSizesToArray(plain);
        }
        const size_t pad = body - size;
        std::memset(plain + size, static_cast<int>(pad), pad);
        encrypted = EcbBlocks(cipher, nullptr, plain, plain, static_cast<int>(body));
    }
    if (!encrypted) {
        buffer->ShrinkTail(4 + body);
        YLOG(5, "ORV_SslAes fail. Aes Encrypt fail.");
        return 17;
    }
    const auto n = static_cast<uint32_t>(body);
    frame[0] = static_cast<unsigned char>(n >> 24);
    frame[1] = static_cast<unsigned char>(n >> 16);
    frame[2] = static_cast<unsigned char>(n >> 8);
    frame[3] = static_cast<unsigned char>(n);
    return 0;
}

namespace {

// Deciphers the n-byte body at `plain` in place and hands its message to `sink`.
int DecodeInPlace(ThreadState& reader, unsigned char* plain, int n, const FrameSink& sink) {
    if (!EcbBlocks(reader.decryptor, nullptr, plain, plain, n)) {
        YLOG(5, "Decrypy data fail.");
        return -1;
    }
    const int count = plain[n - 1];
    const int plain_len = count < n ? n - count : 0;

    // The thread's message is filled again for each frame: its parts and their memory stay,
    // so a frame costs no allocation. A message that held a large frame is not kept: its
    // memory would stay with the thread. The channel's usual messages are read by hand;
    // anything else is parsed by protobuf.
    std::unique_ptr<sendImgInfo::ProtocolMessage> message = std::move(reader.message);
    struct GiveBackMessage {
        ThreadState& reader;
        std::unique_ptr<sendImgInfo::ProtocolMessage>& message;
        const bool keep;
        ~GiveBackMessage() {
            if (message && keep && !reader.message) reader.message = std::move(message);
        }
    } give_back_message{reader, message, plain_len <= static_cast<int>(kKeptMessageBytes)};
    if (!message) message = std::make_unique<sendImgInfo::ProtocolMessage>();
    if (!ReadEnvelope(plain, static_cast<size_t>(plain_len), message.get()) &&
        !message->ParseFromArray(plain, plain_len)) {
        YLOG(5, "ProtocolMessage from decrypy fail.");
        return -1;
    }
    sink(std::string_view(reinterpret_cast<const char*>(plain), static_cast<size_t>(plain_len)), *message);
    return 0;
}

// A body of which fewer than n bytes are buffered is deciphered in the thread's scratch
// buffer, the missing bytes read as zeros.
int DecodeShort(ThreadState& reader, int n, const IOBuffer& in, const FrameSink& sink) {
    YLOG(4, "Copy from out buffer exception. expect[%d] real[%d]", n, in.BytesConsumable());
    PlainBuffer scratch;
    scratch.swap(reader.scratch);
    struct GiveBack {
        ThreadState& reader;
        PlainBuffer& plain;
        ~GiveBack() {
            if (plain.capacity() > reader.scratch.capacity()) plain.swap(reader.scratch);
        }
    } give_back{reader, scratch};
    if (!Size(scratch, static_cast<size_t>(n))) {
        YLOG(5, "new encrypy buf fail.");
        return -1;
    }
    const int copied = in.CopyOut(reinterpret_cast<char*>(scratch.data()), n);
    std::memset(scratch.data() + copied, 0, static_cast<size_t>(n - copied));
    return DecodeInPlace(reader, scratch.data(), n, sink);
}

}  // namespace

int HandleFrame(int n, IOBuffer* in, const FrameSink& sink) {
    if (n <= 0 || n % kBlock != 0) {
        YLOG(5, "Decrypy data fail.");
        return -1;
    }
    // The body is deciphered where it lies in the input buffer; the caller consumes it next.
    ThreadState& reader = State();
    if (in->BytesConsumable() < n) return DecodeShort(reader, n, *in, sink);
    return DecodeInPlace(reader, reinterpret_cast<unsigned char*>(in->MutableData()), n, sink);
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
