// The host's log lines: module "exe_Preview", each text led by the source line and the
// function ("<line>\t<function>,text").
#pragma once

#include "qlog/qlog.h"

#define HOST_LOG(level, function, format, ...) \
    qlog::log(level, "exe_Preview", "<%d>\t<%s>," format, __LINE__, function __VA_OPT__(, ) __VA_ARGS__)
