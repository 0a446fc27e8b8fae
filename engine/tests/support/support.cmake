# r7guitest: what every widget test of the engine stands on (pinned
# environment, scripted prompts, Qt message trap, dialog guard, screenshots).
add_library(r7guitest STATIC
    ${CMAKE_CURRENT_LIST_DIR}/R7GuiTest.h
    ${CMAKE_CURRENT_LIST_DIR}/R7GuiTestCase.h
    ${CMAKE_CURRENT_LIST_DIR}/R7GuiTestCase.cpp
    ${CMAKE_CURRENT_LIST_DIR}/R7QtMessageTrap.h
    ${CMAKE_CURRENT_LIST_DIR}/R7QtMessageTrap.cpp
    ${CMAKE_CURRENT_LIST_DIR}/R7ScriptedPrompts.h
    ${CMAKE_CURRENT_LIST_DIR}/R7ScriptedPrompts.cpp
    ${CMAKE_CURRENT_LIST_DIR}/R7StandInOpener.h
    ${CMAKE_CURRENT_LIST_DIR}/R7StandInOpener.cpp
    ${CMAKE_CURRENT_LIST_DIR}/R7TestEnvironment.h
    ${CMAKE_CURRENT_LIST_DIR}/R7TestEnvironment.cpp
    ${CMAKE_CURRENT_LIST_DIR}/R7Xvfb.h
    ${CMAKE_CURRENT_LIST_DIR}/R7Xvfb.cpp
    ${CMAKE_CURRENT_LIST_DIR}/R7KelAppTestMain.h
    ${CMAKE_CURRENT_LIST_DIR}/R7KelAppTestMain.cpp)
target_include_directories(r7guitest PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(r7guitest PUBLIC r7kengine tracelog Qt5::Widgets Qt5::Test)

# The harness proves on itself that it catches what it claims.
r7_add_gui_test(NAME tst_guitestsupport
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tst_guitestsupport.cpp
    LABELS r7kengine)

# No prompt of the engine may bypass the seam; every resource path lives in
# one .qrc only (Qt silently keeps the first of two equal paths).
add_test(NAME engine_prompt_seam_check
    COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/check_prompt_seam.py ${CMAKE_SOURCE_DIR}/engine)
add_test(NAME engine_prompt_seam_check_selftest
    COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/check_prompt_seam.py --selftest
            ${CMAKE_SOURCE_DIR}/engine/tests/data/promptseam)
add_test(NAME engine_resource_paths_check
    COMMAND python3 ${CMAKE_CURRENT_LIST_DIR}/check_resource_paths.py $<TARGET_FILE:Qt5::rcc>
            ${CMAKE_SOURCE_DIR}/engine/resources)
set_tests_properties(engine_prompt_seam_check engine_prompt_seam_check_selftest engine_resource_paths_check
    PROPERTIES LABELS r7kengine TIMEOUT 120)
