# Tests of the data verifier.
r7_add_test(NAME tst_dataverifier
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_dataverifier.cpp
    LIBS r7kengine testkit
    LABELS r7kengine tsan
    TIMEOUT 1200)
target_include_directories(tst_dataverifier PRIVATE ${CMAKE_CURRENT_LIST_DIR})

r7_add_test(NAME tst_orderedpipeline
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_orderedpipeline.cpp
    LIBS r7kengine
    LABELS r7kengine tsan)

r7_add_test(NAME tst_signaturereport
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_signaturereport.cpp
    LIBS r7kengine testkit r7pdfrender r7onlinereports
    LABELS r7kengine)
target_include_directories(tst_signaturereport PRIVATE ${CMAKE_CURRENT_LIST_DIR})
