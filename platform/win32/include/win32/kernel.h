// Win32 stand-in, kernel part: everything in one include.
#pragma once

#include "win32/codepage.h"
#include "win32/crt.h"
#include "win32/error.h"
#include "win32/files.h"
#include "win32/paths.h"
#include "win32/process.h"
#include "win32/profile.h"
#include "win32/sync.h"
#include "win32/sysinfo.h"
#include "win32/types.h"
