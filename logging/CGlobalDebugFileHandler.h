#pragma once

#include "tracelog_export.h"

#include <QMap>
#include <QString>
#include <QtGlobal>

#include <memory>

class QJsonObject;
class QMessageLogContext;

// The process-wide log sink: filters statements by level, per-source-file
// subsystem mask and a start-up gate, formats them as lines and writes them to
// the log file, an optional UDP copy and standard error. Any thread may log.
class TRACELOG_EXPORT CGlobalDebugFileHandler
{
public:
    ~CGlobalDebugFileHandler();
    CGlobalDebugFileHandler(const CGlobalDebugFileHandler &) = delete;
    CGlobalDebugFileHandler &operator=(const CGlobalDebugFileHandler &) = delete;

    static void GlobalInitialize();
    static CGlobalDebugFileHandler *instance();
    static void GlobalFinalize();
    static bool Enough(int level);
    static void Finalize();
    static void myMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message);
    static QString debugDumpJsonObject(const QString &title, const QJsonObject &object);

    // Configuration and filtering.
    void InitializeHashes(QMap<QString, QString> &fileToSubsystem);
    void SetLogLevel(int level);
    void SetLogSystems(QString spec);
    void setConsoleOutStatus(int status);
    bool EnoughFile(const QString &sourceFile, int level);
    QString levelToText(int level) const;
    void prettyLog(quint64 threadId, int level, const QString &function, const QString &sourceFile, int line,
                   const QString &text);

    // Outputs.
    bool Initialize(QString directory);
    bool openLogFile();
    void hupHandler();
    void flushLogs();
    QString logFileName() const;
    void setLogNamePrefix(const QString &prefix, const QString &udpName);
    void setLogfileMode(int mode);
    void suppressFileLogging(bool suppress);
    bool fileLoggingSuppressed() const;
    void AppendLog(const QString &line, bool flush);
    void AppendConsole(const QString &text, bool unused);
    void enableUDP(QString host, int port);
    void installAsGlobalHandler();

private:
    CGlobalDebugFileHandler();

    struct Private;
    std::unique_ptr<Private> d;
};
