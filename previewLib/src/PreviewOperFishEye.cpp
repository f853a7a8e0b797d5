// The fisheye views of a tile: its view manager, correction sub-port, boxes and the
// expanded fisheye window.
#include "PreviewOper.h"

void CPreviewOper::CreateFishEyeViewMgr() {
    // A second call keeps the manager there is, with its views and boxes.
    if (m_fishEyeMgr) return;
    m_fishEyeMgr = std::make_unique<CFishEyeViewMgr>();
    m_fishEyeMgr->Create(m_unit.GetPlayHWND());
}

// Closes the views before the manager is released. Afterwards the other fisheye methods do
// nothing, or return false or -1.
void CPreviewOper::DestroyFishEyeViewMgr() {
    if (!m_fishEyeMgr) return;
    m_fishEyeMgr->Close();
    m_fishEyeMgr->ClearBoxes();
    m_fishEyeMgr.reset();
}

bool CPreviewOper::OpenFishEyeView(int playport, bool reopen, int correcttype) {
    if (!m_fishEyeMgr) return false;
    // The full panorama plays in the separate fisheye window, which must be set before the view is
    // opened.
    if (correcttype == VPLAY_FEC_CORRECT_PANORAMA_FULL) m_fishEyeMgr->SetWnd(m_unit.GetFishEyePlayHWND());
    return m_fishEyeMgr->Open(playport, reopen, m_fishEyePlaceType, correcttype);
}

void CPreviewOper::CloseFishEyeView() {
    if (!m_fishEyeMgr) return;
    // Hides the expanded window first, so it isn't left showing once its view has closed.
    CollapseFishEye();
    m_fishEyeMgr->Close();
}

bool CPreviewOper::SetFishEyeParam(const VPLAY_FEC_PARAM& param) {
    // Fails unless both the manager and its logic exist.
    return m_fishEyeMgr && m_fishEyeMgr->Logic() && m_fishEyeMgr->Logic()->SetParam(param);
}

bool CPreviewOper::GetFishEyeParam(VPLAY_FEC_PARAM* out) {
    return m_fishEyeMgr && m_fishEyeMgr->Logic() && m_fishEyeMgr->Logic()->GetParam(out);
}

bool CPreviewOper::MoveFishEyeView(int kind, int id, const float* data, int size) {
    return m_fishEyeMgr && m_fishEyeMgr->MoveView(kind, id, data, size);
}

void CPreviewOper::SetFishEyeViewId(int id) {
    if (m_fishEyeMgr) m_fishEyeMgr->SetViewId(id);
}

int CPreviewOper::GetFishEyeViewId() const {
    return m_fishEyeMgr ? m_fishEyeMgr->GetViewId() : -1;
}

void CPreviewOper::SetFishEyeSelBox(int id) {
    if (m_fishEyeMgr) m_fishEyeMgr->SetSelBox(id);
}

int CPreviewOper::GetFishEyeSelBox() const {
    return m_fishEyeMgr ? m_fishEyeMgr->GetSelBox() : -1;
}

void CPreviewOper::SetFishEyeBoxes(const std::vector<std::pair<int, FishEyeBox>>& boxes) {
    if (!m_fishEyeMgr) return;
    for (const auto& [id, box] : boxes) {
        FishEyeBox copy = box;
        // The id of the pair wins over the one inside the box: {2, box with id 5} sets box 2.
        copy.id = id;
        m_fishEyeMgr->SetBox(copy);
    }
}

void CPreviewOper::GetFishEyeBoxes(std::map<int, FishEyeBox>* out) const {
    if (m_fishEyeMgr) m_fishEyeMgr->GetBoxes(out);
}

void CPreviewOper::ClearFishEyeBoxes() {
    if (m_fishEyeMgr) m_fishEyeMgr->ClearBoxes();
}

void CPreviewOper::ExpandFishEye(bool expand) {
    m_fishEyeExpanded = expand;
    m_unit.ShowFishEyeWnd(expand);
}

void CPreviewOper::CollapseFishEye() {
    // Leaves the window alone unless it is expanded, so callers need not check first.
    if (!m_fishEyeExpanded) return;
    m_fishEyeExpanded = false;
    m_unit.ShowFishEyeWnd(false);
}

void CPreviewOper::SetFishEyeViewCallBack(FishEyeViewChangeCB callback, void* user) {
    // The callback goes to the manager alone, so it has to be set after CreateFishEyeViewMgr and
    // again for a new manager.
    if (m_fishEyeMgr) m_fishEyeMgr->SetChangeCallBack(callback, user);
}
