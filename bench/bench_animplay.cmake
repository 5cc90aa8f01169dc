# The animation control's tick for 15 and 50 bodies against Cal3D models blending the same cycles
# (Debian libcal3d12-dev, through pkg-config), the worst trigger-list merge, binding a skeleton
# and a cache hit.
find_package(PkgConfig REQUIRED)
pkg_check_modules(CAL3D REQUIRED IMPORTED_TARGET cal3d)
kvt_add_bench(bench_animplay ${CMAKE_CURRENT_SOURCE_DIR}/bench_animplay.cpp)
target_link_libraries(bench_animplay PRIVATE kvt_anim kvt_datawriters PkgConfig::CAL3D)
