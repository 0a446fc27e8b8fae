#pragma once

// Result codes shared by the packet layer, the transports and the session.
// The numbers are what callers store and compare; FSPSession::errorCodes holds
// the same values under its public names.
namespace r7fsp {

enum Result {
    Ok = 0,
    MalformedFrame = 1,
    BadChecksum = 2,
    DataTooLong = 3,
    UnknownTransport = 4,
    BadAddress = 5,
    BadPort = 6,
    SocketFailed = 7,
    NoSuchEntry = 8,
    Timeout = 11,
    DirListError = 12,
    BadDirEntry = 13,
    ReadFailed = 14,
    LocalFileOpenFailed = 15,
    LibraryLoadFailed = 16,
    NotConnected = 18,
    SocketError = 19,
    DeviceWriteFailed = 21,
    PortOpenFailed = 50,
    StatusFailed = 51,
    LbsermFailed = 52,
    DataExchangeFailed = 53,
    ErrorReply = 64,
};

// FSP command codes this client sends or meets.
enum Command : unsigned char {
    CmdError = 0x40,
    CmdGetDir = 0x41,
    CmdGetFile = 0x42,
    CmdBye = 0x4A,
    CmdStat = 0x4D,
};

} // namespace r7fsp
