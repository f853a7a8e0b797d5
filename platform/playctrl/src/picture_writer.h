// Writes a decoded picture to a JPEG or BMP file.
#pragma once

#include <string>

extern "C" {
#include <libavutil/frame.h>
}

namespace playctrl {

// JPEG through libavcodec's MJPEG encoder; `quality` 1..100. Returns false when the file
// cannot be written.
bool WriteJpeg(const AVFrame* frame, int quality, const std::string& path);
// 24-bit bottom-up BMP.
bool WriteBmp(const AVFrame* frame, const std::string& path);

// Checks a snapshot file name (plain name, no separators, not "." or "..") and builds the
// path: the folder with "\" turned into "/", the name and `extension` when the name lacks
// it (case-insensitive). Creates missing folders. Empty when the name is refused or the
// folder cannot be made.
std::string SnapshotPath(const char* folder, const char* name, const char* extension);

}  // namespace playctrl
