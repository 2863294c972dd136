/*
 * Keeps pictures by name, some as pixels and some as a loader still to run. The first read of the
 * pixels runs the loader and keeps its result or its failure.
 */
#include "platform/core/image.h"

#include "platform/core/log.h"

namespace rb {

void ImageStore::put(std::string name, Image image) {
  Entry& e = entries_[std::move(name)];
  e.image = std::move(image);
  e.loader = nullptr;
  e.failed = false;
  // The counter is shared by the whole store, so a name removed and put again gets a number it
  // never had.
  e.version = nextVersion_++;
}

void ImageStore::putLazy(std::string name, Loader loader, int width, int height) {
  Entry& e = entries_[std::move(name)];
  e.image = Image{};
  e.loader = std::move(loader);
  e.failed = false;
  e.lazyWidth = width;
  e.lazyHeight = height;
  e.version = nextVersion_++;
}

bool ImageStore::dimensions(std::string_view name, int& width, int& height) const {
  auto it = entries_.find(name);
  if (it == entries_.end()) return false;
  const Entry& e = it->second;
  // A declared size counts only until decoding; afterwards the decoded picture's own size is
  // given.
  if (e.loader && e.lazyWidth > 0 && e.lazyHeight > 0) {
    width = e.lazyWidth;
    height = e.lazyHeight;
    return true;
  }
  const Image* image = get(name);
  if (!image || image->empty()) return false;
  width = image->width;
  height = image->height;
  return true;
}

const Image* ImageStore::get(std::string_view name) const {
  auto it = entries_.find(name);
  if (it == entries_.end()) return nullptr;
  Entry& e = it->second;
  if (e.loader) {
    // Taken out of the entry before the call, so a loader that fails is not tried again.
    Loader loader = std::move(e.loader);
    e.loader = nullptr;
    std::string error;
    if (!loader(e.image, error)) {
      log::error("picture '{}' cannot be read: {}", it->first, error);
      e.failed = true;
      e.image = Image{};
    }
  }
  return e.failed ? nullptr : &e.image;
}

// Zero means no such entry, as numbering starts at 1; decoding leaves the number alone.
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
