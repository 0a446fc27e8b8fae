/*
 * Forwards a serial port's settings, transfers and modem lines to the serial library, whose types
 * stay hidden behind Impl. Plain integer codes are translated to the library's enums on the way.
 * Nothing is caught here, so the library's exceptions reach the caller.
 */
#include "CxxSerialPort.h"

#include <serial.h>

namespace travek_proto {

struct CxxSerialPort::Impl
{
    serial::Serial port;
};

CxxSerialPort::CxxSerialPort() : d(std::make_unique<Impl>()) {}
// Defined here because unique_ptr can only delete Impl where the type is complete.
CxxSerialPort::~CxxSerialPort() = default;

void CxxSerialPort::open() { d->port.open(); }
void CxxSerialPort::close() { d->port.close(); }
bool CxxSerialPort::isOpen() const { return d->port.isOpen(); }
void CxxSerialPort::setPort(const std::string &port) { d->port.setPort(port); }
void CxxSerialPort::setBaudrate(uint32_t baud) { d->port.setBaudrate(baud); }

void CxxSerialPort::setBytesize(int bits)
{
    // The library's enum values equal the bit counts 5 to 8, so a cast is enough.
    d->port.setBytesize(static_cast<serial::bytesize_t>(bits));
}

void CxxSerialPort::setParity(int parity)
{
    // 1 is odd and 2 even; other values, 0 included, mean no parity.
    d->port.setParity(parity == 1 ? serial::parity_odd : parity == 2 ? serial::parity_even : serial::parity_none);
}

// Takes a code, not a count: 3 selects one and a half, 2 two, other values one.
void CxxSerialPort::setStopbits(int stopbits)
{
    // POSIX has no one and a half stop bits: the library sets two.
    d->port.setStopbits(stopbits == 2 ? serial::stopbits_two
                                      : stopbits == 3 ? serial::stopbits_one_point_five : serial::stopbits_one);
}

void CxxSerialPort::setFlowcontrol(Flow flow)
{
    d->port.setFlowcontrol(flow == Flow::Software ? serial::flowcontrol_software
                                                  : flow == Flow::Hardware ? serial::flowcontrol_hardware
                                                                           : serial::flowcontrol_none);
}

// A read may take readConst + readMult * size milliseconds: with 100 and 2, 50 bytes get 200 ms.
// Writes use their own pair likewise.
void CxxSerialPort::setTimeout(uint32_t interByte, uint32_t readConst, uint32_t readMult, uint32_t writeConst,
                               uint32_t writeMult)
{
    serial::Timeout t(interByte, readConst, readMult, writeConst, writeMult);
    d->port.setTimeout(t);
}

// Can return fewer bytes than asked when the timeout expires, so the count matters.
size_t CxxSerialPort::read(uint8_t *buffer, size_t size) { return d->port.read(buffer, size); }
size_t CxxSerialPort::write(const uint8_t *data, size_t size) { return d->port.write(data, size); }
void CxxSerialPort::setDTR(bool level) { d->port.setDTR(level); }
bool CxxSerialPort::getCD() { return d->port.getCD(); }
bool CxxSerialPort::getRI() { return d->port.getRI(); }
bool CxxSerialPort::getDSR() { return d->port.getDSR(); }

} // namespace travek_proto
