/*
 * A TCP printer device whose destructor stops the checker before the bases go.
 */
#include "POS_EtherDevice.h"

namespace travek_printer {

POS_EtherDevice::POS_EtherDevice() : TransportDevice(travek_proto::TransportProfile::PrinterTcp()) {}

POS_EtherDevice::~POS_EtherDevice()
{
    StopChecker();
}

} // namespace travek_printer
