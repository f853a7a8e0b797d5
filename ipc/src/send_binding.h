// The link between a frame and the service or channel it sends for.
#pragma once

#include <string>

#include "ipc/Payload.h"

namespace ipc {

// Sends `bytes` through `pieces(const CPayload&)` when a pieces send function is `bound`, else
// in one buffer through `whole(const char* data, unsigned long length)`.
template <typename PiecesFunc, typename WholeFunc>
bool SendPiecesOrWhole(const CPayload& bytes, bool bound, const PiecesFunc& pieces, const WholeFunc& whole) {
    if (bytes.empty()) return false;
    if (bound) return pieces(bytes);
    if (const char* data = bytes.Contiguous()) return whole(data, static_cast<unsigned long>(bytes.size()));
    const std::string joined = bytes.ToString();
    return whole(joined.data(), static_cast<unsigned long>(joined.size()));
}

// Clears the send function of a service or channel a frame sends for, and makes the frame
// forget it. Nothing for a null one.
template <typename Endpoint>
void UnbindSender(Endpoint*& endpoint) {
    if (!endpoint) return;
    endpoint->SetSendFunc(nullptr);
    endpoint->SetSendPiecesFunc(nullptr);
    endpoint = nullptr;
}

}  // namespace ipc
