// netcore against a plain TCP peer on 127.0.0.1: events, the write queue, and the
// Close() guarantee (no event after it returns, from any thread or inside the handler).
#include "netcore/netcore.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "qlog/qlog.h"

using namespace BASE_IO;
using namespace std::chrono_literals;

namespace {

// A TCP peer: accepts one connection, then runs `serve` on it.
class Peer {
  public:
    // Binding to port 0 lets the kernel choose a free port, which getsockname then reads back. The
    // socket is already listening when the constructor returns, so a test can connect at once,
    // even before the thread reaches accept.
    explicit Peer(std::function<void(int fd)> serve) {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        listen(listener_, 4);
        socklen_t len = sizeof a;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this, serve] {
            const int fd = accept(listener_, nullptr, nullptr);
            if (fd >= 0) {
                // The connection is closed as soon as serve returns, so a test makes the peer hang
                // up simply by returning.
                serve(fd);
                close(fd);
            }
        });
    }
    // The shutdown wakes a thread still blocked in accept. The join then waits for serve as well,
    // so serve has to end by itself, for example when its read fails or returns 0 after the other
    // side has closed.
    ~Peer() {
        shutdown(listener_, SHUT_RDWR);
        close(listener_);
        thread_.join();
    }
    sockaddr_in address() const {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port_));
        a.sin_addr.s_addr = inet_addr("127.0.0.1");
        return a;
    }

  private:
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
};

void Echo(int fd) {
    char buf[4096];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        // Zero means the other side has closed, a negative value an error; both end the echo.
        if (n <= 0) return;
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE
        // that would end the test program.
        if (send(fd, buf, static_cast<size_t>(n), MSG_NOSIGNAL) != n) return;
    }
}

// Records events; optionally runs a hook inside the handler.
class Receiver : public KfsCallbackObj {
  public:
    Receiver() { SetHandler(std::make_unique<ObjectMethod<Receiver>>(this, &Receiver::OnEvent)); }
    // The event is recorded under the lock, but the hook runs after it is released, so a hook may
    // block while the test thread goes on reading the record. Read data is consumed completely, so
    // the next read event brings just the new bytes.
    int OnEvent(int code, void* data) {
        in_handler = true;
        {
            std::lock_guard lock(mutex);
            codes.push_back(code);
            if (code == EVENT_NET_READ) {
                auto* in = static_cast<IOBuffer*>(data);
                received.append(in->Data(), static_cast<size_t>(in->BytesConsumable()));
                in->Consume(in->BytesConsumable());
            }
        }
        if (hook) hook(code);
        in_handler = false;
        return 0;
    }
    std::vector<int> Codes() {
        std::lock_guard lock(mutex);
        return codes;
    }
    std::string Received() {
        std::lock_guard lock(mutex);
        return received;
    }
    // Polls every 2 ms and checks once more after the deadline, so a condition met during the last
    // sleep still counts.
    bool WaitFor(std::function<bool()> pred, std::chrono::milliseconds timeout = 3s) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            if (pred()) return true;
            std::this_thread::sleep_for(2ms);
        }
        return pred();
    }
    // Not guarded by the mutex, so it has to be set before the connection is opened.
    std::function<void(int)> hook;
    std::atomic<bool> in_handler{false};
    std::mutex mutex;
    std::vector<int> codes;
    std::string received;
};

// A listener that never completes another handshake: its accept queue (backlog 0) is filled
// by connections nobody accepts, so the kernel drops every further SYN.
class SilentListener {
  public:
    SilentListener() {
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        address_.sin_family = AF_INET;
        address_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(listener_, reinterpret_cast<sockaddr*>(&address_), sizeof address_);
        listen(listener_, 0);
        socklen_t len = sizeof address_;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address_), &len);
        // Connect fillers until one gets no answer: from then on the queue is full.
        for (int i = 0; i < 8 && !full_; ++i) {
            // Non-blocking, so connect returns at once and the poll below decides how long to wait
            // for the answer.
            const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            fillers_.push_back(fd);
            connect(fd, reinterpret_cast<sockaddr*>(&address_), sizeof address_);
            pollfd p{fd, POLLOUT, 0};
            // A poll result of 0 means 300 ms passed without the handshake completing. The fillers
            // stay open until the destructor, which keeps the queue full for the whole test.
            full_ = poll(&p, 1, 300) == 0;
        }
    }
    ~SilentListener() {
        for (int fd : fillers_) close(fd);
        close(listener_);
    }
    // Tests check this first, since without a full queue the connect would succeed and prove
    // nothing.
    bool full() const { return full_; }
    const sockaddr_in& address() const { return address_; }

  private:
    int listener_ = -1;
    sockaddr_in address_{};
    std::vector<int> fillers_;
    bool full_ = false;
};

