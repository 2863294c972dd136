#pragma once

namespace rb {

// Makes what was just written to the data folder survive the process.
//
// On the desktop a committed file is already on disk, so this does nothing. In the browser the
// data folder is a mirror of the page's IndexedDB (loaded before the game starts), and files
// written there reach IndexedDB only when the mirror is written back. This starts that write
// back, without waiting: a write is durable once its write-back has finished. Calls made while
// one is running are folded into one more write-back after it, so nothing is left out.
void syncPersistentStorage();

}  // namespace rb
