/*
 * Runs a round from the crouch to its result and chains rounds into a match by reloading the
 * scene. onFrame waits for both down flags in GlobalValues, swaps the animated figures for the
 * fighting ones, and later turns a raised ISGameOver into a score. onPhysicsStep counts the bout's
 * time and raises that same flag through timeUp when it runs out. The scores and maxLimit live
 * outside the object and so carry over from round to round. Once a side reaches the limit,
 * endOfMatch leads to the game-over panel or, after some losses to the computer, to a video offer
 * that can extend the match.
 */
#include "match/punch.h"
#include "platform/core/state_buffer.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

#include "front_end/coin_counter.h"
#include "front_end/toast.h"
#include "game_state/global_values.h"
#include "game_state/pref_keys.h"
#include "match/balance.h"
#include "match/controls.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/scene_object.h"
#include "platform/core/templates.h"
#include "platform/core/tween.h"
#include "platform/render/animation.h"
#include "platform/render/render_materials.h"
#include "platform/ui/ui.h"
#include "services/ads/ad_network_script.h"
#include "services/ads/ads_script.h"
#include "services/leaderboard/game_center.h"

namespace {

// watch() adds the handler under this name and unsubscribe() removes it by the same one.
constexpr std::string_view kVideoHandler = "videoAdWatched";

void setLabel(rb::UiText* label, const std::string& text) {
  if (label) label->setText(text);
}

// The whole label as a decimal integer; false for anything else (empty, words, overflow).
bool parseWholeInt(const std::string& text, int& out) {
  const char* begin = text.data();
  const char* end = begin + text.size();
  // For "12 coins" the parse stops after the digits: out already holds 12, yet the result is false
  // because ptr is short of the end. A caller must therefore reset its variable on false, as
  // ShowGameOverPanel does.
  const auto [ptr, ec] = std::from_chars(begin, end, out);
  return ec == std::errc() && ptr == end && !text.empty();
}

}  // namespace

const std::vector<std::string>& Punch::praiseWords() {
  static const std::vector<std::string> words{
      "Awesome!",   "Very Nice!",  "Great!",     "Excellent!",   "Outstanding!", "Brilliant!",
      "Fantastic!", "Amazing!",    "Wonderful!", "Perfect!",     "Super!",       "Smashing!",
      "Beautiful!", "Classic!",    "Marvelous!", "Sensational!", "Stellar!",     "Terrific!",
      "Premium!",   "Crazy!",      "Supreme!",   "Royal!",       "Gorgeous!",    "Exquisite!",
      "Glorious!",  "Impressive!", "Splendid!",  "Epic!"};
  return words;
}

Punch::~Punch() {
  unsubscribe();
}

void Punch::load(rb::FieldReader& fields) {
  allGrats = praiseWords();
  fields.readObject("p1b1", p1b1);
  fields.readObject("p1b2", p1b2);
  fields.readObject("p1b3", p1b3);
  fields.readObject("p1b4", p1b4);
  fields.readObject("p2b1", p2b1);
  fields.readObject("p2b2", p2b2);
  fields.readObject("p2b3", p2b3);
  fields.readObject("p2b4", p2b4);
  fields.readObject("scorePanel", scorePanel);
  fields.readComponent("redScore", redScore);
  fields.readComponent("blueScore", blueScore);
  fields.readComponent("scored", scored);
  fields.readObject("GameOverPanel", GameOverPanel);
  fields.readComponent("coins", coins);
  fields.read("player1m1", player1m1);
  fields.read("player1m2", player1m2);
  fields.read("player2m1", player2m1);
  fields.read("player2m2", player2m2);
  fields.read("tlist", tlist);
  // The list may be left out, and then onCreate changes no textures. If given, it needs three
  // names because onCreate uses entries 1 and 2.
  if (fields.has("tlist") && tlist.size() < 3)
    fields.fail("tlist", "expected at least 3 texture names");
  fields.readComponent("redScore1", redScore1);
  fields.readComponent("blueScore1", blueScore1);
  fields.readComponent("winStatus", winStatus);
  fields.readComponent("congratsMessage", congratsMessage);
  fields.readObject("watchVidePanel", watchVidePanel);
  fields.read("roundTime", roundTime);
  // Written as a negated comparison so that NaN, which fails every comparison, is refused too.
  if (!(roundTime > 0.0f) || !std::isfinite(roundTime))
    fields.fail("roundTime", "expected a number of seconds above 0");
  fields.readComponent("roundClock", roundClock);
  fields.readObject("timeBanner", timeBanner);
  fields.readComponent("decision", decision);
  fields.readComponent("finalScore", finalScore);
}

