# Both teams' formations and the attacking balls' formotions per match tick, against GLM doing the
# same per-lane arithmetic (Debian libglm-dev, headers only, used by this benchmark alone).
kvt_add_bench(bench_formations ${CMAKE_CURRENT_SOURCE_DIR}/bench_formations.cpp)
target_link_libraries(bench_formations PRIVATE kvt_gameplay kvt_datagen)
