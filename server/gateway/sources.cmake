# The live gateway: compiled into velicor_server_lib and the server test binary
# by server/CMakeLists.txt.
list(APPEND VELICOR_GATEWAY_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/frames.cpp
    ${CMAKE_CURRENT_LIST_DIR}/hub.cpp
    ${CMAKE_CURRENT_LIST_DIR}/hub_events.cpp
    ${CMAKE_CURRENT_LIST_DIR}/session.cpp
    ${CMAKE_CURRENT_LIST_DIR}/gateway.cpp
    ${CMAKE_CURRENT_LIST_DIR}/store_data.cpp)
list(APPEND VELICOR_GATEWAY_TESTS
    ${CMAKE_CURRENT_LIST_DIR}/tests/frames_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/tests/hub_test.cpp)

# The load client and the fuzz target are opt-in (they need extra tools).
include(${CMAKE_CURRENT_LIST_DIR}/extra.cmake)
