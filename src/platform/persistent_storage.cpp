#include "platform/persistent_storage.h"

#if defined(__EMSCRIPTEN__)
#include <emscripten.h>
#endif

namespace rb {

#if defined(__EMSCRIPTEN__)
namespace {

std::uint64_t g_finished = 0;

}  // namespace

extern "C" EMSCRIPTEN_KEEPALIVE void ragbox_persistent_sync_finished() {
  ++g_finished;
}

// The write-back runs in the page. The page hears of every finished one through
// Module.ragboxSynced, with the count, so it can tell when a save has become durable.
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
      Module._ragbox_persistent_sync_finished();
      Module.ragboxSyncCount = (Module.ragboxSyncCount || 0) + 1;
      if (typeof Module.ragboxSynced === 'function') Module.ragboxSynced(Module.ragboxSyncCount);
    });
  };
  writeBack();
});

void syncPersistentStorage() {
  ragbox_start_persistent_sync();
}

std::uint64_t persistentSyncsFinished() {
  return g_finished;
}

#else

void syncPersistentStorage() {}

std::uint64_t persistentSyncsFinished() {
  return 0;
}

#endif

}  // namespace rb
