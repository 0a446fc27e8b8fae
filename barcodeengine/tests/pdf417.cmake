r7_add_test(NAME tst_pdf417encoder
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_pdf417encoder.cpp
    LIBS r7barcodecore testkit Qt5::Gui
    LABELS r7barcodeengine)
target_include_directories(tst_pdf417encoder PRIVATE ${CMAKE_CURRENT_LIST_DIR})
