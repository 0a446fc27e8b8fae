#pragma once

#include "CGlobalDebugFileHandler.h"
#include "CLogWriter.h"

#include <QTextStream>

// R7LOG(level) << "text";
// The level is tested before anything is built, so a statement above the
// current level costs one comparison. A statement that passes this pre-check
// still goes through the sink's full filter (per-source mask included).
#define R7LOG(level)                                                                                                   \
    for (int r7LogLevel_ = (level), r7LogOnce_ = (r7LogLevel_ < 0 || CGlobalDebugFileHandler::Enough(r7LogLevel_));   \
         r7LogOnce_; r7LogOnce_ = 0)                                                                                   \
    CLogWriter(CGlobalDebugFileHandler::instance(), r7LogLevel_, QString::fromUtf8(__PRETTY_FUNCTION__),              \
               QStringLiteral(__FILE__), __LINE__)                                                                     \
        .logger()
