/*
 * Drives a serial port for a protocol engine and runs an answering-modem dialogue over it. The
 * sender thread writes through Send and SendLine, while the receiver thread runs receiveLoop,
 * which passes bytes to the engine or, in modem mode without a connected call, to a line splitter.
 * Reply lines go through OnLine and an event to the sender, which waits for them inside
 * ModemMachine::Step. Both threads share the port, the engine's receive buffer and the machine's
 * atomic state and flags. Standard exceptions thrown by port calls are caught here and become
 * return codes, defaults or retries.
 */
#include "Rs232Link.h"

#include "DebugSink.h"
#include "ProtocolEngine.h"
#include "ReceiveBuffer.h"

#include <serial.h>

#include <chrono>
#include <thread>

namespace travek_proto {

namespace {
constexpr uint32_t kChannelRs232 = 0x2000;
constexpr uint32_t kChannelEngine = 0x1000;
constexpr uint32_t kChannelFrames = 0x10000;
constexpr size_t kReadChunk = 16;
constexpr size_t kMaxModemLine = 4096;
} // namespace

#define RS_LOG(level, name) TRAVEK_DEBUG(m_engine.Debug(), kChannelRs232, (level), (name))

// The two callbacks are copied rather than moved, because the modem machine is built from the same
// parameters and must obey the same stop.
Rs232Link::Rs232Link(ProtocolEngine &engine, std::function<bool()> senderStop, std::function<void(int)> senderSleep,
                     std::unique_ptr<ISerialPort> port, TransportProfile profile)
    : m_engine(engine), m_senderStop(senderStop), m_senderSleep(senderSleep), m_profile(profile),
      m_port(std::move(port)), m_modem(*this, senderStop, senderSleep), m_receiver(*this)
{
}

Rs232Link::~Rs232Link()
{
    // The receiver thread works on this object's members, so it has to be joined before they are
    // destroyed.
    StopReceiver();
}

// Applies the settings first and opens the port last. Gives 0 on success, 11 when a setting is
// refused and 5 when the port can not be opened.
uint32_t Rs232Link::Open(const SerialSettings &s)
{
    const char *name = "POS_RS232Device::DeviceRealOpen";
    try {
        if (m_port->isOpen())
            m_port->close();
    } catch (const std::exception &) {
    }
    const std::string path = SerialPortPath(s.port);
    RS_LOG(10, name) << "DEVICE_RS232: Port device: " << path;
    struct Step
    {
        const char *error;
        std::function<void()> apply;
    };
    ISerialPort::Flow flow = ISerialPort::Flow::None;
    switch (s.handshake) {
    case Handshake::Software: flow = ISerialPort::Flow::Software; break;
    case Handshake::Hardware:
    case Handshake::RtsCts: flow = ISerialPort::Flow::Hardware; break;
    default: break;
    }
    if (s.handshake == Handshake::Software) {
        RS_LOG(4, name) << "DEVICE_RS232: Warning - software handshake: the line discipline swallows 0x11/0x13 bytes, "
                           "binary frames holding them are corrupted";
    }
    if (s.stopBits == StopBits::OnePointFive) {
        RS_LOG(8, name) << "DEVICE_RS232: One and a half stop bits are set as two on this system";
    }
    // DtrDsr gets no flow control from the switch above, so the DSR check in SendBuffer is what
    // paces it; Hardware uses both.
    m_dsrGating = s.handshake == Handshake::Hardware || s.handshake == Handshake::DtrDsr;
    // Each setter is paired with its own error text, so one loop can treat the failures alike. The
    // lambdas capture by reference, which holds because they run before this function returns.
    const Step steps[] = {
        {"DEVICE_RS232: Error setting up device baudrate ", [&] { m_port->setBaudrate(s.baud); }},
        {"DEVICE_RS232: Error setting up device byte size ", [&] { m_port->setBytesize(s.dataBits); }},
        {"DEVICE_RS232: Error setting up device parity ", [&] { m_port->setParity(static_cast<int>(s.parity)); }},
        {"DEVICE_RS232: Error setting up device stop bits ",
         [&] { m_port->setStopbits(static_cast<int>(s.stopBits)); }},
        {"DEVICE_RS232: Error setting up device handshake ", [&] { m_port->setFlowcontrol(flow); }},
        {"DEVICE_RS232: Error setting up port name ", [&] { m_port->setPort(path); }},
    };
    for (const Step &step : steps) {
        try {
            step.apply();
        } catch (const std::exception &e) {
            RS_LOG(8, name) << step.error << e.what();
            // Closing is best effort: the caller gets 11 whether or not it throws.
            try {
                m_port->close();
            } catch (const std::exception &) {
            }
            return 11;
        }
    }
    try {
        // By the serial library's rule a 16-byte read waits up to 10 + 16 x 1 = 26 ms, so the
        // receiver loop keeps turning and notices a stop soon. A refusal is only logged and the
        // open goes on.
        m_port->setTimeout(5, 10, 1, 10, 1);
    } catch (const std::exception &) {
        RS_LOG(8, name) << "DEVICE_RS232: Error setting timeouts";
    }
    try {
        m_port->open();
    } catch (const serial::IOException &e) {
        RS_LOG(8, name) << "DEVICE_RS232: Error opening device: " << e.what();
        return 5;
    } catch (const std::exception &) {
        RS_LOG(8, name) << "DEVICE_RS232: Error opening device (2) ";
        return 5;
    }
    return 0;
}

void Rs232Link::StartReceiver()
{
    // The flag must be cleared before the start, or a receiver started again after StopReceiver
    // would see the old request and leave at once.
    m_receiver.ResetStop();
    m_receiver.Start();
    RS_LOG(8, "RS232RecvThread::RS232RecvThread") << "DEVICE_RS232: Starting receiver thread";
}

void Rs232Link::StopReceiver()
{
    // The request has to precede the join, since the loop ends on that flag. Without a started
    // thread the join does nothing.
    m_receiver.RequestStop();
    m_receiver.Join();
}

void Rs232Link::ClosePort()
{
    try {
        m_port->close();
    } catch (const std::exception &) {
    }
}

bool Rs232Link::PortOpen() const
{
    try {
        return m_port->isOpen();
    } catch (const std::exception &) {
        // A port that can not be queried counts as closed.
        return false;
    }
}

void Rs232Link::SetDTR(bool level)
{
    try {
        m_port->setDTR(level);
    } catch (const std::exception &) {
    }
}

bool Rs232Link::CarrierPresent()
{
    try {
        return m_port->getCD();
    } catch (const std::exception &) {
        // An unreadable carrier line counts as present, so dtr() does not mistake a failed read
        // for a finished hang-up and moves on to "+++" when its window ends.
        return true;
    }
}

void Rs232Link::ClearReceiveBuffer()
{
    m_engine.RecvBuffer().Clear();
}

// Writes the whole block, in several partial writes if need be. Gives 0 when all is sent but also
// when the sender is stopping, 65538 for an empty block, 8 when the port is not open and 65539 on
// timeout.
uint32_t Rs232Link::SendBuffer(const uint8_t *bytes, size_t count)
{
    const char *name = "POS_RS232Device::SendBuffer";
    RS_LOG(6, name) << "Sent buffer size: " << count;
    if (count == 0) {
        RS_LOG(4, name) << "DEVICE_RS232: Tried to send 0 bytes length buffer.";
        return 65538;
    }
    const auto start = std::chrono::steady_clock::now();
    size_t offset = 0;
    for (;;) {
        if (m_senderStop())
            return 0;
        bool pause = false;
        bool dsr = true;
        if (m_dsrGating) {
            try {
                dsr = m_port->getDSR();
            } catch (const std::exception &) {
                dsr = true; // not readable (a pseudo-terminal): counts as present
            }
        }
        // With DSR low nothing is written, but the turn still reaches the time check below, so a
        // device that keeps it low ends in 65539 rather than an endless wait.
        if (!dsr) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        } else {
            try {
                // A write may take only a part: if 60 of 100 bytes go out, the next turn offers
                // the remaining 40. Bytes are counted per write and the frame once at the end, so
                // resuming counts nothing twice.
                const size_t n = m_port->write(bytes + offset, count - offset);
                m_engine.AddSent(0, n);
                offset += n;
                if (offset >= count) {
                    m_engine.AddSent(1, 0);
                    RS_LOG(10, name) << "DEVICE_RS232: Buffer sent (1).";
                    return 0;
                }
            } catch (const serial::PortNotOpenedException &) {
                RS_LOG(10, name) << "DEVICE_RS232: Port not opened.";
                return 8;
            } catch (const serial::IOException &e) {
                RS_LOG(10, name) << "DEVICE_RS232: IOException. Bytes sent:" << offset << "Message: " << e.what();
                // Unlike a port that is not open, this failure is retried: offset keeps its value
                // and the next turn resumes there after the pause.
                pause = true;
            } catch (const std::exception &e) {
                // A vanished device throws SerialException; nothing may leave the sender.
                RS_LOG(10, name) << "DEVICE_RS232: IOException. Bytes sent:" << offset << "Message: " << e.what();
                pause = true;
            }
        }
        if (pause)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The clock runs for the whole block and partial progress does not restart it. The test
        // comes after the attempt, so even a limit of 0 allows one turn.
        if (secs > m_sendTimeout.load()) {
            RS_LOG(10, name) << "DEVICE_RS232: Timeout on send after " << secs << " secs.";
            return 65539;
        }
    }
}

