// Settings texts and modem reply lines from outside. Byte 0 picks the part:
// even: the settings parser; odd: the modem line path, fed in chunks.
#include "ByteLink.h"
#include "DebugSink.h"
#include "ISerialPort.h"
#include "ProtocolEngine.h"
#include "ReceiveBuffer.h"
#include "Rs232Link.h"
#include "SerialSettings.h"

#include <cstdlib>
#include <memory>
#include <string>

using namespace travek_proto;

namespace {

// Aborts instead of asserting, so the checks stay active in builds with NDEBUG; the fuzzer records
// the abort as a crash.
void check(bool ok)
{
    if (!ok)
        std::abort();
}

struct NullSink : DebugSink
{
    bool Enabled(uint32_t, uint32_t) const override { return false; }
    void Line(uint32_t, uint32_t, int, const char *, const std::string &) override {}
};

// Does nothing except own a real ReceiveBuffer, whose size the fuzz loop inspects after each
// chunk.
struct NullEngine : ProtocolEngine
{
    void ProcessRecvBytes(const uint8_t *, size_t) override {}
    int SenderTurn(ByteLink &) override { return 0; }
    ReceiveBuffer &RecvBuffer() override { return buffer; }
    DebugSink &Debug() override { return sink; }
    void SetError(uint32_t) override {}
    void AddSent(uint32_t, uint64_t) override {}
    ReceiveBuffer buffer;
    NullSink sink;
};

struct NullPort : ISerialPort
{
    void open() override {}
    void close() override {}
    bool isOpen() const override { return false; }
    void setPort(const std::string &) override {}
    void setBaudrate(uint32_t) override {}
    void setBytesize(int) override {}
    void setParity(int) override {}
    void setStopbits(int) override {}
    void setFlowcontrol(Flow) override {}
    void setTimeout(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) override {}
    // Nothing arrives through the port; modem bytes are passed straight to ProcessModemBytes.
    size_t read(uint8_t *, size_t) override { return 0; }
    // Reports every byte as written, so a caller that repeats until all is sent can finish.
    size_t write(const uint8_t *, size_t n) override { return n; }
    void setDTR(bool) override {}
    bool getCD() override { return true; }
    bool getRI() override { return false; }
    bool getDSR() override { return true; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    // The explicit length keeps embedded zero bytes in the text; a lone selector byte gives an
    // empty text.
    const std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
    if ((data[0] & 1) == 0) {
        // Bit 1 of the selector is the parser's second argument, and bit 2 below is the splitter's
        // last one, so one text can be tried both ways.
        const auto r = ParseSerialSettings(text, (data[0] & 2) != 0);
        check(r.error == 0 || (r.error >= 15 && r.error <= 18));
        (void)SerialPortPath(r.settings.port);
        std::vector<std::string> parts;
        SplitString(text, parts, ",", (data[0] & 4) != 0);
        return 0;
    }
    // Declared before the link, which takes it by reference, so it is destroyed after the link.
    NullEngine engine;
    Rs232Link link(engine, [] { return false; }, [](int) {}, std::make_unique<NullPort>());
    // Bit 0 is already spent on choosing this path, so the other seven give chunks of 1 to 128
    // bytes: 0x01 gives 1, 0xFF gives 128. Small chunks split lines and their endings across
    // calls.
    const size_t chunk = 1 + (data[0] >> 1);
    for (size_t off = 0; off < text.size(); off += chunk) {
        // The last chunk may be short: 10 bytes in chunks of 4 go as 4, 4 and 2.
        const size_t n = std::min(chunk, text.size() - off);
        link.ProcessModemBytes(reinterpret_cast<const uint8_t *>(text.data() + off), n);
        // Checked after each chunk and not only at the end, so growth that is later drained still
        // shows.
        check(engine.buffer.Size() <= 4096);
        const std::string line = link.Modem().LastLine();
        check(line.find('\r') == std::string::npos && line.find('\n') == std::string::npos);
        // Holds when the line has nothing left for UpperCase to change; an empty line passes this
        // and the check above.
        check(line == UpperCase(line));
    }
    return 0;
}