// Starts a connect and hands the connection to the manager; the outcome arrives later as an event.
// Null means that the socket or the connect was refused. The connection keeps using the receiver,
// so tests declare the receiver first and let it be destroyed last.
std::shared_ptr<NetConnection> Open(Receiver* r, const sockaddr_in& address, int connect_timeout_ms = 0) {
    NetSocket* s = NetSocket::New_NetSocket(1);
    if (!s) return nullptr;
    s->Prepare();
    auto c = std::make_shared<NetConnection>(s, r, &Globals_t::getNetManager(), false, true);
    // Has to come before PostConnect to apply to this attempt; 0 leaves the default in place.
    if (connect_timeout_ms > 0) c->SetConnectTimeoutMs(connect_timeout_ms);
    if (c->PostConnect(address) != 0) return nullptr;
    Globals_t::getNetManager().AddConnection(c);
    return c;
}

// Sends through Write and StartFlush, or (direct) through WriteAndFlush.
void Send(NetConnection& c, const std::string& text, bool direct = false) {
    IOBuffer buf;
    buf.Append(text.data(), text.size());
    if (direct) {
        c.WriteAndFlush(&buf);
    } else {
        c.Write(&buf);
        c.StartFlush();
    }
    // Either way the connection takes the whole text, whether or not the socket could accept it at
    // that moment.
    EXPECT_TRUE(buf.IsEmpty());
}

class Netcore : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_EQ(Init_net(50, 1, 0x100000), 0); }
    // Also runs after tests that have already called UnInit_net, so a second call has to be
    // harmless.
    void TearDown() override { UnInit_net(); }
};

TEST(IOBufferTest, IndexOfLenReportsOnlyWholeFramesAndOversizeAtOnce) {
    IOBuffer b;
    EXPECT_EQ(b.IndexOfLen(), IOBuffer::kIncomplete);
    // The explicit length matters: the text contains zero bytes, at which a plain C string would
    // end.
    b.Append("\0\0\0\x03", 4);
    EXPECT_EQ(b.IndexOfLen(), IOBuffer::kIncomplete);
    b.Append("ab", 2);
    EXPECT_EQ(b.IndexOfLen(), IOBuffer::kIncomplete);
    b.Append("cd", 2);
    // The four-byte big-endian prefix says 3, and four bytes have arrived after it. The frame is
    // therefore whole: the prefix is removed and the body, with one byte of whatever follows,
    // stays.
    EXPECT_EQ(b.IndexOfLen(), 3);  // prefix consumed
    char out[8] = {};
    // Copies what there is, not the 8 asked for, and leaves it in the buffer: the Consume(3) below
    // still finds all four bytes.
    EXPECT_EQ(b.CopyOut(out, 8), 4);
    EXPECT_EQ(std::string(out, 4), "abcd");
    b.Consume(3);
    EXPECT_EQ(b.BytesConsumable(), 1);
    b.Consume(1);
    b.Append("\x80\0\0\0", 4);
    // As a signed int this length would be negative, so INT_MAX stands for too long. It is
    // reported from the prefix alone, without waiting for a body.
    EXPECT_EQ(b.IndexOfLen(100), INT_MAX);  // over the limit: reported, nothing consumed
    EXPECT_EQ(b.BytesConsumable(), 4);
    uint32_t declared = 0;
    EXPECT_TRUE(b.PeekLen(&declared));  // the length as sent, beyond what an int holds
    EXPECT_EQ(declared, 0x80000000u);
    b.Consume(2);
    // Two of the four prefix bytes are left, too few to read a length.
    EXPECT_FALSE(b.PeekLen(&declared));
}

