// Runs before the node build's main(): hands node's environment variables for
// the asset and data folders to the program (emscripten starts with its own).
Module['preRun'] = (Module['preRun'] || []).concat(() => {
  for (const name of ['GRAVFLOW_ASSETS', 'GRAVFLOW_DATA_DIR', 'XDG_DATA_HOME', 'HOME']) {
    if (process.env[name]) ENV[name] = process.env[name];
  }
});