uint32_t Rs232Link::SendLine(const std::string &text)
{
    RS_LOG(6, "POS_RS232Device::SendLine") << "Send line: '" << text << "'";
    const uint32_t rc = SendBuffer(reinterpret_cast<const uint8_t *>(text.data()), text.size());
    RS_LOG(6, "POS_RS232Device::SendLine") << "Sent line status: " << rc;
    return rc;
}

ByteLink::SendResult Rs232Link::Send(const uint8_t *bytes, size_t count)
{
    const uint32_t rc = SendBuffer(bytes, count);
    RS_LOG(6, "POS_RS232Device::SendFrame") << "Sent frame status: " << rc;
    if (rc != 0)
        return {Outcome::Failed, rc};
    // SendBuffer gives 0 for a stop as well as for a sent block, so the stop function is asked
    // again to tell them apart.
    return {m_senderStop() ? Outcome::NotSent : Outcome::Sent, 0};
}

// Gathers modem bytes in the engine's receive buffer and hands on each complete line. A chunk can
// hold more than one, and a line without its LF stays until a later chunk completes it.
void Rs232Link::ProcessModemBytes(const uint8_t *bytes, size_t count)
{
    ReceiveBuffer &buf = m_engine.RecvBuffer();
    buf.Append(bytes, count);
    TRAVEK_DEBUG(m_engine.Debug(), kChannelEngine, 14, "RS232RecvThread::ProcessRecvBytes")
        << "DEVICE_RS232: Data received MODEM: " << count;
    while (auto line = buf.ExtractLine()) {
        TRAVEK_DEBUG(m_engine.Debug(), kChannelFrames, 6, "RS232RecvThread::ProcessRecvBytes")
            << "DEVICE_RS232: LINE Received : " << *line;
        m_modem.OnLine(*line);
    }
    // Noise without a line feed must not grow the buffer for ever.
    const size_t held = buf.Size();
    // The loop above has taken the full lines, so what is held is one unfinished line. Above 4096
    // bytes it is dropped whole and added to m_modemDropped.
    if (held > kMaxModemLine) {
        buf.Clear();
        m_modemDropped += held;
        RS_LOG(8, "RS232RecvThread::ProcessRecvBytes") << "DEVICE_RS232: Dropped modem bytes : " << held;
    }
}

