/*
 * Selects the TCP profile for the transport that TransportDevice runs.
 */
#include "POS_EtherDevice.h"

namespace travek_cash {

POS_EtherDevice::POS_EtherDevice() : TransportDevice(travek_proto::TransportProfile::Tcp()) {}

} // namespace travek_cash
