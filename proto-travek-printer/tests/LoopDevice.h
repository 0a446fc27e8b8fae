#pragma once

#include "LoopEngineDevice.h"
#include "POS_Device.h"
#include "PrinterEmulator.h"

namespace printertest {

// A printer on an in-memory LoopLink with the printer's TCP profile, played
// by a test kit emulator. TEST ONLY.
class LoopDevice : public travek_proto::testsupport::LoopEngineDevice<travek_printer::POS_Device>
{
public:
    LoopDevice() : LoopEngineDevice(travek_proto::TransportProfile::PrinterTcp()) {}
    ~LoopDevice() override { StopChecker(); }

    void attach(testkit::printer::Emulator &emu)
    {
        link.setPeer([&emu](const uint8_t *b, size_t n) { return emu.feed(b, n); });
    }
    // Hands the emulator's held replies to the engine.
    void release(testkit::printer::Emulator &emu) { link.injectChunks(emu.release()); }
};

} // namespace printertest
