// The preview logic's log lines: module "SinglePreview", each line led by the source file,
// the line and the class and method that writes it.
#pragma once

#include "qlog/qlog.h"

#define PREVIEW_LOG(level, method, format, ...)                                      \
    qlog::log(level, "SinglePreview", "<%s [%d] - %s> <" format, __FILE__, __LINE__, \
              method __VA_OPT__(, ) __VA_ARGS__)
