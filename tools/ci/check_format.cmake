# Runs clang-format in check mode over every C++ source of the project.
file(GLOB_RECURSE files
     ${SOURCE_DIR}/KVT/*.cpp ${SOURCE_DIR}/KVT/*.h
     ${SOURCE_DIR}/Rigscope/*.cpp ${SOURCE_DIR}/Rigscope/*.h
     ${SOURCE_DIR}/tests/*.cpp ${SOURCE_DIR}/tests/*.h
     ${SOURCE_DIR}/bench/*.cpp ${SOURCE_DIR}/bench/*.h
     ${SOURCE_DIR}/tools/*.cpp ${SOURCE_DIR}/tools/*.h)
if(NOT files)
  return()
endif()
execute_process(COMMAND ${CLANG_FORMAT} --dry-run --Werror ${files} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "clang-format found unformatted files (run tools/ci/format.sh)")
endif()
