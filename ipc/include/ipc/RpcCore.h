// Synchronous calls of protobuf generic services over a byte channel.
//
// The calling side, CRpcChannel, wraps a request into an ipc_transfer envelope, hands it to a
// send function and blocks the calling thread until the answer with the call's own sequence
// arrives or the call's time-out passes. The serving side, IRpcService, is a table from method
// name to an adapter that parses the request, runs a bound handler and sends the answer back.
// Neither knows of pipes: a frame binds the send functions and feeds received envelopes in.
#pragma once

#include "ipc/CritSec.h"
#include "ipc/IpcTypes.h"
#include "ipc/RpcChannel.h"
#include "ipc/RpcControllerEx.h"
#include "ipc/RpcService.h"
#include "ipc/ThreadSync.h"
