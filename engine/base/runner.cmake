# The worker runner: the one way the engine starts a background job, on a
# thread the runner owns and ends.
list(APPEND R7KENGINE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/R7WorkerRunner.h
    ${CMAKE_CURRENT_LIST_DIR}/R7WorkerRunner.cpp)
list(APPEND R7KENGINE_PRIVATE_LIBS tracelog)
