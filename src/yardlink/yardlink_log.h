// The IO client's log lines: module "yardlink", each text prefixed with "[file-line] ".
#pragma once

#include <string>

#include "qlog/qlog.h"

#define YLOG(level, fmt, ...) \
    qlog::log((level), "yardlink", "[%s-%d] " fmt, __FILE_NAME__, __LINE__ __VA_OPT__(, ) __VA_ARGS__)

namespace yardlink {
// For texts whose format is put together at run time (the per-export texts). The format
// is ours, never outside input.
void LogFormat(int level, const char* file, int line, const std::string& format, ...);
}  // namespace yardlink

#define YLOGF(level, format, ...) \
    yardlink::LogFormat((level), __FILE_NAME__, __LINE__, (format)__VA_OPT__(, ) __VA_ARGS__)
