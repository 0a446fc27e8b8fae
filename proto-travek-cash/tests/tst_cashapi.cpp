/*
 * Checks the exported functions from the caller's side, using nothing but handles and result
 * codes. The tests cover the life of device, view and request handles, the error that is cleared
 * by reading it, parameters set on a device against those set on its view, and the answer to a
 * handle of the wrong kind. Most of them use the TCP rig and its emulator, and the failing open
 * uses a port on which nothing listens. The numbers compared are the codes callers see, so
 * changing one changes the interface.
 */
#include "ApiRig.h"
#include "CashApi.h"
#include "POS_DeviceBase.h"

#include <QtTest>

#include <functional>
#include <stdexcept>

using namespace cashtest;

class TestCashApi : public QObject
{
    Q_OBJECT

private slots:
    // Walks the handles in the order their ownership demands: request, then view, then device.
    // Destroying the device early must fail with 32 and change nothing.
    void handlesAndViews()
    {
        QCOMPARE(W::POS_CreateDeviceHandle(2), nullptr);
        QCOMPARE(W::POS_CreateDeviceHandle(0), nullptr);
        ApiRig rig;
        QVERIFY(rig.view);
        QCOMPARE(W::POS_RequestDevice(nullptr), nullptr);
        void *r = W::POS_CreateRequest(rig.view, 1);
        QCOMPARE(W::POS_RequestDevice(r), rig.view);
        QCOMPARE(W::POS_DestroyRequest(r), 0u);
        QCOMPARE(W::POS_DestroyDeviceHandle(rig.device), 32u);
        // 65537 shows that the refused destruction left the view working, since a handle that is
        // not a view would give 0 here.
        QCOMPARE(W::POS_AsyncDataWaiting(rig.view), 65537u);
        QCOMPARE(W::POS_CloseDevice(rig.view), 0u);
        // Tells the rig's destructor that the view is already closed, so it does not close it a
        // second time.
        rig.view = nullptr;
        QCOMPARE(W::POS_DestroyDeviceHandle(rig.device), 0u);
        rig.device = W::POS_CreateDeviceHandle(3); // for the rig's own clean-up
    }

    // A failed open returns no view, so its error has to be read from the device handle. The first
    // read gives 60 and clears it, and the second gives 0.
    void errorReadOnce()
    {
        void *h = W::POS_CreateDeviceHandle(3);
        W::POS_SetDeviceParam(h, 0x20005, const_cast<char *>("127.0.0.1"));
        // The string is a named local so that the pointer passed as the parameter value stays
        // valid through the open.
        const std::string port = std::to_string(refusedPort());
        W::POS_SetDeviceParam(h, 0x20006, const_cast<char *>(port.c_str()));
        QCOMPARE(W::POS_OpenDevice(h), nullptr);
        QCOMPARE(W::POS_GetError(h), 60u);
        QCOMPARE(W::POS_GetError(h), 0u);
        QCOMPARE(W::POS_DestroyDeviceHandle(h), 0u);
    }

    // A null value is refused with 65795 when it goes to the device directly, while the refusal
    // reported through the view is 65794.
    void viewTurnsDeviceRefusalInto65794()
    {
        ApiRig rig;
        uint8_t b = 7;
        QCOMPARE(W::POS_SetDeviceParam(rig.device, 0x20002, nullptr), 65795u);
        QCOMPARE(W::POS_SetDeviceParam(rig.view, 0x20003, nullptr), 65794u);
        // The view keeps its own value for 0x20002: 7 is stored and read back through the view
        // while the device still holds 0.
        QCOMPARE(W::POS_SetDeviceParam(rig.view, 0x20002, &b), 0u);
        uint8_t back = 0;
        QCOMPARE(W::POS_GetDeviceParam(rig.view, 0x20002, &back), 0u);
        QCOMPARE(back, uint8_t(7));
        // back still holds 7 from the read above, so finding 0 afterwards proves that the device's
        // value was really written into it.
        QCOMPARE(W::POS_GetDeviceParam(rig.device, 0x20002, &back), 0u);
        QCOMPARE(back, uint8_t(0));
        // The rig sets parameter 0x20005 on this device, yet reading it is refused.
        QCOMPARE(W::POS_GetDeviceParam(rig.device, 0x20005, &back), 65794u);
    }

