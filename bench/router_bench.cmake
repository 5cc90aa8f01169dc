# Router raise cost against Boost.Signals2 (header-only, Debian libboost-dev).
find_package(Boost REQUIRED)
kvt_add_bench(bench-router_bench ${CMAKE_CURRENT_SOURCE_DIR}/router_bench.cpp)
target_link_libraries(bench-router_bench PRIVATE kvt_core Boost::headers)
# GCC 12 reports a false maybe-uninitialized inside Boost.Signals2's optional group key
# when sanitizers change inlining; the warning is in the peer's headers, not ours.
target_compile_options(bench-router_bench PRIVATE -Wno-maybe-uninitialized)
