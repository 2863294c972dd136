/*
 * Keeps named materials in memory and fills them from JSON text. loadFile reads the whole file and
 * passes it to loadText, which builds complete Material objects in a separate list and copies them
 * into the map only when the last field has passed its check. Lookups go through the map by name,
 * and the free functions at the end reach a library through an engine, falling back to a file-wide
 * pointer to the library built last. The constructor and destructor maintain that pointer.
 */
#include "platform/render/render_materials.h"

#include <cmath>
#include <fstream>
#include <sstream>

#include "platform/core/log.h"
#include "platform/core/json_text.h"

namespace rb {
namespace {

constexpr std::string_view kMainTex = "_MainTex";

// Accepts an array of minCount to maxCount finite numbers. On a wrong element it returns false
// with out partly filled, so callers use out only after true.
bool readNumbers(const Json& value, std::size_t minCount, std::size_t maxCount,
                 std::vector<float>& out) {
  if (!value.is_array() || value.size() < minCount || value.size() > maxCount) return false;
  out.clear();
  for (const Json& v : value) {
    if (!v.is_number() || !std::isfinite(v.get<double>())) return false;
    out.push_back(v.get<float>());
  }
  return true;
}

}  // namespace

bool Material::setTexture(std::string_view property, std::string imageName) {
  if (property != kMainTex) {
    log::error("material '{}' has no texture property '{}'", name_, property);
    return false;
  }
  mainTexture_ = std::move(imageName);
  return true;
}

std::string Material::texture(std::string_view property) const {
  if (property != kMainTex) {
    log::error("material '{}' has no texture property '{}'", name_, property);
    return {};
  }
  return mainTexture_;
}

Json Material::toJson() const {
  Json out;
  out["color"] = Json::array({color_.r, color_.g, color_.b, color_.a});
  out[std::string(kMainTex)] = mainTexture_;
  return out;
}

namespace {
// Points at the library constructed last, and does not own it.
MaterialLibrary* g_currentMaterials = nullptr;
}  // namespace

MaterialLibrary::MaterialLibrary() {
  getOrCreate(kDefault);
  g_currentMaterials = this;
}

// Clears the pointer only when it is this library's own, so destroying an older library leaves a
// newer one current.
MaterialLibrary::~MaterialLibrary() {
  if (g_currentMaterials == this) g_currentMaterials = nullptr;
}

MaterialLibrary* MaterialLibrary::current() {
  return g_currentMaterials;
}

bool MaterialLibrary::loadFile(const std::filesystem::path& file, std::string& error) {
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    error = file.string() + ": cannot read the materials file";
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  return loadText(text.str(), file.string(), error);
}

bool MaterialLibrary::loadText(std::string_view text, const std::string& file, std::string& error) {
  Json doc;
  std::string detail;
  if (!parseJsonText(text, doc, detail)) {
    error = file + ": " + detail;
    return false;
  }
  if (!doc.is_object()) {
    error = file + ": not a JSON object";
    return false;
  }
  const auto list = doc.find("materials");
  if (list == doc.end() || !list->is_object()) {
    error = file + ": field 'materials' must be an object of materials by name";
    return false;
  }
  // Everything is checked before anything changes, so a bad file leaves the library as it was.
  std::vector<Material> parsed;
  for (auto it = list->begin(); it != list->end(); ++it) {
    const std::string where = file + ": material '" + it.key() + "'";
    if (!it->is_object()) {
      error = where + ": expected an object";
      return false;
    }
    Material m(it.key());
    for (auto f = it->begin(); f != it->end(); ++f) {
      std::vector<float> n;
      if (f.key() == "color") {
        if (!readNumbers(*f, 3, 4, n)) {
          error = where + ", field 'color': expected 3 or 4 numbers";
          return false;
        }
        // Three numbers mean an opaque colour: [1, 0.5, 0] becomes (1, 0.5, 0, 1).
        m.setColor(Vec4(n[0], n[1], n[2], n.size() == 4 ? n[3] : 1.0f));
      } else if (f.key() == "texture") {
        if (!f->is_string()) {
          error = where + ", field 'texture': expected an image name";
          return false;
        }
        m.setTexture(kMainTex, f->get<std::string>());
      } else if (f.key() == "tiling") {
        // Zero is refused as well as negative numbers, so a repeat count is above 0 on both axes.
        if (!readNumbers(*f, 2, 2, n) || n[0] <= 0 || n[1] <= 0) {
          error = where + ", field 'tiling': expected 2 positive numbers";
          return false;
        }
        m.setTiling(Vec2(n[0], n[1]));
      } else if (f.key() == "shininess") {
        if (!f->is_number() || f->get<double>() < 0 || f->get<double>() > 1) {
          error = where + ", field 'shininess': expected a number from 0 to 1";
          return false;
        }
        m.setShininess(f->get<float>());
      } else if (f.key() != "comment") {
        // A misspelt field such as "colour" fails the load instead of being ignored; "comment" is
        // the one extra key let through.
        error = where + ", field '" + f.key() + "': unknown field";
        return false;
      }
    }
    parsed.push_back(std::move(m));
  }
  // Assigning into the existing object keeps its address, so Material pointers handed out earlier
  // stay valid. The whole look is replaced: a field absent from the new text goes back to its
  // default, not to its previous value.
  for (Material& m : parsed) getOrCreate(m.name()) = std::move(m);
  return true;
}

Material* MaterialLibrary::find(std::string_view name) {
  auto it = materials_.find(name);
  return it == materials_.end() ? nullptr : it->second.get();
}

const Material* MaterialLibrary::find(std::string_view name) const {
  auto it = materials_.find(name);
  return it == materials_.end() ? nullptr : it->second.get();
}

// The returned reference stays good as the map grows, because each material lives in its own heap
// allocation.
Material& MaterialLibrary::getOrCreate(std::string_view name) {
  auto it = materials_.find(name);
  if (it == materials_.end())
    it = materials_.emplace(std::string(name), std::make_unique<Material>(std::string(name))).first;
  return *it->second;
}

std::vector<std::string> MaterialLibrary::names() const {
  std::vector<std::string> out;
  for (const auto& [name, m] : materials_) out.push_back(name);
  return out;
}

void MaterialLibrary::dumpState(Json& root) const {
  Json out = Json::object();
  for (const auto& [name, m] : materials_) out[name] = m->toJson();
  root["materials"] = std::move(out);
}

// An engine without its own library gets the one built last, which is null when none is alive.
MaterialLibrary* materialLibrary(Engine& engine) {
  MaterialLibrary* library = engine.subsystem<MaterialLibrary>();
  return library ? library : MaterialLibrary::current();
}

Material* findMaterial(Engine& engine, std::string_view name) {
  MaterialLibrary* library = materialLibrary(engine);
  Material* found = library ? library->find(name) : nullptr;
  if (!found) log::error("no material named '{}'", name);
  return found;
}

}  // namespace rb
