#pragma once

#include <cstdint>
#include <functional>

#include "platform/core/engine.h"

namespace ragbox::app {

// An endless exhibition: matches in SingleMode between two computer fighters, with the match
// camera and the HUD, each of random fighters and arena, one after the other, until a key or
// a tap ends it. The game around it is told to show no adverts (see watchAdNetwork).
class WatchMode : public rb::Subsystem {
 public:
  // Picks the first match's fighters and arena; the run then loads SingleMode. A pause of
  // `pauseSeconds` real seconds follows each match's end before the next begins.
  explicit WatchMode(rb::Engine& engine, double pauseSeconds = 3.0);

  int matchesStarted() const { return matches_; }
  // Where the lead wires the computer's difficulty levels in: each match draws one from
  // 0 to difficultyLevels - 1 (with one level, as now, always 0).
  static inline int difficultyLevels = 1;
  int difficulty() const { return difficulty_; }
  // What a key or a tap does: by default it ends the run; inside the player's game (the home
  // screen's Watch button) it goes back to the home screen instead.
  void setOnEnd(std::function<void()> onEnd) { onEnd_ = std::move(onEnd); }

  void onInput(rb::Engine& engine) override;
  void onSceneLoaded(rb::Engine& engine) override;
  void onRender(rb::Engine& engine) override;

 private:
  void startMatch(rb::Engine& engine, bool load);

  double pauseSeconds_;
  int matches_ = 0;
  int difficulty_ = 0;
  // Real seconds since the current match ended; negative while it runs.
  double overFor_ = -1.0;
  bool pointerDown_ = false;
  int filter_ = -1;
  std::function<void()> onEnd_;
};

}  // namespace ragbox::app
