# Fourteen riders' flyer controls per game tick on the data set's riders against Cal3D models
# blending the same cycles with the same weights (Debian libcal3d12-dev, through pkg-config), with
# the head look-at of the peer through Eigen (libeigen3-dev).
find_package(PkgConfig REQUIRED)
pkg_check_modules(CAL3D REQUIRED IMPORTED_TARGET cal3d)
find_package(Eigen3 REQUIRED NO_MODULE)
kvt_add_bench(bench_flyer ${CMAKE_CURRENT_SOURCE_DIR}/bench_flyer.cpp)
target_link_libraries(bench_flyer PRIVATE kvt_anim kvt_datawriters PkgConfig::CAL3D Eigen3::Eigen)
