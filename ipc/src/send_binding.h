// The link between a frame and the service or channel it sends for.
#pragma once

namespace ipc {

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
