// Cascade operations this library keeps in its interface but does not offer: each logs
// "Invalid invoke!" under its own name and refuses the call.
#include "cascade_log.h"
#include "relaylink/relaylink_cascade.h"

// Defines one complete refused function. #name turns the function's name into the log text, so
// CASC_OpenSound logs as "CASC_OpenSound". The variadic part is a list of bare types: the
// parameters have no names, so the body cannot read them and the compiler has no unused names to
// warn about.
#define CASC_REFUSED(name, ...)                   \
    int name(__VA_ARGS__) {                       \
        CASCADE_LOG(5, #name, "Invalid invoke!"); \
        return -1;                                \
    }

extern "C" {

// Each type list must match the declaration in relaylink_cascade.h: functions with C linkage
// cannot be overloaded, so a differing list fails to compile.
CASC_REFUSED(CASC_StartRealStreamEx, int, int)
CASC_REFUSED(CASC_StopRealStreamEx, int, int)
CASC_REFUSED(CASC_GetHistoryFile, int, int)
CASC_REFUSED(CASC_StartPlayBackEx, int, int)
CASC_REFUSED(CASC_StartPlayBackControlEx, int, int)
CASC_REFUSED(CASC_StopPlayBackEx, int, int)
CASC_REFUSED(CASC_PictureCapture, int, int, int, int)
CASC_REFUSED(CASC_StartRecord, int, int, int)
CASC_REFUSED(CASC_StopRecord, int, int)
CASC_REFUSED(CASC_OpenSound, int, int)
CASC_REFUSED(CASC_CloseSound, int, int)
CASC_REFUSED(CASC_SetVolume, int, int, int)
CASC_REFUSED(CASC_GetRealMediaUrl, int, int)
CASC_REFUSED(CASC_StopTQVoiceTalk, int, int)
CASC_REFUSED(CASC_GetHistoryFileUrl, int, int)
CASC_REFUSED(CASC_StartPlayBack, int, int)
CASC_REFUSED(CASC_StartPlayBackControl, int, int)
CASC_REFUSED(CASC_StopPlayBack, int, int)
CASC_REFUSED(CASC_GetMoxVoiceUrl, int, int)
CASC_REFUSED(CASC_CatalogQuery, int, int)
CASC_REFUSED(CASC_TestWebFunction, int, int)
CASC_REFUSED(CASC_GetVoiceType, int, int)
CASC_REFUSED(CASC_StartVoiceTalk, int, int)
CASC_REFUSED(CASC_SendVoiceData, int, int, int, int)
CASC_REFUSED(CASC_StopVoiceTalk, int, int)
CASC_REFUSED(CASC_IsConfigTransCode, int, int)
CASC_REFUSED(CASC_StartTQVoiceTalk, int, int)
CASC_REFUSED(CASC_SendTQVoiceTalk, int, int, int)

}  // extern "C"
