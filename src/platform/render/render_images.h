#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/core/image.h"

namespace rb {

// PNG in and out, 8-bit RGBA. Encoding never fails for a non-empty picture.
bool encodePng(const Image& image, std::vector<std::uint8_t>& out);
bool decodePng(const std::uint8_t* data, std::size_t size, Image& out, std::string& error);

// Writes through a temporary file and a rename, so a reader that polls for the file never sees
// half a picture. The error names the file.
bool writePng(const Image& image, const std::filesystem::path& file, std::string& error);
bool readPng(const std::filesystem::path& file, Image& out, std::string& error);

// Loads every PNG below a folder into the store, each named by its path relative to the folder
// without the extension and with "/" between folders ("ui/button", "Promos/0Ad"). Files that
// cannot be read are skipped and listed in errors. Returns the number loaded.
int loadImageFolder(ImageStore& store, const std::filesystem::path& folder,
                    std::vector<std::string>& errors);

}  // namespace rb
