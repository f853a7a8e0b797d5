// relaylink's log lines: module "CascadeDll", each line led by the source file, the line and
// the class and method (or export) that writes it.
#pragma once

#include "qlog/qlog.h"

#define CASCADE_LOG(level, method, format, ...)                                    \
    qlog::log(level, "CascadeDll", "<%s>\t<%d>\t<%s>," format, __FILE__, __LINE__, \
              method __VA_OPT__(, ) __VA_ARGS__)
