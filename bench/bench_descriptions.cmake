# The description-file parsers against inih (Debian libinih-dev, through pkg-config) on the same
# content written as INI, and the height-map reader against libcsv (libcsv-dev) and a
# std::from_chars loop over the same text.
find_package(PkgConfig REQUIRED)
pkg_check_modules(INIH REQUIRED IMPORTED_TARGET inih)
find_path(CSV_INCLUDE_DIR csv.h REQUIRED)
find_library(CSV_LIBRARY csv REQUIRED)
kvt_add_bench(bench_descriptions ${CMAKE_CURRENT_SOURCE_DIR}/bench_descriptions.cpp)
target_include_directories(bench_descriptions PRIVATE ${CSV_INCLUDE_DIR})
target_link_libraries(bench_descriptions PRIVATE kvt_datawriters kvt_gameplay PkgConfig::INIH ${CSV_LIBRARY})