void Punch::onCreate() {
  // The names given to invoke() in this file are spelled as they are registered here, so a rename
  // has to change both places.
  registerOperation("Player1Down", [this] { Player1Down(); });
  registerOperation("Player1Up", [this] { Player1Up(); });
  registerOperation("Player2Down", [this] { Player2Down(); });
  registerOperation("Player2Up", [this] { Player2Up(); });
  registerOperation("SelfRestartGame", [this] { SelfRestartGame(); });
  registerOperation("TryShowFullScreenNow", [this] { TryShowFullScreenNow(); });
  registerOperation("ShowScorePanel", [this] { ShowScorePanel(); });
  registerOperation("ShowGameOverPanel", [this] { ShowGameOverPanel(); });
  registerOperation("EnableVideoPanel", [this] { EnableVideoPanel(); });
  registerOperation("DisableVideoPanel", [this] { DisableVideoPanel(); });
  registerOperation("WatchVideo", [this] { WatchVideo(); });
  registerOperation("cancelAd", [this] { cancelAd(); });

  // The scene's name alone decides the mode; the labels, the rewards and the video offer all
  // follow from it.
  isSingle = engine().sceneName() == "SingleMode";
  if (tlist.size() >= 3) {
    for (const std::string* name : {&player1m1, &player1m2})
      if (!name->empty())
        if (rb::Material* m = rb::findMaterial(engine(), *name))
          m->setTexture("_MainTex", tlist[1]);
    for (const std::string* name : {&player2m1, &player2m2})
      if (!name->empty())
        if (rb::Material* m = rb::findMaterial(engine(), *name))
          m->setTexture("_MainTex", tlist[2]);
  }
  setShown(p1b1, false);
  setShown(p1b2, false);
  setShown(p1b3, false);
  if (isSingle) {
    setShown(p1b4, true);
    // Nobody presses a crouch button for the computer, so its figure is sent down by a delayed
    // call.
    invoke("Player2Down", 1.0);
  } else {
    setShown(p2b1, false);
    setShown(p2b2, false);
    setShown(p2b3, false);
    setShown(p1b4, true);
    setShown(p2b4, true);
  }
  // ShowGameOverPanel later reads this text back as the number to count up from, so it has to stay
  // a bare integer.
  if (coins) coins->setText(std::to_string(GlobalValues::Coins()));
  setShown(timeBanner, false);
  showClock();
}

// 65 seconds gives 65 / 60 = 1 and 65 % 60 = 5, padded to "1:05".
std::string Punch::clockText(int seconds) {
  return fmt::format("{}:{:02}", seconds / 60, seconds % 60);
}

float Punch::roundSecondsLeft() const {
  return std::max(0.0f, roundTime - boutSeconds_);
}

void Punch::showClock() {
  if (!roundClock) return;
  // Whole seconds, rounded up, so the clock reads 0 only when the time is up.
  const int seconds = static_cast<int>(std::ceil(roundSecondsLeft()));
  // This runs each frame but touches the label only when the whole second changes. shownSeconds_
  // starts at -1, which no clamped time can equal, so the first call writes the text.
  if (seconds == shownSeconds_) return;
  shownSeconds_ = seconds;
  roundClock->setText(clockText(seconds));
  // The clock's slot in the HUD stays hidden until a round has a clock to show.
  roundClock->object().setActive(true);
}

