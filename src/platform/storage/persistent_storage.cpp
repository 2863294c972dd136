#include "platform/storage/persistent_storage.h"

#if defined(__EMSCRIPTEN__)
#include <emscripten.h>
#endif

namespace rb {

#if defined(__EMSCRIPTEN__)
// The write-back runs in the page. The page hears of every one that succeeded through
// Module.ragboxSynced, with their count, so it can tell when a save has become durable; a
// failed one is reported on the console and the next save tries again.
EM_JS(void, ragbox_start_persistent_sync, (), {
  if (Module.ragboxSyncBusy) {
    Module.ragboxSyncAgain = true;
    return;
  }
  Module.ragboxSyncBusy = true;
  const writeBack = function() {
    FS.syncfs(false, function(error) {
      if (error) console.error('ragbox: the game could not be saved in the browser storage: ' + error);
      if (Module.ragboxSyncAgain) {
        Module.ragboxSyncAgain = false;
        writeBack();
        return;
      }
      Module.ragboxSyncBusy = false;
      if (error) return;
      Module.ragboxSyncCount = (Module.ragboxSyncCount || 0) + 1;
      if (typeof Module.ragboxSynced === 'function') Module.ragboxSynced(Module.ragboxSyncCount);
    });
  };
  writeBack();
});

void syncPersistentStorage() {
  ragbox_start_persistent_sync();
}

#else

void syncPersistentStorage() {}

#endif

}  // namespace rb
