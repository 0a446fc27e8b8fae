#pragma once

#include <cstdint>

// The numbers callers of the cash-register library rely on: request states,
// result codes, parameter identifiers and the debug mask layout.
namespace travek_cash {

// Request states.
constexpr uint32_t REQUEST_CREATED = 102400;
constexpr uint32_t REQUEST_POSTED = 102401;
constexpr uint32_t REQUEST_SENT = 102402;
constexpr uint32_t REQUEST_ACCEPTED = 102403;
constexpr uint32_t REQUEST_COMPLETED = 102404;
constexpr uint32_t REQUEST_COMPLETED_ERROR = 102405;

// Result codes.
constexpr uint32_t POS_OK = 0;
constexpr uint32_t POS_ERR_NO_MEMORY = 1;
constexpr uint32_t POS_ERR_TRANSPORT = 5;          // transport error without a closer code
constexpr uint32_t POS_ERR_PORT_NOT_OPEN = 8;
constexpr uint32_t POS_ERR_PORT_CONFIG = 11;
constexpr uint32_t POS_ERR_BAD_DATABITS = 15;
constexpr uint32_t POS_ERR_BAD_PARITY = 16;
constexpr uint32_t POS_ERR_BAD_STOPBITS = 17;
constexpr uint32_t POS_ERR_BAD_HANDSHAKE = 18;
constexpr uint32_t POS_ERR_REPEAT_REFUSED = 19;
constexpr uint32_t POS_ERR_REFUSED = 32;           // also the base of "device busy with code n"
constexpr uint32_t POS_ERR_DEVICE_BUSY_BASE = 32;
constexpr uint32_t POS_ERR_SOCKET_FIRST = 48;      // 48..64: socket errors
constexpr uint32_t POS_ERR_SOCKET_LAST = 64;
constexpr uint32_t POS_ERR_ALREADY_COMPLETED = 65536;
constexpr uint32_t POS_ERR_NO_ASYNC_DATA = 65537;
constexpr uint32_t POS_ERR_NO_VALUE = 65538;
constexpr uint32_t POS_ERR_TIMEOUT = 65539;
constexpr uint32_t POS_ERR_NOT_COMPLETED = 65540;
constexpr uint32_t POS_ERR_NO_HANDLE = 65542;
constexpr uint32_t POS_ERR_TEXT_TOO_LONG = 65543;
constexpr uint32_t POS_ERR_CANCELLED = 65546;
constexpr uint32_t POS_ERR_BAD_PARAM = 65794;
constexpr uint32_t POS_ERR_PARAM_MISSING = 65795;
constexpr uint32_t POS_STATUS_EXEC_ERROR_BASE = 0x430000;
constexpr uint32_t POS_STATUS_TRANS_ERROR_BASE = 0x440000;

// Parameter identifiers.
constexpr uint32_t PARAM_SERIAL_SETTINGS = 0x20001;
constexpr uint32_t PARAM_GENERAL_BYTE = 0x20002;
constexpr uint32_t PARAM_DECIMAL_SEPARATOR = 0x20003;
constexpr uint32_t PARAM_SEND_TIMEOUT = 0x20004;
constexpr uint32_t PARAM_IP_ADDRESS = 0x20005;
constexpr uint32_t PARAM_TCP_PORT = 0x20006;
constexpr uint32_t PARAM_OUT_QUEUE_LIMIT = 0x20009;
constexpr uint32_t PARAM_SKIP_BUSY_WAIT = 0x2000A;
constexpr uint32_t PARAM_MODEM_MODE = 0x2000B;
constexpr uint32_t PARAM_MODEM_INIT = 0x2000C;
constexpr uint32_t PARAM_MODEM_DIAL = 0x2000D;
constexpr uint32_t PARAM_PORT_STATE = 0x2000E;
constexpr uint32_t PARAM_FRAMES_IN_FLIGHT = 0x2000F;

// Debug mask: bits 0-3 the level, then the channels.
constexpr uint32_t DEBUG_LEVEL_MASK = 0xF;
constexpr uint32_t DEBUG_CHANNEL_ENGINE = 0x1000;
constexpr uint32_t DEBUG_CHANNEL_RS232 = 0x2000;
constexpr uint32_t DEBUG_CHANNEL_ETHER = 0x4000;
constexpr uint32_t DEBUG_CHANNEL_FRAMES = 0x10000;
constexpr uint32_t DEBUG_CHANNEL_QUEUE_DUMP = 0x800000;

// Defaults.
constexpr uint32_t DEFAULT_OUT_QUEUE_LIMIT = 256;
constexpr uint32_t DEFAULT_FRAMES_IN_FLIGHT = 5;
constexpr uint32_t DEFAULT_RETRIES = 5;
constexpr uint32_t LIBRARY_VERSION = 16778491; // 0x010004FB

// Commands with a fixed role in the engine.
constexpr uint16_t CMD_WAITSTATUSGET = 8;
constexpr uint16_t CMD_CANCEL_EXECUTING = 10;
constexpr uint16_t CMD_SALES = 451;

// Reply code words.
constexpr uint16_t REPLY_ERROR = 0;
constexpr uint16_t REPLY_ACCEPTED = 1;
constexpr uint16_t REPLY_CARD = 2;
constexpr uint16_t REPLY_CRYPT = 3;

} // namespace travek_cash
