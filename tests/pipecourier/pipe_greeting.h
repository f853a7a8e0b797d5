// Both ends of the greeting the pipe tests exchange between two processes: each end greets
// its peer, answers the peer's greeting and waits for the answer to its own.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "pipecourier/pipecourier.h"

namespace pipetest {

// What one end received, and whether its peer came and went.
struct Inbox {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::string> blocks;
    void* connection = nullptr;
    bool closed = false;

    static void __stdcall OnConnect(void* connection, void* context) {
        auto* self = static_cast<Inbox*>(context);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->connection = connection;
        self->cv.notify_all();
    }
    static void __stdcall OnServerData(void*, const char* data, unsigned long length, void* context) {
        OnClientData(data, length, context);
    }
    static void __stdcall OnClientData(const char* data, unsigned long length, void* context) {
        auto* self = static_cast<Inbox*>(context);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->blocks.emplace_back(data, length);
        self->cv.notify_all();
    }
    static void __stdcall OnServerClose(void*, void* context) { OnClientClose(context); }
    static void __stdcall OnClientClose(void* context) {
        auto* self = static_cast<Inbox*>(context);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->closed = true;
        self->cv.notify_all();
    }

    template <typename Done>
    bool Wait(Done done) {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, std::chrono::seconds(20), done);
    }
    bool Has(const std::string& block) {
        for (const auto& b : blocks)
            if (b == block) return true;
        return false;
    }
};

// Runs one end on the pipe `name`: a server (`serve`) calls `ready` once it listens and
// serves one client until that client closes; a client connects at once. Returns "" when
// both greetings went through, else what went wrong.
inline std::string Greet(bool serve, const std::string& name, const std::function<void()>& ready) {
    const std::string mine = serve ? "server says hello" : "client says hello";
    const std::string theirs = serve ? "client says hello" : "server says hello";
    Inbox inbox;
    std::function<bool(const std::string&)> send;
    std::unique_ptr<ipc::ITransferServer, void (*)(ipc::ITransferServer*)> server(
        nullptr, &ipc::DestoryTransferServer);
    std::unique_ptr<ipc::ITransferClient, void (*)(ipc::ITransferClient*)> client(
        nullptr, &ipc::DestoryTransferClient);
    if (serve) {
        server.reset(ipc::CreateTransferServer(ipc::IMP_TYPE_NAMED_PIPE));
        server->SetConnectCallback(&Inbox::OnConnect, &inbox);
        server->SetRecvCallback(&Inbox::OnServerData, &inbox);
        server->SetDisconnectCallback(&Inbox::OnServerClose, &inbox);
        if (!server->Start(name.c_str(), 0x500000, 0)) return "cannot start the server";
        ready();
        if (!inbox.Wait([&] { return inbox.connection != nullptr; })) return "no client came";
        send = [&](const std::string& block) {
            return server->Send(inbox.connection, block.data(), block.size(), 0);
        };
    } else {
        client.reset(ipc::CreateTransferClient(ipc::IMP_TYPE_NAMED_PIPE));
        client->SetRecvCallback(&Inbox::OnClientData, &inbox);
        client->SetDisconnectCallback(&Inbox::OnClientClose, &inbox);
        if (!client->Connect(name.c_str(), 0x500000, 0)) return "cannot connect";
        send = [&](const std::string& block) { return client->Send(block.data(), block.size(), 0); };
    }
    if (!send(mine)) return "cannot send the greeting";
    if (!inbox.Wait([&] { return inbox.Has(theirs); })) return "no greeting from the peer";
    if (!send("got: " + theirs)) return "cannot send the answer";
    if (!inbox.Wait([&] { return inbox.Has("got: " + mine); })) return "no answer from the peer";
    // The client closes first (the server waits for it), so nothing is cut short.
    if (serve && !inbox.Wait([&] { return inbox.closed; })) return "the client never closed";
    return "";
}

}  // namespace pipetest
