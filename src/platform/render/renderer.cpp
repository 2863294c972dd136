// The GL loader's header comes before anything that might pull in another GL header.
#include "platform/render/renderer.h"

#include "platform/render/gl.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cmath>
#include <set>
#include <unordered_map>
#include <vector>

#include "platform/core/log.h"
#include "platform/render/mesh.h"
#include "platform/render/render_components.h"
#include "platform/render/render_materials.h"
#include "platform/core/scene_object.h"

namespace rb {
namespace {

// The next mipmap level of an RGBA picture: each pixel the mean of up to four of the level
// above (an odd last row or column is averaged with itself).
std::vector<std::uint8_t> halvedLevel(const std::vector<std::uint8_t>& src, int w, int h) {
  // A side never drops below 1, so a 4x1 picture gives 2x1 and then 1x1.
  const int nw = std::max(1, w / 2), nh = std::max(1, h / 2);
  std::vector<std::uint8_t> out(static_cast<std::size_t>(nw) * static_cast<std::size_t>(nh) * 4);
  for (int y = 0; y < nh; ++y) {
    // The clamps matter when a side is 1 pixel: y0 and y1 then both name row 0, and the one row is
    // counted twice instead of reading past the end.
    const int y0 = std::min(2 * y, h - 1), y1 = std::min(2 * y + 1, h - 1);
    for (int x = 0; x < nw; ++x) {
      const int x0 = std::min(2 * x, w - 1), x1 = std::min(2 * x + 1, w - 1);
      for (int c = 0; c < 4; ++c) {
        auto at = [&](int px, int py) {
          return static_cast<unsigned>(
              src[(static_cast<std::size_t>(py) * static_cast<std::size_t>(w) +
                   static_cast<std::size_t>(px)) * 4 + static_cast<std::size_t>(c)]);
        };
        // Four bytes sum to at most 1020, which needs more than 8 bits. Adding 2 before dividing
        // rounds to nearest: 10, 11, 11 and 11 sum to 43, and 45 / 4 gives 11, where plain
        // division would give 10.
        const unsigned sum = at(x0, y0) + at(x1, y0) + at(x0, y1) + at(x1, y1);
        out[(static_cast<std::size_t>(y) * static_cast<std::size_t>(nw) +
             static_cast<std::size_t>(x)) * 4 + static_cast<std::size_t>(c)] =
            static_cast<std::uint8_t>((sum + 2) / 4);
      }
    }
  }
  return out;
}

}  // namespace


// Names match exactly and in lower case; anything else gives nullopt. The tap count ends up in the
// lit shader as SHADOW_TAPS, which has branches for 1 and 4 and takes the 3x3 pattern for other
// values, so a new preset needs one of 1, 4 or 9. A render scale of 0.6 draws a 1280x720 window's
// scene at 768x432.
std::optional<RenderQuality> renderQualityFromName(std::string_view name) {
  RenderQuality q;
  q.name = std::string(name);
  if (name == "low") {
    q.shadowMapSize = 1024;
    q.shadowTaps = 1;
    q.renderScale = 0.6f;
    q.meshSegments = 10;
  } else if (name == "medium") {
    q.shadowMapSize = 2048;
    q.shadowTaps = 4;
    q.renderScale = 1.0f;
    q.meshSegments = 12;
  } else if (name == "high") {
    q.shadowMapSize = 2048;
    q.shadowTaps = 9;
    q.renderScale = 1.0f;
    q.meshSegments = 24;
  } else {
    return std::nullopt;
  }
  return q;
}

namespace {

// Shaders are written once in the common subset of GLSL 3.30 and GLSL ES 3.00; the version
// line (and the precision statements ES needs) is put in front when they are compiled.
const char* kLitVertex = R"(
layout(location = 0) in vec3 aPosition;
layout(location = 1) in vec3 aNormal;
layout(location = 2) in vec2 aUv;
uniform mat4 uModel;
uniform mat3 uNormalMatrix;
uniform mat4 uViewProj;
uniform mat4 uLightViewProj;
uniform vec2 uTiling;
uniform float uNormalBias;
out vec3 vWorld;
out vec3 vNormal;
out vec2 vUv;
out vec4 vShadow;
void main() {
  vec4 world = uModel * vec4(aPosition, 1.0);
  vec3 n = normalize(uNormalMatrix * aNormal);
  vWorld = world.xyz;
  vNormal = n;
  vUv = aUv * uTiling;
  // Looking the shadow up a little off the surface keeps lit faces free of self-shadowing.
  vShadow = uLightViewProj * vec4(world.xyz + n * uNormalBias, 1.0);
  gl_Position = uViewProj * world;
}
)";

// Light is ambient plus diffuse, with a highlight added on top, and the shadow factor dims only
// the last two. The highlight's exponent runs from 8 to 96 with shininess, so 0.5 gives 52. Fog is
// on when its end is above 0: with start 10 and end 30, a point 20 away is half fog. Surfaces
// facing away from the light skip the shadow lookup, since their diffuse term is already 0.
const char* kLitFragment = R"(
in vec3 vWorld;
in vec3 vNormal;
in vec2 vUv;
in vec4 vShadow;
out vec4 fragColor;
uniform sampler2D uMainTex;
uniform sampler2DShadow uShadowMap;
uniform vec4 uColor;
uniform float uShininess;
uniform float uReceiveShadows;
uniform vec3 uLightDir;
uniform vec3 uLightColor;
uniform float uShadowStrength;
uniform vec2 uShadowTexel;
uniform vec3 uAmbientSky;
uniform vec3 uAmbientGround;
uniform vec3 uFogColor;
uniform vec2 uFog;
uniform vec3 uCameraPos;

float tap(vec3 p, vec2 offset) {
  return texture(uShadowMap, vec3(p.xy + offset * uShadowTexel, p.z));
}

float shadowLight() {
  vec3 p = vShadow.xyz / vShadow.w * 0.5 + 0.5;
  // Outside the map nothing casts: the map covers the casters, so this is open ground.
  if (p.x < 0.0 || p.x > 1.0 || p.y < 0.0 || p.y > 1.0 || p.z > 1.0) return 1.0;
  p.z -= 0.0015;
#if SHADOW_TAPS == 1
  return tap(p, vec2(0.0));
#elif SHADOW_TAPS == 4
  return 0.25 * (tap(p, vec2(-0.5, -0.5)) + tap(p, vec2(0.5, -0.5)) +
                 tap(p, vec2(-0.5, 0.5)) + tap(p, vec2(0.5, 0.5)));
#else
  float sum = 0.0;
  sum += tap(p, vec2(-1.0, -1.0)); sum += tap(p, vec2(0.0, -1.0)); sum += tap(p, vec2(1.0, -1.0));
  sum += tap(p, vec2(-1.0, 0.0));  sum += tap(p, vec2(0.0, 0.0));  sum += tap(p, vec2(1.0, 0.0));
  sum += tap(p, vec2(-1.0, 1.0));  sum += tap(p, vec2(0.0, 1.0));  sum += tap(p, vec2(1.0, 1.0));
  return sum / 9.0;
#endif
}

void main() {
  vec4 base = uColor * texture(uMainTex, vUv);
  vec3 n = normalize(vNormal);
  vec3 toLight = -uLightDir;
  float diffuse = max(dot(n, toLight), 0.0);
  float lit = 1.0;
  if (uReceiveShadows > 0.5 && diffuse > 0.0) lit = shadowLight();
  lit = mix(1.0, lit, uShadowStrength);
  vec3 ambient = mix(uAmbientGround, uAmbientSky, n.y * 0.5 + 0.5);
  vec3 viewDir = normalize(uCameraPos - vWorld);
  float specular = 0.0;
  if (uShininess > 0.0 && diffuse > 0.0) {
    vec3 h = normalize(toLight + viewDir);
    specular = uShininess * pow(max(dot(n, h), 0.0), mix(8.0, 96.0, uShininess));
  }
  vec3 color = base.rgb * (ambient + uLightColor * diffuse * lit) + uLightColor * specular * lit;
  if (uFog.y > 0.0) {
    float f = clamp((distance(uCameraPos, vWorld) - uFog.x) / (uFog.y - uFog.x), 0.0, 1.0);
    color = mix(color, uFogColor, f);
  }
  fragColor = vec4(color, base.a);
}
)";

