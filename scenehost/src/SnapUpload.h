// The upload of one snapshot: a multipart HTTP POST of the task's fields and picture, its
// token, and the settings that bound it.
//
// Only http and https are spoken, for redirects too; a transfer is bounded by a connect and a
// total time-out and can be given up from another thread (the dialog's shutdown).
//
// Thread-safety: the functions keep no state; run each transfer on one thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>

#include "PreviewRecords.h"

// Settings of the upload, read from the program's settings file (section "Upload").
struct UploadSettings {
    long connectTimeoutSec = 10;
    long totalTimeoutSec = 60;
    std::string salt;  // shared with the upload server; part of the token
};
// Reads "Scenehost.ini" beside the program: [Upload] ConnectTimeout, Timeout (seconds), Salt.
UploadSettings ReadUploadSettings();

// The 32-digit upper-case hex MD5 of `text` (without its terminator).
std::string Fun_MD5HexUpper(const std::string& text);
// Request time, account id, monitor number, gateway number, random patrol id and salt, in
// this order and without separators, hashed with Fun_MD5HexUpper.
std::string MakeUploadToken(const SnapUploadTask& task, const std::string& salt);

// libcurl write function: appends to the sink string; 0 (failure) without data or sink.
size_t Fun_CurlWriteToString(const char* data, size_t size, size_t count, std::string* sink);

// Posts the task's form to its upload address. Returns libcurl's result (0: the transfer
// completed), 2 when no transfer could be set up; `responseCode` gets the HTTP status (0
// when none came). `abort` (optional) set to true ends a running transfer.
int Fun_UploadSnapshot(const SnapUploadTask& task, const UploadSettings& settings, std::string* header,
                       std::string* body, long* responseCode, const std::atomic<bool>* abort = nullptr);
// An upload succeeded when the transfer completed and the server answered with 2xx.
inline bool UploadSucceeded(int result, long responseCode) {
    return result == 0 && responseCode >= 200 && responseCode < 300;
}
