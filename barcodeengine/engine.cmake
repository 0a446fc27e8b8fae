# The public engine: the request record, the dispatch by kind and the drawing
# of the linear and PDF417 symbols.
list(APPEND R7BARCODEENGINE_SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/R7BarcodeEngine.h
    ${CMAKE_CURRENT_SOURCE_DIR}/R7BarcodeEngine.cpp
    ${CMAKE_CURRENT_SOURCE_DIR}/R7BarcodeEngineDescription.h
    ${CMAKE_CURRENT_SOURCE_DIR}/R7BarcodeEngineDescription.cpp)
list(APPEND R7BARCODEENGINE_PUBLIC_LIBS Qt5::Gui)
list(APPEND R7BARCODEENGINE_PRIVATE_LIBS tracelog r7barcodecore)
