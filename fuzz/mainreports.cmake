# The sale-lines report's forms over any sale lines, and the document CSV
# export's line writer over any column values.
r7_add_fuzz_target(NAME fuzz_sale_lines
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/salelines_fuzz.cpp
    LIBS r7kengine
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/fuzz_sale_lines)
r7_add_fuzz_target(NAME fuzz_document_csv
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/documentcsv_fuzz.cpp
    LIBS r7kengine
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/fuzz_document_csv)
