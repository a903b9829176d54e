# The WebAssembly build's libraries (emscripten; see CMakePresets.json "web").
#
# The header-only libraries come from the same Debian packages as the desktop
# build, but /usr/include itself must never reach em++ (its C library headers
# are the host's). So each library's own header folder is linked into one
# include folder of the build tree, which is all em++ sees. Bullet is the
# static build that scripts/web-deps makes from Debian's source package. The
# targets carry the desktop build's names, so src/ reads the same for both.

set(GRAVFLOW_WEB_DEPS ${PROJECT_SOURCE_DIR}/build/web-deps CACHE PATH "Where scripts/web-deps built Bullet")
set(web_include ${CMAKE_BINARY_DIR}/include)
file(MAKE_DIRECTORY ${web_include})

# name in the include folder -> path in /usr/include
set(web_headers
  glm=glm nlohmann=nlohmann tweeny=tweeny tiny_gltf.h=tiny_gltf.h
  stb_image.h=stb/stb_image.h stb_image_write.h=stb/stb_image_write.h stb_truetype.h=stb/stb_truetype.h)
foreach(pair IN LISTS web_headers)
  string(REPLACE "=" ";" pair ${pair})
  list(GET pair 0 name)
  list(GET pair 1 target)
  if(NOT EXISTS /usr/include/${target})
    message(FATAL_ERROR "/usr/include/${target} is missing: run scripts/setup")
  endif()
  file(CREATE_LINK /usr/include/${target} ${web_include}/${name} SYMBOLIC)
endforeach()

function(_gravflow_web_interface name)
  add_library(${name} INTERFACE IMPORTED GLOBAL)
  target_include_directories(${name} SYSTEM INTERFACE ${web_include} ${ARGN})
endfunction()
_gravflow_web_interface(glm::glm)
_gravflow_web_interface(nlohmann_json::nlohmann_json)
# GLM_FORCE_... nothing: the desktop build uses glm's defaults too.
add_library(gravflow_tweeny INTERFACE)
target_include_directories(gravflow_tweeny SYSTEM INTERFACE ${web_include})

# stb and tinygltf are libraries on Debian's desktop; here their single-header
# implementations are compiled once into one small static library.
set(web_impl ${CMAKE_BINARY_DIR}/web_third_party.cpp)
file(WRITE ${web_impl}.in
  "// Implementations of the single-header libraries, for the WebAssembly build only.\n"
  "#define STB_IMAGE_IMPLEMENTATION\n#include <stb_image.h>\n"
  "#define STB_IMAGE_WRITE_IMPLEMENTATION\n#include <stb_image_write.h>\n"
  "#define STB_TRUETYPE_IMPLEMENTATION\n#include <stb_truetype.h>\n"
  "#define TINYGLTF_IMPLEMENTATION\n#define TINYGLTF_NO_INCLUDE_STB_IMAGE\n#define TINYGLTF_NO_INCLUDE_STB_IMAGE_WRITE\n"
  "#include <tiny_gltf.h>\n")
configure_file(${web_impl}.in ${web_impl} COPYONLY)
add_library(gravflow_web_third_party STATIC ${web_impl})
target_include_directories(gravflow_web_third_party SYSTEM PUBLIC ${web_include})
_gravflow_web_interface(PkgConfig::STB)
target_link_libraries(PkgConfig::STB INTERFACE gravflow_web_third_party)
_gravflow_web_interface(TinyGLTF::TinyGLTF)
target_link_libraries(TinyGLTF::TinyGLTF INTERFACE gravflow_web_third_party)

# WebGL 2 is emscripten's OpenGL ES 3.0; its headers come with emscripten.
add_library(PkgConfig::GLES INTERFACE IMPORTED GLOBAL)

set(bullet ${GRAVFLOW_WEB_DEPS}/bullet)
if(NOT EXISTS ${bullet}/lib/libBulletDynamics.a)
  message(FATAL_ERROR "Bullet for WebAssembly is missing in ${bullet}: run scripts/web (it builds it first)")
endif()
_gravflow_web_interface(PkgConfig::BULLET ${bullet}/include)
target_link_libraries(PkgConfig::BULLET INTERFACE
  ${bullet}/lib/libBulletDynamics.a ${bullet}/lib/libBulletCollision.a ${bullet}/lib/libLinearMath.a)
