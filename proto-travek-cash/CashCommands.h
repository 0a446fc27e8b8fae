#pragma once

#include <cstdint>

namespace travek_cash {

// Commands whose completion ends the device's busy period.
bool IsLongCommand(uint16_t command);
// Commands the sender sends whatever the frames-in-flight limit: 8, 9, 10.
bool IsImmediateCommand(uint16_t command);
// Commands that post() puts at the front of OUT: 8, 9, 10, 332, 333.
bool IsPriorityCommand(uint16_t command);
// Transmission errors of an error reply after which the request is sent again.
bool IsRetriedTransmissionError(uint16_t error);

} // namespace travek_cash
