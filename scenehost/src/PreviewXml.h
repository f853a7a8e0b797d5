// The XML texts of the host: the four command texts it reads (3D mode, PTZ speed, exception
// tip, PTZ point) and the texts it builds for events and for its own handlers. Command texts
// come from the web page: parsers never raise, and integers are clamped to the int range.
// Thread-safe.
#pragma once

#include <string>

#include "PreviewRecords.h"

// The deepest element nesting a command text may have (the root element is level 1). The XML
// parser descends once per level; it stops with an error one level past this bound.
constexpr int kMaxXmlNesting = 256;
// True unless the parser, reading `text` (up to its first zero byte), meets an element more
// than `limit` levels deep before the text ends or turns out not to be well-formed.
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
