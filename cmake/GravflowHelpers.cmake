# Shared build settings and the helpers every folder uses.

add_library(gravflow_options INTERFACE)
# Designated initialisers that leave members at their defaults are intended.
target_compile_options(gravflow_options INTERFACE -Wall -Wextra -Wshadow -Wno-missing-field-initializers)
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  # typeid(*component) asks for the dynamic type on purpose.
  target_compile_options(gravflow_options INTERFACE -Wno-potentially-evaluated-expression)
endif()
if(GRAVFLOW_WARNINGS_AS_ERRORS)
  target_compile_options(gravflow_options INTERFACE -Werror)
endif()
if(GRAVFLOW_SANITIZE)
  target_compile_options(gravflow_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(gravflow_options INTERFACE -fsanitize=address,undefined)
endif()
if(GRAVFLOW_FUZZ)
  # Coverage for the fuzzer in every project object; the targets link the engine itself.
  target_compile_options(gravflow_options INTERFACE -fsanitize=fuzzer-no-link)
endif()

# The target name comes bare as the first argument or after NAME.
macro(_gravflow_name)
  if(ARG_NAME)
    set(name ${ARG_NAME})
  else()
    list(POP_FRONT ARG_UNPARSED_ARGUMENTS name)
  endif()
endmacro()

# gravflow_add_library(NAME SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
# (the name may be given bare or after the keyword NAME)
# One static library per src/ folder; its public headers are included as
# "engine/core/Log.h" and the like, relative to src/.
function(gravflow_add_library)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  _gravflow_name()
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE gravflow_options ${ARG_PRIVATE_DEPS})
  set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET hidden POSITION_INDEPENDENT_CODE ON)
endfunction()

# gravflow_add_test(NAME SOURCES ... DEPS ... [TIMEOUT seconds])  (four times that under the sanitizers)
# One GoogleTest executable per module, each case registered with ctest.
function(gravflow_add_test)
  cmake_parse_arguments(ARG "" "NAME;TIMEOUT" "SOURCES;DEPS" ${ARGN})
  _gravflow_name()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  # The sanitizers run the same cases several times slower (the bot's level runs most).
  if(GRAVFLOW_SANITIZE)
    math(EXPR ARG_TIMEOUT "${ARG_TIMEOUT} * 4")
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest_main GTest::gmock gravflow_options)
  target_compile_definitions(${name} PRIVATE
    GRAVFLOW_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    GRAVFLOW_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/data")
  gtest_discover_tests(${name} TEST_PREFIX "${name}." DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT ${ARG_TIMEOUT})
endfunction()

# gravflow_add_bench(NAME SOURCES ... DEPS ...)
function(gravflow_add_bench)
  cmake_parse_arguments(ARG "" "NAME" "SOURCES;DEPS" ${ARGN})
  _gravflow_name()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark gravflow_options)
  target_compile_definitions(${name} PRIVATE GRAVFLOW_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endfunction()

# gravflow_add_modules(): adds the module folders that exist below the
# calling folder (src/, tests/, bench/, apps/ mirror each other), in
# dependency order. Each module folder brings its own CMakeLists.txt.
set(GRAVFLOW_MODULES
  engine/core engine/audio engine/tween engine/input engine/scene engine/physics
  engine/render engine/ui engine/app
  platform metaball metaball/scene game balls gates ui
  gravflow metaball-mesh)
function(gravflow_add_modules)
  foreach(module IN LISTS GRAVFLOW_MODULES)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${module}/CMakeLists.txt)
      add_subdirectory(${module})
    endif()
  endforeach()
endfunction()
