/*
 * Runs the pipe transport end to end inside one test program: servers and clients are made through
 * the factory functions, joined over a socket in a folder private to the test, and judged by the
 * callbacks they make, the results they return and the lines they log. Callbacks write into a
 * recorder under its mutex, and the test thread waits on the recorder's condition variable before
 * it looks. Where the library's own client would behave too well, a raw socket plays the peer and
 * writes the four length bytes, lowest first, itself. Recorders are declared before the ends that
 * call into them, so they are destroyed later.
 */
#include <sys/fsuid.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "pipe_fixture.h"
#include "qlog/qlog.h"

using namespace ipc;
using pipetest::PipeFolderTest;
using pipetest::WaitFor;

namespace {

// Records what a server and a client receive, in arrival order.
struct Recorder {
    struct Event {
        // A third kind, 'x', marks a disconnect; the connection is null for events recorded on the
        // client side.
        char kind;  // 'c' connect, 'd' data
        void* connection;
        std::string data;
    };

    // The library hands back the context pointer given at registration, here the recorder itself,
    // so the recorder must stay alive until the server or client is stopped. Recording happens
    // under the mutex because the test thread reads the same vector.
    static void __stdcall OnConnect(void* connection, void* context) {
        auto* self = static_cast<Recorder*>(context);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->events.push_back({'c', connection, {}});
        self->cv.notify_all();
    }
    static void __stdcall OnServerData(void* connection, const char* data, unsigned long length,
                                       void* context) {
        auto* self = static_cast<Recorder*>(context);
        std::lock_guard<std::mutex> lock(self->mutex);
        // The bytes are copied with their length, so a block may hold zero bytes and stays
        // readable after the callback has returned.
        self->events.push_back({'d', connection, std::string(data, length)});
        self->cv.notify_all();
    }
    static void __stdcall OnClientData(const char* data, unsigned long length, void* context) {
        // A client has one connection and is given no handle for it, so null takes its place and
        // the server's recording code serves both sides.
        OnServerData(nullptr, data, length, context);
    }
    static void __stdcall OnServerDisconnect(void* connection, void* context) {
        auto* self = static_cast<Recorder*>(context);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->events.push_back({'x', connection, {}});
        self->cv.notify_all();
    }
    static void __stdcall OnClientDisconnect(void* context) { OnServerDisconnect(nullptr, context); }

    // Takes no lock: the caller must hold the mutex. WaitCount meets this because the wait runs
    // its predicate with the mutex held; the tests that call Count directly lock first.
    size_t Count(char kind) {
        size_t n = 0;
        for (auto& e : events)
            if (e.kind == kind) ++n;
        return n;
    }
    // Waits for at least n events of the kind, not exactly n, and returns false when the time runs
    // out. A test that must rule out extra events has to check the count itself afterwards.
    bool WaitCount(char kind, size_t n, int timeout_ms = 5000) {
        return WaitFor(
            mutex, cv, [&] { return Count(kind) >= n; }, timeout_ms);
    }
    // Returns a copy made under the lock, so the caller can compare blocks while callbacks go on
    // adding more. Calling it with the mutex already held would lock the same mutex twice.
    std::vector<std::string> Blocks() {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<std::string> blocks;
        for (auto& e : events)
            if (e.kind == 'd') blocks.push_back(e.data);
        return blocks;
    }
    // The handle from the earliest connect, which the server's Send needs; null when no client has
    // been reported yet. It locks by itself, so it must not be called under the mutex.
    void* FirstConnection() {
        std::lock_guard<std::mutex> lock(mutex);
        for (auto& e : events)
            if (e.kind == 'c') return e.connection;
        return nullptr;
    }

    std::mutex mutex;
    std::condition_variable cv;
    std::vector<Event> events;
};

// Gives the server back through the library's own destroy function instead of delete, as the
// factory that made it belongs to the library.
struct ServerDeleter {
    void operator()(ITransferServer* server) const { DestoryTransferServer(server); }
};
struct ClientDeleter {
    void operator()(ITransferClient* client) const { DestoryTransferClient(client); }
};
using ServerPtr = std::unique_ptr<ITransferServer, ServerDeleter>;
using ClientPtr = std::unique_ptr<ITransferClient, ClientDeleter>;

// Since 31 is odd, the bytes run through all 256 values before repeating, and a lost or shifted
// byte shows. With seed 0 they begin 0, 31, 62; with seed 1 they begin 1, 32, 63, so blocks with
// different small seeds cannot be mistaken for one another.
std::string Pattern(size_t size, unsigned seed) {
    std::string s(size, '\0');
    for (size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 31 + seed) & 0xFF);
    return s;
}