TEST(IOBufferTest, GrowTailWritesInPlaceAndShrinkTailTakesItBack) {
    IOBuffer b;
    b.Append("head", 4);
    b.Consume(4);
    // The six new bytes count as content straight away; the caller fills them in and gives back
    // what it did not use, here two.
    char* tail = b.GrowTail(6);
    std::memcpy(tail, "abcdef", 6);
    b.ShrinkTail(2);
    EXPECT_EQ(std::string(b.Data(), static_cast<size_t>(b.BytesConsumable())), "abcd");
    // Just four bytes are left, so asking for 100 empties the buffer and goes no further.
    b.ShrinkTail(100);  // never past the head
    EXPECT_TRUE(b.IsEmpty());
    const std::string big(300000, 'z');  // growth keeps what is there
    b.Append("xy", 2);
    b.Append(big.data(), big.size());
    EXPECT_EQ(b.BytesConsumable(), 300002);
    EXPECT_EQ(std::string(b.Data(), 3), "xyz");
}

TEST_F(Netcore, ConnectsReadsAndKeepsEveryWriteWhole) {
    Peer peer(Echo);
    Receiver r;
    auto c = Open(&r, peer.address());
    ASSERT_TRUE(c);
    // Writes queued before the handshake completes go out after it.
    std::vector<std::thread> writers;
    for (int t = 0; t < 4; ++t)
        writers.emplace_back([&, t] {
            for (int i = 0; i < 50; ++i) Send(*c, std::string(10, static_cast<char>('a' + t)));
        });
    for (auto& w : writers) w.join();
    // Four threads send 50 texts of 10 bytes each, 2000 in all.
    ASSERT_TRUE(r.WaitFor([&] { return r.Received().size() == 2000; }));
    const std::string got = r.Received();
    // Each group of ten must hold a single letter. Threads may take turns in any order, but one
    // write must not be split by another.
    for (size_t at = 0; at < got.size(); at += 10) EXPECT_EQ(got.substr(at, 10), std::string(10, got[at]));
    EXPECT_EQ(r.Codes().front(), EVENT_NET_CONNECTED);
    c->Close();
}

TEST_F(Netcore, LargeWritesFromManyThreadsArriveWholeAndInOrder) {
    // Each write is one run of a single byte value; the peer checks the runs. Half the
    // writers queue their runs, the other half send them straight from their buffers.
    constexpr size_t kRun = 512 * 1024;
    // Twelve runs in all, each with its own letter: 'A' + t * 3 + i goes from 'A' to 'L', so two
    // runs that got mixed cannot look alike.
    constexpr int kThreads = 4, kEach = 3;
    std::atomic<int> runs{0}, broken{0};
    Peer peer([&](int fd) {
        std::vector<char> buf(64 * 1024);
        // Kept outside the read loop because a run of 512 KiB is spread over many reads, and a
        // read may end one run and begin the next.
        size_t in_run = 0;
        char value = 0;
        for (;;) {
            const ssize_t n = read(fd, buf.data(), buf.size());
            if (n <= 0) return;
            for (ssize_t i = 0; i < n; ++i) {
                // The first byte of a run sets the value that the rest of it must repeat.
                if (in_run == 0) value = buf[static_cast<size_t>(i)];
                if (buf[static_cast<size_t>(i)] != value) ++broken;
                if (++in_run == kRun) {
                    in_run = 0;
                    ++runs;
                }
            }
        }
    });
    Receiver r;
    auto c = Open(&r, peer.address());
    // Waits for the handshake, so that the direct writes meet an open socket.
    ASSERT_TRUE(r.WaitFor([&] { return !r.Codes().empty(); }));
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t)
        writers.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i)
                Send(*c, std::string(kRun, static_cast<char>('A' + t * kEach + i)), t % 2 == 1);
        });
    for (auto& w : writers) w.join();
    // Six megabytes pass through here, hence more time than the default.
    EXPECT_TRUE(r.WaitFor([&] { return runs.load() == kThreads * kEach; }, 10s));
    EXPECT_EQ(broken.load(), 0);
    c->Close();
}

TEST_F(Netcore, ARefusedConnectIsReportedAsAClose) {
    // Filled from a peer that is gone by the time it is used, so the port is one where nobody
    // listens any more.
    sockaddr_in address;
    {
        Peer gone([](int) {});
        address = gone.address();
        const int fd = socket(AF_INET, SOCK_STREAM, 0);  // let the peer's accept return
        connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        close(fd);
    }
    Receiver r;
    auto c = Open(&r, address);
    ASSERT_TRUE(c);
    ASSERT_TRUE(r.WaitFor([&] { return !r.Codes().empty(); }));
    // Gives a second event time to appear; the exact comparison would then fail. No connected
    // event may come before the close either.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(r.Codes(), std::vector<int>{EVENT_NET_CLOSE});
}

