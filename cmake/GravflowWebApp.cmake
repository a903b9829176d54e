# The game for the browser (included from apps/gravflow under emscripten).
#
#   gravflow-page   build/web/gravflow.{js,wasm,data}: the page's game; the
#                   assets are preloaded from gravflow.data (the page shows
#                   the download's progress) and live under /assets.
#   gravflow-node   apps/gravflow/gravflow-node.js: the same game for node,
#                   reading the real file system, for headless runs
#                   (node gravflow-node.js --headless ...).
# scripts/web adds the page shell, manifest, icons and service worker.

set(GRAVFLOW_WEB_SITE ${PROJECT_SOURCE_DIR}/build/web CACHE PATH "Folder the page is built into")
find_program(GRAVFLOW_PYFTSUBSET pyftsubset)
if(NOT GRAVFLOW_PYFTSUBSET)
  message(FATAL_ERROR "pyftsubset is missing: install Debian's fonttools (scripts/setup --web)")
endif()

# One set of objects for both targets.
add_library(gravflow_web_main OBJECT WebMain.cpp Headless.cpp Options.cpp)
target_link_libraries(gravflow_web_main PUBLIC game engine_app engine_physics platform PRIVATE gravflow_options)
target_compile_definitions(gravflow_web_main PRIVATE GRAVFLOW_ASSET_DIR="/assets")

set(web_link_options
  -fwasm-exceptions -sALLOW_MEMORY_GROWTH=1 -sMIN_WEBGL_VERSION=2 -sMAX_WEBGL_VERSION=2
  -sEXPORTED_FUNCTIONS=_main,_malloc,_free,_gravflow_state,_gravflow_ui_box -sEXPORTED_RUNTIME_METHODS=ccall)

# --- the assets the page preloads: everything the game scene may load, with
# the font cut down to the glyphs the game's text atlas holds (see Font.cpp).
set(stage ${CMAKE_CURRENT_BINARY_DIR}/page-assets)
file(GLOB_RECURSE web_asset_files CONFIGURE_DEPENDS
  ${PROJECT_SOURCE_DIR}/assets/scenes/game.json ${PROJECT_SOURCE_DIR}/assets/levels/*
  ${PROJECT_SOURCE_DIR}/assets/templates/*
  ${PROJECT_SOURCE_DIR}/assets/shaders/*)
set(font_source /usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf)
set(font_subset ${stage}/assets/fonts/DejaVuSans-Bold.ttf)
add_custom_command(OUTPUT ${stage}/stamp
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${stage}
  COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR}/assets -DSTAGE=${stage} -P ${PROJECT_SOURCE_DIR}/cmake/StageWebAssets.cmake
  COMMAND ${GRAVFLOW_PYFTSUBSET} ${font_source} --output-file=${font_subset}
          --unicodes=U+0020-007E,U+00B0,U+00D7,U+2013,U+2022,U+2026 --legacy-kern --layout-features= --no-hinting
          --name-IDs=* --notdef-outline
  COMMAND ${CMAKE_COMMAND} -E touch ${stage}/stamp
  DEPENDS ${web_asset_files} ${font_source} ${PROJECT_SOURCE_DIR}/cmake/StageWebAssets.cmake
  COMMENT "Staging the page's assets (font cut to the game's glyphs)")
add_custom_target(gravflow_page_assets DEPENDS ${stage}/stamp)

add_executable(gravflow-page)
target_link_libraries(gravflow-page PRIVATE gravflow_web_main)
target_link_options(gravflow-page PRIVATE ${web_link_options} -sENVIRONMENT=web
  "SHELL:--preload-file ${stage}/assets@/assets")
set_target_properties(gravflow-page PROPERTIES OUTPUT_NAME gravflow SUFFIX .js
  RUNTIME_OUTPUT_DIRECTORY ${GRAVFLOW_WEB_SITE} LINK_DEPENDS ${stage}/stamp)
add_dependencies(gravflow-page gravflow_page_assets)

add_executable(gravflow-node)
target_link_libraries(gravflow-node PRIVATE gravflow_web_main)
target_link_options(gravflow-node PRIVATE ${web_link_options} -sENVIRONMENT=node -sNODERAWFS=1
  "SHELL:--pre-js ${PROJECT_SOURCE_DIR}/web/node-env.js")
set_target_properties(gravflow-node PROPERTIES SUFFIX .js LINK_DEPENDS ${PROJECT_SOURCE_DIR}/web/node-env.js)
