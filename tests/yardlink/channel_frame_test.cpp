// The channel frame codec: AES-128-ECB with the channel's padding rules, the frame
// writer, and the frame loop over a connection's input buffer.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "qlog/qlog.h"
#include "yardlink/ChannelFrame.h"

using namespace BASE_IO;
using Buf = std::vector<unsigned char>;

namespace {

// The settings read their YARDLINK_* environment variables once, on first use.
// Clearing them before main runs lets these tests check the built-in defaults whatever
// the environment of the run.
[[maybe_unused]] const bool kEnvironmentCleared = [] {
    unsetenv("YARDLINK_CHANNEL_KEY");
    unsetenv("YARDLINK_REPLY_WAIT_MS");
    unsetenv("YARDLINK_CONNECT_TIMEOUT_MS");
    return true;
}();

// The example key of FIPS-197. It also serves as the other key in the wrong-key tests, so it must
// differ from the default channel key.
const yardlink::ChannelKey kFipsKey = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                                       0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f};

// Plain AES-128-ECB without padding, the reference the codec is checked against.
Buf RawEcb(const yardlink::ChannelKey& key, const Buf& in, bool encrypt) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    EVP_CipherInit_ex(ctx, EVP_aes_128_ecb(), nullptr, key.data(), nullptr, encrypt);
    // Padding is switched off so that the tests see and choose the padding bytes themselves. Input
    // must then be whole 16-byte blocks, and Update puts out all of them, so no final call is
    // needed.
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    Buf out(in.size() + 16);
    int n = 0;
    EVP_CipherUpdate(ctx, out.data(), &n, in.data(), static_cast<int>(in.size()));
    EVP_CIPHER_CTX_free(ctx);
    out.resize(static_cast<size_t>(n));
    return out;
}

Buf Encrypt(const Buf& plain) {
    // The codec wants room for the input plus 16 bytes, and this gives one more. `len` goes in as
    // the capacity and comes back as the number of bytes written.
    Buf out(plain.size() + 17);
    int len = static_cast<int>(out.size());
    EXPECT_EQ(ORV_SslAes(plain.data(), out.data(), true, static_cast<int>(plain.size()), &len), 0);
    out.resize(static_cast<size_t>(len));
    return out;
}

sendImgInfo::ProtocolMessage Message(sendImgInfo::CommandType command, int64_t seq, size_t api_bytes = 0) {
    sendImgInfo::ProtocolMessage m;
    m.mutable_header()->set_command(command);
    m.mutable_header()->set_seqid(seq);
    // With 0 the apimsg field stays unset; other sizes serve to make frames of different lengths.
    if (api_bytes) m.mutable_apimsg()->set_param(std::string(api_bytes, 'x'));
    return m;
}

std::string Frame(const sendImgInfo::ProtocolMessage& m) {
    IOBuffer buf;
    IOBuffer::OStream os(&buf);
    EXPECT_EQ(pb2Stream(m, os), 0);
    return std::string(buf.Data(), static_cast<size_t>(buf.BytesConsumable()));
}

std::string RawFrame(const Buf& body) {
    const auto n = static_cast<uint32_t>(body.size());
    // The prefix is the body length in big-endian order: 20 bytes give 00 00 00 14. The body goes
    // in as it is, without encryption, so a test can build frames the writer would never produce.
    std::string s{static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                  static_cast<char>(n)};
    return s + std::string(body.begin(), body.end());
}

struct Collected {
    std::vector<std::string> plaintexts;
    std::vector<int64_t> seqs;
    // The sink holds a pointer to this object, which must stay in place while the loop runs. The
    // plaintext is copied, as a view need not stay valid after the call.
    FrameSink sink() {
        return [this](std::string_view plain, const sendImgInfo::ProtocolMessage& m) {
            plaintexts.emplace_back(plain);
            seqs.push_back(m.header().seqid());
        };
    }
};

}  // namespace

