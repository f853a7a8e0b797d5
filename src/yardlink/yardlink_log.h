// The IO client's log lines: module "yardlink", each text prefixed with "[file-line] ".
#pragma once

#include "qlog/qlog.h"
#include "qlog/qlog_level.h"

#define YLOG(level, fmt, ...) \
    qlog::log((level), "yardlink", "[%s-%d] " fmt, __FILE_NAME__, __LINE__ __VA_OPT__(, ) __VA_ARGS__)

namespace yardlink {
// Logs through a function: for callers that share one code path for several texts (the
// per-export texts pass the export's name as an argument).
void LogFormat(int level, const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
}  // namespace yardlink

#define YLOGF(level, format, ...) \
    yardlink::LogFormat((level), __FILE_NAME__, __LINE__, (format)__VA_OPT__(, ) __VA_ARGS__)