// Body of the receiver thread: reads what has arrived, then samples the carrier and ring lines
// once per turn. Read errors are logged and followed by a pause that a stop request cuts short.
void Rs232Link::receiveLoop(Receiver &self)
{
    const char *name = "RS232RecvThread::Run";
    uint8_t buf[kReadChunk];
    while (!self.StopRequested()) {
        try {
            size_t n = 0;
            // A full chunk suggests that more is waiting, so the next read follows at once: 40
            // waiting bytes come as 16, 16 and 8, and only then are the lines sampled.
            do {
                // Reset on each pass, so a read that throws ends this inner loop instead of
                // repeating on an old count of 16.
                n = 0;
                try {
                    n = m_port->read(buf, sizeof buf);
                } catch (const serial::IOException &e) {
                    RS_LOG(8, name) << "DEVICE_RS232: Read IO Exception: " << e.what();
                    self.SleepUnlessStopped(100);
                } catch (const std::exception &) {
                    RS_LOG(8, name) << "DEVICE_RS232: Read Error ";
                    self.SleepUnlessStopped(100);
                }
                if (n > 0) {
                    // The route is chosen anew for each chunk, because the sender thread can
                    // change the state between two reads.
                    if (m_modemMode && m_modem.state != ModemMachine::MODEM_STATE_CONNECTED)
                        ProcessModemBytes(buf, n);
                    else
                        m_engine.ProcessRecvBytes(buf, n);
                }
            } while (n == kReadChunk && !self.StopRequested());
            try {
                const bool cd = m_port->getCD();
                // Only the flag is set here; the sender thread changes the state when
                // CheckConnected takes it. A port that throws on this query reports no loss.
                if (m_modemMode && m_modem.state == ModemMachine::MODEM_STATE_CONNECTED && !cd
                    && !m_modem.lostCarrier) {
                    RS_LOG(8, name) << "DEVICE_RS232: Setting line drop flag";
                    m_modem.lostCarrier = true;
                }
            } catch (const std::exception &) {
            }
            try {
                // While the flag is up, a ring level still seen is not logged again. During a
                // connected call a ring is logged but raises no flag.
                if (m_port->getRI() && !m_modem.ring) {
                    RS_LOG(8, name) << "DEVICE_RS232: RING event";
                    if (m_modemMode && m_modem.state != ModemMachine::MODEM_STATE_CONNECTED) {
                        RS_LOG(8, name) << "DEVICE_RS232: Setting ring flag";
                        m_modem.ring = true;
                    }
                }
            } catch (const std::exception &) {
            }
        } catch (const std::exception &e) {
            RS_LOG(4, name) << "DEVICE_RS232: Unexpected error: " << e.what();
            self.SleepUnlessStopped(100);
        }
    }
    RS_LOG(8, name) << "DEVICE_RS232: Finished receiver thread";
}

