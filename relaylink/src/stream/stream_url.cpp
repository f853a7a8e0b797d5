/*
 * Turns one stream record and a password into the gateway's RTSP URL. Fixed-size fields are first
 * cut at their NUL, then each is checked against a character set narrow enough to go into the URL
 * unescaped, and only the password is percent-encoded. The checks run in a fixed order and the
 * first failure is the one reported, as a code that a second function turns into log text.
 */
#include "stream/stream_url.h"

#include <cstring>

namespace relaylink {
namespace {

std::string field_text(const char* field, size_t size) {
    // A field filled to its last byte has no NUL, so the size bounds the read.
    return std::string(field, strnlen(field, size));
}

bool is_alnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// RFC 3986 unreserved characters: they mean the same anywhere in a URL.
bool is_unreserved(char c) {
    return is_alnum(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

bool is_host_char(char c) {
    return is_alnum(c) || c == '.' || c == '-';
}

template <typename Pred>
bool all_of_nonempty(const std::string& text, Pred pred) {
    // The loop alone would accept an empty text.
    if (text.empty()) return false;
    for (char c : text)
        if (!pred(c)) return false;
    return true;
}

std::string percent_encode(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    // Unsigned bytes keep the table indexes within 0 to 15 for values above 0x7F: 0xE9 becomes
    // %E9, and '@' (0x40) becomes %40.
    for (unsigned char c : text) {
        if (is_unreserved(static_cast<char>(c))) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

}  // namespace

StreamUrlProblem BuildStreamUrl(const stStreamParam& param, const std::string& password, std::string* url) {
    // Cleared before the checks, so each early return leaves it empty.
    url->clear();
    const std::string camcode = field_text(param.camcode, sizeof param.camcode);
    const std::string mts_ip = field_text(param.mts_ip, sizeof param.mts_ip);
    const std::string media_ip = field_text(param.media_ip, sizeof param.media_ip);
    if (!all_of_nonempty(camcode, is_unreserved)) return StreamUrlProblem::kBadCamcode;
    if (!all_of_nonempty(mts_ip, is_host_char)) return StreamUrlProblem::kBadMtsIp;
    if (!all_of_nonempty(media_ip, is_host_char)) return StreamUrlProblem::kBadMediaIp;
    if (param.media_port < 1 || param.media_port > 65535 || param.mts_port < 0 || param.mts_port > 65535)
        return StreamUrlProblem::kBadPort;

    std::string text = "rtsp://" + media_ip + ":" + std::to_string(param.media_port) + "/rlx01/" + mts_ip +
                       ":" + std::to_string(param.mts_port) + ":" + camcode +
                       "?rlxMode=0&usrName=admin&passWord=" + percent_encode(password) +
                       "&isActiveConnDown=0";
    // Measured after encoding, because each escaped password byte takes three characters. Exactly
    // 255 still passes.
    if (text.size() > kMaxStreamUrlLength) return StreamUrlProblem::kTooLong;
    *url = std::move(text);
    return StreamUrlProblem::kNone;
}

const char* StreamUrlProblemText(StreamUrlProblem problem) {
    switch (problem) {
        case StreamUrlProblem::kNone:
            return "none";
        case StreamUrlProblem::kBadCamcode:
            return "camcode is empty or has characters not allowed in a URL";
        case StreamUrlProblem::kBadMtsIp:
            return "mts_ip is empty or not a host name or address";
        case StreamUrlProblem::kBadMediaIp:
            return "media_ip is empty or not a host name or address";
        case StreamUrlProblem::kBadPort:
            return "a port is out of range";
        case StreamUrlProblem::kTooLong:
            return "the stream URL would exceed 255 characters";
    }
    return "unknown";
}

}  // namespace relaylink