void Punch::timeUp() {
  decidedOnTime_ = true;
  // From the bell on, a fall no longer decides the round.
  Balance::isGameOver = true;
  // A fighter without a Controls or LegsBalance counts as having no health. With 40 against 25 the
  // name reported is "p2", and endRound then gives the point to blue, which is player 1.
  const float h1 = FightingSumo1 && FightingSumo1->LegsBalance
                       ? FightingSumo1->LegsBalance->playerHealth
                       : 0.0f;
  const float h2 = FightingSumo2 && FightingSumo2->LegsBalance
                       ? FightingSumo2->LegsBalance->playerHealth
                       : 0.0f;
  // The loser is reported as a knock-out reports the fighter that went down; a draw names
  // nobody, so nobody scores.
  GlobalValues::PlayerDownName = h1 > h2 ? "p2" : h2 > h1 ? "p1" : "draw";
  // The score is not touched here: onFrame sees this flag and calls endRound, the same path a
  // knock-out takes.
  GlobalValues::ISGameOver = true;
  rb::log::info("Time! health {} to {}", h1, h2);
  std::string verdict;
  if (h1 == h2) {
    verdict = "Draw";
  } else if (h1 > h2) {
    verdict = isSingle ? "You win on points" : "Player1 wins on points";
  } else {
    verdict = isSingle ? "CPU wins on points" : "Player2 wins on points";
  }
  setLabel(decision, verdict);
  setShown(timeBanner, true);
}

void Punch::onDestroy() {
  unsubscribe();
}

void Punch::setShown(rb::SceneObject* object, bool shown) {
  if (object) object->setActive(shown);
}

// Finds the label by its position under GameOverPanel (child 0, then 1, then 1), not by name, so
// reordering those children changes what is found. A null result is fine, since setLabel skips it.
rb::UiText* Punch::scorerLabel() const {
  if (!GameOverPanel) return nullptr;
  rb::SceneObject* a = GameOverPanel->child(0);
  rb::SceneObject* b = a ? a->child(1) : nullptr;
  rb::SceneObject* c = b ? b->child(1) : nullptr;
  return c ? c->getComponent<rb::UiText>() : nullptr;
}

void Punch::Player1Down() {
  if (!GlobalValues::IsGameStart && Player1) Player1->setBool("Down", true);
}

// Once the GlobalValues flag for this player is set, letting go no longer raises the figure, so a
// completed crouch holds until the other side is down as well.
void Punch::Player1Up() {
  if (!GlobalValues::IsGameStart && !GlobalValues::Player1Down && Player1)
    Player1->setBool("Down", false);
}

void Punch::Player2Down() {
  if (!GlobalValues::IsGameStart && Player2) Player2->setBool("Down", true);
}

void Punch::Player2Up() {
  if (!GlobalValues::IsGameStart && !GlobalValues::Player2Down && Player2)
    Player2->setBool("Down", false);
}

void Punch::onFrame() {
  // Both sides must be down before the bout starts. Setting IsGameStart keeps this block from
  // running again and also turns the four crouch handlers into no-ops.
  if (!GlobalValues::IsGameStart && GlobalValues::Player1Down && GlobalValues::Player2Down) {
    if (FightingSumo1) FightingSumo1->ActivateSumo();
    if (FightingSumo2) FightingSumo2->ActivateSumo();
    if (Player1) Player1->object().setActive(false);
    if (Player2) Player2->object().setActive(false);
    GlobalValues::IsGameStart = true;
    GlobalValues::Player1Down = false;
    GlobalValues::Player2Down = false;
    setShown(p1b1, true);
    setShown(p1b2, true);
    setShown(p1b3, true);
    if (isSingle) {
      setShown(p1b4, false);
    } else {
      setShown(p2b1, true);
      setShown(p2b2, true);
      setShown(p2b3, true);
      setShown(p1b4, false);
      setShown(p2b4, false);
    }
  }
  showClock();
  // endRound clears the flag it was called for, so one raised result scores one point, not one in
  // each following frame.
  if (GlobalValues::ISGameOver) endRound();
}

