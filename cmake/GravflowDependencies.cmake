# Every third-party library comes from Debian's packages (see scripts/setup).
if(EMSCRIPTEN)
  include(GravflowWebDependencies)
  return()
endif()

find_package(PkgConfig REQUIRED)
find_package(glm REQUIRED CONFIG)
find_package(nlohmann_json 3.11 REQUIRED CONFIG)

find_path(TWEENY_INCLUDE_DIR tweeny/tweeny.h REQUIRED)
add_library(gravflow_tweeny INTERFACE)
target_include_directories(gravflow_tweeny SYSTEM INTERFACE ${TWEENY_INCLUDE_DIR})

pkg_check_modules(BULLET REQUIRED IMPORTED_TARGET bullet)
find_package(SDL2 REQUIRED CONFIG)
pkg_check_modules(GLES REQUIRED IMPORTED_TARGET glesv2)
pkg_check_modules(EGL REQUIRED IMPORTED_TARGET egl)
pkg_check_modules(STB REQUIRED IMPORTED_TARGET stb)
pkg_check_modules(OPENAL REQUIRED IMPORTED_TARGET openal)
find_package(TinyGLTF REQUIRED CONFIG)

if(GRAVFLOW_BUILD_TESTS)
  find_package(GTest REQUIRED CONFIG)
  include(GoogleTest)
endif()
if(GRAVFLOW_BUILD_BENCH)
  find_package(benchmark REQUIRED CONFIG)
endif()
