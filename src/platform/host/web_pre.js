// Runs in the page before the game starts. The game's data folder (/data: the preference
// store) is a mirror of the page's IndexedDB; it is filled from there before main() runs, so
// the game reads the player's saved coins and unlocks as it would read a file on the desktop.
// Where the browser offers no IndexedDB (some private windows), the game still runs, and what
// it saves lasts until the page is closed.
Module['preRun'] = Module['preRun'] || [];
//
// The game's pictures and sounds (/generated) are kept there too: the game makes them itself
// on its first start instead of downloading them, and later starts read them back.
Module['preRun'].push(function() {
  FS.mkdir('/data');
  FS.mkdir('/generated');
  try {
    FS.mount(IDBFS, {}, '/data');
    FS.mount(IDBFS, {}, '/generated');
  } catch (e) {
    console.warn('ragbox: no browser storage for saved games (' + e + '); progress lasts until the page closes');
    return;
  }
  addRunDependency('ragbox-saved-data');
  FS.syncfs(true, function(error) {
    if (error) console.warn('ragbox: the saved game could not be read from the browser storage: ' + error);
    // Making the pictures takes a few seconds in which the page cannot draw; the loading
    // screen says why first, and the game starts once the browser has shown it.
    if (!FS.analyzePath('/generated/.version').exists && typeof Module.ragboxPreparing === 'function') {
      Module.ragboxPreparing();
      setTimeout(function() { removeRunDependency('ragbox-saved-data'); }, 50);
      return;
    }
    removeRunDependency('ragbox-saved-data');
  });
});
