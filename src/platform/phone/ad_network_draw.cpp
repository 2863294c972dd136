/*
 * Turns the state of a simulated advert into quads on an overlay list. Layout functions place the
 * parts for a given screen size, a number picks one of four creatives, and the drawing functions
 * add the background first and the text last, since later quads are meant to lie on top. Pictures
 * and rasterised text are made on first use and kept in the image store, so later frames mostly
 * look them up by name. When the font fails, text is built from the glyph table instead.
 */
#include "platform/phone/ad_network_draw.h"

#include <spdlog/fmt/fmt.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "platform/phone/ad_network.h"
#include "platform/ui/ui_text.h"

namespace rb {
namespace {

// One glyph of the built-in font: seven rows of five cells, '#' lit.
struct Glyph {
  char c;
  std::array<const char*, 7> rows;
};

// clang-format off
constexpr Glyph kGlyphs[] = {
  {'A', {".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
  {'B', {"####.", "#...#", "#...#", "####.", "#...#", "#...#", "####."}},
  {'C', {".###.", "#...#", "#....", "#....", "#....", "#...#", ".###."}},
  {'D', {"####.", "#...#", "#...#", "#...#", "#...#", "#...#", "####."}},
  {'E', {"#####", "#....", "#....", "####.", "#....", "#....", "#####"}},
  {'F', {"#####", "#....", "#....", "####.", "#....", "#....", "#...."}},
  {'G', {".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".####"}},
  {'H', {"#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#"}},
  {'I', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "#####"}},
  {'J', {"..###", "...#.", "...#.", "...#.", "...#.", "#..#.", ".##.."}},
  {'K', {"#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#"}},
  {'L', {"#....", "#....", "#....", "#....", "#....", "#....", "#####"}},
  {'M', {"#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#"}},
  {'N', {"#...#", "#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#"}},
  {'O', {".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
  {'P', {"####.", "#...#", "#...#", "####.", "#....", "#....", "#...."}},
  {'Q', {".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#"}},
  {'R', {"####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#"}},
  {'S', {".####", "#....", "#....", ".###.", "....#", "....#", "####."}},
  {'T', {"#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."}},
  {'U', {"#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###."}},
  {'V', {"#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."}},
  {'W', {"#...#", "#...#", "#...#", "#.#.#", "#.#.#", "#.#.#", ".#.#."}},
  {'X', {"#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"}},
  {'Y', {"#...#", "#...#", ".#.#.", "..#..", "..#..", "..#..", "..#.."}},
  {'Z', {"#####", "....#", "...#.", "..#..", ".#...", "#....", "#####"}},
  {'0', {".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###."}},
  {'1', {"..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###."}},
  {'2', {".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####"}},
  {'3', {"#####", "...#.", "..#..", "...#.", "....#", "#...#", ".###."}},
  {'4', {"...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#."}},
  {'5', {"#####", "#....", "####.", "....#", "....#", "#...#", ".###."}},
  {'6', {"..##.", ".#...", "#....", "####.", "#...#", "#...#", ".###."}},
  {'7', {"#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#..."}},
  {'8', {".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###."}},
  {'9', {".###.", "#...#", "#...#", ".####", "....#", "...#.", ".##.."}},
  {'.', {".....", ".....", ".....", ".....", ".....", ".##..", ".##.."}},
  {',', {".....", ".....", ".....", ".....", ".##..", "..#..", ".#..."}},
  {':', {".....", ".##..", ".##..", ".....", ".##..", ".##..", "....."}},
  {'!', {"..#..", "..#..", "..#..", "..#..", "..#..", ".....", "..#.."}},
  {'?', {".###.", "#...#", "....#", "...#.", "..#..", ".....", "..#.."}},
  {'-', {".....", ".....", ".....", "#####", ".....", ".....", "....."}},
  {'+', {".....", "..#..", "..#..", "#####", "..#..", "..#..", "....."}},
  {'/', {".....", "....#", "...#.", "..#..", ".#...", "#....", "....."}},
  {'\'', {"..#..", "..#..", ".#...", ".....", ".....", ".....", "....."}},
};
// clang-format on

const Glyph* glyphFor(char c) {
  // The table holds capitals only, so ASCII small letters are folded first; other bytes are looked
  // up as they are.
  if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  for (const Glyph& g : kGlyphs)
    if (g.c == c) return &g;
  // Null means the table has no such character; drawAdText puts a question mark in its place.
  return nullptr;
}

// Colour channels are given from 0 to 255 and scaled to 0 to 1; alpha is already on the 0 to 1
// scale.
Vec4 rgb(int r, int g, int b, float a = 1.0f) {
  return {r / 255.0f, g / 255.0f, b / 255.0f, a};
}

// An empty image name makes a plain coloured quad; with a name, the colour tints the picture, and
// white leaves it as it is.
void quad(OverlayDrawList& list, const Vec2& min, const Vec2& max, const Vec4& color,
          const std::string& image = {}) {
  OverlayQuad q;
  q.min = min;
  q.max = max;
  q.color = color;
  q.image = image;
  list.add(std::move(q));
}

// The border lies inside the rectangle. The top and bottom strips take the full width and the
// sides fit between them, so no corner is covered twice; with a translucent colour an overlap
// would show as a darker spot.
void frame(OverlayDrawList& list, const AdRect& r, float width, const Vec4& color) {
  quad(list, r.min, {r.max.x, r.min.y + width}, color);
  quad(list, {r.min.x, r.max.y - width}, r.max, color);
  quad(list, {r.min.x, r.min.y + width}, {r.min.x + width, r.max.y - width}, color);
  quad(list, {r.max.x - width, r.min.y + width}, {r.max.x, r.max.y - width}, color);
}

// Text in a real font, rasterised once per text and size into the image store and tinted when
// drawn. Where no font can be opened (a trimmed system), the built-in bitmap font stands in.
struct TextStyle {
  // Rounded to a whole size for the real font; divided by nine and rounded for the scale of the
  // bitmap font.
  float pixels;
  bool bold;
};

// Measures a text and, as a side effect, makes sure its image exists. On return imageName holds
// the name to draw with, or is empty when the caller must draw with the bitmap font.
Vec2 textSize(ImageStore& images, std::string_view text, const TextStyle& style,
              std::string& imageName) {
  const char* font = style.bold ? "DejaVuSans-Bold" : "DejaVuSans";
  const int size = static_cast<int>(std::lround(style.pixels));
  // Font, size and text all take part in the name, so a changing text gets a new image for each
  // wording: a 15 second countdown makes up to fifteen.
  imageName = fmt::format("ads/text/{}/{}/{}", font, size, text);
  if (const Image* cached = images.get(imageName))
    return {static_cast<float>(cached->width), static_cast<float>(cached->height)};
  // One failure ends the attempts for the rest of the run, for both weights and all sizes, so a
  // missing font is not looked for on each frame. Texts already in the store are still found
  // above.
  static bool fontMissing = false;
  if (!fontMissing) {
    uitext::TextRequest request;
    request.text = text;
    request.font = font;
    request.pixelSize = size;
    Image image;
    std::string error;
    if (uitext::rasterise(request, image, error)) {
      const Vec2 out{static_cast<float>(image.width), static_cast<float>(image.height)};
      images.put(imageName, std::move(image));
      return out;
    }
    fontMissing = true;
  }
  imageName.clear();
  // Style 30 gives scale 3, so 21 pixels high; style 10 gives 1. text() repeats this formula, and
  // the two must agree or centred text would be measured at one size and drawn at another.
  const float pixel = std::max(1.0f, std::round(style.pixels / 9.0f));
  return {adTextWidth(text, pixel), adTextHeight(pixel)};
}

void text(OverlayDrawList& list, ImageStore& images, std::string_view text, const Vec2& topLeft,
          const TextStyle& style, const Vec4& color) {
  std::string image;
  const Vec2 size = textSize(images, text, style, image);
  // Whole pixels keep the rasterised letters sharp; centring often yields halves.
  const Vec2 at = glm::round(topLeft);
  if (image.empty()) {
    drawAdText(list, text, at, std::max(1.0f, std::round(style.pixels / 9.0f)), color);
    return;
  }
  quad(list, at, at + size, color, image);
}

// The text is measured here and again inside text(), where a rasterised one is then found in the
// store. Nothing is clipped: a text larger than the rectangle sticks out equally on both sides. In
// the bitmap font, "AD" at style 10 is 11 by 7, so in the 20 by 13 mark it starts 4.5 across and 3
// down before rounding.
void centredText(OverlayDrawList& list, ImageStore& images, std::string_view content,
                 const AdRect& r, const TextStyle& style, const Vec4& color) {
  std::string image;
  const Vec2 size = textSize(images, content, style, image);
  text(list, images, content, (r.min + r.max - size) * 0.5f, style, color);
}

// The made-up products that the simulated network advertises.
struct Creative {
  // Colours below are red, green and blue from 0 to 255; top and bottom blend into the picture,
  // accent fills the action button.
  const char* headline;  // short, to fit the banner
  const char* line;
  const char* action;
  std::array<int, 3> top;
  std::array<int, 3> bottom;
  std::array<int, 3> accent;
};

// picture() has its own count of four entries and eight names, so a change in the length of this
// table must be made there too.
constexpr Creative kCreatives[] = {
    {"Gem Quest", "Match three, win big", "PLAY", {92, 40, 160}, {236, 72, 153}, {253, 224, 71}},
    {"Turbo Kart", "Race your friends", "GET", {14, 116, 144}, {34, 197, 94}, {250, 250, 250}},
    {"Farm Town", "Grow your dream farm", "GET", {217, 119, 6}, {250, 204, 21}, {21, 128, 61}},
    {"Space Miner", "Dig for stars", "PLAY", {15, 23, 42}, {79, 70, 229}, {56, 189, 248}},
};

// Text on a creative's accent colour: dark on a light accent, white on a dark one.
Vec4 onAccent(const Creative& c) {
  // Weighted brightness, as the eye sees green as lighter than blue. Gem Quest's yellow comes to
  // about 215 and gets dark text, Farm Town's green to about 88 and gets white. Space Miner's
  // blue, at about 156, is just above the limit.
  const float light = 0.299f * c.accent[0] + 0.587f * c.accent[1] + 0.114f * c.accent[2];
  return light > 150.0f ? rgb(20, 20, 20) : rgb(255, 255, 255);
}

// Numbers wrap around, so 6 gives entry 2. picture() wraps the same way, which keeps the words and
// the picture of one advert together.
const Creative& creativeFor(std::uint64_t number) {
  return kCreatives[number % (sizeof(kCreatives) / sizeof(kCreatives[0]))];
}

// A picture for a creative: a vertical blend of its two colours crossed by soft diagonal
// bands, so an advert reads as a picture and not a flat box.
Image creativePicture(const Creative& c, int width, int height) {
  Image image;
  image.width = width;
  image.height = height;
  // Widened before multiplying, so that the byte count is not worked out in int.
  image.rgba.resize(static_cast<std::size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    // Runs from 0 on the top row to 1 on the bottom row; a picture one row high would otherwise
    // divide by zero.
    const float t = height > 1 ? static_cast<float>(y) / (height - 1) : 0.0f;
    for (int x = 0; x < width; ++x) {
      // Bands are a sixth of the height wide: 8 pixels for a height of 50, 24 for 144. The minimum
      // of 4 also keeps the divisor above zero for very low pictures. Every second band is
      // darkened to 88 percent, so Gem Quest's top red of 92 becomes 80 there.
      const bool band = ((x + y) / std::max(4, height / 6)) % 2 == 0;
      const float shade = band ? 1.0f : 0.88f;
      std::uint8_t* px = &image.rgba[(static_cast<std::size_t>(y) * width + x) * 4];
      for (int k = 0; k < 3; ++k) {
        const float v = (c.top[k] * (1.0f - t) + c.bottom[k] * t) * shade;
        px[k] = static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f));
      }
      px[3] = 255;
    }
  }
  return image;
}

// Makes the picture on its first use and returns its name. The reference stays good for the whole
// run, because the names live in a static array.
const std::string& picture(ImageStore& images, std::uint64_t number, bool banner) {
  // Banner and full-screen names alternate: number 5 without banner is creative 1, so names[3],
  // "ads/creative1/full".
  static const std::array<std::string, 8> names = [] {
    std::array<std::string, 8> n;
    for (std::size_t i = 0; i < 4; ++i) {
      n[i * 2] = fmt::format("ads/creative{}/banner", i);
      n[i * 2 + 1] = fmt::format("ads/creative{}/full", i);
    }
    return n;
  }();
  const std::size_t index = number % 4;
  const std::string& name = names[index * 2 + (banner ? 0 : 1)];
  // These are picture sizes, not screen sizes: the quad that carries the picture decides how large
  // it appears.
  if (!images.has(name))
    images.put(name, banner ? creativePicture(kCreatives[index], 320, 50)
                            : creativePicture(kCreatives[index], 256, 144));
  return name;
}

}  // namespace

// Works byte by byte, with one cell of space after each character. A space only moves on, and an
// unknown byte draws as a question mark, so a two-byte UTF-8 letter shows as two.
void drawAdText(OverlayDrawList& list, std::string_view text, const Vec2& topLeft, float pixel,
                const Vec4& color) {
  float x = topLeft.x;
  for (char c : text) {
    const Glyph* g = c == ' ' ? nullptr : glyphFor(c);
    if (!g && c != ' ') g = glyphFor('?');
    if (g) {
      // One quad per run of lit cells in a row keeps the count of quads low.
      for (int row = 0; row < 7; ++row) {
        const char* cells = g->rows[row];
        for (int col = 0; col < 5;) {
          if (cells[col] != '#') {
            ++col;
            continue;
          }
          // End stops one past the last lit cell. In ".###." the run starts at 1 and ends at 4, so
          // at scale 2 the quad spans x + 2 to x + 8.
          int end = col;
          while (end < 5 && cells[end] == '#') ++end;
          quad(list, {x + col * pixel, topLeft.y + row * pixel},
               {x + end * pixel, topLeft.y + (row + 1) * pixel}, color);
          col = end;
        }
      }
    }
    // Five cells for the glyph and one for the gap; adTextWidth counts on the same six.
    x += 6.0f * pixel;
  }
}

// The last character has no gap after it, hence the minus one: "PLAY" at scale 2 is (24 - 1) * 2 =
// 46. An empty text is handled apart, as the formula would go negative.
float adTextWidth(std::string_view text, float pixel) {
  return text.empty() ? 0.0f : (6.0f * text.size() - 1.0f) * pixel;
}

// Margins are fixed in pixels and measured from the edges. On 1280 by 720 the close box spans x
// 1208 to 1264 and y 16 to 72, and the action button x 460 to 820 and y 584 to 648. On a screen
// 360 wide the button narrows to 328, keeping 16 pixels free on each side.
FullScreenAdLayout fullScreenAdLayout(const Vec2& screen) {
  FullScreenAdLayout l;
  l.screen = {{0.0f, 0.0f}, screen};
  const float button = 56.0f;
  l.close = {{screen.x - 16.0f - button, 16.0f}, {screen.x - 16.0f, 16.0f + button}};
  const float openWidth = std::min(360.0f, screen.x - 32.0f);
  l.open = {{(screen.x - openWidth) * 0.5f, screen.y - 136.0f},
            {(screen.x + openWidth) * 0.5f, screen.y - 72.0f}};
  l.countdownBar = {{0.0f, screen.y - 14.0f}, screen};
  l.countdownText = {84.0f, 28.0f};
  l.label = {24.0f, 28.0f};
  return l;
}

// Centred across and flush with the top or bottom edge. The left edge is rounded: a 320 wide
// banner on a 375 wide screen starts at 28, not 27.5. A banner wider than the screen gets a
// negative left edge and overhangs on both sides.
AdRect bannerRect(const BannerView& banner, const Vec2& screen) {
  const float w = static_cast<float>(banner.size().width);
  const float h = static_cast<float>(banner.size().height);
  const float x = std::round((screen.x - w) * 0.5f);
  const float y = banner.position() == AdPosition::Top ? 0.0f : screen.y - h;
  return {{x, y}, {x + w, y + h}};
}

// The offsets suit a banner about 50 high: the headline starts at 30, clear of the mark that ends
// at 24, and the second line starts 30 down. The action button hangs from the right edge, so a
// wider banner only gains space in the middle.
void drawBannerAd(OverlayDrawList& list, ImageStore& images, const BannerView& banner,
                  const Vec2& screen) {
  const AdRect r = bannerRect(banner, screen);
  const Creative& c = creativeFor(banner.id());
  quad(list, r.min, r.max, {1, 1, 1, 1}, picture(images, banner.id(), true));
  frame(list, r, 1.0f, rgb(0, 0, 0, 0.45f));
  // The small "AD" mark every advert carries.
  const AdRect mark{{r.min.x + 4, r.min.y + 4}, {r.min.x + 4 + 20, r.min.y + 4 + 13}};
  quad(list, mark.min, mark.max, rgb(253, 224, 71));
  centredText(list, images, "AD", mark, {10, true}, rgb(20, 20, 20));
  text(list, images, c.headline, {r.min.x + 30, r.min.y + 3}, {22, true}, rgb(255, 255, 255));
  text(list, images, c.line, {r.min.x + 30, r.min.y + 30}, {12, false}, rgb(255, 255, 255, 0.92f));
  const AdRect action{{r.max.x - 54, r.min.y + 10}, {r.max.x - 8, r.max.y - 10}};
  quad(list, action.min, action.max, rgb(c.accent[0], c.accent[1], c.accent[2]));
  centredText(list, images, c.action, action, {14, true}, onAccent(c));
}

void drawFullScreenAd(OverlayDrawList& list, ImageStore& images, const FullScreenAdState& state,
                      const Vec2& screen) {
  const FullScreenAdLayout l = fullScreenAdLayout(screen);
  const Creative& c = creativeFor(state.creative);
  quad(list, l.screen.min, l.screen.max, {1, 1, 1, 1}, picture(images, state.creative, false));
  // A dim strip behind the label and the close box keeps them readable on a bright picture; the
  // close box ends at 72, inside its 88.
  quad(list, {0, 0}, {screen.x, 88.0f}, rgb(0, 0, 0, 0.35f));

  // At 720 high the headline is 80 and its box runs from 201.6 to 305.6; the second line is then
  // 34, in a box from 319.2 to 366.8. Rounding also limits how many sizes of text get rasterised
  // while a window is resized.
  const float headlineSize = std::clamp(std::round(screen.y / 9.0f), 24.0f, 160.0f);
  const AdRect headline{{0, screen.y * 0.28f}, {screen.x, screen.y * 0.28f + headlineSize * 1.3f}};
  centredText(list, images, c.headline, headline, {headlineSize, true}, rgb(255, 255, 255));
  const float lineSize = std::round(headlineSize * 0.42f);
  const AdRect line{{0, headline.max.y + lineSize * 0.4f},
                    {screen.x, headline.max.y + lineSize * 1.8f}};
  centredText(list, images, c.line, line, {lineSize, false}, rgb(255, 255, 255, 0.92f));

  quad(list, l.open.min, l.open.max, rgb(c.accent[0], c.accent[1], c.accent[2]));
  frame(list, l.open, 3.0f, rgb(0, 0, 0, 0.35f));
  centredText(list, images, state.rewardedVideo ? "LEARN MORE" : "INSTALL NOW", l.open, {28, true},
              onAccent(c));

  if (state.rewardedVideo) {
    const bool done = state.remaining <= 0.0;
    // Rounded up, so 0.2 seconds left still reads "1 s" and zero is not shown before the reward
    // text takes over.
    const std::string countdown =
        done ? std::string("Reward earned")
             : fmt::format("Reward in {} s", static_cast<int>(std::ceil(state.remaining)));
    text(list, images, "Ad", l.label, {30, true}, rgb(253, 224, 71));
    text(list, images, countdown, l.countdownText, {30, true}, rgb(255, 255, 255));
    // The bar shrinks from the full width to nothing as the video runs.
    quad(list, l.countdownBar.min, l.countdownBar.max, rgb(0, 0, 0, 0.55f));
    // With 6 of 15 seconds left the share is 0.4, or 512 pixels of a 1280 wide bar. A length of
    // zero gives an empty bar instead of a division by zero.
    const float share =
        state.duration > 0
            ? static_cast<float>(std::clamp(state.remaining / state.duration, 0.0, 1.0))
            : 0.0f;
    quad(list, l.countdownBar.min,
         {l.countdownBar.min.x + (l.countdownBar.max.x - l.countdownBar.min.x) * share,
          l.countdownBar.max.y},
         rgb(253, 224, 71));
  } else {
    text(list, images, "Test Ad", l.label, {30, true}, rgb(255, 255, 255));
  }

  if (state.closeShown) {
    quad(list, l.close.min, l.close.max, rgb(20, 20, 20, 0.85f));
    frame(list, l.close, 2.0f, rgb(255, 255, 255, 0.9f));
    centredText(list, images, "X", l.close, {30, true}, rgb(255, 255, 255));
  } else {
    // Until the close button shows, a dim box counts down to it.
    quad(list, l.close.min, l.close.max, rgb(20, 20, 20, 0.45f));
    // The count sits in the same box as the later button and is rounded up, so 1.2 seconds shows
    // as 2.
    centredText(list, images, fmt::format("{}", static_cast<int>(std::ceil(state.closeIn))),
                l.close, {26, true}, rgb(255, 255, 255, 0.7f));
  }
}

}  // namespace rb