// ---- modem machine -------------------------------------------------------

#define MODEM_LOG TRAVEK_DEBUG(m_link.m_engine.Debug(), kChannelRs232, 10, "POS_RS232Device::Run")

ModemMachine::ModemMachine(Rs232Link &link, std::function<bool()> stop, std::function<void(int)> sleep)
    : m_link(link), m_stop(std::move(stop)), m_sleep(std::move(sleep))
{
}

std::string ModemMachine::LastLine()
{
    std::lock_guard<std::mutex> lock(m_lineMutex);
    return m_lastLine;
}

// Called by the receiver thread. The line is stored before the signal, so a woken waiter finds it,
// and upper case lets answer() and plus() compare with fixed words.
void ModemMachine::OnLine(const std::string &line)
{
    std::lock_guard<std::mutex> lock(m_lineMutex);
    m_lastLine = UpperCase(line);
    m_event.Signal();
}

// Takes signals until none arrives within drainMs, so that a reply to something earlier is not
// read as the answer to the next command.
void ModemMachine::drain()
{
    while (m_event.Wait(timings.drainMs, m_stop)) {
    }
}

bool ModemMachine::waitLine(int ms, std::string &line)
{
    // False means timeout or stop; the callers ask m_stop() to tell which.
    if (!m_event.Wait(ms, m_stop))
        return false;
    line = LastLine();
    return true;
}

bool ModemMachine::CheckConnected()
{
    // The exchange reads and clears the flag in one step. Lost carrier goes first: with both flags
    // up the state becomes MODEM_STATE_ERROR and the hang-up request stays set.
    if (lostCarrier.exchange(false)) {
        state = MODEM_STATE_ERROR;
        MODEM_LOG << "DEVICE_RS232: Detected lost carrier, going to MODEM_STATE_ERROR, TRAVEK_STATUS_MODEM_CONNECTIONLOST";
        return true;
    }
    if (hangupRequest.exchange(false)) {
        state = MODEM_STATE_DTR;
        MODEM_LOG << "DEVICE_RS232: Requested disconnection, going to disconnect";
        return true;
    }
    return false;
}

