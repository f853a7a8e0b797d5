/*
 * Keeps dialogs, strings and icons by id in a module state, with a mutex around every lookup and
 * addition, and tracks which module is current on each thread. AfxLoadIcon and AfxLoadString look
 * only in that current module. It is the program's own module unless an AFX_MAINTAIN_STATE2 on the
 * same thread has put another in its place.
 */
#include "mfc/module_state.h"

#include <atomic>

namespace {

thread_local AFX_MODULE_STATE* t_current = nullptr;

// Icons are handles of their own; nothing in this layer draws their pictures.
HICON NextIconHandle() {
    static std::atomic<int> next{0x7100};
    return IntToHandle<HICON>(next++);
}

}  // namespace

void AFX_MODULE_STATE::AddDialog(UINT id, const DialogTemplate& dialog) {
    std::lock_guard<std::mutex> lock(mutex_);
    dialogs_[id] = dialog;
}

void AFX_MODULE_STATE::AddString(UINT id, const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    strings_[id] = text;
}

void AFX_MODULE_STATE::AddIcon(UINT id) {
    std::lock_guard<std::mutex> lock(mutex_);
    // A repeated id keeps its first handle, so handles already given out still match later
    // lookups; dialogs and strings are overwritten instead.
    if (!icons_.count(id)) icons_[id] = NextIconHandle();
}

bool AFX_MODULE_STATE::FindDialog(UINT id, DialogTemplate* dialog) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = dialogs_.find(id);
    if (it == dialogs_.end()) return false;
    if (dialog) *dialog = it->second;
    return true;
}

bool AFX_MODULE_STATE::FindString(UINT id, std::string* text) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = strings_.find(id);
    if (it == strings_.end()) return false;
    if (text) *text = it->second;
    return true;
}

HICON AFX_MODULE_STATE::FindIcon(UINT id) const {
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = icons_.find(id);
    return it == icons_.end() ? nullptr : it->second;
}

AFX_MODULE_STATE* AfxGetAppModuleState() {
    static AFX_MODULE_STATE state("program");
    return &state;
}

AFX_MODULE_STATE* AfxGetModuleState() {
    return t_current ? t_current : AfxGetAppModuleState();
}

// Scopes must end in reverse order on the thread that opened them, since each puts back the
// pointer it found. The state is not owned and must outlive the scope; null selects the program's
// module.
AFX_MAINTAIN_STATE2::AFX_MAINTAIN_STATE2(AFX_MODULE_STATE* state) : previous_(t_current) {
    t_current = state;
}

AFX_MAINTAIN_STATE2::~AFX_MAINTAIN_STATE2() {
    t_current = previous_;
}

HICON AfxLoadIcon(UINT id) {
    return AfxGetModuleState()->FindIcon(id);
}

bool AfxLoadString(UINT id, std::string* text) {
    if (AfxGetModuleState()->FindString(id, text)) return true;
    if (text) text->clear();
    return false;
}
