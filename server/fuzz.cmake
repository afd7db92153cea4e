# Opt-in libFuzzer targets (clang only), run by scripts/fuzz.sh. Each works in
# process, without sockets or a database, so it runs tens of thousands of
# inputs per second. Not part of CI's build.
option(VELICOR_FUZZ "Build the libFuzzer targets (clang only)" OFF)

if(VELICOR_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        message(FATAL_ERROR "VELICOR_FUZZ needs clang++ (libFuzzer)")
    endif()
    set(fuzz_flags -fsanitize=fuzzer,address -fno-omit-frame-pointer)
    set(fuzz_compile_flags ${fuzz_flags} -fsanitize-coverage-ignorelist=${CMAKE_CURRENT_LIST_DIR}/fuzz.ignorelist)

    # Boost.JSON compiled into the targets with the address sanitizer but
    # without coverage: its parser is not what is under test, and its edges
    # would make every run several times slower (libFuzzer walks all the
    # counters after each input).
    add_library(velicor_fuzz_json OBJECT ${CMAKE_CURRENT_LIST_DIR}/gateway/fuzz/json_src.cpp)
    target_compile_definitions(velicor_fuzz_json PUBLIC BOOST_JSON_NO_LIB BOOST_CONTAINER_NO_LIB)
    target_compile_options(velicor_fuzz_json PRIVATE -fsanitize=address)
    target_link_libraries(velicor_fuzz_json PUBLIC velicor_options Boost::headers)

    function(velicor_fuzz_target name)
        add_executable(${name} ${ARGN})
        target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_LIST_DIR})
        target_compile_options(${name} PRIVATE ${fuzz_compile_flags})
        target_link_options(${name} PRIVATE ${fuzz_flags})
        target_link_libraries(${name} PRIVATE velicor_options Boost::headers)
    endfunction()

    # The decoder and the hub's files, without the network and storage ones.
    set(fuzz_hub_sources ${VELICOR_GATEWAY_SOURCES})
    list(FILTER fuzz_hub_sources INCLUDE REGEX "/(frames|hub[a-z_]*)\\.cpp$")
    velicor_fuzz_target(gateway_fuzz ${CMAKE_CURRENT_LIST_DIR}/gateway/fuzz/frame_fuzz.cpp ${fuzz_hub_sources}
        ${CMAKE_CURRENT_LIST_DIR}/service/record_cache.cpp)
    target_link_libraries(gateway_fuzz PRIVATE velicor_fuzz_json)

    # The same gateway target without the address sanitizer runs about three
    # times the inputs per second (the hub allocates on every frame): fast for
    # exploring. scripts/fuzz.sh runs every input it keeps again under the
    # sanitizer.
    add_library(velicor_fuzz_json_plain OBJECT ${CMAKE_CURRENT_LIST_DIR}/gateway/fuzz/json_src.cpp)
    target_compile_definitions(velicor_fuzz_json_plain PUBLIC BOOST_JSON_NO_LIB BOOST_CONTAINER_NO_LIB)
    target_link_libraries(velicor_fuzz_json_plain PUBLIC velicor_options Boost::headers)
    add_executable(gateway_fuzz_fast ${CMAKE_CURRENT_LIST_DIR}/gateway/fuzz/frame_fuzz.cpp ${fuzz_hub_sources}
        ${CMAKE_CURRENT_LIST_DIR}/service/record_cache.cpp)
    target_include_directories(gateway_fuzz_fast PRIVATE ${CMAKE_CURRENT_LIST_DIR})
    target_compile_options(gateway_fuzz_fast PRIVATE -fsanitize=fuzzer -fno-omit-frame-pointer
        -fsanitize-coverage-ignorelist=${CMAKE_CURRENT_LIST_DIR}/fuzz.ignorelist)
    target_link_options(gateway_fuzz_fast PRIVATE -fsanitize=fuzzer)
    target_link_libraries(gateway_fuzz_fast PRIVATE velicor_options Boost::headers velicor_fuzz_json_plain)

    velicor_fuzz_target(body_fuzz
        ${CMAKE_CURRENT_LIST_DIR}/api/fuzz/body_fuzz.cpp
        ${CMAKE_CURRENT_LIST_DIR}/api/body.cpp
        ${CMAKE_CURRENT_LIST_DIR}/media/images.cpp
        ${CMAKE_CURRENT_LIST_DIR}/core/crypto.cpp)
    target_link_libraries(body_fuzz PRIVATE velicor_fuzz_json OpenSSL::Crypto PkgConfig::SODIUM)

    velicor_fuzz_target(static_path_fuzz
        ${CMAKE_CURRENT_LIST_DIR}/http/fuzz/static_path_fuzz.cpp
        ${CMAKE_CURRENT_LIST_DIR}/http/static_files.cpp)
    target_link_libraries(static_path_fuzz PRIVATE Boost::url)
endif()