// The round clock runs on the physics steps, the fight's own fixed time, so that the bell
// rings at the same step of the fight however the frames fall (a replay fed other frame times,
// a slow machine); a paused game takes no step, so the clock stands still.
void Punch::onPhysicsStep() {
  // A knock-out that has raised the flag but is not yet scored already stops the clock, so timeUp
  // cannot overwrite its result.
  if (!GlobalValues::IsGameStart || roundOver_ || GlobalValues::ISGameOver) return;
  boutSteps_ += 1;
  // The time is the step count times the step length, not a running sum, so rounding errors do not
  // pile up. With steps of 0.02 seconds, a 90 second bout takes about 4500 of them.
  boutSeconds_ = static_cast<float>(static_cast<double>(boutSteps_) * engine().fixedDeltaTime());
  if (boutSeconds_ >= roundTime) {
    boutSeconds_ = roundTime;
    timeUp();
  }
}

void Punch::endRound() {
  roundOver_ = true;
  GlobalValues::ISGameOver = false;
  // Slow motion for the result; WatchVideo sets the scale back to 1.
  engine().setTimeScale(0.2);
  // PlayerDownName names the loser, so "p1" scores for red, the side of player 2 or the computer,
  // and "p2" scores for blue.
  if (GlobalValues::PlayerDownName == "p1") {
    GlobalValues::redScore += 1;
    setLabel(scored, isSingle ? "CPU Scored!" : "Player2 Scored!");
    setLabel(scorerLabel(), "Player2 Scored!");
  } else if (GlobalValues::PlayerDownName == "p2") {
    GlobalValues::blueScore += 1;
    setLabel(scored, isSingle ? "You Scored!" : "Player1 Scored!");
    setLabel(scorerLabel(), "Player1 Scored!");
  } else if (decidedOnTime_) {
    // A drawn round scores for neither and is played again in a fresh round.
    setLabel(scored, "Draw: no score");
  }
  // With a limit of 3, a score of 2 to 2 plays another round and 3 to 2 ends the match.
  if (GlobalValues::redScore < maxLimit && GlobalValues::blueScore < maxLimit) {
    setLabel(redScore, std::to_string(GlobalValues::redScore));
    setLabel(blueScore, std::to_string(GlobalValues::blueScore));
    setShown(scorePanel, true);
    invoke("SelfRestartGame", 1.0);
  } else {
    endOfMatch();
  }
}

