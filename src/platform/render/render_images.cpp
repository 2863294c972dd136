/*
 * Converts pictures between RGBA memory and PNG, and fills an ImageStore from a folder. writePng
 * and readPng add file access to encodePng and decodePng and put the file name in front of the
 * error. loadImageFolder reads only the first bytes of each file and registers a callback to
 * readPng, so the files must stay in place until their pictures are first used.
 */
#include "platform/render/render_images.h"

#include <algorithm>
#include <cstring>
#include <fstream>

// The stb implementations are compiled here once for the whole program.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

#include "platform/core/files.h"

namespace rb {

bool encodePng(const Image& image, std::vector<std::uint8_t>& out) {
  out.clear();
  // The encoder reads width * height * 4 bytes, so a shorter buffer would be read past its end.
  // The cast comes first so that the product is not computed in int.
  if (image.empty() || image.rgba.size() < static_cast<std::size_t>(image.width) * image.height * 4)
    return false;
  // A lambda without captures converts to the plain function pointer stb takes, so the vector
  // travels through context. It appends, which keeps the output whole if it arrives in pieces.
  auto sink = [](void* context, void* data, int size) {
    auto* bytes = static_cast<std::vector<std::uint8_t>*>(context);
    const auto* p = static_cast<const std::uint8_t*>(data);
    bytes->insert(bytes->end(), p, p + size);
  };
  return stbi_write_png_to_func(sink, &out, image.width, image.height, 4, image.rgba.data(),
                                image.width * 4) != 0;
}

bool decodePng(const std::uint8_t* data, std::size_t size, Image& out, std::string& error) {
  // stb takes the length as an int, which a larger size would not fit.
  if (!data || size == 0 || size > static_cast<std::size_t>(INT32_MAX)) {
    error = "empty or oversized PNG data";
    return false;
  }
  int w = 0, h = 0, channels = 0;
  // Asking for four channels expands grey and RGB files too, so a 2x3 picture yields 24 bytes
  // whatever the file holds; channels receives the file's own count and is not used.
  stbi_uc* pixels =
      stbi_load_from_memory(data, static_cast<int>(size), &w, &h, &channels, STBI_rgb_alpha);
  if (!pixels) {
    error = std::string("not a readable PNG: ") + stbi_failure_reason();
    return false;
  }
  out.width = w;
  out.height = h;
  // The buffer belongs to stb, so the pixels are copied before it is freed.
  out.rgba.assign(pixels, pixels + static_cast<std::size_t>(w) * h * 4);
  stbi_image_free(pixels);
  return true;
}

bool writePng(const Image& image, const std::filesystem::path& file, std::string& error) {
  std::vector<std::uint8_t> bytes;
  if (!encodePng(image, bytes)) {
    error = file.string() + ": nothing to write (the picture is empty)";
    return false;
  }
  return writeFileWhole(
      file, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), error);
}

bool readPng(const std::filesystem::path& file, Image& out, std::string& error) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    error = file.string() + ": cannot read the picture";
    return false;
  }
  // An empty file gives an empty vector, which decodePng refuses.
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  std::string why;
  if (!decodePng(bytes.data(), bytes.size(), out, why)) {
    error = file.string() + ": " + why;
    return false;
  }
  return true;
}

int loadImageFolder(ImageStore& store, const std::filesystem::path& folder,
                    std::vector<std::string>& errors) {
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) {
    errors.push_back(folder.string() + ": no picture folder");
    return 0;
  }
  std::vector<std::filesystem::path> files;
  // A failure to open or advance the walk lands in ec instead of an exception, and files found
  // before it are still loaded.
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    if (it->is_regular_file() && it->path().extension() == ".png") files.push_back(it->path());
  if (ec) errors.push_back(folder.string() + ": " + ec.message());
  // Directory order is unspecified; sorting makes the order of pictures and errors repeatable.
  std::sort(files.begin(), files.end());
  int loaded = 0;
  // Pictures are decoded on first use: a start-up that decodes every picture of the game
  // costs far more than the few a screen shows.
  for (const auto& file : files) {
    // Only the signature is checked now, so a file that is plainly not a picture is still
    // reported at start-up.
    // The header also gives the size (IHDR, big-endian, at bytes 16 to 23), which is all a
    // layout needs.
    unsigned char header[24] = {};
    std::ifstream in(file, std::ios::binary);
    in.read(reinterpret_cast<char*>(header), sizeof(header));
    static const unsigned char kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // Reading fewer than 24 bytes also sets the stream's fail state, so this catches short and
    // unopenable files.
    if (!in || std::memcmp(header, kPng, sizeof(kPng)) != 0) {
      errors.push_back(file.string() + ": not a PNG file");
      continue;
    }
    // The bytes 00 00 02 80 give 640.
    auto be32 = [&](int at) {
      return static_cast<int>((header[at] << 24) | (header[at + 1] << 16) | (header[at + 2] << 8) |
                              header[at + 3]);
    };
    const int width = be32(16);
    const int height = be32(20);
    // The name is the path below the folder without its extension, with forward slashes:
    // icons/star.png becomes icons/star.
    std::filesystem::path relative = std::filesystem::relative(file, folder, ec);
    relative.replace_extension();
    // The callback copies the path, since it can run after the files vector is gone.
    store.putLazy(
        relative.generic_string(),
        [file](Image& image, std::string& error) { return readPng(file, image, error); }, width,
        height);
    // Counts registered pictures; one of them can still fail when it is decoded.
    ++loaded;
  }
  return loaded;
}

}  // namespace rb
