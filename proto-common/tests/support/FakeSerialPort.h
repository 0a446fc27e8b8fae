#pragma once

#include "ISerialPort.h"

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <string>
#include <vector>

namespace travek_proto::testsupport {

// A serial port played by a test: it records every configuration call, open,
// close, write and DTR change, serves scripted read chunks, holds CD, RI and
// DSR levels (or throws for them), and fails writes on demand with the serial
// library's own exception types. TEST ONLY.
class FakeSerialPort : public ISerialPort
{
public:
    enum class WriteMode { Normal, NoProgress, ThrowIO, ThrowNotOpen, ThrowSerial, ThrowStd };
    enum class Fail { None, IO, InvalidArgument, Serial };

    void open() override;
    void close() override;
    bool isOpen() const override { return m_open; }
    void setPort(const std::string &port) override;
    void setBaudrate(uint32_t baud) override;
    void setBytesize(int bits) override;
    void setParity(int parity) override;
    void setStopbits(int stopbits) override;
    void setFlowcontrol(Flow flow) override;
    void setTimeout(uint32_t interByte, uint32_t readConst, uint32_t readMult, uint32_t writeConst,
                    uint32_t writeMult) override;
    size_t read(uint8_t *buffer, size_t size) override;
    size_t write(const uint8_t *data, size_t size) override;
    void setDTR(bool level) override;
    bool getCD() override;
    bool getRI() override;
    bool getDSR() override;

    std::vector<std::string> calls() const;
    std::vector<uint8_t> written() const;
    void clearWritten();
    void pushRead(const std::vector<uint8_t> &bytes);
    void setWriteMode(WriteMode mode) { m_writeMode = mode; }
    // The named configuration call ("setParity", ...) throws.
    void setThrowOn(const std::string &call) { std::lock_guard<std::mutex> l(m_mutex); m_throwOn = call; }
    void setOpenFailure(Fail f) { m_openFail = f; }
    // Called with every successful write (e.g. by a modem on top of the port).
    void setOnWrite(std::function<void(const std::vector<uint8_t> &)> f);

    std::atomic<bool> cd{true}, ri{false}, dsr{true};
    std::atomic<bool> cdThrows{false}, dsrThrows{false};
    std::atomic<bool> dtr{false};

private:
    void record(const std::string &call);

    mutable std::mutex m_mutex;
    std::vector<std::string> m_calls;
    std::vector<uint8_t> m_written;
    std::deque<std::vector<uint8_t>> m_reads;
    std::string m_throwOn;
    std::function<void(const std::vector<uint8_t> &)> m_onWrite;
    std::atomic<bool> m_open{false};
    std::atomic<WriteMode> m_writeMode{WriteMode::Normal};
    std::atomic<Fail> m_openFail{Fail::None};
    std::string m_port;
};

// An answering modem on a FakeSerialPort: it answers "ATA\r", "+++" and
// "ATH0\r" with scripted lines, raises RI on command and drops CD on command
// or when DTR falls. TEST ONLY.
class FakeModem
{
public:
    explicit FakeModem(FakeSerialPort &port);
    ~FakeModem();

    // Lines sent after "ATA\r" (each followed by "\r\n"); empty = silence.
    void setAnswer(std::vector<std::string> lines);
    // Lines sent after "ATH0\r"; empty = silence.
    void setHangupReply(std::vector<std::string> lines);
    void setDropCarrierOnDtr(bool on) { m_dropOnDtr = on; }
    void ring() { m_port.ri = true; }
    // Protocol frames written while connected go to this peer; its answer is read back.
    void setFramePeer(std::function<std::vector<std::vector<uint8_t>>(const std::vector<uint8_t> &)> peer);
    void dropCarrier() { m_port.cd = false; }
    std::vector<std::string> commands() const;

private:
    void onWrite(const std::vector<uint8_t> &bytes);
    void send(const std::vector<std::string> &lines);

    FakeSerialPort &m_port;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_answer{"CONNECT"};
    std::vector<std::string> m_hangup{"OK"};
    std::vector<std::string> m_commands;
    std::function<std::vector<std::vector<uint8_t>>(const std::vector<uint8_t> &)> m_framePeer;
    std::string m_pending;
    std::atomic<bool> m_dropOnDtr{true};
    std::atomic<bool> m_watch{true};
    std::thread *m_watcher = nullptr;
};

} // namespace travek_proto::testsupport
