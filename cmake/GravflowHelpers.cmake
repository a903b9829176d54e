# Shared build settings and the helpers every folder uses.

add_library(gravflow_options INTERFACE)
target_compile_options(gravflow_options INTERFACE -Wall -Wextra -Wshadow)
if(GRAVFLOW_WARNINGS_AS_ERRORS)
  target_compile_options(gravflow_options INTERFACE -Werror)
endif()
if(GRAVFLOW_SANITIZE)
  target_compile_options(gravflow_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(gravflow_options INTERFACE -fsanitize=address,undefined)
endif()

# gravflow_add_library(NAME SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
# One static library per src/ folder; its public headers are included as
# "engine/core/Log.h" and the like, relative to src/.
function(gravflow_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE gravflow_options ${ARG_PRIVATE_DEPS})
  set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET hidden POSITION_INDEPENDENT_CODE ON)
endfunction()

# gravflow_add_test(NAME SOURCES ... DEPS ... [TIMEOUT seconds])
# One GoogleTest executable per module, each case registered with ctest.
function(gravflow_add_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT" "SOURCES;DEPS" ${ARGN})
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest_main GTest::gmock gravflow_options)
  target_compile_definitions(${name} PRIVATE
    GRAVFLOW_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    GRAVFLOW_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT ${ARG_TIMEOUT})
endfunction()

# gravflow_add_bench(NAME SOURCES ... DEPS ...)
function(gravflow_add_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark gravflow_options)
  target_compile_definitions(${name} PRIVATE GRAVFLOW_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endfunction()
