#include "TipWndManager.h"

#include "HostLog.h"

void CTipWndManager::Add(const char* kind, int key, const std::string& text) {
    last_ = std::string(kind) + ": " + text;
    ++count_;
    HOST_LOG(3, "CTipWndManager::AddTip", "tip shown: %s (%s tip, key %d)", text.c_str(), kind, key);
}