void ModemMachine::to(int s, const char *text)
{
    state = s;
    MODEM_LOG << text;
}

// Runs the work of the present state and may block for a whole dialogue. IDLE, DISCONN and ERROR
// share the default branch, which waits for a ring, so a new call can be answered after a hang-up
// or a failure.
void ModemMachine::Step()
{
    switch (state.load()) {
    case MODEM_STATE_ANSWER:
        answer();
        break;
    case MODEM_STATE_DTR:
        dtr();
        break;
    case MODEM_STATE_PLUS:
        plus(false);
        break;
    case MODEM_STATE_PLUS2:
        plus(true);
        break;
    case MODEM_STATE_CONNECTED:
        break;
    default:
        if (ring) {
            state = MODEM_STATE_ANSWER;
            // Flags left from an earlier call are dropped here, or CheckConnected would end the
            // new call on its first turn.
            hangupRequest = false;
            lostCarrier = false;
            ring = false;
            MODEM_LOG << "DEVICE_RS232: RING received, Jump to state: MODEM_STATE_ANSWER";
        }
        m_sleep(timings.stateSleepMs);
        break;
    }
}

// Answers a ring with ATA and waits for the verdict. CONNECT leads to the connected state, while
// silence or an unexpected line leads to MODEM_STATE_ERROR.
void ModemMachine::answer()
{
    // Old signals and buffered bytes must go before the command is sent, so that the lines read
    // afterwards belong to it.
    drain();
    m_link.ClearReceiveBuffer();
    if (m_link.SendLine("ATA\r") != 0) {
        to(MODEM_STATE_ERROR, "DEVICE_RS232: Could not send answer string, Jump to state: MODEM_STATE_ERROR, "
                              "TRAVEK_STATUS_MODEM_NOMODEM");
        return;
    }
    for (;;) {
        std::string reply;
        // Each pass waits the full answerWaitMs, so an echoed command starts the time again.
        if (!waitLine(timings.answerWaitMs, reply)) {
            if (m_stop())
                return; // closing: the state stays as it is
            to(MODEM_STATE_ERROR, "DEVICE_RS232: No answer, Jump to state: MODEM_STATE_ERROR, TRAVEK_STATUS_MODEM_NOMODEM");
            return;
        }
        // Searched for anywhere in the line, so "CONNECT 9600" matches too.
        if (reply.find("CONNECT") != std::string::npos) {
            // The ring that led to this call is answered: a level still seen
            // while answering must not answer again after the hang-up.
            ring = false;
            to(MODEM_STATE_CONNECTED, "DEVICE_RS232: Received CONNECT, Jump to state: MODEM_STATE_CONNECTED");
        } else if (reply.find("NO DIALTONE") != std::string::npos) {
            to(MODEM_STATE_ERROR, "DEVICE_RS232: Received NO DIALTONE, Jump to state: MODEM_STATE_ERROR, "
                                  "TRAVEK_STATUS_MODEM_NODIALTONE");
        } else if (reply.find("NO CARRIER") != std::string::npos) {
            to(MODEM_STATE_ERROR, "DEVICE_RS232: Received NO CARRIER, Jump to state: MODEM_STATE_ERROR, "
                                  "TRAVEK_STATUS_MODEM_NOCARRIER");
        } else if (reply == "ATA") {
            // This is the modem's echo of the command, without its CR because ExtractLine removes
            // it; the real answer is still to come.
            continue;
        } else {
            to(MODEM_STATE_ERROR, "DEVICE_RS232: Received other, Jump to state: MODEM_STATE_ERROR, "
                                  "TRAVEK_STATUS_MODEM_OTHERERROR");
        }
        return;
    }
}

