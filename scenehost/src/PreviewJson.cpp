#include "PreviewJson.h"

#include <json/json.h>

#include <memory>
#include <regex>

#include "HostLog.h"
#include "HostText.h"
#include "win32/codepage.h"
#include "win32/sysinfo.h"

namespace {

const char kPreviewParser[] = "CScenehostDlg::__ParsePreviewJson";
const char kSnapParser[] = "CScenehostDlg::__ParseSnapJson";

// A member's value is of a type that cannot be read as asked.
struct WrongType {};

// The reader with the classic defaults: comments allowed and dropped, no trailing commas,
// any value as root; nesting is bounded so a hostile text cannot exhaust the stack.
bool ParseJson(const char* text, Json::Value* root) {
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    builder["allowComments"] = true;
    builder["allowTrailingCommas"] = false;
    builder["strictRoot"] = false;
    builder["failIfExtra"] = false;
    builder["stackLimit"] = 256;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    size_t length = std::strlen(text);
    try {
        return reader->parse(text, text + length, root, &errors);
    } catch (const std::exception&) {
        return false;  // the nesting limit raises
    }
}

// A root that is no object has no members.
const Json::Value& Member(const Json::Value& root, const char* key) {
    static const Json::Value kNull;
    if (!root.isObject()) return kNull;
    const Json::Value* found = root.find(key, key + std::strlen(key));
    return found ? *found : kNull;
}

std::string ReadString(const Json::Value& root, const char* key) {
    const Json::Value& value = Member(root, key);
    if (value.isNull()) return {};
    if (!value.isString()) throw WrongType{};
    return value.asString();
}

int ReadInt(const Json::Value& root, const char* key) {
    const Json::Value& value = Member(root, key);
    if (value.isNull()) return 0;
    if (value.isString() || value.isArray() || value.isObject()) throw WrongType{};
    try {
        return value.asInt();
    } catch (const Json::Exception&) {
        throw WrongType{};  // a number outside the int range
    }
}

}  // namespace

bool RegexFullMatch(const std::string& text, const std::string& pattern) {
    try {
        std::wregex expression(win32::AnsiToWide(pattern), std::regex::ECMAScript);
        return std::regex_match(win32::AnsiToWide(text), expression);
    } catch (const std::regex_error&) {
        return false;
    }
}

bool IsIPv4Address(const std::string& text) {
    static const char kPattern[] =
        R"(((?:(?:25[0-5]|2[0-4]\d|((1\d{2})|([1-9]?\d)))\.){3}(?:25[0-5]|2[0-4]\d|((1\d{2})|([1-9]?\d)))))";
    // Longer texts cannot be addresses; the check keeps the matcher's work bounded.
    if (text.size() > 15) return false;
    // Compiled once; matching with a shared expression is safe from several threads.
    static const std::wregex expression(win32::AnsiToWide(kPattern), std::regex::ECMAScript);
    return std::regex_match(win32::AnsiToWide(text), expression);
}

bool ParsePreviewJson(const char* text, PreviewParamBlock* block) {
    if (!text || !block) return false;
    Json::Value root;
    if (!ParseJson(text, &root)) {
        HOST_LOG(5, kPreviewParser, "parse preview json parameters fail");
        return false;
    }
    std::string name, code, gateway_ip, media_ip;
    int gateway_port = 0, media_port = 0;
    try {
        name = ReadString(root, "monitorName");
        code = ReadString(root, "monitorNo");
        gateway_ip = ReadString(root, "DXWIP");
        media_ip = ReadString(root, "mediaIP");
        gateway_port = ReadInt(root, "DXWPort");
        media_port = ReadInt(root, "mediaPort");
    } catch (const WrongType&) {
        OutputDebugStringA("exception detected when parsing preview json parameters");
        HOST_LOG(5, kPreviewParser, "exception detected when parsing preview json parameters");
        return false;
    }
    if (!IsIPv4Address(media_ip) || !IsIPv4Address(gateway_ip) || media_port <= 0 || media_port > 65535 ||
        gateway_port <= 0 || gateway_port >= 65536) {
        HOST_LOG(5, kPreviewParser, "validate preview parameter fail");
        return false;
    }
    CopyField(block->cameraName, name);
    CopyField(block->cameraCode, code);
    CopyField(block->gatewayIp, gateway_ip);
    CopyField(block->mediaIp, media_ip);
    block->gatewayPort = gateway_port;
    block->mediaPort = media_port;
    for (auto& flag : block->rights) flag = 1;
    return true;
}

bool ParseSnapJson(const char* text, SnapUploadTask* task) {
    if (!text || !task) return false;
    Json::Value root;
    if (!ParseJson(text, &root)) {
        HOST_LOG(5, kSnapParser, "parase json fail");
        return false;
    }
    try {
        task->uploadUrl = ReadString(root, "URL");
        task->monitorNo = ReadString(root, "monitorNo");
        task->monitorName = Fun_StripPathChars(ReadString(root, "monitorName"));
        task->accountId = ReadString(root, "accountId");
        task->randomPatrolId = ReadString(root, "randomPatrolId");
        task->gatewayNo = ReadString(root, "gatewayNo");
    } catch (const WrongType&) {
        OutputDebugStringA("exception detected when parsing snap json parameters");
        HOST_LOG(5, kSnapParser, "exception detected when parsing snap json parameters");
    }
    // The address goes to the upload client: anything but http(s) could read local files or
    // reach other services.
    if (!task->uploadUrl.empty() && !Fun_IsHttpUrl(task->uploadUrl)) {
        HOST_LOG(5, kSnapParser, "upload address refused: only http and https are allowed");
        return false;
    }
    return true;
}
