# cmake -DSOURCE=assets -DSTAGE=folder -P StageWebAssets.cmake
# Copies what the page's game reads into STAGE/assets: the game scene, levels,
# templates (with their meshes and pictures) and shaders. Tools' scripts, the
# other scenes and the full fonts stay behind.
file(MAKE_DIRECTORY ${STAGE}/assets/scenes ${STAGE}/assets/fonts)
file(COPY ${SOURCE}/scenes/game.json DESTINATION ${STAGE}/assets/scenes)
file(COPY ${SOURCE}/levels ${SOURCE}/shaders DESTINATION ${STAGE}/assets)
file(COPY ${SOURCE}/templates DESTINATION ${STAGE}/assets PATTERN "*.py" EXCLUDE)
