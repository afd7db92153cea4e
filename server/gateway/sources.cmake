# The live gateway: compiled into velicor_server_lib by server/CMakeLists.txt;
# its tests live in server/tests/gateway/.
list(APPEND VELICOR_GATEWAY_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/frames.cpp
    ${CMAKE_CURRENT_LIST_DIR}/hub.cpp
    ${CMAKE_CURRENT_LIST_DIR}/hub_delivery.cpp
    ${CMAKE_CURRENT_LIST_DIR}/hub_events.cpp
    ${CMAKE_CURRENT_LIST_DIR}/hub_hello.cpp
    ${CMAKE_CURRENT_LIST_DIR}/hub_cluster.cpp
    ${CMAKE_CURRENT_LIST_DIR}/handover.cpp
    ${CMAKE_CURRENT_LIST_DIR}/session.cpp
    ${CMAKE_CURRENT_LIST_DIR}/gateway.cpp
    ${CMAKE_CURRENT_LIST_DIR}/store_data.cpp)

# The load client and the fuzz target are opt-in (they need extra tools).
include(${CMAKE_CURRENT_LIST_DIR}/extra.cmake)
