# Opt-in targets: the libFuzzer target for the frame decoder (needs clang) and
# the C++ load client of bench/gateway_bench.sh. Neither is part of CI's build.
option(VELICOR_FUZZ "Build the gateway frame fuzzer (clang only)" OFF)
option(VELICOR_BENCH "Build the gateway load client" OFF)

if(VELICOR_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "VELICOR_FUZZ needs clang++ (libFuzzer)")
    endif()
    add_executable(gateway_fuzz
        ${CMAKE_CURRENT_LIST_DIR}/fuzz/frame_fuzz.cpp
        ${CMAKE_CURRENT_LIST_DIR}/fuzz/json_src.cpp
        ${CMAKE_CURRENT_LIST_DIR}/frames.cpp
        ${CMAKE_CURRENT_LIST_DIR}/hub.cpp
        ${CMAKE_CURRENT_LIST_DIR}/hub_events.cpp)
    target_include_directories(gateway_fuzz PRIVATE ${CMAKE_CURRENT_LIST_DIR}/..)
    target_compile_definitions(gateway_fuzz PRIVATE BOOST_JSON_NO_LIB BOOST_CONTAINER_NO_LIB)
    target_compile_options(gateway_fuzz PRIVATE -fsanitize=fuzzer,address,undefined -fno-omit-frame-pointer)
    target_link_options(gateway_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_libraries(gateway_fuzz PRIVATE velicor_options Boost::headers)
endif()

if(VELICOR_BENCH)
    add_executable(gateway_load ${CMAKE_CURRENT_LIST_DIR}/bench/load_client.cpp)
    target_compile_definitions(gateway_load PRIVATE BOOST_ASIO_NO_DEPRECATED BOOST_BEAST_USE_STD_STRING_VIEW)
    target_link_libraries(gateway_load PRIVATE velicor_options Boost::headers Threads::Threads)
endif()
