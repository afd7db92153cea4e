# Opt-in target: the C++ load client of the gateway benches (bench/gateway_bench.sh,
# bench/gateway_peer.sh); not part of CI's build. The fuzz targets are in
# server/fuzz.cmake.
option(VELICOR_BENCH "Build the gateway load client" OFF)

if(VELICOR_BENCH)
    add_executable(gateway_load ${CMAKE_CURRENT_LIST_DIR}/bench/load_client.cpp)
    target_compile_definitions(gateway_load PRIVATE BOOST_ASIO_NO_DEPRECATED BOOST_BEAST_USE_STD_STRING_VIEW)
    target_link_libraries(gateway_load PRIVATE velicor_options Boost::headers Threads::Threads)
endif()
