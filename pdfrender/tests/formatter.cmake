# The formatter: counters, joins, single-line layouts and the wrapping layouts,
# from the hand-made examples of the layouts and degenerate widths.
foreach(name tst_r7stringformatter tst_textwrapping)
    r7_add_test(NAME ${name}
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/${name}.cpp
        LIBS r7pdfrender tracelog testkit
        LABELS r7pdfrender
        TIMEOUT 120)
    target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_LIST_DIR})
endforeach()
