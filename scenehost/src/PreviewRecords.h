// Records of the host passed between its command handlers, the live-view dialog and the
// main dialog. Posted records are heap objects freed by the handler that receives them.
#pragma once

#include <cstdint>
#include <string>

// One preset or cruise of a camera: index and name.
struct PtzPointRecord {
    int index;
    char name[128];
};

// The parameters of one camera, as the preview command and the live-view dialog use them.
// Zeroed before it is filled; copied as a whole.
struct PreviewParamBlock {
    int32_t reserved;
    char cameraName[128];
    char cameraCode[128];
    char secondCameraText[128];
    char gatewayIp[20];
    char mediaIp[20];
    char protocol[32];  // "db33": a camera of the national networking standard
    char startTextA[128];
    char startTextB[128];
    int32_t gatewayPort;
    int32_t mediaPort;
    int32_t ptzSpeed;  // 1 to 7
    uint8_t cascade;
    uint8_t rights[4];  // [1] is the PTZ right
    int32_t fishEyePlaceType;
    int32_t cameraKind;
    int32_t eagleEyeKind;
    PtzPointRecord presets[255];  // entry i - 1 holds preset i
    PtzPointRecord cruises[16];   // entry i - 1 holds cruise i
    char labelCode[128];
    char spare[256];
};

// One snapshot upload, from the snap command to the upload worker.
struct SnapUploadTask {
    int windowIndex = -1;
    std::string uploadUrl;
    std::string filePath;
    std::string monitorNo;
    std::string monitorName;
    std::string gatewayNo;
    std::string accountId;
    std::string randomPatrolId;
    std::string requestTime;
    std::string token;
    std::string fileName;
};

// One event for the control, posted by the live-view dialog to the main dialog.
struct PreviewEventBlock {
    int32_t EvtType = 0;
    int32_t intParam = 0;
    std::string xml;
    std::string filePath;  // upload results: the uploaded snapshot, else empty
};

// The result of a PTZ operation (sent to the main dialog by in-process PTZ senders).
struct PtzResultRecord {
    char cameraCode[256];
    char content[1024];
    int32_t result;  // 0 success, else an error code
    int32_t type;
    int32_t index;
    char name[128];
};

// A PTZ exception: the two leading fields of a result.
struct PtzExceptionRecord {
    char cameraCode[256];
    char content[1024];
};

// A video label made by the label dialog.
struct VideoTagRecord {
    int32_t tagId = 0;
    int64_t tagTime = 0;  // milliseconds
    int64_t tagLevel = 0;
    char remarks[128] = {};
    char cameraCode[128] = {};
};

// Copies `text` into a fixed field, cut to the field's size less the terminator.
template <size_t N>
void CopyField(char (&field)[N], const std::string& text) {
    size_t n = text.size() < N - 1 ? text.size() : N - 1;
    text.copy(field, n);
    field[n] = 0;
}

// The control's client rectangle, posted with WM_PREVIEW_ONSIZE.
struct PreviewRect {
    int left;
    int top;
    int width;
    int height;
};
