/*
 * Plays a serial port and a modem in memory for transport tests. Bytes written to the port are
 * logged and passed to a hook; the modem installs itself as that hook, sorts the bytes into
 * commands and frames, and queues its replies as chunks for later reads. Each class guards its
 * queues and scripts with its own mutex, while line levels and failure modes are atomics that a
 * test may change while transport threads run. Callbacks run with the mutexes released, because
 * they come back into the port.
 */
#include "FakeSerialPort.h"

#include <serial.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace travek_proto::testsupport {

// The name compared with m_throwOn is the text before the first space: "setParity 2" gives
// "setParity", and "open" is taken whole because substr accepts npos as a length. The call is
// logged before the throw, so a refused call still shows up in calls().
void FakeSerialPort::record(const std::string &call)
{
    std::string name = call.substr(0, call.find(' '));
    std::lock_guard<std::mutex> l(m_mutex);
    m_calls.push_back(call);
    if (!m_throwOn.empty() && name == m_throwOn)
        throw std::invalid_argument("refused: " + call);
}

void FakeSerialPort::open()
{
    record("open");
    // The scripted failure comes before the empty-port check, and m_open turns true only when both
    // are passed.
    switch (m_openFail.load()) {
    case Fail::IO:
        throw serial::IOException(__FILE__, __LINE__, 2);
    case Fail::InvalidArgument:
        throw std::invalid_argument("Empty port is invalid.");
    case Fail::Serial:
        throw serial::SerialException("open failed");
    case Fail::None:
        break;
    }
    {
        std::lock_guard<std::mutex> l(m_mutex);
        if (m_port.empty())
            throw std::invalid_argument("Empty port is invalid.");
    }
    m_open = true;
}

void FakeSerialPort::close()
{
    record("close");
    m_open = false;
}

void FakeSerialPort::setPort(const std::string &port)
{
    record("setPort " + port);
    // record takes and frees m_mutex itself. The mutex is not recursive, so it may be locked here
    // only after record has returned.
    std::lock_guard<std::mutex> l(m_mutex);
    m_port = port;
}
void FakeSerialPort::setBaudrate(uint32_t baud) { record("setBaudrate " + std::to_string(baud)); }
void FakeSerialPort::setBytesize(int bits) { record("setBytesize " + std::to_string(bits)); }
void FakeSerialPort::setParity(int parity) { record("setParity " + std::to_string(parity)); }
void FakeSerialPort::setStopbits(int stopbits) { record("setStopbits " + std::to_string(stopbits)); }
void FakeSerialPort::setFlowcontrol(Flow flow)
{
    record(std::string("setFlowcontrol ") + (flow == Flow::None ? "none" : flow == Flow::Software ? "software" : "hardware"));
}
void FakeSerialPort::setTimeout(uint32_t a, uint32_t b, uint32_t c, uint32_t d, uint32_t e)
{
    record("setTimeout " + std::to_string(a) + "," + std::to_string(b) + "," + std::to_string(c) + ","
           + std::to_string(d) + "," + std::to_string(e));
}

// Serves at most one scripted chunk per call and keeps what does not fit: a 5-byte chunk read with
// size 3 gives 3 bytes, then 2. Queued chunks are served whether or not the port is open; the open
// check matters only once the queue is empty.
size_t FakeSerialPort::read(uint8_t *buffer, size_t size)
{
    {
        std::lock_guard<std::mutex> l(m_mutex);
        if (!m_reads.empty()) {
            auto &front = m_reads.front();
            const size_t n = std::min(size, front.size());
            std::copy(front.begin(), front.begin() + static_cast<long>(n), buffer);
            front.erase(front.begin(), front.begin() + static_cast<long>(n));
            if (front.empty())
                m_reads.pop_front();
            return n;
        }
    }
    if (!m_open)
        throw serial::PortNotOpenedException("read");
    std::this_thread::sleep_for(std::chrono::milliseconds(5)); // the read time-out of an idle line
    return 0;
}

size_t FakeSerialPort::write(const uint8_t *data, size_t size)
{
    // The failing modes leave before anything is logged, so written() holds accepted bytes only
    // and the hook never hears of the others.
    switch (m_writeMode.load()) {
    case WriteMode::NoProgress:
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return 0;
    case WriteMode::ThrowIO:
        throw serial::IOException(__FILE__, __LINE__, "write failed");
    case WriteMode::ThrowNotOpen:
        throw serial::PortNotOpenedException("write");
    case WriteMode::ThrowSerial:
        throw serial::SerialException("device reports readiness to write but returned no data");
    case WriteMode::ThrowStd:
        throw std::runtime_error("plain failure");
    case WriteMode::Normal:
        break;
    }
    std::function<void(const std::vector<uint8_t> &)> hook;
    const std::vector<uint8_t> bytes(data, data + size);
    {
        std::lock_guard<std::mutex> l(m_mutex);
        m_written.insert(m_written.end(), data, data + size);
        // Copied under the lock but called after it is released: FakeModem::onWrite calls
        // pushRead, which locks m_mutex again and would deadlock.
        hook = m_onWrite;
    }
    if (hook)
        hook(bytes);
    return size;
}

void FakeSerialPort::setDTR(bool level)
{
    // Stored before the call is logged, so the level changes even when record throws.
    dtr = level;
    record(std::string("setDTR ") + (level ? "1" : "0"));
}

