#pragma once

#include <cstdint>

// The callback of the host signal's mode 4: the packed status (device status
// x 65536 + printer status) and the user value given with 0x20015.
typedef void (*TravekPrinterStatusCallback)(uint32_t packedStatus, void *user);

// The numbers callers of the printer library rely on: request states, result
// codes, parameter identifiers (the host-signal ones included), debug flags
// and defaults.
namespace travek_printer {

// Request states.
constexpr uint32_t REQUEST_CREATED = 102400;
constexpr uint32_t REQUEST_POSTED = 102401;
constexpr uint32_t REQUEST_SENT = 102402;
constexpr uint32_t REQUEST_COMPLETED = 102404;
constexpr uint32_t REQUEST_COMPLETED_ERROR = 102405;

// Result codes.
constexpr uint32_t POS_OK = 0;
constexpr uint32_t POS_ERR_NO_MEMORY = 1;
constexpr uint32_t POS_ERR_REFUSED = 32;           // object in use, or the request cannot be queued now
constexpr uint32_t POS_ERR_FAILED = 65538;         // request failed without a more precise code
constexpr uint32_t POS_ERR_TIMEOUT = 65539;
constexpr uint32_t POS_ERR_NOT_COMPLETED = 65540;
constexpr uint32_t POS_ERR_NO_HANDLE = 65542;
constexpr uint32_t POS_ERR_VALUE_TOO_LONG = 65543;
constexpr uint32_t POS_ERR_BAD_PARAM = 65794;      // identifier not handled, bad name, or no such value
constexpr uint32_t POS_ERR_BAD_VALUE = 65795;
constexpr uint32_t POS_PRINTER_ERROR_BASE = 0x430000; // + n: printer error n for an ordinary command
constexpr uint32_t POS_ERR_REPLY_BASE = 0x440000;     // + n: printer error n in an "ERR" reply

// Parameter identifiers.
constexpr uint32_t PARAM_SERIAL_SETTINGS = 0x20001;
constexpr uint32_t PARAM_SEND_TIMEOUT = 0x20004;
constexpr uint32_t PARAM_IP_ADDRESS = 0x20005;
constexpr uint32_t PARAM_TCP_PORT = 0x20006;
constexpr uint32_t PARAM_MAX_QUEUE_LENGTH = 0x20009;
constexpr uint32_t PARAM_POLLING_PERIOD = 0x2000A;
constexpr uint32_t PARAM_MODEM_MODE = 0x2000B;
constexpr uint32_t PARAM_MODEM_INIT = 0x2000C;
constexpr uint32_t PARAM_MODEM_DIAL = 0x2000D;
constexpr uint32_t PARAM_MAX_SENT_FRAMES = 0x2000F;

// Host signal of status changes (how a Linux host asks for it).
constexpr uint32_t PARAM_SIGNAL_MODE = 0x20010;     // uint32_t: 0 off, 1 event, 2 message, 4 callback
constexpr uint32_t PARAM_SIGNAL_WINDOW = 0x20011;   // int32_t descriptor receiving message records; <= 0 none
constexpr uint32_t PARAM_SIGNAL_MESSAGE = 0x20012;  // uint32_t message number; 0 none
constexpr uint32_t PARAM_SIGNAL_EVENT = 0x20013;    // int32_t descriptor (an eventfd); <= 0 none
constexpr uint32_t PARAM_SIGNAL_CALLBACK = 0x20014; // pointer to a TravekPrinterStatusCallback
constexpr uint32_t PARAM_SIGNAL_USER = 0x20015;     // pointer to the void * handed to the callback

constexpr uint32_t SIGNAL_OFF = 0;
constexpr uint32_t SIGNAL_EVENT = 1;
constexpr uint32_t SIGNAL_MESSAGE = 2;
constexpr uint32_t SIGNAL_CALLBACK = 4;

// Debug flags: bits 0-3 the level, then the channels.
constexpr uint32_t DEBUG_LEVEL_MASK = 0xF;
constexpr uint32_t DEBUG_CHANNEL_ENGINE = 0x1000;   // engine and status checker
constexpr uint32_t DEBUG_CHANNEL_RS232 = 0x2000;
constexpr uint32_t DEBUG_CHANNEL_ETHER = 0x4000;
constexpr uint32_t DEBUG_CHANNEL_FRAMES = 0x10000;
constexpr uint32_t DEBUG_CHANNEL_QUEUE_DUMP = 0x800000;

// Defaults.
constexpr uint32_t DEFAULT_MAX_QUEUE_LENGTH = 256;
constexpr int32_t DEFAULT_POLLING_PERIOD = 60;      // seconds
constexpr int32_t DEFAULT_MAX_SENT_FRAMES = 10;
constexpr uint32_t DEFAULT_RETRIES = 5;

} // namespace travek_printer