// A server and a connected client with recorders on both.
class PipePairTest : public PipeFolderTest {
  protected:
    // The callbacks are set before Start and Connect so that no early event is missed. Connect can
    // return before the server has reported the client, hence the wait before the handle is read.
    void SetUp() override {
        PipeFolderTest::SetUp();
        server_.reset(CreateTransferServer(IMP_TYPE_NAMED_PIPE));
        server_->SetConnectCallback(&Recorder::OnConnect, &server_events_);
        server_->SetRecvCallback(&Recorder::OnServerData, &server_events_);
        server_->SetDisconnectCallback(&Recorder::OnServerDisconnect, &server_events_);
        ASSERT_TRUE(server_->Start(pipe_name_.c_str(), 0x500000, 0));
        client_.reset(CreateTransferClient(IMP_TYPE_NAMED_PIPE));
        client_->SetRecvCallback(&Recorder::OnClientData, &client_events_);
        client_->SetDisconnectCallback(&Recorder::OnClientDisconnect, &client_events_);
        ASSERT_TRUE(client_->Connect(pipe_name_.c_str(), 0x500000, 0));
        ASSERT_TRUE(server_events_.WaitCount('c', 1));
        connection_ = server_events_.FirstConnection();
    }
    // Both ends are destroyed before the base class removes the folder that holds their socket.
    // The client goes first, while its server is still there.
    void TearDown() override {
        client_.reset();
        server_.reset();
        PipeFolderTest::TearDown();
    }

    Recorder server_events_;
    Recorder client_events_;
    ServerPtr server_;
    ClientPtr client_;
    void* connection_ = nullptr;
};