bool FakeSerialPort::getCD()
{
    if (cdThrows)
        throw serial::SerialException("ENOTTY");
    return cd;
}

bool FakeSerialPort::getRI() { return ri; }

bool FakeSerialPort::getDSR()
{
    if (dsrThrows)
        throw serial::SerialException("ENOTTY");
    return dsr;
}

std::vector<std::string> FakeSerialPort::calls() const
{
    std::lock_guard<std::mutex> l(m_mutex);
    return m_calls;
}

std::vector<uint8_t> FakeSerialPort::written() const
{
    std::lock_guard<std::mutex> l(m_mutex);
    return m_written;
}

void FakeSerialPort::clearWritten()
{
    std::lock_guard<std::mutex> l(m_mutex);
    m_written.clear();
}

void FakeSerialPort::pushRead(const std::vector<uint8_t> &bytes)
{
    std::lock_guard<std::mutex> l(m_mutex);
    m_reads.push_back(bytes);
}

void FakeSerialPort::setOnWrite(std::function<void(const std::vector<uint8_t> &)> f)
{
    std::lock_guard<std::mutex> l(m_mutex);
    m_onWrite = std::move(f);
}

// ---- modem -----------------------------------------------------------------

FakeModem::FakeModem(FakeSerialPort &port) : m_port(port)
{
    // The hook and the watcher thread both use this object and the port by reference, so the port
    // must outlive the modem.
    m_port.setOnWrite([this](const std::vector<uint8_t> &b) { onWrite(b); });
    m_watcher = new std::thread([this] {
        bool dtrWas = m_port.dtr;
        while (m_watch) {
            const bool dtrNow = m_port.dtr;
            // Only a falling edge counts: a DTR that is low from the start leaves cd alone. The
            // level is polled about once a millisecond, so a test must hold DTR low for longer
            // than that to be sure of a hang-up.
            if (m_dropOnDtr && dtrWas && !dtrNow)
                m_port.cd = false; // DTR fell: the modem hangs up
            dtrWas = dtrNow;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
}

FakeModem::~FakeModem()
{
    m_port.setOnWrite(nullptr);
    // Must be cleared before the join, or the watcher's loop would not end.
    m_watch = false;
    m_watcher->join();
    delete m_watcher;
}

void FakeModem::setAnswer(std::vector<std::string> lines)
{
    std::lock_guard<std::mutex> l(m_mutex);
    m_answer = std::move(lines);
}

void FakeModem::setHangupReply(std::vector<std::string> lines)
{
    std::lock_guard<std::mutex> l(m_mutex);
    m_hangup = std::move(lines);
}

std::vector<std::string> FakeModem::commands() const
{
    std::lock_guard<std::mutex> l(m_mutex);
    return m_commands;
}

void FakeModem::send(const std::vector<std::string> &lines)
{
    for (const auto &line : lines) {
        const std::string text = line + "\r\n";
        m_port.pushRead(std::vector<uint8_t>(text.begin(), text.end()));
    }
}

void FakeModem::setFramePeer(std::function<std::vector<std::vector<uint8_t>>(const std::vector<uint8_t> &)> peer)
{
    std::lock_guard<std::mutex> l(m_mutex);
    m_framePeer = std::move(peer);
}

// Runs on the thread that called write. The peer is copied under the lock and called without it,
// so a slow peer does not block commands() or the setters. A write that does not go to the peer is
// collected as command text.
void FakeModem::onWrite(const std::vector<uint8_t> &bytes)
{
    std::function<std::vector<std::vector<uint8_t>>(const std::vector<uint8_t> &)> peer;
    {
        std::lock_guard<std::mutex> l(m_mutex);
        peer = m_framePeer;
    }
    if (peer && !bytes.empty() && bytes[0] == 0x10) {
        for (const auto &chunk : peer(bytes))
            m_port.pushRead(chunk);
        return;
    }
    std::vector<std::string> reply;
    {
        std::lock_guard<std::mutex> l(m_mutex);
        m_pending.append(bytes.begin(), bytes.end());
        for (;;) {
            // The escape has no carriage return, so it is matched as a prefix before the search
            // for one; rfind with position 0 looks at the start only. "+++ATH0\r" in one write
            // thus gives two commands, "+++" and "ATH0\r".
            if (m_pending.rfind("+++", 0) == 0) {
                m_commands.push_back("+++");
                m_pending.erase(0, 3);
                continue;
            }
            const auto cr = m_pending.find('\r');
            // An unfinished command waits in m_pending for the next write: "AT" followed by "A\r"
            // still gives "ATA\r".
            if (cr == std::string::npos)
                break;
            const std::string cmd = m_pending.substr(0, cr + 1);
            m_pending.erase(0, cr + 1);
            m_commands.push_back(cmd);
            if (cmd == "ATA\r") {
                // Answering ends the ring and raises the carrier even when the scripted answer is
                // empty, so a test can have a carrier without a CONNECT line.
                reply = m_answer;
                m_port.ri = false;
                m_port.cd = true;
            } else if (cmd == "ATH0\r") {
                reply = m_hangup;
            }
        }
        if (m_pending.size() > 0 && m_pending[0] == 0x10)
            m_pending.clear(); // protocol frames are not modem commands
    }
    send(reply);
}

} // namespace travek_proto::testsupport