TEST(ChannelCipher, MatchesTheAesKnownAnswerBlockAndPadsAFullBlock) {
    // FIPS-197 appendix C.1.
    const Buf plain = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                       0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
    const Buf expected = {0x69, 0xc4, 0xe0, 0xd8, 0x6a, 0x7b, 0x04, 0x30,
                          0xd8, 0xcd, 0xb7, 0x80, 0x70, 0xb4, 0xc5, 0x5a};
    Buf out(40);
    int len = static_cast<int>(out.size());
    ASSERT_EQ(ORV_SslAesWithKey(kFipsKey, plain.data(), out.data(), true, 16, &len), 0);
    // A 16-byte input is already whole blocks, yet it gets a further block of padding: 16 + 16 =
    // 32.
    ASSERT_EQ(len, 32);
    EXPECT_EQ(Buf(out.begin(), out.begin() + 16), expected);
    // ECB blocks are independent, so the padding block can be decrypted alone; it holds sixteen
    // bytes of value 16.
    EXPECT_EQ(RawEcb(kFipsKey, Buf(out.begin() + 16, out.begin() + 32), false), Buf(16, 0x10));
    EXPECT_EQ(Buf(out.begin() + 32, out.end()), Buf(8, 0));  // the rest of the capacity is zeroed
}

TEST(ChannelCipher, PadsEveryLengthAroundTheBlockSizeAndRoundTrips) {
    const yardlink::ChannelKey key = yardlink::GetChannelKey();
    for (int len = 1; len <= 100; ++len) {
        Buf plain(static_cast<size_t>(len));
        // Multiplying by 7, an odd number, gives each position a different byte within one input,
        // so a shifted or swapped block cannot pass for the right one.
        for (int i = 0; i < len; ++i) plain[static_cast<size_t>(i)] = static_cast<unsigned char>(i * 7 + len);
        const Buf cipher = Encrypt(plain);
        // Length 15 gives a pad of 1 and 16 bytes of ciphertext, 16 gives 16 and 32, and 17 gives
        // 15 and 32.
        const int pad = 16 - len % 16;
        ASSERT_EQ(static_cast<int>(cipher.size()), (len / 16 + 1) * 16) << len;
        // Checking against plain ECB first matters: a round trip alone would also pass if both
        // directions shared the same mistake.
        const Buf raw = RawEcb(key, cipher, false);
        EXPECT_EQ(Buf(raw.begin(), raw.begin() + len), plain) << len;
        EXPECT_EQ(Buf(raw.begin() + len, raw.end()),
                  Buf(static_cast<size_t>(pad), static_cast<unsigned char>(pad)))
            << len;

        Buf back(cipher.size() + 16);
        int back_len = static_cast<int>(back.size());
        ASSERT_EQ(ORV_SslAes(cipher.data(), back.data(), false, static_cast<int>(cipher.size()), &back_len),
                  0);
        back.resize(static_cast<size_t>(back_len));
        EXPECT_EQ(back, plain) << len;
    }
}

TEST(ChannelCipher, RefusesBadArguments) {
    Buf in(32, 1), out(64);
    struct Case {
        const char* name;
        const unsigned char* in;
        unsigned char* out;
        bool encrypt;
        int in_len;
        int capacity;
        bool null_len;
    };
    // Each case breaks one rule and keeps the other arguments valid, so the -1 has a single cause.
    // The capacity 47 is one below 32 + 16, and -16 is a multiple of the block size, so only its
    // sign is wrong.
    const Case cases[] = {
        {"null input", nullptr, out.data(), true, 16, 64, false},
        {"null output", in.data(), nullptr, true, 16, 64, false},
        {"null length", in.data(), out.data(), true, 16, 64, true},
        {"empty input", in.data(), out.data(), true, 0, 64, false},
        {"negative input", in.data(), out.data(), false, -16, 64, false},
        {"capacity below input + 16", in.data(), out.data(), true, 32, 47, false},
        {"decrypt capacity below input + 16", in.data(), out.data(), false, 32, 47, false},
        {"decrypt not a block multiple", in.data(), out.data(), false, 20, 64, false},
    };
    for (const Case& c : cases) {
        // Set again for each case, because the parameter is both capacity and result.
        int len = c.capacity;
        EXPECT_EQ(ORV_SslAes(c.in, c.out, c.encrypt, c.in_len, c.null_len ? nullptr : &len), -1) << c.name;
    }
}

