// pipecourier: the named-pipe transport. A pipe name "\\.\pipe\NAME" maps to a Unix stream
// socket in a folder private to the user; each Send reaches the peer as one whole block.
//
// Wire: every block is a 4-byte little-endian length followed by that many bytes. A block
// is never split and never merged: the receive callback gets exactly what one Send wrote.
// A Send waits at most the send time-out for a peer that does not read; then it shuts the
// connection down and fails.
//
// Threads: every client connection and every server has one receive thread of its own; the
// callbacks of one pipe run on it, one at a time, in order, never inside Send. The server's
// connect callback for a connection runs before any block of that connection. Send may be
// called from any thread, also at the same time (sends on one connection are serialised), and
// never raises SIGPIPE. After Disconnect or Stop returns, no callback runs and none will start.
//
// Access: the socket folder is created with mode 0700 and must belong to the user; the server
// accepts only peers of its own user id, and the client talks only to a server of its own user.
#pragma once

#include <cstddef>
#include <string>

#ifndef __stdcall
#define __stdcall
#endif

namespace ipc {

enum emImpType {
    IMP_TYPE_NAMED_PIPE = 0,  // the only implementation
};

// Largest block Send accepts and the receiver reads: 1024 fragments of 8192 payload bytes,
// each with its 24 bytes of framing. Longer blocks are refused by Send; a peer announcing a
// longer block is disconnected.
constexpr unsigned long kPipeMaxBlockSize = 1024ul * (8192ul + 24ul);

// Connections a server holds at once; a further client is closed as soon as it is accepted
// (its Connect succeeds, then it hears of the close at once), with a log line.
constexpr size_t kPipeMaxConnections = 16;
// Bytes a server holds for blocks still arriving, over all its connections; the connection
// whose block would pass it is closed, with a log line.
constexpr size_t kPipeMaxPendingBytes = 4 * kPipeMaxBlockSize;

// One piece of a block given to SendParts; the block is the pieces one after the other.
struct PipeSlice {
    const char* data;
    unsigned long length;
};

// Receive callbacks: `data` is valid only during the call.
typedef void(__stdcall* PFN_CLIENT_RECV)(const char* data, unsigned long length, void* context);
typedef void(__stdcall* PFN_SERVER_CONNECT)(void* connection, void* context);
// The peer closed the connection (or broke the protocol and was dropped); not called for a
// close of our own (Disconnect, Stop).
typedef void(__stdcall* PFN_CLIENT_DISCONNECT)(void* context);
typedef void(__stdcall* PFN_SERVER_DISCONNECT)(void* connection, void* context);
typedef void(__stdcall* PFN_SERVER_RECV)(void* connection, const char* data, unsigned long length,
                                         void* context);

// One client connection to a named pipe. Created by CreateTransferClient, freed by
// DestoryTransferClient (which disconnects first).
class ITransferClient {
  public:
    // Connects to the server listening on `pipe_name`. False when the name is refused, no
    // server listens there, the server belongs to another user, or the client is connected
    // already. `buffer_size` is a hint and may be 0; `reserved` is ignored.
    virtual bool Connect(const char* pipe_name, unsigned long buffer_size, int reserved) = 0;
    // Closes the connection and waits for the receive thread (unless called on it). Harmless
    // when not connected.
    virtual void Disconnect(int reserved) = 0;
    // Writes one block. False when not connected, for null data, length 0 or a length over
    // kPipeMaxBlockSize, or when the connection broke or the server did not take the block
    // within the send time-out (the connection is then shut down).
    virtual bool Send(const char* data, unsigned long length, int reserved) = 0;
    // Writes one block made of `count` pieces, with gathered writes (no copy into one buffer);
    // same rules as Send for the block's total length.
    virtual bool SendParts(const PipeSlice* parts, size_t count, int reserved) = 0;
    // Sets the receive callback; a null callback removes it. When this returns, the previous
    // callback is not running on another thread.
    virtual void SetRecvCallback(PFN_CLIENT_RECV callback, void* context) = 0;
    // Sets the callback for a connection the server closed; runs on the receive thread after
    // the last block. Same rules as SetRecvCallback.
    virtual void SetDisconnectCallback(PFN_CLIENT_DISCONNECT callback, void* context) = 0;

  protected:
    virtual ~ITransferClient() = default;
};

// A named-pipe server. Connections are opaque handles, valid for Send until Stop (a handle of
// a connection that has closed is still accepted, and Send then returns false).
class ITransferServer {
  public:
    // Creates the pipe and starts listening. A stale socket of an earlier run is replaced.
    // False when the name is refused, the folder is not private, or the server runs already.
    virtual bool Start(const char* pipe_name, unsigned long buffer_size, int reserved) = 0;
    // Closes every connection and the pipe, removes the socket and waits for the receive thread
    // (unless called on it). The connections are shut down first, so a callback blocked in a
    // Send to a peer that does not read returns at once.
    virtual void Stop(int reserved) = 0;
    // Writes one block to one connection; same rules as ITransferClient::Send.
    virtual bool Send(void* connection, const char* data, unsigned long length, int reserved) = 0;
    // Writes one block made of `count` pieces to one connection; same rules as Send.
    virtual bool SendParts(void* connection, const PipeSlice* parts, size_t count, int reserved) = 0;
    // Closes one connection at once (any thread, also inside a callback): the client hears
    // the close; Sends to it fail; no disconnect callback comes for it (the close is ours).
    virtual void CloseConnection(void* connection) = 0;
    // Set or (null) remove the callbacks; when these return, the previous callback is not
    // running on another thread.
    virtual void SetConnectCallback(PFN_SERVER_CONNECT callback, void* context) = 0;
    virtual void SetRecvCallback(PFN_SERVER_RECV callback, void* context) = 0;
    // Called on the server thread when a client's connection ends; its handle is no longer
    // writable by then.
    virtual void SetDisconnectCallback(PFN_SERVER_DISCONNECT callback, void* context) = 0;

  protected:
    virtual ~ITransferServer() = default;
};

// Null for an unknown implementation type.
ITransferClient* CreateTransferClient(emImpType type);
void DestoryTransferClient(ITransferClient* client);
ITransferServer* CreateTransferServer(emImpType type);
void DestoryTransferServer(ITransferServer* server);

namespace pipecourier {
// Longest time one Send waits for the peer to take the block's bytes. A process setting:
// PIPECOURIER_SEND_TIMEOUT_MS from the environment (read on first use) or the setter; it
// applies to sends that start afterwards.
constexpr unsigned kDefaultSendTimeoutMs = 30000;
void SetSendTimeout(unsigned milliseconds);
unsigned GetSendTimeout();
// A positive number of milliseconds from the environment variable `name`, or `fallback` when
// it is unset, empty or not a positive decimal. Shared by the transport's and the host
// channel's time-out settings.
unsigned MillisecondsFromEnvironment(const char* name, unsigned fallback);

// The socket path for a pipe name, or "" when the name is refused (wrong prefix, characters
// other than letters, digits and "{}-_.", more than 100 characters, "." or ".."). The folder
// is created (mode 0700) when `create_folder` is true; a folder that exists but belongs to
// another user or is open to others is refused. The path may be longer than a socket
// address holds: the transport never binds or connects through it (it is for messages and
// for looking at the file).
std::string SocketPathForPipe(const char* pipe_name, bool create_folder);
}  // namespace pipecourier

}  // namespace ipc
