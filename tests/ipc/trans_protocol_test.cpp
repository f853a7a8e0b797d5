/*
 * Checks how messages are cut into framed fragments, how fragments are found again in a byte
 * block, and how they are joined into messages. Bytes and Packed make well-formed input, while
 * Fragment builds single fragments that may break the rules, such as an index equal to the count.
 * Receiver feeds blocks to one framer and gathers what comes out, so a test can spread a message
 * over several calls. A framer keeps state on both sides: the next packet id when packing and the
 * incomplete messages when unpacking. Tests that compare packed bytes or ids therefore start from
 * a fresh framer.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "golden.h"
#include "ipc/TransProtocol.h"
#include "qlog/qlog.h"

using ipc::CBufferGuard;
using ipc::CBufferPool;
using ipc::CByteBuffer;
using ipc::CIpcTransProtocol;
using ipc::TransFragment;

namespace {

// Takes the low eight bits of each number from a generator with a fixed seed, so the same size and
// seed give the same bytes on every run. Zero bytes can occur, which keeps the tests from relying
// on text ending at a null.
std::string Bytes(size_t size, unsigned seed = 1) {
    std::string s(size, '\0');
    std::mt19937 random(seed);
    for (char& c : s) c = static_cast<char>(random());
    return s;
}

// Each call uses up the framer's next packet id, so packing the same message twice with one framer
// gives blocks that differ in their headers.
std::string Packed(CIpcTransProtocol& framer, const std::string& message) {
    CByteBuffer out;
    EXPECT_TRUE(framer.Pack(message.data(), static_cast<unsigned long>(message.size()), out));
    return std::string(out.begin(), out.end());
}

// One fragment written by hand, for the cases a well-behaved packer never makes.
std::string Fragment(uint32_t id, uint32_t count, uint32_t index, const std::string& payload,
                     const char* end_marker = "EFG") {
    // Count and index go in unchecked, and PackFragment is expected to accept them even when they
    // contradict each other. The length is taken from the payload, so a test that needs a false
    // length has to patch the bytes afterwards.
    TransFragment f;
    f.packet_id = id;
    f.count = count;
    f.index = index;
    f.length = static_cast<uint32_t>(payload.size());
    if (!payload.empty()) {
        f.payload.reset(new char[payload.size()]);
        memcpy(f.payload.get(), payload.data(), payload.size());
    }
    CByteBuffer out;
    EXPECT_TRUE(CIpcTransProtocol::PackFragment(out, f));
    // The end marker takes the last four bytes of the fragment. Three are overwritten here and the
    // fourth stays as PackFragment wrote it, so "EFG" leaves a valid fragment and "XYZ" a broken
    // one. The text passed must have at least three characters.
    memcpy(out.data() + out.size() - 4, end_marker, 3);
    return std::string(out.begin(), out.end());
}

// Unpacks blocks and collects the delivered messages.
struct Receiver {
    // One call stands for one received block. The callback copies each message into a string of
    // its own, so the results stay valid after the block is gone.
    void Feed(const std::string& block) {
        framer.Unpack(
            block.data(), static_cast<unsigned long>(block.size()),
            [this](const char* data, unsigned long length) { messages.emplace_back(data, length); });
    }
    // Lives as long as the receiver, so fragments from one Feed can be completed by a later one.
    // Tests also reach it directly to set limits and read the pending counts.
    CIpcTransProtocol framer;
    std::vector<std::string> messages;
};

TEST(TransProtocol, FirstMessageMatchesTheGoldenFragment) {
    CIpcTransProtocol framer;
    // The packet id is part of the golden bytes, so this holds only for the first message of a new
    // framer.
    EXPECT_EQ(Packed(framer, "abc"), ReadGoldenHex("ipc/fragment_abc.hex"));
}

TEST(TransProtocol, PackCutsMessagesIntoFragmentsUpToTheLimit) {
    struct Case {
        size_t length;
        uint32_t fragments;
        uint32_t last_payload;
    };
    // A fragment carries at most 8192 bytes. 8193 bytes thus need two fragments with 1 byte in the
    // last, and 8388608 / 8192 gives 1024, the highest fragment count accepted.
    const Case cases[] = {{1, 1, 1},    {8191, 1, 8191},     {8192, 1, 8192},
                          {8193, 2, 1}, {3 * 8192, 3, 8192}, {8388608, 1024, 8192}};
    for (const Case& c : cases) {
        CIpcTransProtocol framer;
        std::string message = Bytes(c.length);
        CByteBuffer out(5, 'x');  // earlier contents stay
        ASSERT_TRUE(framer.Pack(message.data(), static_cast<unsigned long>(message.size()), out)) << c.length;
        // Each fragment adds 24 bytes: 20 of header before the payload and 4 of end marker after
        // it. For 8193 bytes that makes 5 + 8193 + 2 * 24 = 8246.
        ASSERT_EQ(out.size(), 5 + c.length + 24 * c.fragments) << c.length;
        EXPECT_EQ(std::string(out.begin(), out.begin() + 5), "xxxxx");
        // Walk the fragments back.
        unsigned long offset = 5;
        for (uint32_t i = 0; i < c.fragments; ++i) {
            TransFragment f;
            unsigned long consumed = 0;
            // The next offset depends on the consumed count, so a failed parse has to end the test
            // here. A full fragment consumes 8192 + 24 = 8216 bytes.
            ASSERT_TRUE(
                CIpcTransProtocol::ParseFragment(out.data() + offset, out.size() - offset, f, &consumed));
            EXPECT_EQ(f.packet_id, 1u);
            EXPECT_EQ(f.count, c.fragments);
            EXPECT_EQ(f.index, i);
            EXPECT_EQ(f.length, i + 1 == c.fragments ? c.last_payload : 8192u);
            offset += consumed;
        }
    }
}

TEST(TransProtocol, PackRefusesEmptyAndOversizedMessagesKeepingTheOutput) {
    CIpcTransProtocol framer;
    // One byte more than 1024 fragments of 8192 bytes can hold.
    std::string too_big(8388609, 'a');
    CByteBuffer out = {'k', 'e', 'e', 'p'};
    EXPECT_FALSE(framer.Pack(too_big.data(), static_cast<unsigned long>(too_big.size()), out));
    // Null data with a length and valid data without one are refused separately, so neither check
    // can stand in for the other.
    EXPECT_FALSE(framer.Pack(nullptr, 10, out));
    EXPECT_FALSE(framer.Pack("x", 0, out));
    EXPECT_EQ(std::string(out.begin(), out.end()), "keep");
}

// The pieces for a gathered write make the same block as Pack, and point into the message
// instead of copying it; a message UnpackPieces finds in order arrives as those pieces.
TEST(TransProtocol, PackPartsMakesPacksBlockAndPiecesComeBackUncopied) {
    // The lengths lie on and around the fragment border. 5 * 8192 + 17 needs six fragments, the
    // last with 17 bytes.
    for (size_t length : {size_t{1}, size_t{8192}, size_t{8193}, size_t{5 * 8192 + 17}, size_t{8388608}}) {
        const std::string message = Bytes(length, static_cast<unsigned>(length));
        // Two new framers both start at packet id 1. With a single one the second block would
        // carry id 2 and the comparison of the blocks would fail.
        CIpcTransProtocol packer, parts_packer;
        CByteBuffer framing;
        std::vector<ipc::PipeSlice> parts;
        ASSERT_TRUE(
            parts_packer.PackParts(message.data(), static_cast<unsigned long>(length), framing, parts));
        std::string gathered;
        size_t pointing_into_message = 0;
        for (const ipc::PipeSlice& part : parts) {
            gathered.append(part.data, part.length);
            // A part counts as uncopied when it starts inside the message's own memory. The sum
            // must equal the message length, so every payload byte is sent from there, and the
            // message has to stay alive and unchanged until the parts are written.
            if (part.data >= message.data() && part.data < message.data() + message.size())
                pointing_into_message += part.length;
        }
        EXPECT_EQ(gathered, Packed(packer, message)) << length;
        EXPECT_EQ(pointing_into_message, length) << "the message itself is not copied";

        CIpcTransProtocol receiver;
        size_t delivered = 0;
        receiver.UnpackPieces(
            gathered.data(), static_cast<unsigned long>(gathered.size()), [&](const ipc::CPayload& payload) {
                ++delivered;
                EXPECT_EQ(payload.ToString(), message);
                size_t pieces = 0;
                payload.ForEachPiece([&](const char* data, size_t) {
                    // The pieces point into the received block, so a payload that is needed after
                    // that block is gone must be copied first.
                    EXPECT_TRUE(data >= gathered.data() && data < gathered.data() + gathered.size());
                    ++pieces;
                });
                // Division rounded up: for 8193 bytes, (8193 + 8191) / 8192 = 2 pieces, and for 1
                // byte it gives 1.
                EXPECT_EQ(pieces, (length + 8191) / 8192);
            });
        EXPECT_EQ(delivered, 1u) << length;
    }
    CIpcTransProtocol framer;
    CByteBuffer framing;
    std::vector<ipc::PipeSlice> parts;
    std::string too_big(8388609, 'a');
    EXPECT_FALSE(
        framer.PackParts(too_big.data(), static_cast<unsigned long>(too_big.size()), framing, parts));
    EXPECT_FALSE(framer.PackParts("x", 0, framing, parts));
    EXPECT_TRUE(parts.empty());
}

TEST(TransProtocol, PacketIdsCountUpFromOne) {
    CIpcTransProtocol framer;
    for (uint32_t expected = 1; expected <= 3; ++expected) {
        std::string block = Packed(framer, "m");
        uint32_t id;
        // The packet id follows the four bytes of the start marker. Copying it out avoids reading
        // an integer from an address that may not be aligned.
        memcpy(&id, block.data() + 4, 4);
        EXPECT_EQ(id, expected);
    }
}

TEST(TransProtocol, ParseFragmentSaysHowManyBytesToDrop) {
    const std::string good = Fragment(7, 1, 0, "payload");  // 31 bytes
    struct Case {
        const char* what;
        std::string block;
        bool ok;
        unsigned long consumed;
    };
    // The consumed count tells the caller how to go on. Zero means the fragment may only be
    // incomplete, as with 28 of its 31 bytes. Four steps past the start marker of a malformed
    // fragment, so the search resumes right behind it. Bytes before a marker are dropped too: 3 +
    // 31 = 34 for "xyz", and 10 when the marker follows ten other bytes. Without a marker the last
    // four bytes are kept, so 30 gives 26.
    const Case cases[] = {
        {"whole fragment", good, true, 31},
        {"garbage first", "xyz" + good, true, 34},
        {"under 24 bytes", good.substr(0, 23), false, 0},
        {"no marker", std::string(30, 'q'), false, 26},
        {"marker near the end", std::string(10, 'q') + good.substr(0, 20), false, 10},
        {"count 1025", Fragment(7, 1025, 0, "p"), false, 4},
        {"index equals count", Fragment(7, 2, 2, "p"), false, 4},
        {"payload cut short", good.substr(0, 28), false, 0},
        {"wrong end marker", Fragment(7, 1, 0, "payload", "XYZ"), false, 4},
    };
    for (const Case& c : cases) {
        TransFragment f;
        // A value that no case expects, so the cases with 0 show that ParseFragment really writes
        // the count.
        unsigned long consumed = 99;
        EXPECT_EQ(CIpcTransProtocol::ParseFragment(c.block.data(), static_cast<unsigned long>(c.block.size()),
                                                   f, &consumed),
                  c.ok)
            << c.what;
        EXPECT_EQ(consumed, c.consumed) << c.what;
    }
    // A payload length over 8192 in the header.
    std::string long_header = good;
    const uint32_t length = 8193;
    // The length field is at offset 16. One byte over the limit makes the header malformed at
    // once, so 4 bytes are dropped instead of waiting for a payload of 8193.
    memcpy(long_header.data() + 16, &length, 4);
    TransFragment f;
    unsigned long consumed = 0;
    EXPECT_FALSE(CIpcTransProtocol::ParseFragment(long_header.data(), 31, f, &consumed));
    EXPECT_EQ(consumed, 4u);
    EXPECT_EQ(CIpcTransProtocol::FindHeader("ABC", 3), -1);
    EXPECT_EQ(CIpcTransProtocol::FindHeader(good.data(), 31), 0);
}

TEST(TransProtocol, MalformedBytesAreSkippedAndTheNextFragmentDelivered) {
    qlog::Capture log;
    Receiver r;
    // Each of these blocks has something bad in front of a good fragment, so the framer must find
    // the good one within the same call. The ids all differ, which keeps a rejected fragment from
    // affecting a later message.
    r.Feed("garbage" + Fragment(1, 1, 0, "one"));
    r.Feed(Fragment(2, 1025, 0, "bad count") + Fragment(3, 1, 0, "two"));
    r.Feed(Fragment(4, 2, 2, "bad index") + Fragment(5, 1, 0, "three"));
    r.Feed(Fragment(6, 1, 0, "bad end", "XYZ") + Fragment(7, 1, 0, "four"));
    r.Feed(std::string(23, 'z'));  // too short to hold anything, and no marker in it
    r.Feed(Fragment(8, 1, 0, "five"));
    EXPECT_EQ(r.messages, (std::vector<std::string>{"one", "two", "three", "four", "five"}));
    EXPECT_TRUE(log.contains("malformed block"));
}

// Every block is one whole send, so a fragment cut short at the end of a block is dropped at
// once and never waits for, or swallows, the blocks after it.
TEST(TransProtocol, TruncatedFragmentIsDroppedAndTheNextBlockDeliveredAtOnce) {
    qlog::Capture log;
    Receiver r;
    const std::string whole = Fragment(1, 1, 0, std::string(100, 'w'));
    // The 60 bytes hold the whole 20-byte header but only 40 of the 100 payload bytes it
    // announces. If the framer waited for the rest, it would take the next block's bytes as
    // payload.
    r.Feed(whole.substr(0, 60));
    EXPECT_TRUE(log.contains("dropped 60 bytes at the end of a block"));
    r.Feed(Fragment(2, 1, 0, "next"));
    EXPECT_EQ(r.messages, std::vector<std::string>{"next"});
    r.Feed("garbage" + Fragment(3, 1, 0, "third") + whole.substr(0, 30));  // a cut tail after a whole one
    r.Feed(Fragment(4, 1, 0, "fourth"));
    EXPECT_EQ(r.messages, (std::vector<std::string>{"next", "third", "fourth"}));
}

TEST(TransProtocol, FragmentsArriveInAnyOrderAndDuplicatesAreIgnored) {
    Receiver r;
    r.Feed(Fragment(9, 3, 2, "C"));
    r.Feed(Fragment(9, 3, 0, "A"));
    // A repeat must not count as a third arrival either, or the message would be taken as complete
    // while index 1 is still missing.
    r.Feed(Fragment(9, 3, 0, "X"));  // repeated index: the first one stays
    EXPECT_TRUE(r.messages.empty());
    r.Feed(Fragment(9, 3, 1, "B"));
    EXPECT_EQ(r.messages, std::vector<std::string>{"ABC"});
    // Delivery also removes the message from the pending ones, so its memory is not held on.
    EXPECT_EQ(r.framer.PendingMessages(), 0u);
}

TEST(TransProtocol, InconsistentMessagesAreNeverDelivered) {
    qlog::Capture log;
    Receiver r;
    // The differing count discards all that was gathered for message 1, including "A".
    r.Feed(Fragment(1, 3, 0, "A") + Fragment(1, 2, 1, "B"));  // second fragment claims count 2
    r.Feed(Fragment(1, 3, 2, "C"));
    // Both indexes of message 2 have now been seen, yet it is neither delivered nor left pending:
    // the empty fragment discards it.
    r.Feed(Fragment(2, 2, 0, "A") + Fragment(2, 2, 1, ""));   // an empty fragment
    r.Feed(Fragment(3, 3, 0, "A") + Fragment(3, 3, 1, "B"));  // the third never comes
    EXPECT_TRUE(r.messages.empty());
    EXPECT_EQ(r.framer.PendingMessages(), 2u);  // "C" of message 1 started over, and message 3
    EXPECT_TRUE(log.contains("inconsistent fragments"));
}

TEST(TransProtocol, IncompleteMessagesAreBoundedInNumberAndBytes) {
    Receiver r;
    // Each message lacks its second fragment, so all 101 stay pending.
    for (uint32_t id = 1; id <= 101; ++id) r.Feed(Fragment(id, 2, 0, "x"));
    EXPECT_EQ(r.framer.PendingMessages(), 101u);
    r.Feed(Fragment(500, 2, 0, "y"));  // evicts the lowest id first
    EXPECT_EQ(r.framer.PendingMessages(), 101u);
    // Id 2 is the lowest one pending at this moment. If the message being added to could be
    // evicted, its first half would be lost just as the second arrives.
    r.Feed(Fragment(2, 2, 1, "z"));  // completes message 2 (evicting 3, never itself)
    EXPECT_EQ(r.messages, std::vector<std::string>{"xz"});
    r.Feed(Fragment(1, 2, 1, "w"));  // message 1 is gone: its second half waits alone
    EXPECT_EQ(r.messages.size(), 1u);

    Receiver capped;
    // Room for three full payloads. Each of the ten messages below brings one of its four
    // fragments, so seven have to be evicted to stay within 24576 bytes.
    capped.framer.SetPendingByteLimit(3 * 8192);
    const std::string full(8192, 'f');
    for (uint32_t id = 1; id <= 10; ++id) capped.Feed(Fragment(id, 4, 0, full));
    EXPECT_LE(capped.framer.PendingBytes(), 3u * 8192);
    EXPECT_EQ(capped.framer.PendingMessages(), 3u);
}

TEST(TransProtocol, MessagesSurviveBlocksSplitAnywhere) {
    CIpcTransProtocol sender;
    // These messages take 1, 4, 1 and 3 fragments, so the cuts can fall inside headers, payloads
    // and end markers, and between messages.
    const std::vector<std::string> sent = {Bytes(10, 1), Bytes(3 * 8192 + 17, 2), Bytes(1, 3),
                                           Bytes(20000, 4)};
    std::string stream;
    for (const auto& m : sent) stream += Packed(sender, m);
    std::mt19937 random(42);
    for (int round = 0; round < 20; ++round) {
        Receiver r;
        // Keeps the cut tail of a block for the next call. Without it the tail would be dropped at
        // the end of each block, and messages split across blocks would be lost.
        r.framer.SetCarryOver(true);
        size_t offset = 0;
        while (offset < stream.size()) {
            // Cuts are 1 to 9000 bytes long, so the loop moves on each time and some blocks are
            // longer than a whole fragment. The generator runs on from round to round, giving each
            // round other cuts.
            size_t cut = std::min<size_t>(stream.size() - offset, 1 + random() % 9000);
            r.Feed(stream.substr(offset, cut));
            offset += cut;
        }
        ASSERT_EQ(r.messages, sent) << "round " << round;
    }
}

TEST(TransProtocol, LargestMessageRoundTrips) {
    CIpcTransProtocol sender;
    const std::string message = Bytes(CIpcTransProtocol::kMaxMessage, 9);
    Receiver r;
    r.Feed(Packed(sender, message));
    ASSERT_EQ(r.messages.size(), 1u);
    // Comparing inside EXPECT_TRUE keeps a failure from printing both huge messages, as EXPECT_EQ
    // would.
    EXPECT_TRUE(r.messages[0] == message);
}

TEST(BufferPool, HandsTheSameBufferBackEmptied) {
    CBufferPool pool;
    CByteBuffer* first;
    {
        // The guard gives the buffer back to the pool when this scope ends. The pool still owns
        // it, so its address can be compared below.
        CBufferGuard guard(pool);
        first = guard.get();
        first->assign(100, 'a');
    }
    CBufferGuard again(pool);
    EXPECT_EQ(again.get(), first);
    EXPECT_TRUE(again.get()->empty());
    // Emptying keeps the allocated memory, which is what reusing the buffer saves.
    EXPECT_GE(again.get()->capacity(), 100u);
    // The first buffer is still held by the guard above, so the pool has to make another one.
    CBufferGuard second(pool);
    EXPECT_NE(second.get(), first);
    EXPECT_EQ(pool.BufferCount(), 2u);
    pool.Release(nullptr);
}

}  // namespace