TEST(ChannelCipher, UnpadsByTheLastByteOnly) {
    struct Case {
        size_t n;
        unsigned char last;
        int expected_len;
    };
    // The length left is n minus the last byte taken as unsigned, but not below 0: 256 - 0xC8
    // (200) = 56, 32 - 0x1F (31) = 1, and 32 - 255 gives 0. A last byte of 0 removes nothing, and
    // counts above the block size are accepted.
    const Case cases[] = {{32, 0x00, 32}, {256, 0xC8, 56}, {32, 0xFF, 0},
                          {32, 0x20, 0},  {32, 0x1F, 1},   {16, 0x03, 13}};
    const yardlink::ChannelKey key = yardlink::GetChannelKey();
    for (const Case& c : cases) {
        // The filler 0xAB never equals the count in the last byte, so a codec that checked all the
        // padding bytes would refuse these inputs.
        Buf plain(c.n, 0xAB);
        plain.back() = c.last;
        // Encrypted without the codec, which would add correct padding of its own.
        const Buf cipher = RawEcb(key, plain, true);
        Buf out(c.n + 16);
        int len = static_cast<int>(out.size());
        ASSERT_EQ(ORV_SslAes(cipher.data(), out.data(), false, static_cast<int>(c.n), &len), 0);
        EXPECT_EQ(len, c.expected_len) << c.n << " last " << int(c.last);
        EXPECT_EQ(Buf(out.begin(), out.begin() + len), Buf(plain.begin(), plain.begin() + len));
    }
}

TEST(ChannelFrameWriter, WritesTheLengthThenTheCiphertext) {
    // The heartbeat request of a fresh connection: header { command 4, seqId 1 }.
    const std::string frame = Frame(Message(sendImgInfo::HEARTBEAT_REQ, 1));
    // Six serialised bytes are padded by 10 to one block of 16, and the prefix adds 4.
    ASSERT_EQ(frame.size(), 20u);
    // The explicit length is needed because the literal contains null bytes, at which the string
    // would otherwise end.
    EXPECT_EQ(frame.substr(0, 4), std::string("\0\0\0\x10", 4));
    Buf out(32);
    int len = 32;
    ASSERT_EQ(
        ORV_SslAes(reinterpret_cast<const unsigned char*>(frame.data() + 4), out.data(), false, 16, &len), 0);
    // In protobuf's encoding 0A 04 opens field 1 with 4 bytes, 08 04 is its command and 10 01 its
    // seqId.
    EXPECT_EQ(std::string(out.begin(), out.begin() + len), std::string("\x0A\x04\x08\x04\x10\x01", 6));

    // 40 serialised bytes give a 48-byte ciphertext.
    sendImgInfo::ProtocolMessage m = Message(sendImgInfo::LOGIN_REQ, 1);
    m.mutable_loginreq()->set_gatewayno(std::string(30, 'g'));
    // The header takes 6 bytes and the login request 34: 30 for the text and 4 for two tags and
    // two lengths. 40 / 16 * 16 + 16 = 48, which is 0x30.
    ASSERT_EQ(m.ByteSizeLong(), 40u);
    EXPECT_EQ(Frame(m).substr(0, 4), std::string("\0\0\0\x30", 4));
}

TEST(ChannelFrameWriter, AnEmptyMessageIsNotFramed) {
    qlog::Capture capture;
    IOBuffer buf;
    IOBuffer::OStream os(&buf);
    // An empty message serialises to no bytes, which the cipher refuses as empty input. The writer
    // passes that on as 17 and leaves the buffer untouched, without even a length prefix.
    EXPECT_EQ(pb2Stream(sendImgInfo::ProtocolMessage(), os), 17);
    EXPECT_TRUE(buf.IsEmpty());
    EXPECT_TRUE(capture.contains("ORV_SslAes fail. Aes Encrypt fail.", 5));
}

TEST(ChannelFrameLoop, DeliversWholeFramesInOrderAsTheyArrive) {
    const std::string stream = Frame(Message(sendImgInfo::PTZCTRL_REQ, 1, 3)) +
                               Frame(Message(sendImgInfo::CAPTURE_REQ, 2, 200)) +
                               Frame(Message(sendImgInfo::LOGIN_RESP, 3));
    // All at once, then byte by byte: the same frames come out.
    for (size_t chunk : {stream.size(), size_t{1}, size_t{7}}) {
        IOBuffer in;
        Collected got;
        for (size_t at = 0; at < stream.size(); at += chunk) {
            in.Append(stream.data() + at, std::min(chunk, stream.size() - at));
            // Run after every piece: kDone is also the answer when only part of a frame is there,
            // and the rest stays buffered for the next run.
            ASSERT_EQ(RunFrameLoop(&in, got.sink()), FrameLoopResult::kDone);
        }
        EXPECT_EQ(got.seqs, (std::vector<int64_t>{1, 2, 3})) << chunk;
        EXPECT_TRUE(in.IsEmpty());
    }
}