void Punch::endOfMatch() {
  setLabel(redScore1, std::to_string(GlobalValues::redScore));
  setLabel(blueScore1, std::to_string(GlobalValues::blueScore));
  const bool lost = GlobalValues::redScore > GlobalValues::blueScore;
  if (lost) {
    setLabel(winStatus, isSingle ? "You Lose!" : "Player2 Won!");
    if (isSingle) PrefKeys::winStreak.set(0);
  } else if (isSingle) {
    // The word comes from the engine's own generator, whose state a replay restores, so a replayed
    // win can draw the same word. An empty list gives an empty message.
    std::string word = allGrats.empty()
                           ? std::string()
                           : allGrats[static_cast<std::size_t>(engine().random().intExclusive(
                                 0, static_cast<int>(allGrats.size())))];
    std::transform(word.begin(), word.end(), word.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    setLabel(congratsMessage, word);
    if (congratsMessage) congratsMessage->object().setActive(true);
    setLabel(winStatus, "You Won!");
    if (!GlobalValues::setScore(
            GlobalValues::addCapped(GlobalValues::Score(), 1, GlobalValues::scoreCap))) {
      rb::log::error("Punch: the single-player win was not saved");
    }
    // The best run of wins against the computer is what the leaderboard ranks; it is
    // reported after every won match (the board keeps each player's best). Both stay under
    // the same cap as the win count.
    const int streak = GlobalValues::addCapped(PrefKeys::winStreak.get(), 1, GlobalValues::scoreCap);
    PrefKeys::winStreak.set(streak);
    // With a stored best of 6 and a streak that has just become 5, the best stays 6 and 6 is what
    // gets uploaded. A lost match sets only the streak to 0.
    const int best = std::max(streak, PrefKeys::bestWinStreak.get());
    PrefKeys::bestWinStreak.set(best);
    GameCenter::uploadDataToGameCenter(best);
  } else {
    setLabel(winStatus, "Player1 Won!");
  }
  // Hides the parent of p1b1, and with it everything else placed under that parent.
  if (p1b1 && p1b1->parent()) p1b1->parent()->setActive(false);
  const bool videoLoaded = Ads_Script::current && Ads_Script::current->ads &&
                           Ads_Script::current->ads->checkIsVideoLoaded();
  // A granted video raises maxLimit to 5, so the test for 3 keeps a continued match from being
  // offered another.
  if (videoLoaded && isSingle && lost && maxLimit == 3) {
    // The offer keeps the score, so it shows the score it keeps: the end-of-match panel with
    // its own score only comes after the offer.
    setLabel(finalScore, "You " + std::to_string(GlobalValues::blueScore) + " - " +
                             std::to_string(GlobalValues::redScore) + " CPU");
    invoke("EnableVideoPanel", 0.5);
  } else {
    invoke("ShowGameOverPanel", 0.8);
    // The labels above already hold their text, so the scores can be cleared for the next match.
    // The other branch leaves them alone because a continue plays on from them.
    GlobalValues::redScore = 0;
    GlobalValues::blueScore = 0;
  }
}

// Reloading the current scene gives the next round a fresh clock, while the scores stay in
// GlobalValues.
void Punch::SelfRestartGame() {
  GlobalValues::cameraReached = false;
  TryShowFullScreenNow();
  engine().loadScene(engine().sceneName());
}

void Punch::TryShowFullScreenNow() {
  // A stored count spaces out the adverts. From 0, two calls only raise it to 2 and the third
  // shows an advert and sets it to 1; after that every second call shows one.
  const int value = PrefKeys::showad.get();
  if (value < 2) {
    PrefKeys::showad.set(value + 1);
    return;
  }
  PrefKeys::showad.set(1);
  if (Ads_Script::current) Ads_Script::current->ShowFullScreenAd();
}

void Punch::ShowScorePanel() {
  if (congratsMessage) congratsMessage->object().setActive(false);
  setShown(scorePanel, true);
  invoke("SelfRestartGame", 1.0);
}

void Punch::ShowGameOverPanel() {
  GlobalValues::numberOfScreens += 1;
  if (congratsMessage) congratsMessage->object().setActive(false);
  setShown(GameOverPanel, true);
  // The reward hangs on the exact text that endOfMatch writes for a single-player win, so changing
  // "You Won!" in one place only would stop the payment.
  if (!isSingle || !winStatus || winStatus->text() != "You Won!") return;
  const int before = GlobalValues::Coins();
  int from = before;
  // The label should hold the balance shown since the scene started; if something else has
  // written to it, count up from the stored balance rather than fail.
  if (coins && !parseWholeInt(coins->text(), from)) from = before;
  // The new balance builds on the stored coins, not on the label, which only supplies the start of
  // the count-up.
  const int balance = GlobalValues::addCapped(before, 50, GlobalValues::coinCap);
  // The reward is shown only once the disk holds it; a refused save leaves the label and the
  // balance as they were and says so.
  if (!GlobalValues::setCoins(balance)) {
    rb::log::error("Punch: the reward of 50 coins was not saved, so it was not paid");
    if (Toast::current) Toast::current->Show(Toast::kNotSaved, Toast::kNotSavedSeconds);
    return;
  }
  if (coins) {
    CoinCounter::start(engine(), object(), *coins, from, balance);
    coins->setText(std::to_string(balance));
  }
  if (Toast::current) Toast::current->Show("You have been rewarded with 50 coins.", 1.5f);
}

void Punch::EnableVideoPanel() {
  setShown(watchVidePanel, true);
}

void Punch::DisableVideoPanel() {
  setShown(watchVidePanel, false);
}

void Punch::WatchVideo() {
  engine().setTimeScale(1.0);
  DisableVideoPanel();
  if (watchVideoEnable) {
    // Cleared before the request so that a second press cannot start another video. watch() sets
    // it again if no video can be shown, and videoAdWatched does so once a result arrives.
    watchVideoEnable = false;
    watch();
  }
}

void Punch::watch() {
  AdNetworkScript* ads = Ads_Script::current ? Ads_Script::current->ads : nullptr;
  if (ads && ads->checkIsVideoLoaded()) {
    // The handler captures this object, so it is added once and must be removed before the object
    // goes away; unsubscribe() does that.
    if (!subscribed_) {
      AdNetworkScript::VideoDone.add(this, std::string(kVideoHandler),
                                     [this](bool watched) { videoAdWatched(watched); });
      subscribed_ = true;
    }
    // A mark left from an earlier video would make a decline of this one look like the closing
    // after a reward.
    rewardReported_ = false;
    if (!Ads_Script::current->ShowRewardedVideoAd()) {
      watchVideoEnable = true;
      rb::log::info("Sorry! cannot show advertisement at this time");
    }
  } else {
    watchVideoEnable = true;
    rb::log::info("Sorry! no advertisement available at this time");
  }
}

// A report of true followed by false grants the continue, and the false only clears the mark. A
// false with no reward before it is a decline and ends the match through cancelAd.
void Punch::videoAdWatched(bool watched) {
  if (watched) {
    rewardReported_ = true;
    // The scores were not cleared, so a match lost 2 to 3 resumes at 2 to 3 and now runs to 5.
    maxLimit = 5;
    invoke("SelfRestartGame", 0.3);
  } else if (rewardReported_) {
    // The closing of a video whose reward has already been granted: the continue stands.
    rewardReported_ = false;
  } else {
    cancelAd();
  }
  watchVideoEnable = true;
}

// Declining finishes what endOfMatch held back for the offer: the game-over panel is scheduled and
// the scores go to 0. The panel's score labels were filled earlier and keep the final result.
void Punch::cancelAd() {
  TryShowFullScreenNow();
  invoke("ShowGameOverPanel", 0.8);
  GlobalValues::redScore = 0;
  GlobalValues::blueScore = 0;
  DisableVideoPanel();
}

// Called from both onDestroy and the destructor; subscribed_ makes the second call do nothing.
void Punch::unsubscribe() {
  if (!subscribed_) return;
  AdNetworkScript::VideoDone.remove(this, kVideoHandler);
  subscribed_ = false;
}

void Punch::dumpState(rb::Json& out) const {
  // A panel that is active itself but sits under a hidden parent is reported as not shown.
  auto shown = [](const rb::SceneObject* o) { return o != nullptr && o->activeInHierarchy(); };
  out["Punch"] = {{"maxLimit", maxLimit},
                  {"isSingle", isSingle},
                  {"watchVideoEnable", watchVideoEnable},
                  {"scorePanel", shown(scorePanel)},
                  {"GameOverPanel", shown(GameOverPanel)},
                  {"watchVidePanel", shown(watchVidePanel)},
                  {"winStatus", winStatus ? winStatus->text() : std::string()},
                  {"scored", scored ? scored->text() : std::string()},
                  {"congratsMessage", congratsMessage ? congratsMessage->text() : std::string()},
                  {"coins", coins ? coins->text() : std::string()},
                  {"roundSecondsLeft", roundSecondsLeft()},
                  {"decidedOnTime", decidedOnTime_}};
}

// restoreState reads these values back in the same order, so a field added, removed or moved in
// one list needs the same change in the other. The static maxLimit and subscribed_ are not among
// them.
void Punch::saveState(rb::StateWriter& out) const { out.putAll(watchVideoEnable, isSingle, roundTime, rewardReported_, boutSeconds_, boutSteps_, roundOver_, decidedOnTime_, shownSeconds_); }
void Punch::restoreState(rb::StateReader& in) { in.getAll(watchVideoEnable, isSingle, roundTime, rewardReported_, boutSeconds_, boutSteps_, roundOver_, decidedOnTime_, shownSeconds_); }
