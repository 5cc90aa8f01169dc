# Router raise cost against Boost.Signals2 (header-only, Debian libboost-dev).
find_package(Boost REQUIRED)
kvt_add_bench(bench-router_bench ${CMAKE_CURRENT_SOURCE_DIR}/router_bench.cpp)
target_link_libraries(bench-router_bench PRIVATE kvt_core Boost::headers)