TEST_F(Netcore, AConnectWithoutAnswerEndsAtItsTimeOutAsAClose) {
    SilentListener silent;
    ASSERT_TRUE(silent.full());
    qlog::Capture capture;
    Receiver r;
    // Taken before the connect begins, so the measured time cannot come out shorter than the
    // timeout itself.
    const auto start = std::chrono::steady_clock::now();
    auto c = Open(&r, silent.address(), 150);
    ASSERT_TRUE(c);
    ASSERT_TRUE(r.WaitFor([&] { return !r.Codes().empty(); }, 5s));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 150ms);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(r.Codes(), std::vector<int>{EVENT_NET_CLOSE});
    EXPECT_TRUE(c->IsClosed());
    EXPECT_TRUE(capture.contains("timed out after 150 ms", 4));
}

TEST_F(Netcore, TheConnectTimeOutIsASettingThatSparesAnEstablishedConnection) {
    Receiver r;
    {
        // This connection is never started; it serves to read the default and to show that a
        // refused value leaves the setting as it was.
        NetConnection idle(NetSocket::New_NetSocket(1), &r, nullptr, false, true);
        EXPECT_EQ(idle.ConnectTimeoutMs(), NetConnection::kDefaultConnectTimeoutMs);
        EXPECT_EQ(NetConnection::kDefaultConnectTimeoutMs, 5000);
        for (int bad : {0, -1}) EXPECT_FALSE(idle.SetConnectTimeoutMs(bad)) << bad;
        EXPECT_EQ(idle.ConnectTimeoutMs(), 5000);
    }
    // Once the handshake is done the timer has no say: the connection outlives it.
    Peer peer(Echo);
    auto c = Open(&r, peer.address(), 30);
    ASSERT_TRUE(c);
    ASSERT_TRUE(r.WaitFor([&] { return !r.Codes().empty(); }));
    // More than three times the 30 ms limit, so a timer still active after the handshake would
    // have closed the connection by now.
    std::this_thread::sleep_for(100ms);
    Send(*c, "still here");
    EXPECT_TRUE(r.WaitFor([&] { return r.Received() == "still here"; }));
    EXPECT_EQ(r.Codes().front(), EVENT_NET_CONNECTED);
    EXPECT_FALSE(c->IsClosed());
    c->Close();
}

TEST_F(Netcore, APeerCloseIsReportedOnce) {
    // The peer closes right after sending, so the data and the end of the stream may arrive
    // together; the data must still be reported first.
    Peer peer([](int fd) { (void)!send(fd, "bye", 3, MSG_NOSIGNAL); });
    Receiver r;
    auto c = Open(&r, peer.address());
    ASSERT_TRUE(r.WaitFor([&] { return !r.Codes().empty() && r.Codes().back() == EVENT_NET_CLOSE; }));
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(r.Codes(), (std::vector<int>{EVENT_NET_CONNECTED, EVENT_NET_READ, EVENT_NET_CLOSE}));
    EXPECT_EQ(r.Received(), "bye");
}

TEST_F(Netcore, CloseFromAnotherThreadWaitsForTheRunningHandler) {
    std::atomic<bool> stop{false};
    // A steady flow of single bytes keeps read events coming, so there is always one that could
    // slip through after the close.
    Peer peer([&](int fd) {
        while (!stop && send(fd, "x", 1, MSG_NOSIGNAL) == 1) std::this_thread::sleep_for(1ms);
    });
    Receiver r;
    std::atomic<int> after_close{0};
    std::atomic<bool> closed{false};
    r.hook = [&](int code) {
        // The flag is set after Close has returned, so an event counted here would break the
        // guarantee.
        if (closed) ++after_close;
        if (code == EVENT_NET_READ) std::this_thread::sleep_for(20ms);  // be inside when Close comes
    };
    auto c = Open(&r, peer.address());
    ASSERT_TRUE(r.WaitFor([&] { return r.Received().size() >= 2; }));
    ASSERT_TRUE(r.WaitFor([&] { return r.in_handler.load(); }));
    c->Close();
    closed = true;
    EXPECT_FALSE(r.in_handler.load());
    // Three times as long as one handler call, enough for a late event to show itself.
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(after_close.load(), 0);
    stop = true;
}

