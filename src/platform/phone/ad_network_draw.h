#pragma once

#include <string>
#include <string_view>

#include "platform/core/draw_list.h"
#include "platform/core/image.h"
#include "platform/core/math.h"

namespace rb {

class BannerView;
class Ad;

// Where the parts of the simulated adverts sit on a screen of a given size, in window pixels.
// Drawing and hit-testing both use these, so what a player sees is what a tap reaches.
struct AdRect {
  Vec2 min{0.0f};
  Vec2 max{0.0f};
  bool contains(const Vec2& p) const {
    return p.x >= min.x && p.x < max.x && p.y >= min.y && p.y < max.y;
  }
};

struct FullScreenAdLayout {
  AdRect screen;
  AdRect close;
  AdRect open;
  AdRect countdownBar;
  Vec2 countdownText{0.0f};
  Vec2 label{0.0f};
};

FullScreenAdLayout fullScreenAdLayout(const Vec2& screen);
AdRect bannerRect(const BannerView& banner, const Vec2& screen);

// What a full-screen advert shows in one frame.
struct FullScreenAdState {
  bool rewardedVideo = false;
  bool closeShown = false;
  // Seconds before the close button shows, for the small count beside it.
  double closeIn = 0.0;
  // A rewarded video's remaining seconds and its length.
  double remaining = 0.0;
  double duration = 1.0;
  std::uint64_t creative = 0;
};

// Text is drawn in the system's DejaVu font, or in the built-in bitmap font below where no
// font can be opened.
void drawBannerAd(OverlayDrawList& list, ImageStore& images, const BannerView& banner,
                  const Vec2& screen);
void drawFullScreenAd(OverlayDrawList& list, ImageStore& images, const FullScreenAdState& state,
                      const Vec2& screen);

// A small built-in bitmap font (5 by 7 cells: capitals, digits and a little punctuation; small
// letters draw as capitals), drawn as plain quads so it is sharp at any whole scale and needs
// no texture. `pixel` is the size of one font pixel in window pixels.
void drawAdText(OverlayDrawList& list, std::string_view text, const Vec2& topLeft, float pixel,
                const Vec4& color);
float adTextWidth(std::string_view text, float pixel);
inline float adTextHeight(float pixel) {
  return 7.0f * pixel;
}

}  // namespace rb
