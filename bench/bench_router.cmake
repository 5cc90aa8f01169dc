# Router raise cost against Boost.Signals2 (header-only, Debian libboost-dev).
find_package(Boost REQUIRED)
kvt_add_bench(bench_router ${CMAKE_CURRENT_SOURCE_DIR}/bench_router.cpp)
target_link_libraries(bench_router PRIVATE kvt_core Boost::headers)
# GCC 12 reports a false maybe-uninitialized inside Boost.Signals2's optional group key
# when sanitizers change inlining; the warning is in the peer's headers, not ours.
# The option is GCC's; clang has no such warning.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  target_compile_options(bench_router PRIVATE -Wno-maybe-uninitialized)
endif()