    // A handle of another kind gives exactly the answer for no handle.
    void wrongKinds()
    {
        // Runs a table of functions against one live handle of each kind and a null one. A new
        // exported function that takes a handle needs a row here with the kind it accepts and its
        // answer for no handle.
        ApiRig rig;
        void *req = W::POS_CreateRequest(rig.view, 501);
        const std::vector<std::pair<const char *, void *>> handles{
            {"device", rig.device}, {"view", rig.view}, {"request", req}, {"none", nullptr}};
        struct Case
        {
            const char *name;
            const char *kind; // the kind the function expects
            // Results are widened to 64 bits so that codes, counts and the marker for a null
            // pointer share one type.
            std::function<uint64_t(void *)> call;
            uint64_t noHandle;
        };
        uint32_t u = 0;
        std::string s = "x";
        // Functions returning pointers are reduced to 1 for a pointer and this marker for null, so
        // that they fit the same comparison as the numeric ones.
        const uint64_t none = 0xDEAD;
        auto ptr = [&](void *p) -> uint64_t { return p ? 1 : none; };
        const std::vector<Case> cases{
            {"DestroyDeviceHandle", "device", [](void *h) { return W::POS_DestroyDeviceHandle(h); }, 65542},
            {"OpenDevice", "device", [&](void *h) { return ptr(W::POS_OpenDevice(h)); }, none},
            {"SetDeviceParam", "device|view", [&](void *h) { return W::POS_SetDeviceParam(h, 0x20002, &u); }, 65542},
            {"GetDeviceParam", "device|view", [&](void *h) { return W::POS_GetDeviceParam(h, 0x20002, &u); }, 65542},
            {"GetError", "device|view", [](void *h) { return W::POS_GetError(h); }, 65542},
            {"CloseDevice", "view", [](void *h) { return W::POS_CloseDevice(h); }, 65542},
            {"CreateRequest", "view", [&](void *h) { return ptr(W::POS_CreateRequest(h, 1)); }, none},
            {"GetNextResponse", "view", [&](void *h) { return ptr(W::POS_GetNextResponse(h)); }, none},
            {"GetRequestCount", "view", [](void *h) { return W::POS_GetRequestCount(h, 1); }, 0},
            {"GetResponseCount", "view", [](void *h) { return W::POS_GetResponseCount(h); }, 0},
            {"GetRequestCommandID", "view", [](void *h) { return W::POS_GetRequestCommandID(h); }, 0},
            {"RequestQueueStats", "view", [&](void *h) { return W::POS_RequestQueueStats(h, &u, &u); }, 65542},
            {"RequestQueueCancelAll", "view", [](void *h) { return W::POS_RequestQueueCancelAll(h, 0); }, 65542},
            {"RequestQueueCancelPending", "view", [](void *h) { return W::POS_RequestQueueCancelPending(h, 0); },
             65542},
            {"CancelExecuting", "view", [&](void *h) { return ptr(W::POS_CancelExecuting(h)); }, none},
            {"AsyncDataWaiting", "view", [](void *h) { return W::POS_AsyncDataWaiting(h); }, 0},
            {"AsyncQueueLength", "view", [](void *h) { return W::POS_AsyncQueueLength(h); }, 0},
            {"AsyncQueuePurge", "view", [](void *h) { return W::POS_AsyncQueuePurge(h); }, 65542},
            {"PopAsyncData", "view", [&](void *h) { return ptr(W::POS_PopAsyncData(h, 0)); }, none},
            {"SalesQueueLength", "view", [](void *h) { return W::POS_SalesQueueLength(h, 1); }, 0},
            {"SalesQueuePurge", "view", [](void *h) { return W::POS_SalesQueuePurge(h, 0); }, 65542},
            {"PopSalesQueue", "view", [&](void *h) { return ptr(W::POS_PopSalesQueue(h, 0)); }, none},
            {"DestroyRequest", "request", [](void *h) { return W::POS_DestroyRequest(h); }, 65542},
            {"PushByte", "request", [](void *h) { return W::POS_PushRequestParamByte(h, 1); }, 65542},
            {"PushWord", "request", [](void *h) { return W::POS_PushRequestParamWord(h, 1); }, 65542},
            {"PushLong", "request", [](void *h) { return W::POS_PushRequestParamLong(h, 1); }, 65542},
            {"PushCurrency", "request", [](void *h) { return W::POS_PushRequestParamCurrency(h, "1"); }, 65542},
            {"PushNumeric", "request", [](void *h) { return W::POS_PushRequestParamNumeric(h, "1"); }, 65542},
            {"PushQuantity", "request", [](void *h) { return W::POS_PushRequestParamQuantity(h, "1"); }, 65542},
            {"PushString", "request", [](void *h) { return W::POS_PushRequestParamString(h, "1"); }, 65542},
            {"PostRequest", "request", [](void *h) { return W::POS_PostRequest(h, 0); }, 65542},
            {"Wait", "request", [](void *h) { return W::POS_WaitForRequestCompleted(h, 0); }, 65542},
            {"Repeat", "request", [](void *h) { return W::POS_RepeatRequest(h); }, 65542},
            {"Cancel", "request", [](void *h) { return W::POS_CancelRequest(h); }, 65542},
            {"State", "request", [](void *h) { return W::POS_GetRequestState(h); }, 65542},
            {"Status", "request", [](void *h) { return W::POS_GetRequestStatus(h); }, 65542},
            {"Age", "request", [](void *h) { return W::POS_GetRequestAge(h); }, 0},
            {"Serial", "request", [](void *h) { return W::POS_GetRequestCommandSerial(h); }, 0},
            {"RequestDevice", "request", [&](void *h) { return ptr(W::POS_RequestDevice(h)); }, none},
            {"ValueCount", "request", [](void *h) { return uint64_t(uint32_t(W::POS_GetResponseValueCount(h))); },
             65542},
            {"ValueType", "request", [](void *h) { return W::POS_GetResponseValueType(h); }, 42},
            {"Rewind", "request", [](void *h) { return W::POS_ResponseRewind(h); }, 65542},
            {"PopInteger", "request", [&](void *h) { return W::POS_PopResponseValueInteger(h, u); }, 65538},
            {"PopString", "request", [&](void *h) { return W::POS_PopResponseValueString(h, s); }, 65538},
        };
        for (const Case &c : cases) {
            for (const auto &h : handles) {
                // A matching handle is skipped because the call would do its real work, for
                // example close the view the later rows need. The name "none" matches no kind, so
                // the null handle is tried with every function.
                if (QString(c.kind).split('|').contains(h.first))
                    continue;
                QVERIFY2(c.call(h.second) == c.noHandle,
                         qPrintable(QString("%1 with a %2 handle").arg(c.name, h.first)));
            }
        }
        QVERIFY(s.empty()); // the output text is emptied even without a handle
        // Ignored without a proper handle.
        W::POS_SetDebugLevel(rig.view, 0x100E);
        // These functions return nothing, so the test can show no more than that the calls come
        // back.
        W::POS_SetDebugFileName(req, "x");
        W::POS_SetDebugLevel(nullptr, 0x100E);
        // The request is still there to destroy, so none of the calls in the table has freed it.
        QCOMPARE(W::POS_DestroyRequest(req), 0u);
    }
};

QTEST_GUILESS_MAIN(TestCashApi)
#include "tst_cashapi.moc"
