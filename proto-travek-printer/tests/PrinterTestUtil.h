#pragma once

#include "DebugFileName.h"
#include "LightThread.h"
#include "POS_Device.h"
#include "ProtoTime.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace printertest {

// Every test runs in a temporary working folder of its own.
class TestFolder
{
public:
    TestFolder() : m_previous(QDir::currentPath()) { QDir::setCurrent(m_dir.path()); }
    ~TestFolder() { QDir::setCurrent(m_previous); }
    QString path() const { return m_dir.path(); }
    QString file(const QString &name) const { return m_dir.filePath(name); }

private:
    QTemporaryDir m_dir;
    QString m_previous;
};

// The name with today's date put in, as the debug channel opens it.
inline QString dated(const QString &name)
{
    int y = 0, m = 0, d = 0;
    travek_proto::LocalDate(y, m, d);
    return QString::fromStdString(travek_proto::InsertDateIntoFileName(name.toStdString(), y, m, d));
}

inline QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline std::vector<uint8_t> bytes(const std::string &s)
{
    return std::vector<uint8_t>(s.begin(), s.end());
}

// The bytes of a peer's hex text.
inline std::vector<uint8_t> fromHex(const QByteArray &hex)
{
    const QByteArray b = QByteArray::fromHex(hex);
    return std::vector<uint8_t>(b.begin(), b.end());
}

inline std::vector<uint8_t> framed(const std::string &content)
{
    std::vector<uint8_t> out{0x02};
    out.insert(out.end(), content.begin(), content.end());
    out.push_back(0x03);
    return out;
}

// The checker's clock driven by the test: each tick() lets the checker run
// exactly one tick (after moving the time on) and returns once it has.
class ManualClock
{
public:
    explicit ManualClock(int64_t start = 1000) : m_now(start) {}

    travek_printer::CheckerClock clock()
    {
        travek_printer::CheckerClock c;
        c.nowSeconds = [this] {
            std::lock_guard<std::mutex> lock(m_mutex);
            return m_now;
        };
        c.waitTick = [this](travek_proto::LightThread &checker) {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_done = m_taken;
            m_cv.notify_all();
            while (m_granted == m_taken) {
                if (checker.StopRequested())
                    return false;
                m_cv.wait_for(lock, std::chrono::milliseconds(20));
            }
            ++m_taken;
            return !checker.StopRequested();
        };
        return c;
    }

    // Moves the time on and runs one tick; false when the checker did not take it.
    bool tick(int64_t advanceSeconds = 0)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_now += advanceSeconds;
        const uint64_t target = ++m_granted;
        m_cv.notify_all();
        return m_cv.wait_for(lock, std::chrono::seconds(20), [&] { return m_done >= target; });
    }

    // One tick per second for the given number of seconds.
    bool run(int seconds)
    {
        for (int i = 0; i < seconds; ++i)
            if (!tick(1))
                return false;
        return true;
    }

    int64_t now()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_now;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    int64_t m_now;
    uint64_t m_granted = 0, m_taken = 0, m_done = 0;
};

} // namespace printertest
