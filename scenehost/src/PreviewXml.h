// The XML texts of the host: the four command texts it reads (3D mode, PTZ speed, exception
// tip, PTZ point) and the texts it builds for events and for its own handlers. Command texts
// come from the web page: parsers never raise, and integers are clamped to the int range.
// Thread-safe.
#pragma once

#include <string>

#include "PreviewRecords.h"

// The deepest element nesting a command text may have. The XML parser recurses once per
// level, so deeper texts are refused before they reach it.
constexpr int kMaxXmlNesting = 256;
// True when no element of `text` (read up to its first zero byte, as the parser reads it) lies
// more than `limit` levels deep. Follows the parser's own reading of the text, so a text it
// calls shallow cannot make the parser recurse deeper.
bool XmlNestingWithin(const std::string& text, int limit = kMaxXmlNesting);

// Parsers: false for an empty text, a text nested deeper than kMaxXmlNesting, a text that is
// not well-formed, a missing root element
// (looked up among the top-level elements only) or a missing required attribute; outputs may
// be partly written then and are used only after true.
bool ParsePtz3dModeXml(const std::string& text, std::string* cameraCode, int* open3d);
bool ParsePtzSpeedXml(const std::string& text, std::string* cameraCode, int* speed);
bool ParseExceptionInfoXml(const std::string& text, std::string* cameraCode, std::string* content);
// `kind` keeps the caller's value unless "typename" is "preset" (1) or "cruise" (2).
bool ParsePtzSetResultXml(const std::string& text, std::string* cameraCode, PtzPointRecord* point, int* kind);

// Builders: the declaration line, then the root element printed one node per line with tab
// indents; an empty text when the input is refused.
std::string BuildPtzLogXml(const PtzResultRecord* record);                              // null record
std::string BuildPtzSetResultXml(const char* typeName, const PtzResultRecord* record);  // either null
std::string BuildPtz3dModeXml(const char* cameraCode, bool open3d);                     // null/empty code
std::string BuildExceptionInfoXml(const char* cameraCode, const char* content);         // null/empty content
std::string BuildVideoTagXml(VideoTagRecord record);
