// A hostile reply read through the request functions: every answer must be
// a documented code, the read cursor moves only on success, and no text of
// 1024 characters or more is handed out.
#include "CashApi.h"
#include "CashFrame.h"
#include "POS_Request.h"

#include <cstdlib>
#include <string>

using namespace travek_cash;

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

// Reads values until both pops refuse the one at the cursor, trying the integer pop first and the
// string pop second.
void drain(POS_Request &r)
{
    for (int guard = 0; guard < 100000; ++guard) {
        const uint32_t before = r.readCursor;
        const uint32_t type = api::GetResponseValueType(&r);
        check(type == 42 || type == 'B' || type == 'V' || type == 'L' || type == 'K' || type == 'N' || type == 'Q'
              || type == 'S');
        uint32_t n = 0;
        const uint32_t a = api::PopResponseValueInteger(&r, n);
        check(a == 0 || a == 65538);
        // A refused integer pop must leave the cursor in place, because the string pop below then
        // tries the same value.
        check(a == 0 ? r.readCursor == before + 1 : r.readCursor == before);
        if (a == 0)
            continue;
        std::string text;
        const uint32_t b = api::PopResponseValueString(&r, text);
        check(b == 0 || b == 65538 || b == 65543);
        check(text.size() < 1024);
        check(b == 0 ? r.readCursor == before + 1 : (r.readCursor == before && text.empty()));
        // Neither pop moved the cursor, so another round would meet the same value again.
        if (b != 0)
            return;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    POS_Request r;
    const int rc = ParseFrame(r, data + 1, size - 1, Scrambling());
    check(rc == 0 || rc == 2 || rc == 3 || rc == 6);
    // Bit 0 picks the error code and bit 1 the state, so all four pairs occur; a first byte of 2
    // gives error 0 with state 102405.
    r.errorCode.store(data[0] & 1 ? 65539 : 0);
    r.SetState(data[0] & 2 ? 102405 : 102404);
    const uint32_t status = api::GetRequestStatus(&r);
    // The mask ignores the low 16 bits, so 0x430005 passes as a 0x430000 status.
    check(status == 0 || status == 65538 || status == 65539 || (status & 0xFFFF0000) == 0x430000
          || (status & 0xFFFF0000) == 0x440000);
    const int32_t count = api::GetResponseValueCount(&r);
    drain(r);
    // The count must not depend on how far the cursor has moved.
    check(api::GetResponseValueCount(&r) == count);
    check(api::ResponseRewind(&r) == 0 && r.readCursor == 0);
    // The second pass starts from cursor 0 and must keep the same rules on values already read
    // once.
    drain(r);
    return 0;
}