TEST(ChannelFrameLoop, ABadFrameIsDroppedAndTheNextStillDelivered) {
    struct Case {
        const char* name;
        std::string frame;
        const char* log;
    };
    // The last byte 0x5A is 90, more than the 32 bytes present, so unpadding leaves nothing.
    // Decryption itself succeeds, and it is the parsing step that turns the frame down.
    Buf junk(32, 0x5A);
    const Buf junk_cipher = RawEcb(yardlink::GetChannelKey(), junk, true);
    // The plaintext is a valid heartbeat, 6 bytes and ten padding bytes of value 10, so the key is
    // the only thing wrong with it.
    const Buf wrong_key = RawEcb(
        kFipsKey, Buf{0x0A, 0x04, 0x08, 0x04, 0x10, 0x01, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10}, true);
    const Case cases[] = {
        {"length 20", RawFrame(Buf(20, 1)), "Decrypy data fail."},
        {"length 0", RawFrame(Buf()), "Decrypy data fail."},
        {"garbage plaintext", RawFrame(junk_cipher), "ProtocolMessage from decrypy fail."},
        {"wrong key", RawFrame(wrong_key), "ProtocolMessage from decrypy fail."},
    };
    for (const Case& c : cases) {
        qlog::Capture capture;
        IOBuffer in;
        // The good frame follows directly in the same buffer, so it is delivered only if the loop
        // skips exactly the prefix and the body of the bad one.
        const std::string stream = c.frame + Frame(Message(sendImgInfo::HEARTBEAT_RESP, 8));
        in.Append(stream.data(), stream.size());
        Collected got;
        EXPECT_EQ(RunFrameLoop(&in, got.sink()), FrameLoopResult::kDone) << c.name;
        EXPECT_EQ(got.seqs, std::vector<int64_t>{8}) << c.name;
        EXPECT_TRUE(capture.contains(c.log, 5)) << c.name;
        EXPECT_TRUE(in.IsEmpty()) << c.name;
    }
}

TEST(ChannelFrameLoop, ATruncatedFrameWaitsWithoutConsuming) {
    const std::string frame = Frame(Message(sendImgInfo::HEARTBEAT_RESP, 4, 50));
    // The cuts fall inside the prefix, right after it with no body, and one byte before the end.
    // As nothing is consumed, the next run can read the prefix again from the start.
    for (size_t cut : {size_t{1}, size_t{3}, size_t{4}, frame.size() - 1}) {
        IOBuffer in;
        in.Append(frame.data(), cut);
        Collected got;
        EXPECT_EQ(RunFrameLoop(&in, got.sink()), FrameLoopResult::kDone);
        EXPECT_TRUE(got.seqs.empty());
        EXPECT_EQ(in.BytesConsumable(), static_cast<int>(cut));
    }
}

TEST(ChannelFrameLoop, RefusesAnOversizedLengthAsSoonAsItsPrefixArrives) {
    // The first value is one above kMaxFrameLen and the second is the largest int. The third would
    // be -16 as a signed int, and a signed comparison with the limit would let it through.
    for (uint32_t n : {uint32_t{1044481}, uint32_t{0x7FFFFFFF}, uint32_t{0xFFFFFFF0}}) {
        qlog::Capture capture;
        IOBuffer in;
        const std::string prefix{static_cast<char>(n >> 24), static_cast<char>(n >> 16),
                                 static_cast<char>(n >> 8), static_cast<char>(n)};
        const std::string before = Frame(Message(sendImgInfo::HEARTBEAT_RESP, 1));
        const std::string bytes = before + prefix + "abc";
        in.Append(bytes.data(), bytes.size());
        Collected got;
        EXPECT_EQ(RunFrameLoop(&in, got.sink()), FrameLoopResult::kTooLong) << n;
        // The whole frame ahead of the bad prefix is still delivered before the loop gives up.
        EXPECT_EQ(got.seqs, std::vector<int64_t>{1});
        EXPECT_EQ(in.BytesConsumable(), 7);  // the refused prefix stays; the caller closes
        // The log shows the declared length, also where it does not fit an int.
        EXPECT_TRUE(capture.contains(
            "The message get from iobuffer too long. return length[" + std::to_string(n) + "].", 5))
            << n;
    }
}

