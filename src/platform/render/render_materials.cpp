#include "platform/render/render_materials.h"

#include <cmath>
#include <limits>

#include "platform/core/log.h"
#include "platform/core/settings_reader.h"

namespace rb {
namespace {

constexpr std::string_view kMainTex = "_MainTex";

constexpr double kInfinity = std::numeric_limits<double>::infinity();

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

MaterialLibrary::MaterialLibrary() {
  getOrCreate(kDefault);
}

MaterialLibrary::~MaterialLibrary() = default;

bool MaterialLibrary::loadFile(const std::filesystem::path& file, std::string& error) {
  SettingsReader reader;
  reader.load(file);
  return read(reader, error);
}

bool MaterialLibrary::loadText(std::string_view text, const std::string& file, std::string& error) {
  SettingsReader reader;
  reader.loadText(text, file);
  return read(reader, error);
}

bool MaterialLibrary::read(SettingsReader& reader, std::string& error) {
  // Everything is checked before anything changes, so a bad file leaves the library as it was.
  std::vector<Material> parsed;
  if (auto list = reader.namedObjects("materials", "an object of materials by name")) {
    for (auto& [name, fields] : *list) {
      Material m(name);
      if (fields.has("color")) {
        if (auto n = fields.numbers("color", 3, 4, -kInfinity, kInfinity, "3 or 4 numbers"))
          m.setColor(Vec4(float((*n)[0]), float((*n)[1]), float((*n)[2]),
                          n->size() == 4 ? float((*n)[3]) : 1.0f));
      }
      if (fields.has("texture")) {
        if (auto image = fields.text("texture")) m.setTexture(kMainTex, *image);
      }
      if (fields.has("tiling")) {
        if (auto n = fields.numbers("tiling", 2, 2, 0.0, kInfinity, "2 positive numbers")) {
          if ((*n)[0] > 0 && (*n)[1] > 0)
            m.setTiling(Vec2(float((*n)[0]), float((*n)[1])));
          else
            fields.fail("tiling", "2 positive numbers");
        }
      }
      if (fields.has("shininess")) {
        if (auto n = fields.number("shininess", 0.0, 1.0)) m.setShininess(float(*n));
      }
      parsed.push_back(std::move(m));
    }
  }
  if (!reader.finish()) {
    error = reader.error();
    return false;
  }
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

MaterialLibrary* materialLibrary(const Engine& engine) {
  return engine.subsystem<MaterialLibrary>();
}

Material* findMaterial(Engine& engine, std::string_view name) {
  MaterialLibrary* library = materialLibrary(engine);
  Material* found = library ? library->find(name) : nullptr;
  if (!found) log::error("no material named '{}'", name);
  return found;
}

}  // namespace rb
