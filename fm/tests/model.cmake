# The model: construction, navigation, sales and tickets, JSON and listing.
foreach(name tst_r7fmmodel tst_r7fmsales tst_r7fmjson)
    r7_add_test(NAME ${name}
        SOURCES ${CMAKE_CURRENT_LIST_DIR}/${name}.cpp
        LIBS r7fm r7devcatalog testkit tracelog
        LABELS r7fm
        TIMEOUT 120)
    target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_LIST_DIR})
    set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT "TZ=Europe/Warsaw;LANG=C.UTF-8;LC_ALL=C.UTF-8")
endforeach()

# A helper for the scripted checks with outside tools and for fuzz seeds.
add_executable(fmtesttool ${CMAKE_CURRENT_LIST_DIR}/fmtesttool.cpp)
target_link_libraries(fmtesttool PRIVATE r7fm r7devcatalog testkit Qt5::Core)

# Checks with tools outside Qt: openssl cuts and parses the certificates of
# CERT.DAT, jq and a Python reader read the model's JSON and files, and a
# Python twin writer checks every field of the five daily forms.
find_program(R7_OPENSSL openssl)
find_program(R7_JQ jq)
find_package(Python3 COMPONENTS Interpreter)
if(R7_OPENSSL)
    add_test(NAME fm_certdat_openssl COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/certdat_openssl.sh $<TARGET_FILE:fmtesttool>)
    set_tests_properties(fm_certdat_openssl PROPERTIES LABELS r7fm TIMEOUT 120)
endif()
if(R7_JQ AND Python3_FOUND)
    add_test(NAME fm_model_jq COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/model_jq.sh $<TARGET_FILE:fmtesttool>
        ${CMAKE_CURRENT_LIST_DIR}/fmfiles_reader.py)
    set_tests_properties(fm_model_jq PROPERTIES LABELS r7fm TIMEOUT 120 ENVIRONMENT "TZ=Europe/Warsaw")
endif()
if(Python3_FOUND)
    add_test(NAME fm_daily_twin COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/daily_twin.py $<TARGET_FILE:fmtesttool>)
    set_tests_properties(fm_daily_twin PROPERTIES LABELS r7fm TIMEOUT 120)
endif()
