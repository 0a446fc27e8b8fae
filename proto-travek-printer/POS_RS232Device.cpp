/*
 * A serial printer device that moves the port into its base and stops the checker before the bases
 * go.
 */
#include "POS_RS232Device.h"

namespace travek_printer {

POS_RS232Device::POS_RS232Device(std::unique_ptr<travek_proto::ISerialPort> port)
    : TransportDevice(travek_proto::TransportProfile::PrinterRs232(), std::move(port))
{
}

POS_RS232Device::~POS_RS232Device()
{
    StopChecker();
}

} // namespace travek_printer
