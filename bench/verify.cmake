# The data verifier against the cost of its cryptography (through libcrypto and
# through mbed TLS): a timing program with a size option. CTest smoke-runs it
# at 500 documents; full-size figures come from running it by hand (devices
# are kept in <build>/bench-data, or in the folder given with --cache).
if(TARGET r7kengine AND TARGET testkit)
    add_executable(verifier_bench ${CMAKE_CURRENT_LIST_DIR}/VerifierBench.cpp)
    find_package(OpenSSL 3 REQUIRED COMPONENTS Crypto)
    target_link_libraries(verifier_bench PRIVATE r7kengine testkit Qt5::Core OpenSSL::Crypto)
    # Every document signed: pooled bodies would fail the maker signatures.
    add_test(NAME verifier_bench_smoke COMMAND verifier_bench --documents 500 --threads 2
        --cache ${CMAKE_BINARY_DIR}/bench-data)
    set_tests_properties(verifier_bench_smoke PROPERTIES LABELS "bench" TIMEOUT 300)
endif()
