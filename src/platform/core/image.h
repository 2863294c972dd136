#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace rb {

// An RGBA picture in memory, 8 bits per channel, rows top to bottom.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
  bool empty() const { return width <= 0 || height <= 0; }
};

// Every picture the game can draw, by name: generated art loaded from the build's asset
// folder, text rendered by the UI, screen captures. The version of an entry goes up whenever
// its pixels change, so the renderer knows when to upload it again.
class ImageStore {
 public:
  // Makes the pixels of a lazy entry; false (with the reason) when it cannot.
  using Loader = std::function<bool(Image& out, std::string& error)>;

  void put(std::string name, Image image);
  // Registers a picture that is only decoded when it is first asked for, so a run that never
  // draws it (a headless run, a screen not yet shown) never pays for it. A picture that fails
  // to decode is logged once and reads as absent.
  void putLazy(std::string name, Loader loader, int width = 0, int height = 0);
  // The size of a picture without decoding it when the size was given with putLazy. False
  // when there is no such picture (or it cannot be read).
  bool dimensions(std::string_view name, int& width, int& height) const;
  const Image* get(std::string_view name) const;
  std::uint64_t version(std::string_view name) const;
  bool has(std::string_view name) const { return get(name) != nullptr; }
  void remove(std::string_view name);
  std::vector<std::string> names() const;

 private:
  struct Entry {
    Image image;
    std::uint64_t version = 0;
    Loader loader;
    bool failed = false;
    int lazyWidth = 0;
    int lazyHeight = 0;
  };
  // Lazy entries are decoded on first read, which is why reads may fill them in.
  mutable std::map<std::string, Entry, std::less<>> entries_;
  std::uint64_t nextVersion_ = 1;
};

}  // namespace rb
