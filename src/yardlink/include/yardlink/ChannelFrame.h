// The platform channel's frame: every ProtocolMessage travels as
//   N (4 bytes, big-endian)  then  N bytes of AES-128-ECB ciphertext
// of the serialised message followed by PKCS#7 padding (1 to 16 bytes of the pad count).
// N is a positive multiple of 16; a reader accepts at most kMaxFrameLen.
//
// The writer (pb2Stream) and the reader (RunFrameLoop / HandleFrame) are used by the IO
// client's connections and by any peer that speaks the channel (the sample platform
// server). The key is the process's channel key setting (yardlink/settings.h). The usual
// messages (a Header with at most a Response and an APIMsg) are written and read by the
// codec's own wire code, everything else by protobuf; the bytes are protobuf's either way.
//
// Thread-safety: no shared state beyond the key setting; call from any thread. Each thread
// keeps its own cipher contexts, keyed once for as long as the key stays the same.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "netcore/IOBuffer.h"
#include "protocol/CommunicationProto.pb.h"
#include "yardlink/settings.h"

namespace BASE_IO {

// Largest body length a reader accepts (0xff000).
inline constexpr int kMaxFrameLen = 1044480;

// Pads and encrypts (encrypt true) or decrypts and unpads (false) `inLen` bytes of `in`
// into `out` with the channel key. *outLen holds the capacity of `out` on entry, which
// must be at least inLen + 16, and the number of output bytes on return.
// Encrypting L bytes gives (L / 16 + 1) * 16 bytes. Decrypting N bytes (a multiple of 16)
// reads the last plaintext byte as the pad count c and gives N - c bytes when c < N, else
// 0 bytes; the padding is not checked further.
// Returns 0, or -1 for a null pointer, inLen <= 0, a capacity too small, or (decrypt) a
// length that is not a multiple of 16. Logs nothing.
int ORV_SslAes(const unsigned char* in, unsigned char* out, bool encrypt, int inLen, int* outLen);
// The same with an explicit key.
int ORV_SslAesWithKey(const yardlink::ChannelKey& key, const unsigned char* in, unsigned char* out,
                      bool encrypt, int inLen, int* outLen);

// Sets up the cipher library and registers `before_cleanup` (may be null) to run before
// the library's own clean-up at process exit. Call once. True when ready.
bool InitCipherLibrary(void (*before_cleanup)());

// Writes one frame of `message` (serialised without testing required fields) to `stream`,
// building it in place at the end of the stream's buffer.
// Returns 0; 3 when a buffer cannot be allocated; 17 when encryption fails (a message that
// serialises to zero bytes). Nothing is written on failure.
int pb2Stream(const sendImgInfo::ProtocolMessage& message, IOBuffer::OStream& stream);

// Receives one decoded frame: its plaintext (the serialised message exactly as received;
// valid during the call only) and the message parsed from it, which the sink may take
// (Swap) instead of copying.
using FrameSink = std::function<void(std::string_view plaintext, sendImgInfo::ProtocolMessage& message)>;

enum class FrameLoopResult {
    kDone,     // every complete frame was handled; what is left is an incomplete frame
    kTooLong,  // the frame at the head declares more than kMaxFrameLen: close the connection
};

// Handles every complete frame at the head of `in`, in order: each is decoded with
// HandleFrame and consumed, also when it fails to decode (one bad frame does not disturb
// the next). Stops with kTooLong, consuming nothing more, as soon as a frame's length
// prefix declares more than kMaxFrameLen, whether or not its body has arrived; the stream
// cannot be read further and the caller closes the connection.
FrameLoopResult RunFrameLoop(IOBuffer* in, const FrameSink& sink);

// Decodes the n-byte body at the head of `in` and hands the message to `sink`. The body is
// deciphered in place and not consumed: the caller consumes it next. Returns 0 when
// delivered, -1 (with a log line) when the body does not decrypt or does not parse as a
// complete ProtocolMessage.
int HandleFrame(int n, IOBuffer* in, const FrameSink& sink);

}  // namespace BASE_IO
