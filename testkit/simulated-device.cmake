# A standard device played over FSP on 127.0.0.1 as a process of its own, for
# the end-to-end run of the program and for scripts.
add_executable(r7_simulated_device ${CMAKE_CURRENT_LIST_DIR}/tools/simulated_device.cpp)
target_link_libraries(r7_simulated_device PRIVATE testkit)
