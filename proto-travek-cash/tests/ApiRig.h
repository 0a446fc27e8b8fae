/*
 * Drives the exported cash-register functions over a real loopback TCP connection, with an
 * emulator playing the register. The rig points a device handle at the emulator's port and opens
 * the view that tests build their requests on; refusedPort serves tests that need the open to
 * fail.
 */
#pragma once

#include "CashEmulator.h"
#include "CashTestUtil.h"
#include "CashTcpEmulator.h"
#include "TravekCashProtocolWrapper.h"

#include <QTest>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace cashtest {

using W = TravekCashProtocolWrapper;
using Replies = std::vector<testkit::cash::Reply>;

// A loopback port on which nothing listens: bound, read and closed.
inline uint16_t refusedPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Port 0 from the zeroed structure lets the system choose a free port, which getsockname then
    // reports.
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
    socklen_t len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len);
    ::close(fd);
    return ntohs(sa.sin_port);
}

// A TCP device handle opened through the exported functions against the
// emulator on 127.0.0.1.
struct ApiRig
{
    ApiRig() : tcp(std::make_unique<testkit::cash::TcpEmulator>(emu))
    {
        device = W::POS_CreateDeviceHandle(3);
        W::POS_SetDeviceParam(device, 0x20005, const_cast<char *>("127.0.0.1"));
        const std::string port = std::to_string(tcp->port());
        W::POS_SetDeviceParam(device, 0x20006, const_cast<char *>(port.c_str()));
        view = W::POS_OpenDevice(device);
    }
    // The view is closed first because a device with an open view refuses destruction with 32. A
    // test that closes the view itself must null it.
    ~ApiRig()
    {
        if (view)
            W::POS_CloseDevice(view);
        W::POS_DestroyDeviceHandle(device);
    }
    void *request(uint16_t command, uint8_t mode = 0)
    {
        void *r = W::POS_CreateRequest(view, command);
        W::POS_PostRequest(r, mode);
        return r;
    }

    // Declared before tcp, whose initialiser takes it.
    testkit::cash::Emulator emu;
    std::unique_ptr<testkit::cash::TcpEmulator> tcp;
    void *device = nullptr;
    void *view = nullptr;
};

} // namespace cashtest
