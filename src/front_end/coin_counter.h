#pragma once

#include <functional>

#include "platform/core/tween.h"

namespace rb {
class Engine;
class SceneObject;
class UiText;
}  // namespace rb

// The coin label counting from one balance to another over half a second, in whole coins.
// The tween runs on its progress (0 to 1) and the count is worked out in 64-bit integers, so
// every balance up to the cap is exact at every step (a single-precision float is not, past
// sixteen million, and cannot even hold the difference of two large balances exactly), and the
// last step shows the target itself.
namespace CoinCounter {

// The count shown at `progress`: the distance still to go is truncated, not the value, so that
// a counter restarted every frame from what it shows (the home screen's) reaches the balance
// instead of stopping one coin short.
int countAt(int from, int to, float progress);

// Starts the tween on `owner`, writing each step into `label`; `onStep` runs after each write.
rb::TweenId start(rb::Engine& engine, rb::SceneObject& owner, rb::UiText& label, int from, int to,
                  std::function<void()> onStep = {});

}  // namespace CoinCounter
