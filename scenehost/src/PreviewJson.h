// The JSON texts of the preview and snap commands. Both texts come from the web page: every
// member's type is checked, and nothing in them can raise past these functions.
// Thread-safe.
#pragma once

#include <string>

#include "PreviewRecords.h"

// Reads "monitorName", "monitorNo", "DXWIP", "DXWPort", "mediaIP" and "mediaPort" into
// `block` and sets its four rights flags. False (block untouched) for a null text, a text
// that is not JSON, a member of the wrong type, addresses that are not dotted-quad IPv4 or
// ports outside 1..65535. A root that is no object has no members.
bool ParsePreviewJson(const char* text, PreviewParamBlock* block);

// Reads "URL", "monitorNo", "monitorName", "accountId", "randomPatrolId" and "gatewayNo"
// (strings) into `task`, in that order; a member of another type stops the reading and the
// members read before it stay. "monitorName" is stored with its path characters stripped (it
// starts the snapshot's file name). False for a null text, a text that is not JSON, or an
// upload address that is present but not http or https.
bool ParseSnapJson(const char* text, SnapUploadTask* task);

// True when the whole text is four decimal numbers 0..255 without leading zeros, joined by
// single dots.
bool IsIPv4Address(const std::string& text);
// True when `pattern` (ECMAScript) matches the whole of `text`; both are ANSI code page texts.
bool RegexFullMatch(const std::string& text, const std::string& pattern);
