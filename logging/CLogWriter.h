#pragma once

#include "tracelog_export.h"

#include <QString>

#include <memory>

class QTextStream;
class CGlobalDebugFileHandler;

// One log statement: collects the text streamed into logger() and hands the
// finished statement to the sink when it goes out of scope. With a null sink
// the statement is discarded.
class TRACELOG_EXPORT CLogWriter
{
public:
    CLogWriter(CGlobalDebugFileHandler *sink, int level, QString function, QString file, int line);
    ~CLogWriter();

    CLogWriter(const CLogWriter &) = delete;
    CLogWriter &operator=(const CLogWriter &) = delete;

    QTextStream &logger();

private:
    std::unique_ptr<QTextStream> m_stream;
    QString m_function;
    QString m_file;
    int m_line;
    int m_level;
    CGlobalDebugFileHandler *m_sink;
    QString m_buffer;
};
