/*
 * Counts a coin label from one balance to another: start runs a half-second tween over progress,
 * and each step asks countAt for the whole number to write.
 */
#include "front_end/coin_counter.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/core/engine.h"
#include "platform/ui/ui.h"

namespace CoinCounter {

int countAt(int from, int to, float progress) {
  const double left = 1.0 - std::clamp(static_cast<double>(progress), 0.0, 1.0);
  const long long distance = static_cast<long long>(to) - from;
  // From 10 to 15 at progress 0.5, 2.5 coins remain, cut to 2, so 13 shows; counting down from 15
  // to 10 shows 12.
  const auto remaining = static_cast<long long>(std::trunc(static_cast<double>(distance) * left));
  return static_cast<int>(to - remaining);
}

rb::TweenId start(rb::Engine& engine, rb::SceneObject& owner, rb::UiText& label, int from, int to,
                  std::function<void()> onStep) {
  rb::TweenDef def;
  def.duration = 0.5;
  rb::UiText* target = &label;
  return engine.tweens().value(
      owner, 0.0f, 1.0f,
      [target, from, to, onStep = std::move(onStep)](float progress) {
        target->setText(std::to_string(countAt(from, to, progress)));
        if (onStep) onStep();
      },
      def);
}

}  // namespace CoinCounter
