/*
 * Makes a tile with the factory function stored in an atomic, falling back to MakePreviewOperTile
 * while none, or null, is set.
 */
#include <atomic>

#include "PreviewTile.h"
#include "qlog/qlog.h"

std::unique_ptr<CPreviewTile> MakePreviewOperTile();

namespace {

std::atomic<PreviewTileFactory> g_factory{nullptr};

}  // namespace

void SetPreviewTileFactory(PreviewTileFactory factory) {
    g_factory.store(factory);
}

std::unique_ptr<CPreviewTile> MakePreviewTile() {
    PreviewTileFactory factory = g_factory.load();
    return factory ? factory() : MakePreviewOperTile();
}
