# The data verifier: every signature and link of a cached device, checked in
# stages, the documents on all cores.
list(APPEND R7KENGINE_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/R7KELVerifierStage.h
    ${CMAKE_CURRENT_LIST_DIR}/R7KELVerifierStage.cpp
    ${CMAKE_CURRENT_LIST_DIR}/R7KELVerifierStageFMEM.h
    ${CMAKE_CURRENT_LIST_DIR}/R7KELVerifierStageFMEM.cpp
    ${CMAKE_CURRENT_LIST_DIR}/R7KELVerifierStageMEDIUM.h
    ${CMAKE_CURRENT_LIST_DIR}/R7KELVerifierStageMEDIUM.cpp
    ${CMAKE_CURRENT_LIST_DIR}/R7KELVerifierStageKEY.h
    ${CMAKE_CURRENT_LIST_DIR}/R7KELVerifierStageKEY.cpp
    ${CMAKE_CURRENT_LIST_DIR}/R7KELVerifierStageBIN.h
    ${CMAKE_CURRENT_LIST_DIR}/R7KELVerifierStageBIN.cpp
    ${CMAKE_CURRENT_LIST_DIR}/R7OrderedPipeline.h
    ${CMAKE_CURRENT_LIST_DIR}/R7OrderedPipeline.cpp
    ${CMAKE_CURRENT_LIST_DIR}/R7KELVerifierDocumentList.h
    ${CMAKE_CURRENT_LIST_DIR}/R7KELVerifierDocumentList.cpp
    ${CMAKE_CURRENT_LIST_DIR}/R7KELDataVerifier.h
    ${CMAKE_CURRENT_LIST_DIR}/R7KELDataVerifier.cpp)
list(APPEND R7KENGINE_PUBLIC_LIBS r7utils r7devcatalog r7fm r7protmem)
list(APPEND R7KENGINE_PRIVATE_LIBS tracelog)