// Reads only attribute 0, the position, so the shadow pass can draw the same vertex arrays as the
// lit pass.
const char* kDepthVertex = R"(
layout(location = 0) in vec3 aPosition;
uniform mat4 uLightMvp;
void main() { gl_Position = uLightMvp * vec4(aPosition, 1.0); }
)";

// The colour goes nowhere, because the shadow framebuffer has no colour buffer to draw to; only
// the depth is kept.
const char* kDepthFragment = R"(
out vec4 fragColor;
void main() { fragColor = vec4(1.0); }
)";

// One triangle that covers the screen; the sky's colour follows the view ray's height.
const char* kSkyVertex = R"(
out vec2 vNdc;
void main() {
  vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2)) * 2.0 - 1.0;
  vNdc = p;
  gl_Position = vec4(p, 1.0, 1.0);
}
)";

// Takes the pixel's point on the far plane back to world space and uses the direction to it from
// the camera. A height of 0 gives the horizon colour, straight up the top colour and straight down
// the bottom one. The powers below 1 make the colour leave the horizon quickly.
const char* kSkyFragment = R"(
in vec2 vNdc;
out vec4 fragColor;
uniform mat4 uInvViewProj;
uniform vec3 uCameraPos;
uniform vec3 uSkyTop;
uniform vec3 uSkyHorizon;
uniform vec3 uSkyBottom;
void main() {
  vec4 far = uInvViewProj * vec4(vNdc, 1.0, 1.0);
  vec3 dir = normalize(far.xyz / far.w - uCameraPos);
  vec3 c = dir.y >= 0.0 ? mix(uSkyHorizon, uSkyTop, pow(dir.y, 0.55))
                        : mix(uSkyHorizon, uSkyBottom, pow(-dir.y, 0.45));
  fragColor = vec4(c, 1.0);
}
)";

// Positions are in pixels from the top left, while clip space has y pointing up, hence the flipped
// y. On an 800x600 screen the point (200, 150) becomes (-0.5, 0.5).
const char* kOverlayVertex = R"(
layout(location = 0) in vec2 aPosition;
layout(location = 1) in vec2 aUv;
layout(location = 2) in vec4 aColor;
uniform vec2 uScreen;
out vec2 vUv;
out vec4 vColor;
void main() {
  vUv = aUv;
  vColor = aColor;
  gl_Position = vec4(aPosition.x / uScreen.x * 2.0 - 1.0, 1.0 - aPosition.y / uScreen.y * 2.0, 0.0, 1.0);
}
)";

// With the white texture bound the vertex colour comes through unchanged, which is how a quad
// without a picture becomes a plain rectangle.
const char* kOverlayFragment = R"(
in vec2 vUv;
in vec4 vColor;
out vec4 fragColor;
uniform sampler2D uTex;
void main() { fragColor = vColor * texture(uTex, vUv); }
)";

// GLSL wants the version directive ahead of all other code, so this text must come first and the
// defines after it.
std::string versionHeader() {
  if (gl::isDesktop()) return "#version 330 core\n";
  return "#version 300 es\nprecision highp float;\nprecision highp int;\n"
         "precision highp sampler2DShadow;\n";
}

