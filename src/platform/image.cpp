/*
 * Keeps images by name and stamps each stored one from a single rising counter, so a changed
 * number tells a caller that the name's image was replaced.
 */
#include "platform/image.h"

namespace rb {

void ImageStore::put(std::string name, Image image) {
  Entry& e = entries_[std::move(name)];
  e.image = std::move(image);
  e.version = nextVersion_++;
}

// The pointer leads into the stored entry, so it must not be used after that name is removed.
const Image* ImageStore::get(std::string_view name) const {
  auto it = entries_.find(name);
  return it == entries_.end() ? nullptr : &it->second.image;
}

std::uint64_t ImageStore::version(std::string_view name) const {
  auto it = entries_.find(name);
  return it == entries_.end() ? 0 : it->second.version;
}

void ImageStore::remove(std::string_view name) {
  auto it = entries_.find(name);
  if (it != entries_.end()) entries_.erase(it);
}

std::vector<std::string> ImageStore::names() const {
  std::vector<std::string> out;
  for (const auto& [name, e] : entries_) out.push_back(name);
  return out;
}

}  // namespace rb
