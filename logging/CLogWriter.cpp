/*
 * Collects the text of one log statement in a string and, on destruction, passes it with its
 * level, origin and thread id to the sink.
 */
#include "CLogWriter.h"

#include "CGlobalDebugFileHandler.h"

#include <QTextStream>

#include <unistd.h>

CLogWriter::CLogWriter(CGlobalDebugFileHandler *sink, int level, QString function, QString file, int line)
    : m_function(std::move(function))
    , m_file(std::move(file))
    , m_line(line)
    , m_level(level)
    , m_sink(sink)
{
    m_stream = std::make_unique<QTextStream>(&m_buffer, QIODevice::ReadWrite);
}

CLogWriter::~CLogWriter()
{
    m_stream->flush();
    // m_buffer is declared after m_stream and so destroyed first; the stream pointing at it must
    // go earlier.
    m_stream.reset();
    if (m_sink) {
        // The operating system's id of the thread, as other tools show it.
        m_sink->prettyLog(quint64(gettid()), m_level, m_function, m_file, m_line, m_buffer);
    }
}

QTextStream &CLogWriter::logger()
{
    return *m_stream;
}