// Returns 0 with the driver's log in error on failure, and the failed shader is already deleted.
// On success the caller owns the shader.
GLuint compileStage(GLenum type, const std::string& source, std::string& error) {
  GLuint shader = glCreateShader(type);
  const char* text = source.c_str();
  glShaderSource(shader, 1, &text, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (!ok) {
    char log[2048] = {0};
    glGetShaderInfoLog(shader, sizeof(log) - 1, nullptr, log);
    error = log;
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

// Compiles both stages behind the same header and defines, then links them. Each failing path
// frees what was made so far and returns 0, with an error that names the shader and the stage or
// step.
GLuint buildProgram(const char* name, const char* vertex, const char* fragment,
                    const std::string& defines, std::string& error) {
  const std::string header = versionHeader() + defines;
  std::string why;
  GLuint vs = compileStage(GL_VERTEX_SHADER, header + vertex, why);
  if (!vs) {
    error = std::string("shader '") + name + "' (vertex) does not compile: " + why;
    return 0;
  }
  GLuint fs = compileStage(GL_FRAGMENT_SHADER, header + fragment, why);
  if (!fs) {
    glDeleteShader(vs);
    error = std::string("shader '") + name + "' (fragment) does not compile: " + why;
    return 0;
  }
  GLuint program = glCreateProgram();
  glAttachShader(program, vs);
  glAttachShader(program, fs);
  glLinkProgram(program);
  // Deleting an attached shader only marks it; GL frees it together with the program. From here on
  // the program is the single object left to look after.
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (!ok) {
    char log[2048] = {0};
    glGetProgramInfoLog(program, sizeof(log) - 1, nullptr, log);
    error = std::string("shader '") + name + "' does not link: " + log;
    glDeleteProgram(program);
    return 0;
  }
  return program;
}

// Plain GL names without a destructor, so copies are cheap and free nothing. The copy in
// Impl::meshes is the one whose objects ~Impl deletes. The bounds are in the mesh's own space.
struct GpuMesh {
  GLuint vao = 0, vbo = 0, ibo = 0;
  GLsizei indexCount = 0;
  Vec3 boundsMin{0.0f}, boundsMax{0.0f};
};

// The version is the image store's number for the picture at the last upload; a different number
// there means the pixels must be sent again.
struct GpuTexture {
  GLuint id = 0;
  std::uint64_t version = 0;
};

// One mesh renderer resolved for one frame, with its own values and its material's already
// combined. The centre and radius describe a bounding sphere in world space, used for culling and
// for fitting the shadow box. The mesh pointer refers into Impl::meshes.
struct DrawItem {
  Mat4 world;
  const GpuMesh* mesh;
  GLuint texture;
  Vec4 color;
  Vec2 tiling;
  float shininess;
  bool castShadows;
  bool receiveShadows;
  Vec3 centre;
  float radius;
  float viewDepth;
};

// What the passes of one frame share, decided at its start: the sizes, the camera, the light
// and the scene's look.
struct FrameView {
  // The drawable in pixels, and the target the scene is drawn into (smaller than the drawable
  // at a render scale below 1, and then stretched onto it).
  int width = 1, height = 1;
  int targetWidth = 1, targetHeight = 1;
  bool scaled = false;
  Mat4 view{1.0f}, proj{1.0f}, viewProj{1.0f};
  Vec3 eye{0.0f};
  // Null when the scene has no directional light; the passes then use their built-in light.
  const DirectionalLight* light = nullptr;
  const RenderSettings* settings = nullptr;
  Mat4 lightViewProj{1.0f};
  // False when no item casts shadows, in which case lightViewProj stays the identity and the lit
  // pass sets the shadow strength to 0.
  bool shadows = false;
  // The texture bound to unit 0 by the lit passes, so an unchanged one is not bound again.
  GLuint boundTexture = 0;
};

// Eight floats in a row, 32 bytes. The attribute offsets in init depend on this order: position at
// 0, uv after 2 floats, colour after 4.
struct OverlayVertex {
  float x, y, u, v, r, g, b, a;
};

// Uniform locations of the lit program, looked up once.
struct LitUniforms {
  // buildLitProgram fills this by position, so a new member must be added at the same place in
  // both lists.
  GLint model, normalMatrix, viewProj, lightViewProj, tiling, normalBias, mainTex, shadowMap, color,
      shininess, receiveShadows, lightDir, lightColor, shadowStrength, shadowTexel, ambientSky,
      ambientGround, fogColor, fog, cameraPos;
};

}  // namespace

// Holds the GL objects, the caches and the per-frame lists behind Renderer. Its methods, the
// destructor included, call GL directly, so the context must be current on the calling thread.
struct Renderer::Impl {
  RenderQuality quality;
  GLuint litProgram = 0, depthProgram = 0, skyProgram = 0, overlayProgram = 0;
  // The tap count litProgram was built with; beginFrame compares it with the quality to decide on
  // a rebuild.
  int litTaps = 0;
  LitUniforms lit{};
  GLint depthMvp = -1;
  GLint skyInvViewProj = -1, skyCameraPos = -1, skyTop = -1, skyHorizon = -1, skyBottom = -1;
  GLint overlayScreen = -1, overlayTex = -1;
  GLuint emptyVao = 0;
  GLuint overlayVao = 0, overlayVbo = 0;
  // One white pixel, used where a picture is unnamed, absent or empty, so the shaders need no
  // separate path for untextured drawing.
  GLuint whiteTexture = 0;
  GLuint shadowFbo = 0, shadowTexture = 0;
  int shadowSize = 0;
  GLuint sceneFbo = 0, sceneColor = 0, sceneDepth = 0;
  int sceneWidth = 0, sceneHeight = 0;

  // Draw items keep pointers to these values. An unordered_map leaves its elements in place while
  // it grows, so adding a mesh in the middle of collecting does not break earlier pointers.
  std::unordered_map<MeshKey, GpuMesh, MeshKeyHash> meshes;
  std::unordered_map<std::string, GpuTexture> textures;
  // Names already complained about, so a missing picture or material is logged once and not on
  // each frame. Material names carry the prefix "material:", which keeps them apart from picture
  // names.
  std::set<std::string, std::less<>> reported;
  // The opaque and transparent lists point into this vector, so it must not grow or be cleared
  // between cullAndSort and the end of transparentPass.
  std::vector<DrawItem> items;
  // This frame's visible items in drawing order, kept between frames for their storage.
  std::vector<const DrawItem*> opaque, transparent;
  std::vector<OverlayVertex> overlayVertices;
  // Captures asked for before the frame was drawn; deliverCaptures answers them at the end of
  // render.
  std::vector<CaptureDone> pendingCaptures;

  int drawCalls = 0;
  int triangles = 0;
  std::uint64_t lastDrawnFrame = 0;
  // True from the end of render until frameShown. Swapping may leave the back buffer undefined, so
  // the pixels can be read only in between.
  bool backBufferHoldsFrame = false;
  // The size of the last frame, kept so that a capture outside render reads the same area that was
  // drawn.
  int viewportWidth = 0, viewportHeight = 0;

  // Also runs after an init that failed half way. GL ignores the name 0 in its delete calls, so
  // objects that were never made need no checks.
  ~Impl() {
    for (auto& [key, m] : meshes) {
      glDeleteVertexArrays(1, &m.vao);
      glDeleteBuffers(1, &m.vbo);
      glDeleteBuffers(1, &m.ibo);
    }
    for (auto& [name, t] : textures) glDeleteTextures(1, &t.id);
    glDeleteTextures(1, &whiteTexture);
    destroyShadowMap();
    destroySceneTarget();
    glDeleteVertexArrays(1, &emptyVao);
    glDeleteVertexArrays(1, &overlayVao);
    glDeleteBuffers(1, &overlayVbo);
    for (GLuint p : {litProgram, depthProgram, skyProgram, overlayProgram}) glDeleteProgram(p);
  }

  // Builds the new program before letting go of the old one. If the build fails, the old program,
  // its locations and litTaps all stay as they were, and drawing can go on with them.
  bool buildLitProgram(std::string& error) {
    const std::string defines = "#define SHADOW_TAPS " + std::to_string(quality.shadowTaps) + "\n";
    GLuint program = buildProgram("lit", kLitVertex, kLitFragment, defines, error);
    if (!program) return false;
    if (litProgram) glDeleteProgram(litProgram);
    litProgram = program;
    litTaps = quality.shadowTaps;
    auto u = [program](const char* name) { return glGetUniformLocation(program, name); };
    lit = LitUniforms{u("uModel"),         u("uNormalMatrix"),   u("uViewProj"),
                      u("uLightViewProj"), u("uTiling"),         u("uNormalBias"),
                      u("uMainTex"),       u("uShadowMap"),      u("uColor"),
                      u("uShininess"),     u("uReceiveShadows"), u("uLightDir"),
                      u("uLightColor"),    u("uShadowStrength"), u("uShadowTexel"),
                      u("uAmbientSky"),    u("uAmbientGround"),  u("uFogColor"),
                      u("uFog"),           u("uCameraPos")};
    // glUniform1i writes to the program in use, so the program must be selected first. The units
    // are fixed here once: 0 for the surface picture, 1 for the shadow map, which is where
    // opaquePass binds them.
    glUseProgram(litProgram);
    glUniform1i(lit.mainTex, 0);
    glUniform1i(lit.shadowMap, 1);
    return true;
  }

  // Builds the four programs and the objects that do not depend on the frame's size. The shadow
  // map and the scaled scene target are made later, by the first frame that needs them. On false
  // the caller discards the whole Impl.
  bool init(std::string& error) {
    if (!buildLitProgram(error)) return false;
    depthProgram = buildProgram("depth", kDepthVertex, kDepthFragment, "", error);
    if (!depthProgram) return false;
    depthMvp = glGetUniformLocation(depthProgram, "uLightMvp");
    skyProgram = buildProgram("sky", kSkyVertex, kSkyFragment, "", error);
    if (!skyProgram) return false;
    skyInvViewProj = glGetUniformLocation(skyProgram, "uInvViewProj");
    skyCameraPos = glGetUniformLocation(skyProgram, "uCameraPos");
    skyTop = glGetUniformLocation(skyProgram, "uSkyTop");
    skyHorizon = glGetUniformLocation(skyProgram, "uSkyHorizon");
    skyBottom = glGetUniformLocation(skyProgram, "uSkyBottom");
    overlayProgram = buildProgram("overlay", kOverlayVertex, kOverlayFragment, "", error);
    if (!overlayProgram) return false;
    overlayScreen = glGetUniformLocation(overlayProgram, "uScreen");
    overlayTex = glGetUniformLocation(overlayProgram, "uTex");
    glUseProgram(overlayProgram);
    glUniform1i(overlayTex, 0);

    // A core profile draws nothing without a vertex array bound, even for the sky's triangle
    // that has no attributes.
    glGenVertexArrays(1, &emptyVao);
    glGenVertexArrays(1, &overlayVao);
    glGenBuffers(1, &overlayVbo);
    // The vertex array records the attribute layout and the buffer each attribute reads from, so
    // drawOverlay needs to bind only this array and refill the buffer.
    glBindVertexArray(overlayVao);
    glBindBuffer(GL_ARRAY_BUFFER, overlayVbo);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(OverlayVertex), nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(OverlayVertex),
                          reinterpret_cast<void*>(2 * sizeof(float)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, sizeof(OverlayVertex),
                          reinterpret_cast<void*>(4 * sizeof(float)));
    glBindVertexArray(0);

    const std::uint8_t white[4] = {255, 255, 255, 255};
    glGenTextures(1, &whiteTexture);
    glBindTexture(GL_TEXTURE_2D, whiteTexture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // GL keeps errors until they are asked for, so this one check covers the calls above it. An
    // error left pending by earlier GL code would make it fail too.
    if (glGetError() != GL_NO_ERROR) {
      error = "the GL context refused the renderer's set-up";
      return false;
    }
    return true;
  }

  // Setting the names and the size back to 0 makes the next ensureShadowMap build a new map, and
  // makes a second call harmless.
  void destroyShadowMap() {
    if (shadowFbo) glDeleteFramebuffers(1, &shadowFbo);
    if (shadowTexture) glDeleteTextures(1, &shadowTexture);
    shadowFbo = shadowTexture = 0;
    shadowSize = 0;
  }

  // Costs one comparison per frame unless the quality's map size has changed. It ends with the
  // window's framebuffer bound, so a pass that draws into the map has to bind it itself.
  void ensureShadowMap() {
    if (shadowSize == quality.shadowMapSize && shadowFbo) return;
    destroyShadowMap();
    shadowSize = quality.shadowMapSize;
    glGenTextures(1, &shadowTexture);
    glBindTexture(GL_TEXTURE_2D, shadowTexture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT24, shadowSize, shadowSize, 0,
                 GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, nullptr);
    // Linear filtering of a comparison texture gives a smooth 2x2 comparison per tap.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // The shader's sampler2DShadow needs comparison mode. With GL_LEQUAL a lookup gives 1 where
    // the point is no farther from the light than the stored depth, meaning lit, and 0 where
    // something nearer covers it.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
    glGenFramebuffers(1, &shadowFbo);
    glBindFramebuffer(GL_FRAMEBUFFER, shadowFbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_TEXTURE_2D, shadowTexture, 0);
    // A depth-only target must say it has no colour to draw or read.
    const GLenum none = GL_NONE;
    glDrawBuffers(1, &none);
    glReadBuffer(GL_NONE);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
      log::error("the shadow map's framebuffer is incomplete; shadows are off");
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }

  void destroySceneTarget() {
    if (sceneFbo) glDeleteFramebuffers(1, &sceneFbo);
    if (sceneColor) glDeleteRenderbuffers(1, &sceneColor);
    if (sceneDepth) glDeleteRenderbuffers(1, &sceneDepth);
    sceneFbo = sceneColor = sceneDepth = 0;
    sceneWidth = sceneHeight = 0;
  }

  // The target is copied to the window with a blit and not sampled by a shader, so renderbuffers
  // are enough and no textures are needed. A change of window size or render scale rebuilds it.
  void ensureSceneTarget(int w, int h) {
    if (sceneFbo && sceneWidth == w && sceneHeight == h) return;
    destroySceneTarget();
    sceneWidth = w;
    sceneHeight = h;
    glGenRenderbuffers(1, &sceneColor);
    glBindRenderbuffer(GL_RENDERBUFFER, sceneColor);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
    glGenRenderbuffers(1, &sceneDepth);
    glBindRenderbuffer(GL_RENDERBUFFER, sceneDepth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, w, h);
    glGenFramebuffers(1, &sceneFbo);
    glBindFramebuffer(GL_FRAMEBUFFER, sceneFbo);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, sceneColor);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, sceneDepth);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
      log::error("the scaled scene framebuffer is incomplete");
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }

  // Overrides the caller's segment count. Boxes and planes have no curves to divide, so 0 lets one
  // mesh serve at any quality; other shapes take the quality's count, so after a quality change
  // they get a new key and a new mesh. The old one stays cached until the renderer goes.
  const GpuMesh& mesh(MeshKey key) {
    if (key.shape == MeshShape::Box || key.shape == MeshShape::Plane)
      key.segments = 0;
    else
      key.segments = quality.meshSegments;
    auto it = meshes.find(key);
    if (it != meshes.end()) return it->second;
    const MeshData data = buildMesh(key);
    GpuMesh m;
    m.indexCount = static_cast<GLsizei>(data.indices.size());
    m.boundsMin = data.boundsMin;
    m.boundsMax = data.boundsMax;
    glGenVertexArrays(1, &m.vao);
    glGenBuffers(1, &m.vbo);
    glGenBuffers(1, &m.ibo);
    // The vertex array must be bound before the index buffer, because the index buffer binding is
    // stored in the array. The same holds at the end: the array is unbound first, so later buffer
    // bindings cannot change it.
    glBindVertexArray(m.vao);
    glBindBuffer(GL_ARRAY_BUFFER, m.vbo);
    glBufferData(GL_ARRAY_BUFFER,
                 static_cast<GLsizeiptr>(data.vertices.size() * sizeof(MeshVertex)),
                 data.vertices.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m.ibo);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER,
                 static_cast<GLsizeiptr>(data.indices.size() * sizeof(std::uint32_t)),
                 data.indices.data(), GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(MeshVertex), nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, sizeof(MeshVertex),
                          reinterpret_cast<void*>(offsetof(MeshVertex, normal)));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(MeshVertex),
                          reinterpret_cast<void*>(offsetof(MeshVertex, uv)));
    glBindVertexArray(0);
    return meshes.emplace(key, m).first->second;
  }

  // The GL texture of a picture in the store, uploaded again whenever its pixels change.
  // Pictures drawn in 3D get mipmaps; overlay pictures are drawn near their own size.
  GLuint texture(const ImageStore& images, const std::string& name, bool mipmaps) {
    // No name is a valid choice, not an error, so it is not logged.
    if (name.empty()) return whiteTexture;
    const Image* image = images.get(name);
    if (!image || image->empty()) {
      // insert reports true only the first time, which limits the message to one for each name. A
      // picture that arrives later is still picked up, since the store is asked before this set.
      if (reported.insert(name).second) log::error("no picture named '{}' to draw", name);
      return whiteTexture;
    }
    const std::uint64_t version = images.version(name);
    // A picture seen for the first time gets an entry with id 0, which the next lines treat as not
    // yet uploaded. For a changed picture the GL name is kept and only its contents are replaced.
    GpuTexture& t = textures[name];
    if (t.id && t.version == version) return t.id;
    if (!t.id) glGenTextures(1, &t.id);
    t.version = version;
    glBindTexture(GL_TEXTURE_2D, t.id);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, image->width, image->height, 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, image->rgba.data());
    // 3D surfaces repeat the picture so that tiling above 1 works. Overlay quads clamp, otherwise
    // linear filtering at a quad's edge would mix in pixels from the opposite side.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, mipmaps ? GL_REPEAT : GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, mipmaps ? GL_REPEAT : GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    if (mipmaps) {
      // The smaller levels are averaged here and uploaded as they are: the pictures are small,
      // and a driver's own mipmap generation can be a render pass per level with shaders of its
      // own to build first (on a software renderer, most of a match's first frame).
      std::vector<std::uint8_t> level = image->rgba;
      int w = image->width, h = image->height;
      // Goes on until both sides are 1, as the mipmap filter needs the full chain for the texture
      // to count as complete. An 8x2 picture gets levels of 4x1, 2x1 and 1x1. halvedLevel must see
      // the old w and h, so they are halved after the call.
      for (int index = 1; w > 1 || h > 1; ++index) {
        level = halvedLevel(level, w, h);
        w = std::max(1, w / 2);
        h = std::max(1, h / 2);
        glTexImage2D(GL_TEXTURE_2D, index, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     level.data());
      }
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    } else {
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    }
    return t.id;
  }

  // Without this a removed picture would hold its GL texture until the renderer is destroyed.
  // erase returns the next entry, so the iterator moves on by hand only when nothing was erased.
  void dropRemovedTextures(const ImageStore& images) {
    for (auto it = textures.begin(); it != textures.end();) {
      if (!images.has(it->first)) {
        glDeleteTextures(1, &it->second.id);
        it = textures.erase(it);
      } else {
        ++it;
      }
    }
  }

  // Walks the hierarchy depth first and adds one item per visible MeshRenderer, so an object with
  // two of them adds two. An inactive object returns at once and takes its whole subtree with it.
  void collect(Engine& engine, MaterialLibrary* materials, const SceneObject& object,
               const Mat4& parentWorld) {
    if (!object.activeSelf()) return;
    // Read from right to left: a point is scaled, then rotated, then moved, and then placed by the
    // parent. Another order would let the scale stretch the object's offset or turn it about the
    // wrong centre.
    const Mat4 world = parentWorld * glm::translate(Mat4(1.0f), object.localPosition()) *
                       glm::mat4_cast(object.localRotation()) *
                       glm::scale(Mat4(1.0f), object.localScale());
    for (const auto& component : object.components()) {
      const auto* r = dynamic_cast<const MeshRenderer*>(component.get());
      if (!r || !r->visible()) continue;
      const Material* material = materials ? materials->find(r->materialName()) : nullptr;
      // The order of the tests matters: the name goes into the set only when the material really
      // is missing. With no library at all nothing is logged and the default look is used.
      if (!material && materials && reported.insert("material:" + r->materialName()).second)
        log::error("no material named '{}' (on '{}'); drawing with the default look",
                   r->materialName(), object.path());
      DrawItem item;
      item.world = world * r->localMatrix();
      item.mesh = &mesh(r->mesh());
      // The renderer's own texture wins over the material's; with neither, the name is empty and
      // the item is drawn white before colouring.
      const std::string& textureName = !r->textureOverride().empty()
                                           ? r->textureOverride()
                                           : (material ? material->mainTexture() : std::string());
      item.texture = texture(engine.images(), textureName, true);
      // Colour and tiling multiply, so white and 1 leave the material's values alone. A
      // half-transparent renderer on a half-transparent material ends up with alpha 0.25.
      item.color = r->color() * (material ? material->color() : Vec4(1.0f));
      item.tiling = r->tiling() * (material ? material->tiling() : Vec2(1.0f));
      item.shininess = material ? material->shininess() : 0.0f;
      item.castShadows = r->castShadows();
      item.receiveShadows = r->receiveShadows();
      const Vec3 localCentre = (item.mesh->boundsMin + item.mesh->boundsMax) * 0.5f;
      const Vec3 half = (item.mesh->boundsMax - item.mesh->boundsMin) * 0.5f;
      // The columns of the matrix are the scaled axes, so their lengths are the scales. The sphere
      // takes the largest: half extents of (1, 2, 2) have length 3, and with scales (1, 2, 1) the
      // radius is 6.
      const float scale =
          std::max({glm::length(Vec3(item.world[0])), glm::length(Vec3(item.world[1])),
                    glm::length(Vec3(item.world[2]))});
      item.centre = Vec3(item.world * Vec4(localCentre, 1.0f));
      item.radius = glm::length(half) * scale;
      // A placeholder; cullAndSort fills in the real distance for the items it keeps.
      item.viewDepth = 0.0f;
      items.push_back(item);
    }
    for (std::size_t i = 0; i < object.childCount(); ++i)
      collect(engine, materials, *object.child(i), world);
  }

  // The index buffer comes with the vertex array, so the last argument is an offset of 0 into it.
  // Shadow casters are drawn through here as well, so they count in both statistics.
  void draw(const GpuMesh& m) {
    glBindVertexArray(m.vao);
    glDrawElements(GL_TRIANGLES, m.indexCount, GL_UNSIGNED_INT, nullptr);
    ++drawCalls;
    triangles += m.indexCount / 3;
  }

  // The light's view: an orthographic box around the shadow casters, its centre snapped to
  // whole shadow texels so that shadows do not shimmer as the casters move.
  bool lightMatrix(const DirectionalLight* light, Mat4& out) {
    // The bounds start inside out, so the first caster's sphere sets both of them whatever its
    // position.
    Vec3 lo(1e30f), hi(-1e30f);
    bool any = false;
    for (const DrawItem& d : items) {
      if (!d.castShadows) continue;
      lo = glm::min(lo, d.centre - Vec3(d.radius));
      hi = glm::max(hi, d.centre + Vec3(d.radius));
      any = true;
    }
    // With nothing to cast, the bounds are still inside out and must not be used; out is left
    // untouched.
    if (!any) return false;
    // opaquePass repeats this default direction and the default distance of 8. They have to agree,
    // or shadows would fall in a direction that does not match the shading.
    const Vec3 dir = light ? light->direction() : glm::normalize(Vec3(-0.4f, -1.0f, 0.3f));
    const float maxHalf = light ? light->shadowDistance() : 8.0f;
    Vec3 centre = (lo + hi) * 0.5f;
    // Half the diagonal of the box, so the square view covers it from any light direction. Bounds
    // spanning (2, 4, 4) have a diagonal of 6 and give 3. The light's shadow distance caps it, and
    // casters beyond the cap can fall outside the map.
    const float radius = std::min(glm::length(hi - lo) * 0.5f, maxHalf);
    // lookAt needs an up vector that is not parallel to the view direction, so a nearly vertical
    // light uses the z axis instead.
    const Vec3 up = std::abs(dir.y) > 0.99f ? Vec3(0, 0, 1) : Vec3(0, 1, 0);
    // The eye sits half the depth in front of the centre. For a radius of 3 the depth is 12 and
    // the eye is 6 away, which leaves room on both sides of a sphere of radius 3.
    const float depth = std::max(radius, 1.0f) * 4.0f;
    Mat4 view = glm::lookAt(centre - dir * depth * 0.5f, centre, up);
    const float texel = 2.0f * radius / static_cast<float>(shadowSize);
    Vec4 c = view * Vec4(centre, 1.0f);
    const Vec2 snapped(std::floor(c.x / texel) * texel, std::floor(c.y / texel) * texel);
    view = glm::translate(Mat4(1.0f), Vec3(c.x - snapped.x, c.y - snapped.y, 0.0f)) * view;
    out = glm::ortho(-radius, radius, -radius, radius, 0.01f, depth) * view;
    return true;
  }

  // Builds the vertices of all quads, uploads them once and then draws ranges of that buffer.
  // Quads keep their list order, so later ones cover earlier ones; that is why only neighbours are
  // joined into a batch.
  void drawOverlay(Engine& engine, int width, int height) {
    const auto& quads = engine.overlay().quads();
    if (quads.empty()) return;
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    // Colour blends as usual, but alpha uses a source factor of 1 so that coverage adds up
    // properly: alpha 0.5 over an opaque pixel stays 1, where the plain factors would give 0.75.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glUseProgram(overlayProgram);
    glUniform2f(overlayScreen, static_cast<float>(width), static_cast<float>(height));
    glBindVertexArray(overlayVao);
    glActiveTexture(GL_TEXTURE0);
    // Quads are batched while their picture and clip stay the same; each batch is one draw.
    std::size_t start = 0;
    overlayVertices.clear();
    overlayVertices.reserve(quads.size() * 6);
    for (const OverlayQuad& q : quads) {
      const float u0 = q.uv.x, v0 = q.uv.y, u1 = q.uv.z, v1 = q.uv.w;
      const Vec4& c = q.color;
      // The corners in order: top left, top right, bottom right, bottom left. The two triangles
      // share the diagonal from a to d.
      const OverlayVertex a{q.min.x, q.min.y, u0, v0, c.r, c.g, c.b, c.a};
      const OverlayVertex b{q.max.x, q.min.y, u1, v0, c.r, c.g, c.b, c.a};
      const OverlayVertex d{q.max.x, q.max.y, u1, v1, c.r, c.g, c.b, c.a};
      const OverlayVertex e{q.min.x, q.max.y, u0, v1, c.r, c.g, c.b, c.a};
      for (const OverlayVertex& v : {a, b, d, a, d, e}) overlayVertices.push_back(v);
    }
    glBindBuffer(GL_ARRAY_BUFFER, overlayVbo);
    glBufferData(GL_ARRAY_BUFFER,
                 static_cast<GLsizeiptr>(overlayVertices.size() * sizeof(OverlayVertex)),
                 overlayVertices.data(), GL_STREAM_DRAW);
    auto flush = [&](std::size_t end, const OverlayQuad& q) {
      if (end <= start) return;
      // A clip rectangle without area means no clipping, not that everything is cut away.
      const bool clipped = q.clip.z > q.clip.x && q.clip.w > q.clip.y;
      if (clipped) {
        glEnable(GL_SCISSOR_TEST);
        // Overlay rows count from the top and GL's scissor from the bottom, so the lower edge is
        // flipped. On a 600 pixel high window a clip from y 100 to 150 starts at 450 and is 50
        // high.
        glScissor(static_cast<GLint>(q.clip.x), height - static_cast<GLint>(q.clip.w),
                  static_cast<GLsizei>(q.clip.z - q.clip.x),
                  static_cast<GLsizei>(q.clip.w - q.clip.y));
      } else {
        glDisable(GL_SCISSOR_TEST);
      }
      glBindTexture(GL_TEXTURE_2D, texture(engine.images(), q.image, false));
      // Six vertices for each quad: a batch of quads 2 to 4 starts at vertex 12 and draws 18.
      glDrawArrays(GL_TRIANGLES, static_cast<GLint>(start * 6),
                   static_cast<GLsizei>((end - start) * 6));
      ++drawCalls;
      triangles += static_cast<int>((end - start) * 2);
      start = end;
    };
    // Runs one step past the last quad so that the final batch is drawn too. For pictures A, A, B
    // with equal clips, i = 2 draws quads 0 and 1, and i = 3 draws quad 2. The end test comes
    // first, which keeps quads[i] within the list.
    for (std::size_t i = 1; i <= quads.size(); ++i) {
      if (i == quads.size() || quads[i].image != quads[start].image ||
          quads[i].clip != quads[start].clip)
        flush(i, quads[start]);
    }
    // The scissor also limits clears and blits, so leaving it on would confine the next frame's
    // clear to the last clip rectangle.
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
  }

  // Reads the window's back buffer, so it is of use only after render and before frameShown. The
  // call waits for the GPU to finish the frame, which makes a capture slow.
  void readBack(int width, int height, Image& out) {
    out.width = width;
    out.height = height;
    out.rgba.assign(static_cast<std::size_t>(width) * height * 4, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    std::vector<std::uint8_t> rows(out.rgba.size());
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    // GL counts rows from the bottom; pictures are stored from the top. The window has no
    // alpha to speak of, so the capture is opaque.
    const std::size_t stride = static_cast<std::size_t>(width) * 4;
    // Row 0 of the picture is the last row GL returned: at height 3, y = 0 copies from row 2, and
    // y = 2 from row 0.
    for (int y = 0; y < height; ++y)
      std::copy_n(rows.data() + static_cast<std::size_t>(height - 1 - y) * stride, stride,
                  out.rgba.data() + static_cast<std::size_t>(y) * stride);
    for (std::size_t i = 3; i < out.rgba.size(); i += 4) out.rgba[i] = 255;
  }

  // One frame, pass by pass. Each pass leaves the GL state that the next one expects, so the
  // order below is the frame's order; what is decided once for the frame travels in `frame`,
  // and the draw items of the frame in the members items, opaque and transparent.
  void render(Engine& engine) {
    FrameView frame = beginFrame(engine);
    collectDrawItems(engine);
    setUpCamera(engine, frame);
    findLightAndLook(engine, frame);
    shadowPass(frame);
    beginScenePass(frame);
    cullAndSort(frame);
    opaquePass(frame);
    skyPass(frame);
    transparentPass(frame);
    presentScene(frame);
    overlayPass(engine, frame);
    deliverCaptures(engine, frame);
  }

  // Resets the frame's counters, sizes the frame to the engine's screen, and rebuilds the lit
  // program when the quality asks for another number of shadow taps.
  FrameView beginFrame(Engine& engine) {
    drawCalls = 0;
    triangles = 0;
    FrameView frame;
    const Vec2 screen = engine.screenSize();
    // At least 1 pixel each way, so a window without area causes no division by zero in the aspect
    // ratio and no empty render target.
    frame.width = std::max(1, static_cast<int>(screen.x));
    frame.height = std::max(1, static_cast<int>(screen.y));
    viewportWidth = frame.width;
    viewportHeight = frame.height;
    // setQuality only stores the new values, and this is where a new tap count takes effect. When
    // the build fails litTaps keeps its value, so the frame uses the old program and the next
    // frame tries again.
    if (quality.shadowTaps != litTaps) {
      std::string error;
      if (!buildLitProgram(error)) log::error("{}", error);
    }
    return frame;
  }

  // Gathers every visible mesh renderer of the scene with its material's look, and lets go of
  // the textures of pictures that are gone.
  void collectDrawItems(Engine& engine) {
    // Leaves the pointers in opaque and transparent dangling until cullAndSort refills them, so no
    // pass may read those lists before then.
    items.clear();
    MaterialLibrary* materials = materialLibrary(engine);
    for (const auto& root : engine.roots()) collect(engine, materials, *root, Mat4(1.0f));
    dropRemovedTextures(engine.images());
  }

  // The main camera's view, or a fixed view of the ring when the scene has no camera, and the
  // size of the target the scene is drawn into at the quality's render scale.
  void setUpCamera(Engine& engine, FrameView& frame) {
    Camera* camera = Camera::main(engine);
    // The scene is drawn at between a quarter and the full window size. At 0.6 a 1366 pixel wide
    // window rounds 819.6 to 820.
    const float sceneScale = std::clamp(quality.renderScale, 0.25f, 1.0f);
    frame.targetWidth = std::max(1, static_cast<int>(std::lround(frame.width * sceneScale)));
    frame.targetHeight = std::max(1, static_cast<int>(std::lround(frame.height * sceneScale)));
    frame.scaled = frame.targetWidth != frame.width || frame.targetHeight != frame.height;
    // Taken from the window and not from the target, because the target is stretched onto the
    // window and its rounded size may have slightly different proportions.
    const float aspect = static_cast<float>(frame.width) / static_cast<float>(frame.height);
    if (camera) {
      frame.view = camera->viewMatrix();
      frame.proj = camera->projectionMatrix(aspect);
      frame.eye = camera->object().position();
    } else {
      frame.eye = Vec3(0, 2, -8);
      frame.view = glm::lookAt(frame.eye, Vec3(0, 1, 0), Vec3(0, 1, 0));
      frame.proj = glm::perspective(glm::radians(60.0f), aspect, 0.1f, 200.0f);
    }
    frame.viewProj = frame.proj * frame.view;
  }

  // The scene's first directional light in hierarchy order (none: a default light), and its
  // sky, ambient and fog settings (none: the defaults).
  void findLightAndLook(Engine& engine, FrameView& frame) {
    for (const auto& root : engine.roots()) {
      // The callback answers false once it has found a light, to end the walk. The loop over the
      // roots needs its own break for the same purpose.
      root->visit(false, [&](const SceneObject& o) {
        frame.light = o.getComponent<DirectionalLight>();
        return frame.light == nullptr;
      });
      if (frame.light) break;
    }
    // Static, because frame.settings points to it after this method has returned.
    static const RenderSettings kDefaults;
    frame.settings = RenderSettings::current(engine);
    if (!frame.settings) frame.settings = &kDefaults;
  }

  // Draws the depth of every opaque shadow caster from the light into the shadow map. It also
  // sets the depth and culling state that the scene's passes draw with.
  void shadowPass(FrameView& frame) {
    // Must come before lightMatrix, which divides by shadowSize.
    ensureShadowMap();
    frame.shadows = lightMatrix(frame.light, frame.lightViewProj);
    // Set before the early return, since the scene's passes rely on this state whether or not
    // there are shadows. The depth mask also has to be on for the depth clears to work.
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glDepthFunc(GL_LESS);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glDisable(GL_BLEND);
    if (!frame.shadows) return;
    glBindFramebuffer(GL_FRAMEBUFFER, shadowFbo);
    glViewport(0, 0, shadowSize, shadowSize);
    glClear(GL_DEPTH_BUFFER_BIT);
    // Pushes the stored depth slightly away from the light, more on steep surfaces, so a lit
    // surface does not shadow itself. It works together with the normal offset and the small depth
    // bias in the lit shaders.
    glEnable(GL_POLYGON_OFFSET_FILL);
    glPolygonOffset(1.5f, 3.0f);
    glUseProgram(depthProgram);
    for (const DrawItem& d : items) {
      // The limit is half opacity, so an item with alpha 0.6 is blended in the scene and still
      // casts a full shadow.
      if (!d.castShadows || d.color.a < 0.5f) continue;
      const Mat4 mvp = frame.lightViewProj * d.world;
      glUniformMatrix4fv(depthMvp, 1, GL_FALSE, &mvp[0][0]);
      draw(*d.mesh);
    }
    glDisable(GL_POLYGON_OFFSET_FILL);
  }

  // Binds the scene's target (the scaled one when the scene is drawn below full size) and
  // clears it to the sky's horizon colour.
  void beginScenePass(const FrameView& frame) {
    if (frame.scaled) {
      ensureSceneTarget(frame.targetWidth, frame.targetHeight);
      glBindFramebuffer(GL_FRAMEBUFFER, sceneFbo);
    } else {
      glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    // Needed on both paths, since the shadow pass may have left the viewport at the size of the
    // map.
    glViewport(0, 0, frame.targetWidth, frame.targetHeight);
    const Vec3& horizon = frame.settings->skyHorizon;
    glClearColor(horizon.r, horizon.g, horizon.b, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  }

  // Drops what lies outside the view, then sorts the opaque items by texture (fewer binds) and
  // near to far, and the transparent ones far to near so they blend in order.
  void cullAndSort(const FrameView& frame) {
    // Frustum planes for culling, from the view-projection matrix's rows.
    std::array<Vec4, 6> planes;
    {
      // glm stores columns, so after the transpose m[i] is row i of the matrix. The fourth row
      // plus or minus one of the others gives a plane whose positive side lies inside the view.
      const Mat4 m = glm::transpose(frame.viewProj);
      planes = {m[3] + m[0], m[3] - m[0], m[3] + m[1], m[3] - m[1], m[3] + m[2], m[3] - m[2]};
      // Dividing by the normal's length turns the plane's value into a distance in world units,
      // which is what makes it comparable with a radius.
      for (Vec4& p : planes) p /= glm::length(Vec3(p));
    }
    auto visible = [&](const DrawItem& d) {
      // An item goes only when its sphere lies wholly behind one plane: a centre 3 behind is
      // dropped with radius 2 and kept with radius 4. A sphere just outside a corner may be kept,
      // which costs a draw but shows nothing wrong.
      for (const Vec4& p : planes)
        if (glm::dot(Vec3(p), d.centre) + p.w < -d.radius) return false;
      return true;
    };
    opaque.clear();
    transparent.clear();
    // Taken by reference, because the lists store the address of the item itself. An alpha below
    // 0.999 sends it to the transparent list, which leaves a little room for rounding when colours
    // are multiplied.
    for (DrawItem& d : items) {
      if (!visible(d)) continue;
      // The straight distance from the eye to the centre, not the depth along the view direction.
      d.viewDepth = glm::length(d.centre - frame.eye);
      (d.color.a < 0.999f ? transparent : opaque).push_back(&d);
    }
    // Within one texture, nearer items come first so that the depth test can reject hidden pixels
    // behind them before they are shaded.
    std::sort(opaque.begin(), opaque.end(), [](const DrawItem* a, const DrawItem* b) {
      return a->texture != b->texture ? a->texture < b->texture : a->viewDepth < b->viewDepth;
    });
    std::sort(transparent.begin(), transparent.end(),
              [](const DrawItem* a, const DrawItem* b) { return a->viewDepth > b->viewDepth; });
  }

  // Sets the lit program's uniforms of the frame (camera, light, shadow map, ambient and fog)
  // and draws the opaque items with it.
  void opaquePass(FrameView& frame) {
    const DirectionalLight* light = frame.light;
    const RenderSettings& settings = *frame.settings;
    // The uniforms set here belong to the program and survive the sky pass, so transparentPass
    // draws with the same values without setting them again.
    glUseProgram(litProgram);
    glUniformMatrix4fv(lit.viewProj, 1, GL_FALSE, &frame.viewProj[0][0]);
    glUniformMatrix4fv(lit.lightViewProj, 1, GL_FALSE, &frame.lightViewProj[0][0]);
    const Vec3 lightDir = light ? light->direction() : glm::normalize(Vec3(-0.4f, -1.0f, 0.3f));
    const Vec3 lightColor = light ? light->color() * light->intensity() : Vec3(1.0f);
    glUniform3fv(lit.lightDir, 1, &lightDir[0]);
    glUniform3fv(lit.lightColor, 1, &lightColor[0]);
    // Without a shadow map for the frame the strength is 0, and the shader's mix then yields full
    // light whatever the lookup returns.
    glUniform1f(lit.shadowStrength,
                frame.shadows ? (light ? light->shadowStrength() : 0.7f) : 0.0f);
    // One shadow texel in texture coordinates, the unit of the shader's tap offsets.
    const float texel = 1.0f / static_cast<float>(std::max(shadowSize, 1));
    glUniform2f(lit.shadowTexel, texel, texel);
    const float shadowHalf = light ? light->shadowDistance() : 8.0f;
    // One and a half texels in world units, with the box at its widest. A distance of 8 and a map
    // of 2048 give 16 / 2048 * 1.5, about 0.012.
    glUniform1f(lit.normalBias,
                2.0f * shadowHalf / static_cast<float>(std::max(shadowSize, 1)) * 1.5f);
    glUniform3fv(lit.ambientSky, 1, &settings.ambientSky[0]);
    glUniform3fv(lit.ambientGround, 1, &settings.ambientGround[0]);
    glUniform3fv(lit.fogColor, 1, &settings.fogColor[0]);
    glUniform2f(lit.fog, settings.fogStart, settings.fogEnd);
    glUniform3fv(lit.cameraPos, 1, &frame.eye[0]);
    // Unit 0 is made active again right after the shadow map is bound, because drawLit binds its
    // textures to whichever unit is active and would otherwise replace the map.
    glActiveTexture(GL_TEXTURE1);
    glBindTexture(GL_TEXTURE_2D, shadowTexture);
    glActiveTexture(GL_TEXTURE0);
    // Uploads during collecting may have left any texture bound. Item textures are never 0, so
    // this forces the first item to bind its own.
    frame.boundTexture = 0;
    for (const DrawItem* d : opaque) drawLit(*d, frame);
  }

  // One item with the lit program, binding its texture only when it differs from the last.
  void drawLit(const DrawItem& d, FrameView& frame) {
    if (d.texture != frame.boundTexture) {
      glBindTexture(GL_TEXTURE_2D, d.texture);
      frame.boundTexture = d.texture;
    }
    // The inverse transpose keeps normals at right angles to the surface under uneven scale: a
    // scale of (2, 1, 1) multiplies normals by (0.5, 1, 1). The shader normalizes the result. A
    // scale of 0 on an axis has no inverse.
    const glm::mat3 normal = glm::transpose(glm::inverse(glm::mat3(d.world)));
    glUniformMatrix4fv(lit.model, 1, GL_FALSE, &d.world[0][0]);
    glUniformMatrix3fv(lit.normalMatrix, 1, GL_FALSE, &normal[0][0]);
    glUniform4fv(lit.color, 1, &d.color[0]);
    glUniform2fv(lit.tiling, 1, &d.tiling[0]);
    glUniform1f(lit.shininess, d.shininess);
    glUniform1f(lit.receiveShadows, d.receiveShadows ? 1.0f : 0.0f);
    draw(*d.mesh);
  }

  // The sky fills only what no surface covered, which costs far less than drawing it first.
  void skyPass(const FrameView& frame) {
    // The sky's triangle lies at depth 1, the same value the buffer was cleared to, so GL_LESS
    // would reject it everywhere. Depth writing stays off through transparentPass, which turns it
    // on again.
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_FALSE);
    glUseProgram(skyProgram);
    const Mat4 invViewProj = glm::inverse(frame.viewProj);
    glUniformMatrix4fv(skyInvViewProj, 1, GL_FALSE, &invViewProj[0][0]);
    glUniform3fv(skyCameraPos, 1, &frame.eye[0]);
    glUniform3fv(skyTop, 1, &frame.settings->skyTop[0]);
    glUniform3fv(skyHorizon, 1, &frame.settings->skyHorizon[0]);
    glUniform3fv(skyBottom, 1, &frame.settings->skyBottom[0]);
    glBindVertexArray(emptyVao);
    // The shader makes the corners (-1, -1), (3, -1) and (-1, 3) from the vertex number. They run
    // counter-clockwise, so back-face culling, which is still on, keeps the triangle.
    glDrawArrays(GL_TRIANGLES, 0, 3);
    ++drawCalls;
  }

  // Blends the transparent items far to near over the scene, testing depth without writing
  // it, and leaves depth writing on again for the next frame.
  void transparentPass(FrameView& frame) {
    if (!transparent.empty()) {
      glEnable(GL_BLEND);
      glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
      glDepthFunc(GL_LESS);
      glUseProgram(litProgram);
      // frame.boundTexture is still right here, because the sky pass binds no texture.
      for (const DrawItem* d : transparent) drawLit(*d, frame);
      glDisable(GL_BLEND);
    }
    // Outside the test on purpose, since skyPass switches writing off even in a frame without
    // transparent items.
    glDepthMask(GL_TRUE);
    glDepthFunc(GL_LESS);
  }

  // Stretches a scene drawn below full size onto the window.
  void presentScene(const FrameView& frame) {
    if (!frame.scaled) return;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, sceneFbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    // Copies colour only; the overlay that follows does not test depth. Linear filtering smooths
    // the enlargement.
    glBlitFramebuffer(0, 0, frame.targetWidth, frame.targetHeight, 0, 0, frame.width, frame.height,
                      GL_COLOR_BUFFER_BIT, GL_LINEAR);
    // Puts both the read and the draw binding back on the window, so the overlay lands there and
    // not in the scaled target.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
  }

  // The 2D overlay of the frame at full size over the scene; the list is emptied for the next.
  void overlayPass(Engine& engine, const FrameView& frame) {
    // The scene may have been drawn with a smaller viewport, while overlay positions are in window
    // pixels.
    glViewport(0, 0, frame.width, frame.height);
    drawOverlay(engine, frame.width, frame.height);
    engine.overlay().clear();
  }

  // Marks the frame as drawn and hands it to every capture that waited for it; the last one
  // takes the picture, the others a copy.
  void deliverCaptures(Engine& engine, const FrameView& frame) {
    // Set before the callbacks run, so a callback that asks for another capture is answered at
    // once from the back buffer instead of being queued.
    lastDrawnFrame = engine.frameCount();
    backBufferHoldsFrame = true;
    if (pendingCaptures.empty()) return;
    Image picture;
    readBack(frame.width, frame.height, picture);
    // The list is taken over first, so the loop does not depend on the member while callbacks run.
    // A moved-from vector has no promised contents, hence the explicit clear.
    auto captures = std::move(pendingCaptures);
    pendingCaptures.clear();
    // With three waiting captures the first two get copies and the third gets the picture itself,
    // which saves one copy of all the pixels.
    for (std::size_t i = 0; i < captures.size(); ++i)
      captures[i](i + 1 == captures.size() ? std::move(picture) : picture);
  }
};

Renderer::Renderer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here because unique_ptr needs the complete Impl type to delete it, and the type is
// complete only in this source.
Renderer::~Renderer() = default;

// Returns null with error set when init fails, and the partly built Impl then frees its GL
// objects. The quality must be set before init, which builds the lit program from its tap count.
std::unique_ptr<Renderer> Renderer::create(const RenderQuality& quality, std::string& error) {
  auto impl = std::make_unique<Impl>();
  impl->quality = quality;
  if (!impl->init(error)) return nullptr;
  return std::unique_ptr<Renderer>(new Renderer(std::move(impl)));
}

// While drawing is held nothing changes: the overlay list is not cleared, captures stay queued and
// the counters keep the last frame's values.
void Renderer::onRender(Engine& engine) {
  if (engine.drawingHeld()) return;
  impl_->render(engine);
}

// Calls done before returning when the back buffer still holds a frame; otherwise done runs at the
// end of the next frame drawn. Callers must cope with both.
void Renderer::requestCapture(CaptureDone done) {
  if (impl_->backBufferHoldsFrame) {
    Image frame;
    impl_->readBack(impl_->viewportWidth, impl_->viewportHeight, frame);
    done(std::move(frame));
    return;
  }
  impl_->pendingCaptures.push_back(std::move(done));
}

// Unlike requestCapture it never waits: without a frame in the back buffer it returns false and
// leaves out untouched.
bool Renderer::captureNow(Image& out, std::string& error) {
  if (!impl_->backBufferHoldsFrame) {
    error = "no frame has been drawn yet in this frame; capture after the render phase";
    return false;
  }
  impl_->readBack(impl_->viewportWidth, impl_->viewportHeight, out);
  return true;
}

// Takes effect in the next frame drawn, where the parts that depend on the quality compare it with
// what they were built for.
void Renderer::setQuality(const RenderQuality& quality) {
  impl_->quality = quality;
}
const RenderQuality& Renderer::quality() const {
  return impl_->quality;
}
int Renderer::drawCalls() const {
  return impl_->drawCalls;
}
// Counts the shadow pass and the overlay quads too, but not the sky, which adds a draw call and no
// triangles.
int Renderer::triangles() const {
  return impl_->triangles;
}
std::uint64_t Renderer::lastDrawnFrame() const {
  return impl_->lastDrawnFrame;
}
// To be called once the frame has been put on the screen. Without it a later capture request would
// read a back buffer whose contents are no longer defined.
void Renderer::frameShown() {
  impl_->backBufferHoldsFrame = false;
}

}  // namespace rb