// Hangs up by lowering DTR and polling until the carrier goes, which leads to MODEM_STATE_DISCONN.
// If the window passes first, MODEM_STATE_PLUS tries by command; on a stop the state is left
// alone.
void ModemMachine::dtr()
{
    MODEM_LOG << "DEVICE_RS232: In state: MODEM_STATE_DTR";
    hangupRequest = false;
    m_link.SetDTR(false);
    const auto start = std::chrono::steady_clock::now();
    bool dropped = false;
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(timings.dtrWindowMs) && !m_stop()) {
        // Either sign is enough: a loss already flagged by the receiver or the line as read now.
        if (lostCarrier || !m_link.CarrierPresent()) {
            to(MODEM_STATE_DISCONN, "DEVICE_RS232: DCD dropped, Jump to state: MODEM_STATE_DISCONN");
            dropped = true;
            break;
        }
        m_sleep(timings.dtrPollMs);
    }
    if (!dropped && !m_stop())
        to(MODEM_STATE_PLUS, "DEVICE_RS232: 15 sec timeout, Jump to state: MODEM_STATE_PLUS");
    // Every way out of the loop passes here, so DTR is not left low for the "+++" attempt or the
    // next call.
    m_link.SetDTR(true);
}

// Hangs up by command: silence, "+++", silence, "ATH0", then a wait for OK. A failed first attempt
// goes to MODEM_STATE_PLUS2, which repeats the sequence, and a failure there goes to
// MODEM_STATE_ERROR, so there are two attempts at most.
void ModemMachine::plus(bool second)
{
    const int fail = second ? MODEM_STATE_ERROR : MODEM_STATE_PLUS2;
    MODEM_LOG << (second ? "DEVICE_RS232: In state: MODEM_STATE_PLUS2" : "DEVICE_RS232: In state: MODEM_STATE_PLUS");
    // Modems of the Hayes kind take "+++" as an escape only with silence around it, so no CR
    // follows it and nothing is sent until the second guard time is over.
    m_sleep(timings.guardMs);
    if (m_link.SendLine("+++") != 0) {
        to(fail, second ? "DEVICE_RS232: Could not send +++, Jump to state: MODEM_STATE_ERROR, "
                          "TRAVEK_STATUS_MODEM_ERRORONDISCONNECT"
                        : "DEVICE_RS232: Could not send +++, Jump to state: MODEM_STATE_PLUS2");
        // Only the first attempt pauses here; after the second the state is MODEM_STATE_ERROR,
        // where Step does its own sleep.
        if (!second)
            m_sleep(timings.stateSleepMs);
        return;
    }
    m_sleep(timings.guardMs);
    // The modem may confirm "+++" with an OK of its own, which must be taken away or it would pass
    // for the answer to ATH0.
    drain();
    if (m_link.SendLine("ATH0\r") != 0) {
        to(fail, second ? "DEVICE_RS232: Could not send ATH0, Jump to state: MODEM_STATE_ERROR, "
                          "TRAVEK_STATUS_MODEM_ERRORONDISCONNECT"
                        : "DEVICE_RS232: Could not send ATH0 Jump to state: MODEM_STATE_PLUS2");
        if (!second)
            m_sleep(timings.stateSleepMs);
        return;
    }
    for (;;) {
        std::string reply;
        if (!waitLine(timings.okWaitMs, reply)) {
            if (m_stop())
                return;
            to(fail, second ? "DEVICE_RS232: No answer, Jump to state: MODEM_STATE_ERROR, "
                              "TRAVEK_STATUS_MODEM_ERRORONDISCONNECT"
                            : "DEVICE_RS232: No answer, Jump to state: MODEM_STATE_PLUS2");
            if (!second)
                m_sleep(timings.stateSleepMs);
            return;
        }
        if (reply.find("OK") != std::string::npos) {
            to(MODEM_STATE_DISCONN, "DEVICE_RS232: Received OK, Jump to state: MODEM_STATE_DISCONN");
            m_sleep(timings.shortSleepMs);
            return;
        }
        // The echoed command is skipped, and the next pass waits the full okWaitMs again.
        if (reply == "ATH0")
            continue;
        to(fail, second ? "DEVICE_RS232: Received other, Jump to state: MODEM_STATE_ERROR, "
                          "TRAVEK_STATUS_MODEM_ERRORONDISCONNECT"
                        : "DEVICE_RS232: Received other, Jump to state: MODEM_STATE_PLUS2");
        if (!second)
            m_sleep(timings.stateSleepMs);
        return;
    }
}

} // namespace travek_proto
