// The logic's overlay list and frame-loss meter as the tile reaches them.
#include "PreviewLogic.h"
#include "PreviewLogicParts.h"

// Forwards the overlay calls and the frame-loss switch to the objects that m_parts holds, adding
// no lock or check of its own; ids and results pass through unchanged.
int CPreviewLogic::AddOverlay(const OverlayItem& item) {
    return m_parts->Overlays().Add(item);
}

void CPreviewLogic::ModifyOverlay(int id, const OverlayItem& item) {
    m_parts->Overlays().Update(id, item);
}

bool CPreviewLogic::GetOverlay(int id, OverlayItem& out) const {
    return m_parts->Overlays().Get(id, out);
}

void CPreviewLogic::RemoveOverlay(int id) {
    m_parts->Overlays().Remove(id);
}

void CPreviewLogic::ClearOverlays() {
    m_parts->Overlays().Clear();
}

void CPreviewLogic::EnableFrameLostRate(bool on) {
    m_parts->LostRateEnable(on);
}
