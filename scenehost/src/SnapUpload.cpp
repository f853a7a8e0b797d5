/*
 * Sends one snapshot as a multipart form through libcurl and computes the token that goes with it.
 * ReadUploadSettings supplies the time-outs and the salt, and MakeUploadToken hashes the task's
 * fields with that salt. Fun_UploadSnapshot sends task.token as it finds it, so the token must be
 * in the task before the upload starts, made from the same request time and ids. Each upload has
 * its own handle and form; the one thing shared between calls is the one-time libcurl
 * initialisation.
 */
#include "SnapUpload.h"

#include <curl/curl.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>

#include "HostLog.h"
#include "HostUtil.h"
#include "win32/files.h"
#include "win32/paths.h"
#include "win32/profile.h"

UploadSettings ReadUploadSettings() {
    UploadSettings settings;
    std::string file = Fun_WideToAnsi(Fun_GetModuleFolder().c_str()) + "Scenehost.ini";
    // The struct's own defaults are passed as the fallback, so a missing file or key leaves 10 and
    // 60 seconds in place.
    settings.connectTimeoutSec = GetPrivateProfileIntA(
        "Upload", "ConnectTimeout", static_cast<int>(settings.connectTimeoutSec), file.c_str());
    settings.totalTimeoutSec =
        GetPrivateProfileIntA("Upload", "Timeout", static_cast<int>(settings.totalTimeoutSec), file.c_str());
    // To libcurl a time-out of 0 means its built-in connect limit or no total limit at all, so
    // zero and negative entries are put back to the defaults.
    if (settings.connectTimeoutSec <= 0) settings.connectTimeoutSec = 10;
    if (settings.totalTimeoutSec <= 0) settings.totalTimeoutSec = 60;
    char salt[256] = {};
    // The buffer holds at most 255 characters and the terminator; a longer salt is cut, which
    // changes the token.
    GetPrivateProfileStringA("Upload", "Salt", "", salt, sizeof salt, file.c_str());
    settings.salt = salt;
    if (settings.salt.empty()) {
        // Shown to a person: the path as Linux writes it.
        std::string shown = file;
        std::replace(shown.begin(), shown.end(), '\\', '/');
        HOST_LOG(4, "ReadUploadSettings",
                 "The upload salt is empty, so anyone can compute the upload token. Set it to the upload "
                 "server's salt as Salt= in section [Upload] of %s",
                 shown.c_str());
    }
    return settings;
}

std::string Fun_MD5HexUpper(const std::string& text) {
    // EVP_MAX_MD_SIZE fits the largest digest; for MD5 length comes back as 16, which gives 32
    // digits. If hashing fails the result is an empty string.
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr)) return {};
    std::string hex;
    char two[3];
    for (unsigned int i = 0; i < length; ++i) {
        // Two digits and the terminator fill the buffer exactly. The zero padding keeps the length
        // fixed: byte 0x0A becomes "0A", not "A".
        std::snprintf(two, sizeof two, "%02X", digest[i]);
        hex += two;
    }
    return hex;
}

std::string MakeUploadToken(const SnapUploadTask& task, const std::string& salt) {
    // The server has to join the same values in the same order to get the same hash, so reordering
    // them here breaks the match. The salt goes into the hash but is not sent as a form field.
    return Fun_MD5HexUpper(task.requestTime + task.accountId + task.monitorNo + task.gatewayNo +
                           task.randomPatrolId + salt);
}

// libcurl takes a return value different from size * count as a write error and ends the transfer.
size_t Fun_CurlWriteToString(const char* data, size_t size, size_t count, std::string* sink) {
    if (!data || !sink) return 0;
    sink->append(data, size * count);
    return size * count;
}

namespace {

void InitCurlOnce() {
    // call_once makes uploads that start at the same time on several threads wait until the global
    // initialisation has finished.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// A non-zero result makes libcurl stop with CURLE_ABORTED_BY_CALLBACK, which Fun_UploadSnapshot
// returns like other transfer errors.
int AbortWhenAsked(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* abort = static_cast<const std::atomic<bool>*>(user);
    return abort && abort->load() ? 1 : 0;
}

struct CurlDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct MimeDeleter {
    void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};

// The explicit size lets a value contain NUL bytes. Returns false at the first step that fails,
// which stops the && chain building the form.
bool AddText(curl_mime* form, const char* name, const std::string& value) {
    curl_mimepart* part = curl_mime_addpart(form);
    return part && curl_mime_name(part, name) == CURLE_OK &&
           curl_mime_data(part, value.data(), value.size()) == CURLE_OK;
}

}  // namespace

int Fun_UploadSnapshot(const SnapUploadTask& task, const UploadSettings& settings, std::string* header,
                       std::string* body, long* responseCode, const std::atomic<bool>* abort) {
    // Cleared before anything can fail, so the early returns also leave 0 rather than an old
    // status.
    if (responseCode) *responseCode = 0;
    InitCurlOnce();
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) return 2;
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, task.uploadUrl.c_str());
    // The address comes from the page: only http and https, also after a redirect.
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Fun_CurlWriteToString);
    // No header function is set, so libcurl passes header lines to the write function with this
    // pointer. A null body makes that function return 0, which fails the transfer once body data
    // arrives.
    curl_easy_setopt(c, CURLOPT_HEADERDATA, header);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, body);
    // Keeps libcurl from using signals for its time-outs, which is unsuitable in a program with
    // several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, settings.connectTimeoutSec);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, settings.totalTimeoutSec);
    if (abort) {
        curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &AbortWhenAsked);
        curl_easy_setopt(c, CURLOPT_XFERINFODATA, abort);
        // libcurl calls the progress function only when NOPROGRESS is 0. The flag must outlive the
        // call, since it is read throughout the transfer.
        curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    }

    // Declared after the handle and therefore freed before it, in both cases after
    // curl_easy_perform has finished with the form.
    std::unique_ptr<curl_mime, MimeDeleter> form(curl_mime_init(c));
    if (!form) return 2;
    curl_mime* f = form.get();
    bool built = AddText(f, "monitorNo", task.monitorNo) &&
                 AddText(f, "randomPatrolId", task.randomPatrolId) &&
                 AddText(f, "gatewayNo", task.gatewayNo) && AddText(f, "accountId", task.accountId) &&
                 AddText(f, "requestTime", task.requestTime) && AddText(f, "token", task.token);
    curl_mimepart* picture = built ? curl_mime_addpart(f) : nullptr;
    // The file system's own path, so that the part's file name is the picture's name.
    const std::string nativePath = win32::ToNativePath(task.filePath);
    if (!picture || curl_mime_name(picture, "uploadImg") != CURLE_OK) return 2;
    CURLcode fileSet = curl_mime_filedata(picture, nativePath.c_str());
    // A picture that cannot be read ends the upload here, before any connection is made, with
    // libcurl's own error code.
    if (fileSet != CURLE_OK) return fileSet;
    curl_easy_setopt(c, CURLOPT_MIMEPOST, f);

    CURLcode result = curl_easy_perform(c);
    long code = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
    if (responseCode) *responseCode = code;
    return result;
}
