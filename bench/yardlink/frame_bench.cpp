// Frame codec throughput beside raw OpenSSL EVP AES-128-ECB over a buffer of the same
// size, in the same run: the codec's cost over the cipher is serialisation, framing,
// padding and the copies around them.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <string>
#include <vector>

#include "yardlink/ChannelFrame.h"

namespace {

sendImgInfo::ProtocolMessage Payload(size_t bytes) {
    sendImgInfo::ProtocolMessage m;
    m.mutable_header()->set_command(sendImgInfo::UPLOADIMG_REQ);
    m.mutable_header()->set_seqid(1);
    m.mutable_apimsg()->set_param(std::string(bytes, 'x'));
    return m;
}

// AES-128-ECB over the state's size rounded up to whole blocks, without padding, with the
// channel key; `encrypt` 1 encrypts, 0 decrypts.
void RawEvpEcb(benchmark::State& state, int encrypt) {
    const size_t n = static_cast<size_t>(state.range(0)) / 16 * 16 + 16;
    std::vector<unsigned char> in(n, 0x5A), out(n + 16);
    const yardlink::ChannelKey key = yardlink::GetChannelKey();
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    for (auto _ : state) {
        EVP_CipherInit_ex(ctx, EVP_aes_128_ecb(), nullptr, key.data(), nullptr, encrypt);
        EVP_CIPHER_CTX_set_padding(ctx, 0);
        int len = 0;
        EVP_CipherUpdate(ctx, out.data(), &len, in.data(), static_cast<int>(n));
        benchmark::DoNotOptimize(out.data());
    }
    EVP_CIPHER_CTX_free(ctx);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_RawEvpEcbEncrypt(benchmark::State& state) {
    RawEvpEcb(state, 1);
}

void BM_FrameWrite(benchmark::State& state) {
    const sendImgInfo::ProtocolMessage m = Payload(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        BASE_IO::IOBuffer buf;
        BASE_IO::IOBuffer::OStream os(&buf);
        benchmark::DoNotOptimize(BASE_IO::pb2Stream(m, os));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_RawEvpEcbDecrypt(benchmark::State& state) {
    RawEvpEcb(state, 0);
}

void BM_FrameRead(benchmark::State& state) {
    BASE_IO::IOBuffer frame;
    BASE_IO::IOBuffer::OStream os(&frame);
    BASE_IO::pb2Stream(Payload(static_cast<size_t>(state.range(0))), os);
    const std::string bytes(frame.Data(), static_cast<size_t>(frame.BytesConsumable()));
    int64_t delivered = 0;
    const BASE_IO::FrameSink sink = [&](const std::string&, const sendImgInfo::ProtocolMessage&) {
        ++delivered;
    };
    BASE_IO::IOBuffer in;
    for (auto _ : state) {
        in.Append(bytes.data(), bytes.size());
        BASE_IO::RunFrameLoop(&in, sink);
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

BENCHMARK_MAIN();
