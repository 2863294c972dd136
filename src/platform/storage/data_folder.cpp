/*
 * Looks up an engine's data folder.
 */
#include "platform/storage/data_folder.h"

namespace rb {

const std::filesystem::path& persistentDataPath(const Engine& engine) {
  // Static, because the function returns a reference to it.
  static const std::filesystem::path kNone;
  const DataFolder* folder = engine.subsystem<DataFolder>();
  return folder ? folder->path() : kNone;
}

}  // namespace rb
