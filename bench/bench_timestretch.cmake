# The time-stretch node against SoundTouch (Debian libsoundtouch-dev, found through pkg-config)
# making the same tempo change.
find_package(PkgConfig REQUIRED)
pkg_check_modules(SOUNDTOUCH REQUIRED IMPORTED_TARGET soundtouch)
kvt_add_bench(bench_timestretch ${CMAKE_CURRENT_SOURCE_DIR}/bench_timestretch.cpp)
target_link_libraries(bench_timestretch PRIVATE kvt_datawriters kvt_sound PkgConfig::SOUNDTOUCH)