TEST(ChannelFrameLoop, TheLargestAcceptedFrameIsDecoded) {
    // L = 1044464 .. 1044479 serialised bytes give N = 1044480.
    sendImgInfo::ProtocolMessage m = Message(sendImgInfo::UPLOADIMG_RESP, 5);
    m.mutable_apimsg()->set_param(std::string(1044460, 'p'));
    // Tags, lengths and the header add between 4 and 19 bytes to the text, which puts the sum in
    // the range above. For its lower end, 1044464 / 16 * 16 + 16 = 1044480.
    ASSERT_EQ(m.ByteSizeLong() / 16 * 16 + 16, static_cast<size_t>(kMaxFrameLen));
    const std::string frame = Frame(m);
    ASSERT_EQ(frame.size(), static_cast<size_t>(kMaxFrameLen) + 4);
    IOBuffer in;
    in.Append(frame.data(), frame.size());
    Collected got;
    EXPECT_EQ(RunFrameLoop(&in, got.sink()), FrameLoopResult::kDone);
    EXPECT_EQ(got.seqs, std::vector<int64_t>{5});
}

TEST(ChannelSettings, TheKeyIsASettingAndBadValuesAreRefused) {
    // The key is shared by the whole process, so it is kept here and put back below for the other
    // tests. The checks in between are EXPECTs, since a failing ASSERT would return before the
    // restore.
    const yardlink::ChannelKey original = yardlink::GetChannelKey();
    EXPECT_EQ(original, yardlink::kDefaultChannelKey);

    yardlink::ChannelKey parsed{};
    // Both upper and lower case hex digits are accepted.
    EXPECT_TRUE(yardlink::ParseChannelKey("000102030405060708090a0B0c0D0e0F", &parsed));
    EXPECT_EQ(parsed, kFipsKey);
    for (const char* bad :
         {"", "0001", "000102030405060708090a0b0c0d0e0f00", "000102030405060708090a0b0c0d0e0g"}) {
        // Starts from a known value to show that a refused text leaves the output alone. The texts
        // are too short, too long, or of the right length with one character that is no hex digit.
        yardlink::ChannelKey untouched = original;
        EXPECT_FALSE(yardlink::ParseChannelKey(bad, &untouched)) << bad;
        EXPECT_EQ(untouched, original);
    }

    // Frames follow the setting: written under one key, unreadable under another.
    const std::string frame = Frame(Message(sendImgInfo::HEARTBEAT_RESP, 3));
    yardlink::SetChannelKey(kFipsKey);
    IOBuffer in;
    in.Append(frame.data(), frame.size());
    Collected got;
    // The unreadable frame is dropped from the buffer, not kept, which is why the same buffer can
    // take the next frame below.
    RunFrameLoop(&in, got.sink());
    EXPECT_TRUE(got.seqs.empty());
    const std::string under_new_key = Frame(Message(sendImgInfo::HEARTBEAT_RESP, 4));
    in.Append(under_new_key.data(), under_new_key.size());
    RunFrameLoop(&in, got.sink());
    EXPECT_EQ(got.seqs, std::vector<int64_t>{4});
    yardlink::SetChannelKey(original);

    EXPECT_EQ(yardlink::GetReplyWaitMs(), yardlink::kDefaultReplyWaitMs);
    EXPECT_FALSE(yardlink::SetReplyWaitMs(0));
    // The literal pins the default: comparing only with the named constant would not notice a
    // change of its value. It also shows that the refused 0 left the setting as it was.
    EXPECT_EQ(yardlink::GetReplyWaitMs(), 10000);
    EXPECT_EQ(yardlink::GetConnectTimeoutMs(), 5000);
    EXPECT_FALSE(yardlink::SetConnectTimeoutMs(0));
    EXPECT_EQ(yardlink::GetConnectTimeoutMs(), yardlink::kDefaultConnectTimeoutMs);
}
