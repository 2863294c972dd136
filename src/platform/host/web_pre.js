// Runs in the page before the game starts. The game's data folder (/data: the preference
// store) is a mirror of the page's IndexedDB; it is filled from there before main() runs, so
// the game reads the player's saved coins and unlocks as it would read a file on the desktop.
// Where the browser offers no IndexedDB (some private windows), the game still runs, and what
// it saves lasts until the page is closed.
Module['preRun'] = Module['preRun'] || [];
Module['preRun'].push(function() {
  FS.mkdir('/data');
  try {
    FS.mount(IDBFS, {}, '/data');
  } catch (e) {
    console.warn('ragbox: no browser storage for saved games (' + e + '); progress lasts until the page closes');
    return;
  }
  addRunDependency('ragbox-saved-data');
  FS.syncfs(true, function(error) {
    if (error) console.warn('ragbox: the saved game could not be read from the browser storage: ' + error);
    removeRunDependency('ragbox-saved-data');
  });
});
