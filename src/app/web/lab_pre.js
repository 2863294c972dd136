// The lab tools under Node.js read the real file system (NODERAWFS), but emscripten gives the
// program only its own default environment. The game's folder settings (RAGBOX_ASSETS,
// RAGBOX_GENERATED) are handed through, so the same commands work as on the desktop.
Module['preRun'] = Module['preRun'] || [];
Module['preRun'].push(function () {
  for (var name in process.env) {
    if (name.indexOf('RAGBOX_') === 0) ENV[name] = process.env[name];
  }
});
