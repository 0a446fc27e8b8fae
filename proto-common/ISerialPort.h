#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace travek_proto {

// The serial port as the RS-232 transport uses it. Implementations throw the
// serial library's own exception types (serial::IOException,
// serial::PortNotOpenedException, serial::SerialException) and others.
class ISerialPort
{
public:
    enum class Flow { None, Software, Hardware };

    virtual ~ISerialPort() = default;
    virtual void open() = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    virtual void setPort(const std::string &port) = 0;
    virtual void setBaudrate(uint32_t baud) = 0;
    virtual void setBytesize(int bits) = 0;          // 5..8
    virtual void setParity(int parity) = 0;          // 0 none, 1 odd, 2 even
    virtual void setStopbits(int stopbits) = 0;      // 1 one, 2 two, 3 one and a half
    virtual void setFlowcontrol(Flow flow) = 0;
    virtual void setTimeout(uint32_t interByte, uint32_t readConst, uint32_t readMult, uint32_t writeConst,
                            uint32_t writeMult) = 0;
    virtual size_t read(uint8_t *buffer, size_t size) = 0;
    virtual size_t write(const uint8_t *data, size_t size) = 0;
    virtual void setDTR(bool level) = 0;
    virtual bool getCD() = 0;
    virtual bool getRI() = 0;
    virtual bool getDSR() = 0;
};

} // namespace travek_proto
