// Window messages of the host's main dialog and their codes.
#pragma once

#include "win32/messages.h"

#define WM_PTZ_CTRL_RESULT 0x07E8
#define WM_PTZ_SET_RESULT 0x07E9
#define WM_PTZ_PARAM_RESULT 0x07EC
#define WM_PTZ_EXCEPTION 0x07ED
#define WM_RELEASE_RECORD 0x0C35  // wParam: a record allocated with new char[]
#define WM_INSERT_LABEL 0x0C36
#define WM_PREVIEW_EVENT 0x0C37
#define WM_PREVIEW_ONSIZE 0x13A0
#define WM_PREVIEW_SETPARENT 0x13A1
#define WM_FILE_EVENT 0x2340
// The control closed the pipe (posted by the endpoint): the host ends.
#define WM_HOST_PIPE_CLOSED (WM_APP + 0x0101)

// wParam of WM_FILE_EVENT: FILE_EVENT_BASE + event type for a heap wide text, or
// FILE_EVENT_BLOCK for a PreviewEventBlock.
#define FILE_EVENT_BASE 9025
#define FILE_EVENT_BLOCK 9032

// WM_PTZ_SET_RESULT kinds.
#define PTZ_SET_KIND_PRESET 8
#define PTZ_SET_KIND_CRUISE 30

// Dialog templates, strings and icons of the program.
#define IDD_SCENEHOST_DIALOG 102
#define IDD_PREVIEW_DIALOG 129
#define IDD_ABOUTBOX 100
#define IDS_ABOUTBOX 101
#define IDR_MAINFRAME 128
#define IDM_ABOUTBOX 0x0010
