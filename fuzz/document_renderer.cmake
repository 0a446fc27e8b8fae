# The document renderer on any document bytes, and the printed-line markup on
# any text. document_render_seeds writes both seed corpora from testkit.
r7_add_fuzz_target(NAME fuzz_document_renderer
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/DocumentRendererFuzz.cpp
    LIBS r7kengine r7shdata testkit Qt5::Widgets
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/fuzz_document_renderer)
r7_add_fuzz_target(NAME fuzz_text_markup
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/TextMarkupFuzz.cpp
    LIBS r7kengine r7shdata Qt5::Widgets
    CORPUS ${CMAKE_CURRENT_LIST_DIR}/corpus/fuzz_text_markup)
foreach(_target fuzz_document_renderer fuzz_text_markup)
    set_property(TEST ${_target}_corpus APPEND PROPERTY ENVIRONMENT
        "LSAN_OPTIONS=suppressions=${CMAKE_CURRENT_LIST_DIR}/document-fuzz-lsan.supp")
endforeach()
add_executable(document_render_seeds ${CMAKE_CURRENT_LIST_DIR}/DocumentRenderSeeds.cpp)
target_link_libraries(document_render_seeds PRIVATE testkit Qt5::Core)
