#pragma once

#include "ISerialPort.h"

#include <memory>

namespace travek_proto {

// ISerialPort over the serial library's port class. Linux ttys are not opened
// exclusively: the library exposes no descriptor for TIOCEXCL.
class CxxSerialPort : public ISerialPort
{
public:
    CxxSerialPort();
    ~CxxSerialPort() override;

    void open() override;
    void close() override;
    bool isOpen() const override;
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

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace travek_proto
