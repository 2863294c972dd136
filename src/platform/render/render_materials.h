#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/engine.h"
#include "platform/core/math.h"

namespace rb {

class SettingsReader;

// A named surface look shared by every renderer that names it: a colour, a main texture (an
// image name in the engine's ImageStore, empty for none), how often the texture repeats across
// a face, and how shiny it is. Game code swaps the texture by the property name "_MainTex",
// and every renderer using the material shows the new texture from the next frame on.
class Material {
 public:
  explicit Material(std::string name) : name_(std::move(name)) {}

  const std::string& name() const { return name_; }
  const Vec4& color() const { return color_; }
  void setColor(const Vec4& color) { color_ = color; }
  const Vec2& tiling() const { return tiling_; }
  void setTiling(const Vec2& tiling) { tiling_ = tiling; }
  float shininess() const { return shininess_; }
  void setShininess(float shininess) { shininess_ = shininess; }

  // The texture of a named property. The only texture property is "_MainTex"; other names
  // log an error, do nothing and read as empty, as a shader without that property would.
  bool setTexture(std::string_view property, std::string imageName);
  std::string texture(std::string_view property) const;
  const std::string& mainTexture() const { return mainTexture_; }

  Json toJson() const;

 private:
  std::string name_;
  Vec4 color_{1.0f};
  Vec2 tiling_{1.0f};
  float shininess_ = 0.0f;
  std::string mainTexture_;
};

// Every material of the game by name. It is data only, present in headless runs too, so game
// code that swaps textures runs the same with or without a window. The renderer reads it.
// Each engine has its own, as one of its subsystems: templates check material names against
// the library of the engine they are built for.
class MaterialLibrary : public Subsystem {
 public:
  static inline constexpr std::string_view kDefault = "default";

  MaterialLibrary();
  ~MaterialLibrary() override;
  MaterialLibrary(const MaterialLibrary&) = delete;
  MaterialLibrary& operator=(const MaterialLibrary&) = delete;

  // Reads a materials file: {"materials": {"name": {"color": [r,g,b(,a)], "texture": "image",
  // "tiling": [u,v], "shininess": s}}}. A bad file changes nothing and returns false with an
  // error naming the file and the field's path, such as "materials.skin.color".
  bool loadFile(const std::filesystem::path& file, std::string& error);
  // Parses the same format from text (tests and tools).
  bool loadText(std::string_view text, const std::string& file, std::string& error);

  Material* find(std::string_view name);
  const Material* find(std::string_view name) const;
  // Creates a material, or returns the one with that name.
  Material& getOrCreate(std::string_view name);
  std::vector<std::string> names() const;

  void dumpState(Json& root) const override;

 private:
  bool read(SettingsReader& reader, std::string& error);

  std::map<std::string, std::unique_ptr<Material>, std::less<>> materials_;
};

// The library of an engine, or null when the run has none.
MaterialLibrary* materialLibrary(const Engine& engine);
// A material by name in the engine's library; null (with an error logged) when unknown.
Material* findMaterial(Engine& engine, std::string_view name);

}  // namespace rb
