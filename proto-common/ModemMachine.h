#pragma once

#include "LightEvent.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

namespace travek_proto {

class Rs232Link;

// Times of the modem dialogue. Production uses the defaults; tests scale
// them down.
struct ModemTimings
{
    int guardMs = 3000;        // silence before and after "+++"
    int dtrWindowMs = 16000;   // DTR drop: go on while fewer than 16 whole seconds have passed
    int answerWaitMs = 120000; // wait for the answer to "ATA"
    int okWaitMs = 2000;       // wait for "OK" after "ATH0"
    int closeWaitMs = 600000;  // close waits this long for the hang-up
    int drainMs = 5;
    int dtrPollMs = 100;
    int stateSleepMs = 50;
    int shortSleepMs = 10;
};

// The answering-modem state machine of the RS-232 transport. The sender
// thread runs its steps; the receiver sets the lost-carrier and RING flags
// and hands in reply lines. Lock order: last-line lock, then the event's.
class ModemMachine
{
public:
    enum State {
        MODEM_STATE_IDLE = 0,
        MODEM_STATE_CONNECTED = 5,
        MODEM_STATE_DTR = 6,
        MODEM_STATE_PLUS = 7,
        MODEM_STATE_PLUS2 = 8,
        MODEM_STATE_DISCONN = 9,
        MODEM_STATE_ERROR = 10,
        MODEM_STATE_ANSWER = 11
    };

    ModemMachine(Rs232Link &link, std::function<bool()> stop, std::function<void(int)> sleep);

    // One step while not connected.
    void Step();
    // The checks at the start of a connected turn; true when they used the turn.
    bool CheckConnected();
    // A reply line from the receiver.
    void OnLine(const std::string &line);
    // Ends the event waits (after the stop flag was set).
    void Wake() { m_event.Wake(); }

    std::atomic<int> state{MODEM_STATE_IDLE};
    std::atomic<bool> hangupRequest{false};
    std::atomic<bool> lostCarrier{false};
    std::atomic<bool> ring{false};
    ModemTimings timings;
    LightEvent &Event() { return m_event; }
    std::string LastLine();

private:
    void answer();
    void dtr();
    void plus(bool second);
    void drain();
    bool waitLine(int ms, std::string &line);
    void to(int s, const char *text);

    Rs232Link &m_link;
    std::function<bool()> m_stop;
    std::function<void(int)> m_sleep;
    std::mutex m_lineMutex;
    std::string m_lastLine;
    LightEvent m_event;
};

} // namespace travek_proto
