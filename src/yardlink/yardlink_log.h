// The IO client's log lines: module "yardlink", each text prefixed with "[file-line] ".
#pragma once

#include "qlog/qlog.h"

#define YLOG(level, fmt, ...) \
    qlog::log((level), "yardlink", "[%s-%d] " fmt, __FILE_NAME__, __LINE__ __VA_OPT__(, ) __VA_ARGS__)
