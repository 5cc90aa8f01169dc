# Key decode of the animation library (the inner loop of every pose) and animation-set loading,
# against a plain std::upper_bound decoder and Cal3D (Debian libcal3d12-dev, through pkg-config).
find_package(PkgConfig REQUIRED)
pkg_check_modules(CAL3D REQUIRED IMPORTED_TARGET cal3d)
kvt_add_bench(bench_animdecode ${CMAKE_CURRENT_SOURCE_DIR}/bench_animdecode.cpp)
target_link_libraries(bench_animdecode PRIVATE kvt_anim kvt_datawriters PkgConfig::CAL3D)
