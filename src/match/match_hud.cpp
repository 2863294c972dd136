/*
 * Polls the round scores and both fighters' health every frame and writes them into labels and bar
 * anchors. Loading fills the widget pointers, creation publishes the instance through `current`,
 * and each frame reads the global scores and looks the fighters up by name. A widget that is null
 * is skipped, and a bar keeps its last share while its fighter cannot be found.
 */
#include "match/match_hud.h"

#include <algorithm>

#include "game_state/global_values.h"
#include "match/balance.h"
#include "match/punch.h"
#include "platform/core/engine.h"
#include "platform/core/scene_object.h"
#include "platform/core/templates.h"
#include "platform/ui/ui.h"

void MatchHud::load(rb::FieldReader& fields) {
  fields.readComponent("scoreText", scoreText);
  fields.readComponent("roundText", roundText);
  fields.readComponent("clockText", clockText);
  fields.readComponent("p1Name", p1Name);
  fields.readComponent("p2Name", p2Name);
  fields.readComponent("p1Fill", p1Fill);
  fields.readComponent("p2Fill", p2Fill);
}

void MatchHud::onCreate() {
  current = this;
  const bool single = engine().sceneName() == "SingleMode";
  if (p1Name) p1Name->setText(single ? "YOU" : "P1");
  if (p2Name) p2Name->setText(single ? "CPU" : "P2");
  setClockText("");
}

void MatchHud::onDestroy() {
  // Another HUD may already have put itself in `current`; clearing it unchecked would drop that
  // one.
  if (current == this) current = nullptr;
}

float MatchHud::healthShare(float health, float startHealth) {
  // With a starting health of 100 the span is 10, so a health of 95 gives 0.5. The floor of 1
  // keeps the division valid when the starting health is 90 or less.
  const float span = std::max(startHealth - kCollapseHealth, 1.0f);
  return std::clamp((health - kCollapseHealth) / span, 0.0f, 1.0f);
}

Balance* MatchHud::balanceOf(const char* name, float& startHealth, bool& seen) {
  rb::SceneObject* fighter = engine().find(name);
  Balance* balance = fighter ? fighter->getComponent<Balance>() : nullptr;
  if (balance && !seen) {
    // A fighter's starting health is its template's; the first reading is taken before any
    // punch can land, since the bodies come in only when the bout starts.
    startHealth = balance->playerHealth;
    seen = true;
  }
  return balance;
}

void MatchHud::setClockText(const std::string& text) {
  if (!clockText) return;
  clockText->setText(text);
  clockText->object().setActive(!text.empty());
}

void MatchHud::onFrame() {
  // The score counts finished rounds; the round under way is the next one.
  const int blue = GlobalValues::blueScore;
  const int red = GlobalValues::redScore;
  if (scoreText) scoreText->setText(std::to_string(blue) + " - " + std::to_string(red));
  if (roundText) {
    const bool over = blue >= Punch::maxLimit || red >= Punch::maxLimit;
    // Scores of 2 and 1 make this round 4; once either side reaches the limit no round number is
    // shown.
    roundText->setText(over ? "FIRST TO " + std::to_string(Punch::maxLimit)
                            : "ROUND " + std::to_string(blue + red + 1) + "  \xC2\xB7  FIRST TO " +
                                  std::to_string(Punch::maxLimit));
  }
  if (Balance* b = balanceOf("Player1", p1Start_, p1Seen_))
    p1Share_ = healthShare(b->playerHealth, p1Start_);
  if (Balance* b = balanceOf("Player2", p2Start_, p2Seen_))
    p2Share_ = healthShare(b->playerHealth, p2Start_);
  // Player 1's bar empties toward the centre from the left, player 2's from the right.
  if (p1Fill) p1Fill->anchorMax.x = p1Share_;
  // A share of 0.25 puts the left anchor at 0.75 and leaves the right one alone.
  if (p2Fill) p2Fill->anchorMin.x = 1.0f - p2Share_;
}

void MatchHud::dumpState(rb::Json& out) const {
  // Health goes out as the bar's share from 0 to 1, not as the raw value.
  out["MatchHud"] = {{"p1Health", p1Share_},
                     {"p2Health", p2Share_},
                     {"score", scoreText ? scoreText->text() : std::string()},
                     {"round", roundText ? roundText->text() : std::string()},
                     {"clock", clockText ? clockText->text() : std::string()}};
}
