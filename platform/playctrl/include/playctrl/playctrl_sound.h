// Where the play library's sound goes. A port whose sound is on (VPLAY_PlaySoundShare) decodes
// its stream's sound track (AAC, G.711 A-law or mu-law, MPEG audio) into signed 16-bit samples,
// scales them by its volume (VPLAY_SetVolume: 0 silent, 0xFFFF unchanged, linear between) and
// plays them. Several ports may have their sound on at once; each is one playback stream of the
// sound server, which mixes them. Ports whose sound is off decode no sound.
//
// Outputs, by precedence:
// - the recorder, when one is set (tests, and programs that mix sound themselves);
// - nothing, when the environment variable VPLAY_SOUND_OUTPUT is "none";
// - the PulseAudio server (one stream per port; "liveview" as the client name); while no
//   server answers, the samples are dropped.
#pragma once

#include <cstdint>

#include "win32/types.h"

// Receives every block of samples of ports whose sound is on, after the volume: `frames`
// frames of `channels` interleaved samples at `sampleRate`. Called on the port's thread;
// never for a port after VPLAY_StopSoundShare, VPLAY_Stop or VPLAY_FreePlayHandle on it has
// returned.
typedef void(CALLBACK* VPLAY_SoundRecorderCB)(int port, const int16_t* samples, int frames, int channels,
                                              int sampleRate, void* user);
// Sets the recorder (null: back to the device). Sound already playing moves to the new output
// at the next block. Returns once no call of the old recorder is running; must not be called
// from inside the recorder.
int VPLAY_SetSoundRecorder(VPLAY_SoundRecorderCB callback, void* user);
