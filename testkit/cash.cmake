# Cash-register device side for tests: a codec of its own and a scripted emulator.
target_sources(testkit PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/CashWire.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CashEmulator.cpp
    ${CMAKE_CURRENT_LIST_DIR}/CashTcpEmulator.cpp)
