# The main window's list models, proxies and delegates over any cells, and
# the documents filter over any field values.
r7_add_fuzz_target(NAME fuzz_list_models
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/ListModelsFuzz.cpp
    LIBS r7kengine Qt5::Widgets
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/fuzz_list_models)
r7_add_fuzz_target(NAME fuzz_document_filter
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/DocumentFilterFuzz.cpp
    LIBS r7kengine testkit Qt5::Sql
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/fuzz_document_filter)
