# Opt-in targets: the libFuzzer target for the frame decoder (needs clang) and
# the C++ load client of bench/gateway_bench.sh. Neither is part of CI's build.
option(VELICOR_FUZZ "Build the gateway frame fuzzer (clang only)" OFF)
option(VELICOR_BENCH "Build the gateway load client" OFF)
