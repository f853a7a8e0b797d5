// What the host's windows need of the system to show a file or a tip: opening a file's
// folder in the file browser, opening a picture or a recording with the viewer programs that
// ship beside the host, and the work area of a monitor.
//
// The path goes to the started program as one quoted argument (a path cannot hold a quote, so
// quotes are dropped rather than ending the argument): a path with spaces or commas still
// names one file. Threads: the UI thread.
#pragma once

#include <string>

#include "win32/window.h"

// Opens the file browser with the file selected; for a path that does not exist (or a
// folder) the browser opens the path's drive. False for a null path or when the browser
// cannot be started.
bool Fun_OpenInExplorer(const char* path);
// Opens `path` with the picture viewer ".\Stillbox\Stillbox.exe" when `program` is
// "Stillbox.exe", else with the video player ".\Players\Reelmo.exe", both in the program's
// folder. Always 1: whether the viewer started is not looked at.
int Fun_OpenWithViewer(const char* path, const char* program);
// `out` := the work area of the monitor nearest to `point` (the cursor when null); unchanged
// when the system knows no monitor.
void Fun_GetMonitorWorkArea(RECT& out, const POINT* point);
