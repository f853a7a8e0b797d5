// The preview library's tile behind the wall's tile interface.
#include "PreviewTile.h"
#include "qlog/qlog.h"

// The tile's working object is not part of this build yet: every tile of the wall is then a
// unit without a tile, which answers each operation with its "none" value.
std::unique_ptr<CPreviewTile> MakePreviewOperTile() {
    qlog::log(5, "SinglePreview", "<no preview operation object in this build>");
    return nullptr;
}
