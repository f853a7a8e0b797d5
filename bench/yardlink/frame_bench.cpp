// Frame codec throughput beside raw OpenSSL EVP AES-128-ECB over a buffer of the frame's
// size, in the same run. The baseline is set up as well as it can be: one cipher context,
// keyed once before the loop, encrypting or decrypting in place of nothing else. The
// codec's cost over it is serialisation, framing, padding and the copies around them.
//
//   yardlink_frame_bench [--pin_cpu=N] [--benchmark_...]
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/bench_main.h"
#include "yardlink/ChannelFrame.h"

namespace {

sendImgInfo::ProtocolMessage Payload(size_t bytes) {
    sendImgInfo::ProtocolMessage m;
    m.mutable_header()->set_command(sendImgInfo::UPLOADIMG_REQ);
    m.mutable_header()->set_seqid(1);
    m.mutable_apimsg()->set_param(std::string(bytes, 'x'));
    return m;
}

// The frame body's size for a payload of `bytes`: what the cipher has to run over.
size_t BodySize(size_t bytes) {
    BASE_IO::IOBuffer frame;
    BASE_IO::IOBuffer::OStream os(&frame);
    BASE_IO::pb2Stream(Payload(bytes), os);
    return static_cast<size_t>(frame.BytesConsumable()) - 4;
}

// AES-128-ECB over the frame body's size, without padding, with the channel key and one
// context keyed once; `encrypt` 1 encrypts, 0 decrypts.
void RawEvpEcb(benchmark::State& state, int encrypt) {
    const size_t n = BodySize(static_cast<size_t>(state.range(0)));
    std::vector<unsigned char> in(n, 0x5A), out(n + 16);
    const yardlink::ChannelKey key = yardlink::GetChannelKey();
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_CipherInit_ex(ctx, EVP_aes_128_ecb(), nullptr, key.data(), nullptr, encrypt);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    for (auto _ : state) {
        int len = 0;
        EVP_CipherUpdate(ctx, out.data(), &len, in.data(), static_cast<int>(n));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    EVP_CIPHER_CTX_free(ctx);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_RawEvpEcbEncrypt(benchmark::State& state) {
    RawEvpEcb(state, 1);
}

// One frame written into an output buffer that is emptied (keeping its memory) between
// frames, as a connection's writer does.
void BM_FrameWrite(benchmark::State& state) {
    const sendImgInfo::ProtocolMessage m = Payload(static_cast<size_t>(state.range(0)));
    BASE_IO::IOBuffer buf;
    for (auto _ : state) {
        buf.Clear();
        BASE_IO::IOBuffer::OStream os(&buf);
        benchmark::DoNotOptimize(BASE_IO::pb2Stream(m, os));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_RawEvpEcbDecrypt(benchmark::State& state) {
    RawEvpEcb(state, 0);
}

// One frame read from the input buffer: decrypted, parsed and handed to the sink. The
// buffer is refilled with a batch of frames outside the timing, as the socket would.
void BM_FrameRead(benchmark::State& state) {
    BASE_IO::IOBuffer frame;
    BASE_IO::IOBuffer::OStream os(&frame);
    BASE_IO::pb2Stream(Payload(static_cast<size_t>(state.range(0))), os);
    const std::string bytes(frame.Data(), static_cast<size_t>(frame.BytesConsumable()));
    const size_t batch = std::max<size_t>(1, (4u << 20) / bytes.size());
    int64_t delivered = 0;
    const BASE_IO::FrameSink sink = [&](std::string_view, const sendImgInfo::ProtocolMessage&) {
        ++delivered;
    };
    BASE_IO::IOBuffer in;
    for (auto _ : state) {
        if (in.IsEmpty()) {
            state.PauseTiming();
            for (size_t i = 0; i < batch; ++i) in.Append(bytes.data(), bytes.size());
            state.ResumeTiming();
        }
        const int n = in.IndexOfLen(BASE_IO::kMaxFrameLen);
        BASE_IO::HandleFrame(n, &in, sink);
        in.Consume(n);
    }
    if (delivered != static_cast<int64_t>(state.iterations())) state.SkipWithError("frames lost");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

#define SIZES ->Arg(64)->Arg(1024)->Arg(16 * 1024)->Arg(256 * 1024)
BENCHMARK(BM_RawEvpEcbEncrypt) SIZES;
BENCHMARK(BM_FrameWrite) SIZES;
BENCHMARK(BM_RawEvpEcbDecrypt) SIZES;
BENCHMARK(BM_FrameRead) SIZES;

}  // namespace

PROJECT_BENCH_MAIN()
