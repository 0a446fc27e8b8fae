r7_add_test(NAME tst_aztecencoder
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_aztecencoder.cpp
    LIBS r7barcodeengine r7barcodecore testkit Qt5::Gui
    LABELS r7barcodeengine)
target_include_directories(tst_aztecencoder PRIVATE ${CMAKE_CURRENT_LIST_DIR})
