#pragma once

#include "Files.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>

// printer_peer.py as a child process: started with its mode, it answers as
// the script says; stop() ends it and gives the hex of every frame it
// received. Its output goes to a file, so a peer printing large frames never
// waits for the test to read a pipe.
class PeerProcess
{
public:
    bool start(const QStringList &mode, const QString &script = "{}")
    {
        QStringList args = {testkit::sourceDir() + "/proto-travek-printer/tests/printer_peer.py"};
        args << mode << "--script" << script;
        m_process.setStandardOutputFile(m_dir.filePath("peer.out"));
        m_process.start("python3", args);
        if (!m_process.waitForStarted(20000) || !waitFor(QString(), 30000))
            return false;
        m_first = lines().value(0);
        return true;
    }
    // The first line: the TCP port, or "ready".
    QString first() const { return m_first; }

    void write(const QByteArray &text)
    {
        m_process.write(text);
        m_process.waitForBytesWritten(5000);
    }

    QStringList lines() const
    {
        QFile f(m_dir.filePath("peer.out"));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        const QByteArray all = f.readAll();
        // Only whole lines.
        return QString::fromLatin1(all.left(all.lastIndexOf('\n') + 1)).split('\n', Qt::SkipEmptyParts);
    }

    // Waits for a line of the peer's output that starts with the prefix.
    bool waitFor(const QString &prefix, int ms = 10000)
    {
        QElapsedTimer t;
        t.start();
        for (;;) {
            for (const QString &line : lines())
                if (line.startsWith(prefix))
                    return true;
            if (t.elapsed() > ms || m_process.state() == QProcess::NotRunning)
                return false;
            QTest::qWait(10);
        }
    }

    QStringList stop()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.closeWriteChannel();
            if (!m_process.waitForFinished(10000)) {
                m_process.kill();
                m_process.waitForFinished(3000);
            }
        }
        QStringList rx;
        for (const QString &line : lines())
            if (line.startsWith("RX "))
                rx << line.mid(3).toUpper();
        return rx;
    }
    ~PeerProcess() { stop(); }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_first;
};
