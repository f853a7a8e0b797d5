// The fisheye parameter document: the text a host keeps to restore a fisheye wall (the
// layout, the main tile's view boxes and every view's correction parameters).
//
//   <?xml version="1.0" encoding="utf-8" ?><fisheye layout="52"><rects>
//   <item index="2" left="0.23" right="0.43" top="0.4" bottom="0.6" />...</rects>
//   <items><item index="1"><update_type value="0" /><place_correct value="..." />
//   <ptz x=".." y=".." /><cycle left=".." right=".." top=".." bottom=".." />
//   <zoom value=".." /><wide_scan value=".." /></item>...</items></fisheye>
//
// printed without indentation or line breaks. Boxes are keyed by view id, views by the
// layout index of their tile. The text comes from outside: the reader checks it before
// parsing (size, UTF-8, no NUL) and after (every number whole, in range, lists bounded).
//
// Threads: pure functions; any thread.
#pragma once

#include <map>
#include <string>

#include "playctrl/playctrl.h"

// One view's box on the main tile, as fractions of the fisheye picture.
struct FishEyeDocBox {
    float left = 0, right = 0, top = 0, bottom = 0;
};

using FishEyeDocBoxMap = std::map<int, FishEyeDocBox>;
using FishEyeParamMap = std::map<int, VPLAY_FEC_PARAM>;

// Limits of an accepted document.
constexpr size_t kFishEyeDocMaxBytes = 64 * 1024;
constexpr int kFishEyeDocMaxEntries = 64;  // boxes, and views
constexpr int kFishEyeMaxLayoutType = 255;
constexpr float kFishEyeMaxMagnitude = 1.0e6f;  // any float of the document

// Appends the document to `out`. Floats are written as a default-formatted output stream
// writes a float (six significant digits), in the classic locale whatever the process's
// locale. False (and `out` unchanged) when a value could not be read back by
// ReadFishEyeDoc: a layout or key outside the limits, more entries than allowed, or a float
// that is not finite or beyond the magnitude limit.
bool WriteFishEyeDoc(int layout, const FishEyeDocBoxMap& boxes, const FishEyeParamMap& views,
                     std::string& out);

// Reads a document. On success sets all three outputs (the maps are replaced; each view
// record's remaining 64 bytes are zero) and gives true. False, with the outputs unchanged,
// for: an empty or too long text, bytes that are not UTF-8 or a NUL, a parse error, a
// missing root "fisheye", "layout", "rects", "items" or any attribute or child a view needs,
// a number that is not whole text or is out of range (layout 1…255, view id 1…64,
// layout index 0…63, floats finite with magnitude ≤ 1e6), more than 64 boxes or views.
// Empty "rects" and "items" lists are accepted (a wall without boxes or views writes them).
// A repeated key: the last entry holds.
bool ReadFishEyeDoc(const std::string& text, int& layout, FishEyeDocBoxMap& boxes, FishEyeParamMap& views);
