#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace rb {

// Writes a file whole: the bytes go to FILE.part, which is renamed over FILE only once every
// byte is written, so a reader never sees half a file and a failure leaves the old one alone.
// On failure the partial file is removed and the reason, naming the file, is in `error`.
bool writeFileWhole(const std::filesystem::path& file, std::string_view bytes, std::string& error);

// The folder that holds the running program, so that an installed game finds its data beside
// itself wherever it was installed. Empty where the system cannot say (the browser).
std::filesystem::path executableFolder();

}  // namespace rb
