#pragma once

#include "PrinterNumbers.h"

#include <cstddef>
#include <cstdint>

namespace travek_printer {

// Where a device hands status changes to the host program.
struct HostSignal
{
    uint32_t mode = SIGNAL_OFF;
    int32_t window = 0;  // descriptor receiving message records; <= 0 none
    uint32_t message = 0;
    int32_t event = 0;   // descriptor, normally an eventfd; <= 0 none
    TravekPrinterStatusCallback callback = nullptr;
    void *user = nullptr;
};

// The record of mode 2, in host byte order.
struct HostSignalRecord
{
    uint32_t message;
    uint32_t reserved;
    uint64_t wparam;
    uint64_t lparam;
};
static_assert(sizeof(HostSignalRecord) == 24, "the message record is 24 bytes");

// Writes the bytes only when the descriptor takes them at once (polled with
// a 0 ms wait first); never blocks and never raises SIGPIPE. False when the
// write would block or failed.
bool WriteWithoutBlocking(int fd, const void *bytes, size_t count);

} // namespace travek_printer