TEST_F(Netcore, CloseInsideTheHandlerEndsTheEvents) {
    Peer peer([](int fd) {
        for (int i = 0; i < 20 && send(fd, "y", 1, MSG_NOSIGNAL) == 1; ++i) std::this_thread::sleep_for(2ms);
    });
    Receiver r;
    std::shared_ptr<NetConnection> c;
    std::mutex m;
    r.hook = [&](int code) {
        if (code != EVENT_NET_READ) return;
        // The network thread may get here before Open has returned. The test holds this lock until
        // c is assigned, so the handler cannot use it while it is still empty.
        std::lock_guard lock(m);
        // Close must not wait for the running handler here, because that handler is the caller.
        c->Close();
    };
    {
        std::lock_guard lock(m);
        c = Open(&r, peer.address());
    }
    ASSERT_TRUE(r.WaitFor([&] { return c->IsClosed(); }));
    std::this_thread::sleep_for(60ms);
    // The peer offers up to twenty bytes, but the first read closes the connection, so exactly one
    // read and no close event is recorded.
    EXPECT_EQ(r.Codes(), (std::vector<int>{EVENT_NET_CONNECTED, EVENT_NET_READ}));
}

TEST_F(Netcore, ConnectsAreRefusedOnceUnInitHasBegun) {
    // A handler holds the network thread, so UnInit_net stays at its start while the test
    // tries to connect.
    Peer peer(Echo);
    Receiver held;
    std::promise<void> entered, release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> blocked{false};
    held.hook = [&](int code) {
        // The exchange lets just the first read event through. A second one would set the promise
        // again, which throws.
        if (code != EVENT_NET_READ || blocked.exchange(true)) return;
        entered.set_value();
        released.wait();
    };
    auto a = Open(&held, peer.address());
    ASSERT_TRUE(a);
    // The echo of this byte is what brings the read event that holds the network thread.
    Send(*a, "x");
    ASSERT_EQ(entered.get_future().wait_for(5s), std::future_status::ready);

    Receiver late;
    // Made while the network still runs, since a socket can no longer be had once the shutdown has
    // begun, as checked below.
    auto b = std::make_shared<NetConnection>(NetSocket::New_NetSocket(1), &late, nullptr, false, true);
    std::thread stopper([] { UnInit_net(); });
    EXPECT_TRUE(late.WaitFor([] { return !IsNetRunning(); }));
    EXPECT_EQ(b->PostConnect(peer.address()), -1);
    EXPECT_EQ(NetSocket::New_NetSocket(1), nullptr);
    // Must come before the join: the shutdown waits for the handler, and the handler waits for
    // this.
    release.set_value();
    stopper.join();
    EXPECT_TRUE(a->IsClosed());
    // The refusal is told by the return value alone and produces no event.
    EXPECT_TRUE(late.Codes().empty());
}

TEST_F(Netcore, UnInitClosesEveryConnectionAndInitStartsAgain) {
    std::atomic<bool> stop{false};
    Peer peer([&](int fd) {
        while (!stop && send(fd, "z", 1, MSG_NOSIGNAL) == 1) std::this_thread::sleep_for(1ms);
    });
    Receiver r;
    auto c = Open(&r, peer.address());
    ASSERT_TRUE(r.WaitFor([&] { return !r.Received().empty(); }));
    UnInit_net();
    // Counted after UnInit_net has returned, so a single later event would make the comparison
    // below fail.
    const size_t events = r.Codes().size();
    EXPECT_TRUE(c->IsClosed());
    EXPECT_FALSE(IsNetRunning());
    EXPECT_EQ(NetSocket::New_NetSocket(1), nullptr);
    c->Close();  // harmless after UnInit_net
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(r.Codes().size(), events);
    stop = true;
    // Shows that a full stop leaves nothing behind that prevents a new start; TearDown ends this
    // second run.
    EXPECT_EQ(Init_net(50, 1, 0x100000), 0);
    Peer again(Echo);
    Receiver r2;
    auto c2 = Open(&r2, again.address());
    ASSERT_TRUE(c2);
    // Sent without waiting for the connected event, so the new run must also keep writes until the
    // handshake is done.
    Send(*c2, "ping");
    EXPECT_TRUE(r2.WaitFor([&] { return r2.Received() == "ping"; }));
    c2->Close();
}

}  // namespace
