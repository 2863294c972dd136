#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/ui/ui.h"

// The languages of the on-screen texts. English is the language the layouts and the code are
// written in; every other language is a catalogue file under assets/lang ("fr.json"):
//   {"language": "fr", "name": "FRANÇAIS", "texts": {"1 PLAYER": "1 JOUEUR", ...}}
// An entry may hold "{}" for the number of a text ("Unlock for {} coins"). The log stays in
// English whatever the language.
namespace Languages {

// Reads and checks one catalogue. False, with the file and the field at fault in error, when it
// is not valid; nothing of a refused file is kept.
bool loadCatalogue(const std::filesystem::path& file, rb::UiCatalogue& out, std::string& error);
// Loads every catalogue of a folder; a refused one is logged and left out.
void loadFolder(const std::filesystem::path& folder);
// "en" and every loaded language, in order.
std::vector<std::string> available();
// The language's own name for itself ("ENGLISH", "FRANÇAIS").
std::string nameOf(const std::string& language);
// Draws every label in the stored language ("language"); an unknown one reads as English with
// a log line.
void apply();
// The stored language, checked.
std::string current();

}  // namespace Languages
