// Cuts what one side of an RTSP connection over TCP sends into whole messages: an interleaved
// packet ('$', channel, 16-bit length, data) by its length; a request or an answer by its
// header, which ends at an empty line, and the body its Content-Length gives. The bytes may
// come in pieces of any size, as recv() returns them; a message is handed out once all of it
// has come, and nothing inside a packet or a body is taken for a message of its own.
//
// Not thread-safe; one splitter per direction of a connection.
#pragma once

#include <cctype>
#include <cstddef>
#include <cstdlib>
#include <string>
#include <string_view>

class RtspMessageSplitter {
  public:
    enum class Kind { kInterleaved, kAnswer, kRequest };
    struct Message {
        Kind kind = Kind::kInterleaved;
        std::string bytes;
    };

    void Feed(std::string_view bytes) { pending_.append(bytes); }

    // Takes the next whole message out of what was fed; false while none has come whole.
    bool Next(Message* message) {
        if (pending_.empty()) return false;
        size_t length;
        Kind kind;
        if (pending_[0] == '$') {
            if (pending_.size() < 4) return false;
            length = 4 + (static_cast<size_t>(static_cast<unsigned char>(pending_[2])) << 8 |
                          static_cast<unsigned char>(pending_[3]));
            kind = Kind::kInterleaved;
        } else {
            const size_t blank = pending_.find("\r\n\r\n");
            if (blank == std::string::npos) return false;
            const size_t header = blank + 4;
            length = header + ContentLength(std::string_view(pending_).substr(0, header));
            kind = pending_.compare(0, 5, "RTSP/") == 0 ? Kind::kAnswer : Kind::kRequest;
        }
        if (pending_.size() < length) return false;
        message->kind = kind;
        message->bytes.assign(pending_, 0, length);
        pending_.erase(0, length);
        return true;
    }

  private:
    // The Content-Length of a message header (names are case-insensitive); 0 without one.
    static size_t ContentLength(std::string_view header) {
        constexpr std::string_view kName = "content-length:";
        for (size_t line = header.find("\r\n"); line != std::string_view::npos;
             line = header.find("\r\n", line + 2)) {
            const std::string_view rest = header.substr(line + 2);
            if (rest.size() <= kName.size()) break;
            bool same = true;
            for (size_t i = 0; i < kName.size() && same; ++i)
                same = std::tolower(static_cast<unsigned char>(rest[i])) == kName[i];
            if (same) return std::strtoul(std::string(rest.substr(kName.size())).c_str(), nullptr, 10);
        }
        return 0;
    }

    std::string pending_;
};
