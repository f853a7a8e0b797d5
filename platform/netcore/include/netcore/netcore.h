// netcore: the network library stand-in the IO client is written against (namespace
// BASE_IO), on standalone Asio.
//
// - Init_net starts the one network thread (an Asio event loop); UnInit_net closes every
//   connection, stops and joins it. Both are idempotent; Init_net may follow UnInit_net.
// - A NetConnection is a TCP client connection: asynchronous connect (PostConnect), a
//   thread-safe write queue (Write + StartFlush), and events delivered to its
//   KfsCallbackObj on the network thread, one at a time:
//     EVENT_NET_READ (1)       data: the connection's input IOBuffer; bytes the handler
//                              leaves unconsumed stay for the next read event
//     EVENT_NET_ERROR (3)      a write failed
//     EVENT_NET_CLOSE (12)     the peer closed, a read failed, or the connect failed, was
//                              refused or timed out (a failed connect is reported as a
//                              close; see NetConnection::SetConnectTimeoutMs)
//     EVENT_NET_CONNECTED (13) the TCP handshake completed
// - Close() is idempotent and callable from any thread, also from inside the connection's
//   own handler. No event reaches the handler after Close() returns: from another thread
//   Close() waits for a handler that is running; from inside the handler it does not wait.
//   A caller must therefore not hold, while calling Close() (or destroying what calls it),
//   a lock that the handler takes.
#pragma once

#include <netinet/in.h>

#include <memory>

#include "netcore/IOBuffer.h"
#include "netcore/KfsCallbackObj.h"
#include "netcore/NetConnection.h"

namespace BASE_IO {

enum NetEvent {
    EVENT_NET_READ = 1,
    EVENT_NET_ERROR = 3,
    EVENT_NET_CLOSE = 12,
    EVENT_NET_CONNECTED = 13,
};

// Starts the network thread. The arguments are accepted for the callers' sake and do not
// change the behaviour. Returns 0 (also when already started), -1 when the thread cannot
// be started.
int Init_net(int max_connections, int threads, int buffer_size);
// Closes every connection (no event after this returns), stops and joins the thread. From
// its start, PostConnect and New_NetSocket fail and StartFlush hands nothing to the thread,
// as after it returns. Not from the network thread (refused with a log line).
void UnInit_net();
// True between Init_net and the start of UnInit_net.
bool IsNetRunning();

}  // namespace BASE_IO