// The pipe prefix is cut off and the rest becomes the file name. Names that could lead out of the
// folder, such as \"..\" or \"a/b\", are refused, and so are an empty name, a space and a wrong
// prefix. The length limit is met from both sides: 100 characters pass, 101 do not.
TEST_F(PipeFolderTest, PipeNamesMapToSocketsInAPrivateFolder) {
    struct Case {
        std::string name;
        std::string socket;  // "" = refused
    };
    const std::string folder = runtime_dir_ + "/pipecourier/";
    const Case cases[] = {
        {"\\\\.\\pipe\\{0A1B2C3D-0000-1111-2222-333344445555}",
         folder + "{0A1B2C3D-0000-1111-2222-333344445555}"},
        {"\\\\.\\pipe\\a.b_c-d", folder + "a.b_c-d"},
        {"\\\\.\\pipe\\" + std::string(60, 'x'), folder + std::string(60, 'x')},
        {"\\\\.\\pipe\\" + std::string(101, 'x'), ""},
        {"\\\\.\\pipe\\" + std::string(100, 'x'), folder + std::string(100, 'x')},
        {"\\\\.\\pipe\\", ""},
        {"\\\\.\\pipe\\..", ""},
        {"\\\\.\\pipe\\.", ""},
        {"\\\\.\\pipe\\a/b", ""},
        {"\\\\.\\pipe\\..\\x", ""},
        {"\\\\.\\pipe\\a b", ""},
        {"{GUID}", ""},
        {"//./pipe/x", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pipecourier::SocketPathForPipe(c.name.c_str(), true), c.socket) << c.name;
    }
    EXPECT_EQ(pipecourier::SocketPathForPipe(nullptr, true), "");
    // The fixture made just the runtime folder, so the calls above, with true as second argument,
    // must have created this one. Its mode has to shut out group and others.
    struct stat st {};
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(PipeFolderTest, FolderOpenToOthersIsRefused) {
    const std::string folder = runtime_dir_ + "/pipecourier";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    // mkdir's mode is cut down by the process umask: under 077 the folder would come out as 0700,
    // which is private. chmod sets 0755 whatever the umask is.
    ASSERT_EQ(chmod(folder.c_str(), 0755), 0);
    qlog::Capture log;
    ServerPtr server(CreateTransferServer(IMP_TYPE_NAMED_PIPE));
    EXPECT_FALSE(server->Start(pipe_name_.c_str(), 0x500000, 0));
    EXPECT_TRUE(log.contains("not a private folder"));
}

// A missing server must show as a quick failure, not as a wait for one to appear, and the client
// left unconnected must refuse to send.
TEST_F(PipeFolderTest, ConnectWithoutServerFailsPromptly) {
    ClientPtr client(CreateTransferClient(IMP_TYPE_NAMED_PIPE));
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(client->Connect(pipe_name_.c_str(), 0x500000, 0));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_FALSE(client->Send("x", 1, 0));
}

TEST_F(PipeFolderTest, UnknownImplementationTypeGivesNothing) {
    EXPECT_EQ(CreateTransferClient(static_cast<emImpType>(7)), nullptr);
    EXPECT_EQ(CreateTransferServer(static_cast<emImpType>(7)), nullptr);
}

TEST_F(PipeFolderTest, LivePipeIsNotTakenOverButAStaleSocketIsReplaced) {
    // A socket file left behind by a server that is gone.
    std::string path = pipecourier::SocketPathForPipe(pipe_name_.c_str(), true);
    // Closing a bound Unix socket leaves its file in place. That gives the state to be tested: the
    // path exists, but nobody listens on it, and a plain bind there would fail with the address in
    // use.
    int stale = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path fits: 20 characters of temporary folder, 13 for \"/pipecourier/\" and a short pipe
    // name stay well below the 108 bytes of sun_path.
    strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    close(stale);

    ServerPtr first(CreateTransferServer(IMP_TYPE_NAMED_PIPE));
    ASSERT_TRUE(first->Start(pipe_name_.c_str(), 0x500000, 0));
    // Three refusals and grants in turn: a running server cannot be started again, another server
    // cannot take the name while the first holds it, and once the first has stopped the same
    // second object can start.
    EXPECT_FALSE(first->Start(pipe_name_.c_str(), 0x500000, 0));
    ServerPtr second(CreateTransferServer(IMP_TYPE_NAMED_PIPE));
    EXPECT_FALSE(second->Start(pipe_name_.c_str(), 0x500000, 0));
    first->Stop(0);
    EXPECT_TRUE(second->Start(pipe_name_.c_str(), 0x500000, 0));
}

TEST_F(PipePairTest, EachSendArrivesAsOneWholeBlockInOrderAfterTheConnect) {
    // The sizes cover blocks shorter than the four-byte length header, one byte past 64 KiB, and
    // the largest block allowed, which must still pass; one byte more is refused in
    // OversizedBlocksAreRefusedBothWays.
    const size_t sizes[] = {1, 3, 4096, 65537, 1 << 20, kPipeMaxBlockSize};
    for (size_t i = 0; i < std::size(sizes); ++i) {
        std::string block = Pattern(sizes[i], static_cast<unsigned>(i));
        ASSERT_TRUE(client_->Send(block.data(), static_cast<unsigned long>(block.size()), 0));
        ASSERT_TRUE(server_->Send(connection_, block.data(), static_cast<unsigned long>(block.size()), 0));
    }
    ASSERT_TRUE(server_events_.WaitCount('d', std::size(sizes)));
    ASSERT_TRUE(client_events_.WaitCount('d', std::size(sizes)));
    auto at_server = server_events_.Blocks();
    auto at_client = client_events_.Blocks();
    for (size_t i = 0; i < std::size(sizes); ++i) {
        EXPECT_EQ(at_server[i], Pattern(sizes[i], static_cast<unsigned>(i))) << "block " << i;
        EXPECT_EQ(at_client[i], Pattern(sizes[i], static_cast<unsigned>(i))) << "block " << i;
    }
    // The event list is read directly here, so the lock is taken by hand. The connect must come
    // before any data, and all events must carry the same handle.
    std::lock_guard<std::mutex> lock(server_events_.mutex);
    EXPECT_EQ(server_events_.events.front().kind, 'c');
    for (auto& e : server_events_.events) EXPECT_EQ(e.connection, connection_);
}

// A block given in pieces arrives as the one block they make: also with empty pieces and
// with more pieces than one system call takes; pieces past the size limit are refused whole.
TEST_F(PipePairTest, BlockSentInPiecesArrivesWhole) {
    // 21005 bytes cut into sevens give 3001 pieces, the last of 5 bytes. An empty piece follows at
    // offsets 0, 700 and so on up to 21000, which adds 31 and makes 3032, well over the 1024 that
    // Linux takes in one call.
    const std::string whole = Pattern(3000 * 7 + 5, 9);
    std::vector<PipeSlice> parts;
    for (size_t at = 0; at < whole.size(); at += 7) {
        parts.push_back(
            {whole.data() + at, static_cast<unsigned long>(std::min<size_t>(7, whole.size() - at))});
        if (at % 700 == 0) parts.push_back({nullptr, 0});
    }
    ASSERT_GT(parts.size(), 1024u);
    ASSERT_TRUE(client_->SendParts(parts.data(), parts.size(), 0));
    ASSERT_TRUE(server_->SendParts(connection_, parts.data(), parts.size(), 0));
    ASSERT_TRUE(server_events_.WaitCount('d', 1));
    ASSERT_TRUE(client_events_.WaitCount('d', 1));
    EXPECT_EQ(server_events_.Blocks().back(), whole);
    EXPECT_EQ(client_events_.Blocks().back(), whole);

    // Each half is within the limit by itself, but two of them come to at least one byte more than
    // it, so the refusal has to rest on the sum of the pieces.
    const std::string half(kPipeMaxBlockSize / 2 + 1, 'h');
    const PipeSlice too_long[] = {{half.data(), static_cast<unsigned long>(half.size())},
                                  {half.data(), static_cast<unsigned long>(half.size())}};
    // Pieces that add up to no bytes make no block, and the send is refused.
    const PipeSlice nothing[] = {{nullptr, 0}};
    EXPECT_FALSE(client_->SendParts(too_long, 2, 0));
    EXPECT_FALSE(server_->SendParts(connection_, too_long, 2, 0));
    EXPECT_FALSE(client_->SendParts(nothing, 1, 0));
}

TEST_F(PipePairTest, SendsFromManyThreadsNeverInterleave) {
    constexpr int kThreads = 8;
    constexpr int kBlocksEach = 40;
    std::vector<std::thread> senders;
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; ++t) {
        senders.emplace_back([&, t] {
            for (int i = 0; i < kBlocksEach; ++i) {
                // Each thread fills its blocks with its own letter, so bytes of another send
                // inside a block show as a second letter. Lengths run from 20000 to 23783 bytes.
                std::string block(20000 + i * 97, static_cast<char>('A' + t));
                if (!client_->Send(block.data(), static_cast<unsigned long>(block.size()), 0)) ++failures;
            }
        });
    }
    for (auto& s : senders) s.join();
    EXPECT_EQ(failures, 0);
    ASSERT_TRUE(server_events_.WaitCount('d', kThreads * kBlocksEach));
    for (const std::string& block : server_events_.Blocks()) {
        // An empty block would pass the letter check below without proving anything.
        ASSERT_FALSE(block.empty());
        EXPECT_EQ(block.find_first_not_of(block[0]), std::string::npos) << "a block mixes two sends";
    }
}

TEST_F(PipePairTest, OversizedBlocksAreRefusedBothWays) {
    qlog::Capture log;
    static const char small[1] = {'x'};
    // Refused by length before any byte is read.
    EXPECT_FALSE(client_->Send(small, kPipeMaxBlockSize + 1, 0));
    EXPECT_FALSE(server_->Send(connection_, small, kPipeMaxBlockSize + 1, 0));
    EXPECT_TRUE(log.contains("over the limit"));

    // A raw peer announcing a longer block is disconnected; the server keeps serving others.
    std::string path = pipecourier::SocketPathForPipe(pipe_name_.c_str(), false);
    int raw = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    strcpy(address.sun_path, path.c_str());
    ASSERT_EQ(connect(raw, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    // The length is sent lowest byte first, so these four bytes announce 0x7FFFFFFF, or 2147483647
    // bytes. No body follows: the server has to decide on the header alone.
    const unsigned char header[4] = {0xFF, 0xFF, 0xFF, 0x7F};
    ASSERT_EQ(send(raw, header, 4, MSG_NOSIGNAL), 4);
    // If the server kept the connection open, recv would block for good; with the time-out it
    // returns -1 after five seconds and the check for 0, the end of the stream, fails.
    timeval timeout{5, 0};
    setsockopt(raw, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    char byte;
    EXPECT_EQ(recv(raw, &byte, 1, 0), 0) << "the server should have closed the connection";
    close(raw);
    EXPECT_TRUE(log.contains("over the limit of"));

    ASSERT_TRUE(client_->Send("still", 5, 0));
    ASSERT_TRUE(server_events_.WaitCount('d', 1));
    EXPECT_EQ(server_events_.Blocks().back(), "still");
}

// Writing to a closed socket raises SIGPIPE by default, which would end the whole test program, so
// reaching the checks is part of the result. The loop gives the close up to about a second to be
// noticed.
TEST_F(PipePairTest, SendToAGoneClientFailsWithoutSignal) {
    client_->Disconnect(0);
    std::string block(1 << 16, 'z');
    bool sent = true;
    // The first send may still land in the socket buffer before the close is seen.
    for (int i = 0; i < 100 && sent; ++i) {
        sent = server_->Send(connection_, block.data(), static_cast<unsigned long>(block.size()), 0);
        if (sent) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(sent);
    // The remaining refusals: a null handle, a handle no server gave out, a client that has
    // disconnected, and null data with a length that is not zero.
    EXPECT_FALSE(server_->Send(nullptr, "x", 1, 0));
    EXPECT_FALSE(server_->Send(reinterpret_cast<void*>(uintptr_t{9999}), "x", 1, 0));
    EXPECT_FALSE(client_->Send("x", 1, 0));
    EXPECT_FALSE(server_->Send(connection_, nullptr, 1, 0));
}

TEST_F(PipePairTest, EachSideHearsOfThePeersCloseButNotOfItsOwn) {
    ASSERT_TRUE(client_->Send("last", 4, 0));
    client_->Disconnect(0);
    ASSERT_TRUE(server_events_.WaitCount('x', 1));
    {
        std::lock_guard<std::mutex> lock(server_events_.mutex);
        EXPECT_EQ(server_events_.events.back().connection, connection_);
        // The disconnect is the newest event, so the one before it must be the block sent just
        // before the close: closing must not drop data already sent.
        EXPECT_EQ(server_events_.events[server_events_.events.size() - 2].data, "last")
            << "data before the close";
    }
    ASSERT_TRUE(client_->Connect(pipe_name_.c_str(), 0x500000, 0));
    ASSERT_TRUE(server_events_.WaitCount('c', 2));
    server_->Stop(0);
    ASSERT_TRUE(client_events_.WaitCount('x', 1));
    // Gives a wrongly reported disconnect time to arrive. The one expected is from the client's
    // first close; Stop must not add a second for the client that connected again.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    std::lock_guard<std::mutex> lock(server_events_.mutex);
    EXPECT_EQ(server_events_.Count('x'), 1u) << "the server's own Stop is not reported";
}

TEST_F(PipePairTest, NoCallbackAfterStopOrDisconnectReturns) {
    // The sender keeps both directions busy while the ends are being closed, so a late callback
    // would have data to deliver. Its results are ignored, because sends begin to fail once an end
    // is closed.
    std::atomic<bool> stop_sending{false};
    std::thread sender([&] {
        while (!stop_sending) {
            client_->Send("tick", 4, 0);
            server_->Send(connection_, "tock", 4, 0);
        }
    });
    ASSERT_TRUE(server_events_.WaitCount('d', 10));
    ASSERT_TRUE(client_events_.WaitCount('d', 10));
    client_->Disconnect(0);
    // Taken right after Disconnect returns, and likewise for the server after Stop. Any block
    // recorded later, during the 100 ms in which the sender still runs, makes the counts differ.
    size_t client_count = client_events_.Blocks().size();
    server_->Stop(0);
    size_t server_count = server_events_.Blocks().size();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    stop_sending = true;
    sender.join();
    EXPECT_EQ(client_events_.Blocks().size(), client_count);
    EXPECT_EQ(server_events_.Blocks().size(), server_count);
}

// Stopping from inside a callback must neither deadlock nor call back again, and frees the
// pipe name at once: a new server on it starts while that callback is still running. Each
// callback counts itself only once it is done with everything, so the test (which waits
// for the count) never races with it.
struct SelfStopper {
    // Destroys the server whose callback this is, then goes on using just the stopper and the next
    // server. The counter is raised last: being atomic, it also makes the write to restarted
    // visible to the test thread that sees the new count.
    static void __stdcall OnData(void*, const char*, unsigned long, void* context) {
        auto* self = static_cast<SelfStopper*>(context);
        ITransferServer* server = self->server;
        server->Stop(0);
        DestoryTransferServer(server);
        self->restarted = self->next->Start(self->name.c_str(), 0x500000, 0);
        ++self->calls;
    }
    static void __stdcall OnClientData(const char*, unsigned long, void* context) {
        auto* self = static_cast<SelfStopper*>(context);
        self->client->Disconnect(0);
        ++self->calls;
    }
    // A plain pointer, since the callback destroys this server; an owning pointer in the test
    // would destroy it a second time.
    ITransferServer* server = nullptr;
    ITransferServer* next = nullptr;
    std::string name;
    bool restarted = false;
    ITransferClient* client = nullptr;
    std::atomic<int> calls{0};
};

TEST_F(PipeFolderTest, StopAndDisconnectFromInsideTheirOwnCallback) {
    // The server side; the server that takes the name over answers the client side below.
    Recorder events;
    ServerPtr next(CreateTransferServer(IMP_TYPE_NAMED_PIPE));
    next->SetConnectCallback(&Recorder::OnConnect, &events);
    SelfStopper stopper;
    stopper.server = CreateTransferServer(IMP_TYPE_NAMED_PIPE);
    stopper.next = next.get();
    stopper.name = pipe_name_;
    stopper.server->SetRecvCallback(&SelfStopper::OnData, &stopper);
    ASSERT_TRUE(stopper.server->Start(pipe_name_.c_str(), 0x500000, 0));
    ClientPtr client(CreateTransferClient(IMP_TYPE_NAMED_PIPE));
    ASSERT_TRUE(client->Connect(pipe_name_.c_str(), 0x500000, 0));
    // Five blocks are offered so that more may be waiting when the first callback stops the
    // server; a second call would raise the count to 2. Sends that fail after the stop are
    // expected.
    for (int i = 0; i < 5; ++i) client->Send("bye", 3, 0);
    for (int i = 0; i < 1000 && stopper.calls == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Leaves time for a second callback that should not come before the count is compared with
    // exactly 1.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(stopper.calls, 1);
    ASSERT_TRUE(stopper.restarted) << "the stopped server still held the pipe name";

    // The client side: a server that answers, a client that disconnects on the first answer.
    SelfStopper client_stopper;
    client_stopper.client = CreateTransferClient(IMP_TYPE_NAMED_PIPE);
    client_stopper.client->SetRecvCallback(&SelfStopper::OnClientData, &client_stopper);
    ASSERT_TRUE(client_stopper.client->Connect(pipe_name_.c_str(), 0x500000, 0));
    // The earlier client was connected to the stopped server, so the first connection recorded by
    // the new one belongs to this client.
    ASSERT_TRUE(events.WaitCount('c', 1));
    for (int i = 0; i < 5; ++i) next->Send(events.FirstConnection(), "hi", 2, 0);
    for (int i = 0; i < 1000 && client_stopper.calls == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(client_stopper.calls, 1);
    // The callback merely disconnected the client, so the test still owns it and destroys it here,
    // after the callback has counted itself.
    DestoryTransferClient(client_stopper.client);
}

// A raw socket connected to the server's pipe that sends what it is given and never reads.
int ConnectRaw(const std::string& pipe_name) {
    // False is passed because the server has already made the folder. The caller owns the returned
    // descriptor and must close it; -1 means that nothing was listening.
    std::string path = pipecourier::SocketPathForPipe(pipe_name.c_str(), false);
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    strcpy(address.sun_path, path.c_str());
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Sets the send time-out for one test and puts the default back.
class SendTimeoutTest : public PipeFolderTest {
  protected:
    // The time-out is set by a free function and not on one server or client, so it outlasts the
    // test's objects and would carry over into later tests.
    void TearDown() override {
        pipecourier::SetSendTimeout(pipecourier::kDefaultSendTimeoutMs);
        PipeFolderTest::TearDown();
    }
};

TEST_F(SendTimeoutTest, SendToAPeerThatNeverReadsFailsAfterTheTimeout) {
    qlog::Capture log;
    Recorder events;
    ServerPtr server(CreateTransferServer(IMP_TYPE_NAMED_PIPE));
    server->SetConnectCallback(&Recorder::OnConnect, &events);
    ASSERT_TRUE(server->Start(pipe_name_.c_str(), 0x500000, 0));
    int raw = ConnectRaw(pipe_name_);
    ASSERT_GE(raw, 0);
    // A Unix socket's connect succeeds as soon as the kernel has queued it, before the server has
    // accepted, so the handle has to be waited for.
    ASSERT_TRUE(events.WaitCount('c', 1));
    pipecourier::SetSendTimeout(200);
    const std::string block(kPipeMaxBlockSize, 'b');  // far more than the socket buffers hold
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(server->Send(events.FirstConnection(), block.data(), kPipeMaxBlockSize, 0));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_TRUE(log.contains("timed out after 200 ms"));
    // The connection was shut down: the next send fails at once.
    EXPECT_FALSE(server->Send(events.FirstConnection(), "x", 1, 0));
    close(raw);
}

// The server's callback answers with a block the peer never reads; Stop must not wait for it.
struct StuckAnswerer {
    // Says that it has been entered before it sends, because the send is meant to block and
    // nothing after it would run in time to tell the test.
    static void __stdcall OnData(void* connection, const char*, unsigned long, void* context) {
        auto* self = static_cast<StuckAnswerer*>(context);
        {
            std::lock_guard<std::mutex> lock(self->mutex);
            self->entered = true;
        }
        self->cv.notify_all();
        const std::string block(kPipeMaxBlockSize, 'a');
        self->sent = self->server->Send(connection, block.data(), kPipeMaxBlockSize, 0);
    }
    ITransferServer* server = nullptr;
    std::mutex mutex;
    std::condition_variable cv;
    bool entered = false;
    // Starts as true so that just a failed Send can turn it false. A callback that never came back
    // from Send would leave it true and fail the test.
    std::atomic<bool> sent{true};
};

TEST_F(SendTimeoutTest, StopEndsACallbackBlockedInASend) {
    pipecourier::SetSendTimeout(60000);  // only Stop can end the send in time
    StuckAnswerer answerer;
    ServerPtr server(CreateTransferServer(IMP_TYPE_NAMED_PIPE));
    answerer.server = server.get();
    server->SetRecvCallback(&StuckAnswerer::OnData, &answerer);
    ASSERT_TRUE(server->Start(pipe_name_.c_str(), 0x500000, 0));
    int raw = ConnectRaw(pipe_name_);
    ASSERT_GE(raw, 0);
    // A complete block in raw form: length 2, lowest byte first, then the two bytes that set off
    // the callback.
    const char request[] = {2, 0, 0, 0, 'g', 'o'};
    ASSERT_EQ(send(raw, request, sizeof(request), MSG_NOSIGNAL), static_cast<ssize_t>(sizeof(request)));
    ASSERT_TRUE(WaitFor(answerer.mutex, answerer.cv, [&] { return answerer.entered; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // let it fill the socket
    auto start = std::chrono::steady_clock::now();
    server->Stop(0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    // Read right after Stop, this also shows that Stop let the callback finish: its Send had
    // returned false by then.
    EXPECT_FALSE(answerer.sent);
    close(raw);
}

TEST_F(PipeFolderTest, PeerOfAnotherUserIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to run a peer as another user";
    Recorder events;
    ServerPtr server(CreateTransferServer(IMP_TYPE_NAMED_PIPE));
    server->SetConnectCallback(&Recorder::OnConnect, &events);
    server->SetRecvCallback(&Recorder::OnServerData, &events);
    ASSERT_TRUE(server->Start(pipe_name_.c_str(), 0x500000, 0));
    std::string path = pipecourier::SocketPathForPipe(pipe_name_.c_str(), false);
    qlog::Capture log;

    // The child leaves through _exit at each step, so it runs none of the test's destructors or
    // exit handlers on its copies. The exit codes 10 to 13 tell which step failed.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Become user 65534 for the peer credentials, but keep root's file-system id so the
        // private folder can still be entered: only the credential check can refuse us.
        if (setresuid(0, 65534, 0) != 0) _exit(10);
        // Must follow setresuid, which moves the file-system id along with the effective one to
        // 65534.
        if (setfsuid(0) < 0) _exit(11);
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        strcpy(address.sun_path, path.c_str());
        // Connecting is expected to work, since the kernel queues the connection before the server
        // looks at who is calling. Code 12 would mean that the folder or the socket had stopped
        // the child before the check under test.
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) _exit(12);
        const char block[] = {5, 0, 0, 0, 'h', 'e', 'l', 'l', 'o'};
        send(fd, block, sizeof(block), MSG_NOSIGNAL);
        timeval timeout{5, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
        char byte;
        ssize_t n = recv(fd, &byte, 1, 0);
        // A reset counts as a close too: Linux reports one when the other end closes with bytes
        // still unread, here the block just sent.
        _exit(n == 0 || (n < 0 && errno == ECONNRESET) ? 0 : 13);  // the server closed on us
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(log.contains("refused a client running as user 65534"));
    std::lock_guard<std::mutex> lock(events.mutex);
    EXPECT_TRUE(events.events.empty()) << "no connect and no data from a foreign peer";
}

}  // namespace

// Starting a second server on a live name must not look like a client to the live server:
// the control would take that phantom for its host.
TEST_F(PipeFolderTest, ASecondServerOnALiveNameIsRefusedWithoutTheFirstSeeingAClient) {
    // The first server's connects are recorded from the start, so a connection made by the second
    // server while testing the name would be the first event.
    Recorder events;
    ServerPtr first(CreateTransferServer(IMP_TYPE_NAMED_PIPE));
    first->SetConnectCallback(&Recorder::OnConnect, &events);
    ASSERT_TRUE(first->Start(pipe_name_.c_str(), 0x500000, 0));
    qlog::Capture log;
    ServerPtr second(CreateTransferServer(IMP_TYPE_NAMED_PIPE));
    EXPECT_FALSE(second->Start(pipe_name_.c_str(), 0x500000, 0));
    EXPECT_TRUE(log.contains("served by another server"));
    // Connections are reported in the order they came: a probe would come before this one.
    ClientPtr host(CreateTransferClient(IMP_TYPE_NAMED_PIPE));
    ASSERT_TRUE(host->Connect(pipe_name_.c_str(), 0x500000, 0));
    ASSERT_TRUE(events.WaitCount('c', 1));
    ASSERT_TRUE(host->Send("host", 4, 0));
    first->SetRecvCallback(&Recorder::OnServerData, &events);
    ASSERT_TRUE(host->Send("here", 4, 0));
    // \"here\" is sent after the receive callback is in place, so one data event is certain even
    // if \"host\" arrived too early to be recorded.
    ASSERT_TRUE(events.WaitCount('d', 1));
    std::lock_guard<std::mutex> lock(events.mutex);
    EXPECT_EQ(events.Count('c'), 1u);
}

// Clients past the limit are closed at once (they fail fast instead of waiting out a call),
// and blocks still arriving cannot hold more than the limit of memory; the server keeps
// serving the clients it has.
TEST_F(PipeFolderTest, ClientsAndArrivingBlocksPastTheLimitsAreCut) {
    Recorder events;
    ServerPtr server(CreateTransferServer(IMP_TYPE_NAMED_PIPE));
    server->SetConnectCallback(&Recorder::OnConnect, &events);
    server->SetRecvCallback(&Recorder::OnServerData, &events);
    ASSERT_TRUE(server->Start(pipe_name_.c_str(), 0x500000, 0));
    qlog::Capture log;

    std::vector<ClientPtr> clients;
    // Fills the server to its limit exactly. The wait below makes sure that all of these have been
    // counted before one more client tries.
    for (size_t i = 0; i < kPipeMaxConnections; ++i) {
        clients.emplace_back(CreateTransferClient(IMP_TYPE_NAMED_PIPE));
        ASSERT_TRUE(clients.back()->Connect(pipe_name_.c_str(), 0x500000, 0));
    }
    ASSERT_TRUE(events.WaitCount('c', kPipeMaxConnections));
    Recorder late_events;
    ClientPtr late(CreateTransferClient(IMP_TYPE_NAMED_PIPE));
    late->SetDisconnectCallback(&Recorder::OnClientDisconnect, &late_events);
    // The result is left unchecked, since the connection may go through before the server turns it
    // away. What matters is the disconnect that reaches the client.
    late->Connect(pipe_name_.c_str(), 0x500000, 0);
    EXPECT_TRUE(late_events.WaitCount('x', 1)) << "the client past the limit should be closed at once";
    EXPECT_TRUE(log.contains("refused a client"));

    // Each raw peer announces the largest block and sends most of it, never the end.
    clients.resize(kPipeMaxConnections - 6);  // room for them
    std::vector<int> raws;
    // 7 MiB for each peer, so five of them offer 35 MiB of blocks that never become complete,
    // which is meant to take the server past its limit for arriving data.
    const std::string body(7u << 20, 'p');
    for (int i = 0; i < 5; ++i) {
        int raw = ConnectRaw(pipe_name_);
        ASSERT_GE(raw, 0);
        raws.push_back(raw);
        const uint32_t length = kPipeMaxBlockSize;
        // The length goes out lowest byte first, whatever the byte order of the machine: a length
        // of 5 would be sent as 5, 0, 0, 0.
        unsigned char header[4] = {
            static_cast<unsigned char>(length), static_cast<unsigned char>(length >> 8),
            static_cast<unsigned char>(length >> 16), static_cast<unsigned char>(length >> 24)};
        ASSERT_EQ(send(raw, header, 4, MSG_NOSIGNAL), 4);
        timeval timeout{5, 0};
        // Keeps the test from hanging if the server stops reading without closing: the blocked
        // send then fails and the loop ends.
        setsockopt(raw, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
        size_t sent = 0;
        while (sent < body.size()) {
            ssize_t n = send(raw, body.data() + sent, body.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;  // closed by the server
            sent += static_cast<size_t>(n);
        }
    }
    // Polls for up to five seconds, because the server handles the bytes on its own time, after
    // the sends here have returned.
    for (int i = 0; i < 500 && !log.contains("blocks still arriving hold"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(log.contains("blocks still arriving hold"));
    EXPECT_TRUE(log.contains("over the limit of"));
    // A client from before the flood must still get its block through, so cutting off the raw
    // peers may not disturb the others.
    ASSERT_TRUE(clients.front()->Send("served", 6, 0));
    ASSERT_TRUE(events.WaitCount('d', 1));
    EXPECT_EQ(events.Blocks().back(), "served");
    for (int raw : raws) close(raw);
}
