/*
 * Runs the home screen: picking a mode, fighters and an arena, and unlocking entries with coins,
 * which a rewarded video can top up. Layout events and timers arrive as named operations that
 * switch panels and write the choices into GlobalValues. A page turn copies the lock state from
 * the status lists ("1" locked, "0" owned) into badges on the select button, and the select
 * handlers then decide by those badges. A locked entry opens the confirmation panel, and
 * processConfirmation works out from that panel's text what was asked before purchaseItem stores
 * the result and updates the screen.
 */
#include "front_end/home_script.h"

#include "front_end/settings_menu.h"

#include <spdlog/fmt/fmt.h>

#include <charconv>
#include <cmath>

#include "front_end/coin_counter.h"
#include "front_end/sound_manager.h"
#include "front_end/toast.h"
#include "game_state/global_values.h"
#include "game_state/pref_keys.h"
#include "game_state/unlock_list.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/templates.h"
#include "platform/phone/url_opener.h"
#include "platform/storage/pref_store.h"
#include "services/ads/ad_network_script.h"
#include "services/ads/ads_script.h"
#include "services/leaderboard/game_center.h"
#include "services/sharing/sharing.h"
#include "services/store_links/most_used_method.h"

namespace {

// Empty entries are kept so that positions still match ids: "0,,1" gives three entries, and an
// empty string gives one empty entry.
std::vector<std::string> split(const std::string& list) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = list.find(',', start);
    out.push_back(
        list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

// The reverse of split: a comma goes before each entry but the first, so {"0", "1"} becomes "0,1"
// again.
std::string join(const std::vector<std::string>& entries) {
  std::string out;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (i) out += ',';
    out += entries[i];
  }
  return out;
}

// An index outside the list matches nothing, so such an entry counts as neither locked nor owned,
// and list[index] is reached only after both bounds have been checked.
bool entryIs(const std::vector<std::string>& list, int index, const char* value) {
  return index >= 0 && static_cast<std::size_t>(index) < list.size() && list[index] == value;
}

void setActive(rb::SceneObject* object, bool active) {
  if (object) object->setActive(active);
}

// A null object passes straight through, so calls can be nested to walk down the layout, and
// setActive then ignores a branch whose root was not set.
rb::SceneObject* childOf(rb::SceneObject* object, std::size_t index) {
  return object ? object->child(index) : nullptr;
}

rb::UiPagedScroller* scrollerOf(rb::SceneObject* object) {
  return object ? object->getComponent<rb::UiPagedScroller>() : nullptr;
}

// The scroller a page-changed handler is called for: the event's source.
rb::SceneObject* eventSource() {
  // Without a current event the result is null, which pageOf reads as page 0.
  const rb::UiEvent* event = rb::UiEvent::current();
  return event ? event->source : nullptr;
}

// Returns a copy of the event's text, or an empty string when no event is being handled.
// SetDifficulty, selectionBackClicked and on_p_SelectClick get their argument this way.
std::string eventArgument() {
  const rb::UiEvent* event = rb::UiEvent::current();
  return event ? std::string(event->argument) : std::string();
}

}  // namespace

// The strings are the interface here: this class passes the same names to invoke, invokeRepeating
// and cancelInvoke, so each must stay spelt as it is, "iconListAnimatioin" included, unless its
// callers change too. Operations that need an argument or a source read it from the current event
// at the moment they run.
HomeScript::HomeScript() {
  registerOperation("SingleMode", [this] { SingleMode(); });
  registerOperation("VsMode", [this] { VsMode(); });
  registerOperation("selectionBackClicked", [this] { selectionBackClicked(eventArgument()); });
  registerOperation("arenaBackClicked", [this] { arenaBackClicked(); });
  registerOperation("Soundchanger", [this] { Soundchanger(); });
  registerOperation("UpdateSoundIcons", [this] { UpdateSoundIcons(); });
  registerOperation("RateUs", [this] { RateUs(); });
  registerOperation("LikeUs", [this] { LikeUs(); });
  registerOperation("ShareUs", [this] { ShareUs(); });
  registerOperation("ShowLeaderboard", [this] { ShowLeaderboard(); });
  registerOperation("openRatingPanel", [this] { openRatingPanel(); });
  registerOperation("openPanel", [this] { openPanel(); });
  registerOperation("closePanel", [this] { closePanel(); });
  registerOperation("iconListAnimatioin", [this] { iconListAnimatioin(); });
  registerOperation("changebackground", [this] { changebackground(); });
  registerOperation("background", [this] { background(); });
  registerOperation("pageChanged", [this] { pageChanged(eventSource()); });
  registerOperation("p2Changed", [this] { p2Changed(eventSource()); });
  registerOperation("arenaPageChanged", [this] { arenaPageChanged(eventSource()); });
  registerOperation("selectArena", [this] { selectArena(); });
  registerOperation("on_p_SelectClick", [this] { on_p_SelectClick(eventArgument()); });
  registerOperation("OnDeselectPlayer1", [this] { OnDeselectPlayer1(); });
  registerOperation("OnDeselectPlayer2", [this] { OnDeselectPlayer2(); });
  registerOperation("resetDoubleSelection", [this] { resetDoubleSelection(); });
  registerOperation("disableDoublePanel", [this] { disableDoublePanel(); });
  registerOperation("startGame", [this] { startGame(); });
  registerOperation("processConfirmation", [this] { processConfirmation(); });
  registerOperation("hideConfirmation", [this] { hideConfirmation(); });
  registerOperation("get_free_coins", [this] { get_free_coins(); });
  registerOperation("onCancelWatchAds", [this] { onCancelWatchAds(); });
  registerOperation("closeCustomAdsPanel", [this] { closeCustomAdsPanel(); });
  registerOperation("backClicked", [this] { backClicked(); });
  registerOperation("openQuitPanel", [this] { openQuitPanel(); });
  registerOperation("quitGame", [this] { quitGame(); });
  registerOperation("closeQuitPanel", [this] { closeQuitPanel(); });
  registerOperation("SetDifficulty", [this] { SetDifficulty(eventArgument()); });
}

HomeScript::~HomeScript() {
  // The reward registration never outlives the home screen, so a reward earned later in a
  // match cannot reach a destroyed behaviour.
  if (videoRegistered_) AdNetworkScript::VideoDone.remove(this, "videoAdWatched");
}

// The quoted names are keys in the layout data, so they change together with that data. An object
// may be left null; the code below reaches these fields through setActive, childOf or a null
// check.
void HomeScript::load(rb::FieldReader& fields) {
  fields.readTemplate("bg_sound", bg_sound);
  fields.readTemplate("Ads", Ads);
  fields.readObject("homePanel", homePanel);
  fields.readObject("singlePanel", singlePanel);
  fields.readObject("doublePanel", doublePanel);
  fields.readObject("arenaPanel", arenaPanel);
  fields.readObject("ratingPanel", ratingPanel);
  fields.readObject("customAdsPanel", customAdsPanel);
  fields.readObject("music_on", music_on);
  fields.readObject("music_off", music_off);
  fields.readComponent("coins", coins);
  fields.read("icon", icon);
  fields.read("backgroundSprites", backgroundSprites);
  fields.read("ChangedSprites", ChangedSprites);
  fields.readObject("sContent", sContent);
  fields.readObject("dsContent", dsContent);
  fields.readObject("ddContent", ddContent);
  fields.readObject("arContent", arContent);
  fields.readObject("sBtn", sBtn);
  fields.readObject("dsBtn", dsBtn);
  fields.readObject("ddBtn", ddBtn);
  fields.readObject("arBtn", arBtn);
  fields.readObject("sOverlay", sOverlay);
  fields.readObject("ssOverlay", ssOverlay);
  fields.readObject("dsOverlay", dsOverlay);
  fields.readObject("arOverlay", arOverlay);
  fields.readObject("p1Tx", p1Tx);
  fields.readObject("p2Tx", p2Tx);
  fields.readObject("p1nBtn", p1nBtn);
  fields.readObject("p1pBtn", p1pBtn);
  fields.readObject("p2nBtn", p2nBtn);
  fields.readObject("p2pBtn", p2pBtn);
  fields.readObject("p1scroll", p1scroll);
  fields.readObject("p2scroll", p2scroll);
  fields.readObject("p1tick", p1tick);
  fields.readObject("p2tick", p2tick);
  fields.readObject("confirmPanel", confirmPanel);
  fields.readComponent("confirmationTx", confirmationTx);
  fields.readObject("watchAdspanel", watchAdspanel);
  fields.readObject("quitPanel", quitPanel);
  fields.readObject("easyBtn", easyBtn);
  fields.readObject("normalBtn", normalBtn);
  fields.readObject("hardBtn", hardBtn);
}

void HomeScript::onStart() {
  rb::Engine& e = engine();
  // Both times are drawn once, so the icon wave keeps one interval for the whole visit: with 3.5
  // and 5.0 it runs at 3.5, 8.5 and 13.5 seconds.
  const float first = e.random().floatInclusive(3.0f, 4.0f);
  const float repeat = e.random().floatInclusive(4.0f, 6.0f);
  invokeRepeating("iconListAnimatioin", first, repeat);
  invokeRepeating("changebackground", 1.0, 1.0);

  // The stored lists are the player's save data: a short, long or damaged one is read the
  // foundation's way (a missing or unreadable entry is locked) so that no index is ever out
  // of range below.
  playerStatus = split(UnlockList::normalise(GlobalValues::Players(), GlobalValues::fighterCount));
  arenaStatus = split(UnlockList::normalise(GlobalValues::Arenas(), GlobalValues::arenaCount));

  // The clock goes back to normal speed here, whatever time scale was set before this screen
  // started.
  e.setTimeScale(1.0);

  // The ads object is marked to survive scene loads, so a later visit that finds
  // Ads_Script::current set neither makes a second one nor opens customAdsPanel again.
  if (!Ads_Script::current) {
    setActive(customAdsPanel, true);
    if (rb::SceneObject* ads = e.instantiate(Ads)) {
      ads->setName("Ads");
      ads->setSurvivesLoads(true);
    }
  }
  // The same scheme as for the ads object. It has to come before UpdateSoundIcons, which asks the
  // sound manager first and turns to the stored preference only when there is none.
  if (!SoundManager::current) {
    if (rb::SceneObject* sound = e.instantiate(bg_sound)) {
      sound->setName("Sound");
      sound->setSurvivesLoads(true);
    }
  }
  // Writing the stored balance now means the counter that onFrame starts has no distance to cover,
  // instead of counting up from the layout's own text.
  if (coins) coins->setText(std::to_string(GlobalValues::Coins()));
  UpdateSoundIcons();
  UpdateDifficultyButtons();
  // The three fighter strips share one status list, so a fighter owned in one is shown as owned in
  // all of them. Both lists must have been read by this point.
  updateSelection(sContent, playerStatus);
  updateSelection(dsContent, playerStatus);
  updateSelection(ddContent, playerStatus);
  updateSelection(arContent, arenaStatus);
  // The layout offers the rating panel on every home visit, once the screen has settled; the
  // panel's own rule decides whether it opens.
  invoke("openRatingPanel", 1.0);
}

// Each frame starts a count from the number on the label to the stored balance, so a change of
// balance made anywhere reaches the label without a call to this class. When the two agree, the
// same number is simply written again.
void HomeScript::onFrame() {
  startCounterTween(shownCoins(), GlobalValues::Coins(), false);
  // The back key closes an open settings screen first; otherwise it steps back.
  if (engine().input().backPressed() && !SettingsMenu::ownsBackKey(engine()) &&
      !(otherBackKeyOwner && otherBackKeyOwner(engine())))
    backClicked();
}

void HomeScript::backClicked() {
  // The test is activeInHierarchy and not activeSelf, so a panel that is switched on under a
  // hidden parent does not swallow the key press.
  auto shown = [](const rb::SceneObject* o) { return o != nullptr && o->activeInHierarchy(); };
  // Dialogs first, topmost first, as they are drawn over the screens; then the screens, each
  // back to where the player came from, as its own back button leads.
  if (shown(quitPanel)) {
    // With the quit question already open, back dismisses it and does not quit; quitting takes a
    // call to quitGame.
    closeQuitPanel();
  } else if (shown(confirmPanel)) {
    hideConfirmation();
  } else if (shown(watchAdspanel)) {
    onCancelWatchAds();
  } else if (shown(ratingPanel)) {
    closePanel();
  } else if (shown(customAdsPanel)) {
    closeCustomAdsPanel();
  } else if (shown(arenaPanel)) {
    arenaBackClicked();
  } else if (shown(singlePanel)) {
    selectionBackClicked("single");
  } else if (shown(doublePanel)) {
    selectionBackClicked("double");
  } else {
    // Reached when no dialog or selection screen is visible, which leaves the home panel itself
    // with nowhere further back to go.
    openQuitPanel();
  }
}

void HomeScript::openQuitPanel() {
#if defined(__EMSCRIPTEN__)
  // A web page cannot close itself, so the browser has nothing to quit and asks nothing.
  return;
#else
  click();
  setActive(quitPanel, true);
#endif
}

void HomeScript::quitGame() {
  click();
  engine().quit();
}

void HomeScript::closeQuitPanel() {
  click();
  setActive(quitPanel, false);
}

// Clearing the flag after the removal keeps the destructor, which makes the same check, from
// removing the registration a second time.
void HomeScript::onDestroy() {
  if (videoRegistered_) {
    AdNetworkScript::VideoDone.remove(this, "videoAdWatched");
    videoRegistered_ = false;
  }
}

// Reads the number the player sees at this moment, which may be partway through a count. The whole
// text has to be one integer: "1,200" stops at the comma, and an empty, overflowing or missing
// label fails as well; in those cases the stored balance is returned.
int HomeScript::shownCoins() const {
  if (!coins) return GlobalValues::Coins();
  const std::string& text = coins->text();
  int value = 0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end || text.empty()) return GlobalValues::Coins();
  return value;
}

// logElapsed makes every step of the count write a log line, so onFrame, which starts a count each
// frame, passes false, while purchases and rewards pass true. The step captures the engine pointer
// and not this behaviour.
void HomeScript::startCounterTween(int from, int to, bool logElapsed) {
  if (!coins) return;
  rb::Engine* e = &engine();
  std::function<void()> onStep;
  if (logElapsed) onStep = [e] { rb::log::info("Elapsed Time: {}", e->unscaledTime()); };
  CoinCounter::start(*e, object(), *coins, from, to, std::move(onStep));
}

// Tells the player that the store refused a save. processConfirmation calls it when
// purchaseRefused_ is set, as opposed to when the coins do not suffice.
void HomeScript::showNotSaved() {
  if (Toast::current)
    Toast::current->Show(Toast::kNotSaved, Toast::kNotSavedSeconds);
  else
    rb::log::error("HomeScript: the scene has no toast for '{}'", Toast::kNotSaved);
}

void HomeScript::click() {
  if (SoundManager::current) SoundManager::current->Play(0);
}

// ---- Screens ----

void HomeScript::SetDifficulty(const std::string& level) {
  click();
  const auto chosen = difficultyFromName(level);
  if (!chosen) {
    // Only the layout passes this text; a wrong one is its mistake, and the stored level stays.
    rb::log::error("SetDifficulty: unknown level '{}'", level);
    return;
  }
  // The level is stored first because UpdateDifficultyButtons reads it back from GlobalValues to
  // decide which button to mark.
  GlobalValues::setDifficulty(*chosen);
  UpdateDifficultyButtons();
}

// The mark is child 1 of each button. It is switched on for the stored level and off for the other
// two, so one pass is enough after any change; a button with fewer than two children has no mark
// and is skipped.
void HomeScript::UpdateDifficultyButtons() {
  const Difficulty level = GlobalValues::Difficulty();
  const std::pair<rb::SceneObject*, Difficulty> buttons[] = {
      {easyBtn, Difficulty::Easy}, {normalBtn, Difficulty::Normal}, {hardBtn, Difficulty::Hard}};
  for (const auto& [button, value] : buttons)
    if (button && button->childCount() > 1) button->child(1)->setActive(value == level);
}

void HomeScript::SingleMode() {
  click();
  // Whichever navigation comes last wins: a switch still pending from the two-player screen
  // would show a second screen beside this one.
  cancelInvoke("disableDoublePanel");
  // This flag outlives the panel switch: arenaBackClicked uses it to choose the screen to return
  // to, and startGame to choose the scene to load.
  isSingle = true;
  setActive(homePanel, false);
  setActive(singlePanel, true);
}

void HomeScript::VsMode() {
  // isSingle is not touched in this method; selectionBackClicked clears it on the way home from
  // the single-player screen.
  cancelInvoke("disableDoublePanel");
  // This also shows the two-player panel, so just the home panel is left to hide.
  resetDoubleSelection();
  click();
  setActive(homePanel, false);
}

// "single" hides the single-player panel; any other text hides the two-player one. Both ways lead
// to the home panel with isSingle cleared.
void HomeScript::selectionBackClicked(const std::string& pSelection) {
  click();
  // Both players may have confirmed just before one pressed back: the switch to the arena
  // screen they scheduled must not open it over the home screen.
  cancelInvoke("disableDoublePanel");
  setActive(homePanel, true);
  isSingle = false;
  if (pSelection == "single")
    setActive(singlePanel, false);
  else
    setActive(doublePanel, false);
}

// Going back in two-player mode undoes both confirmations. If p1Selected and p2Selected stayed
// set, the next confirmation by one player would schedule the arena screen without waiting for the
// other.
void HomeScript::arenaBackClicked() {
  click();
  cancelInvoke("disableDoublePanel");
  setActive(arenaPanel, false);
  if (isSingle)
    setActive(singlePanel, true);
  else
    resetDoubleSelection();
}

// The icons are refreshed after the switch because they are drawn from the sound manager's current
// state. Without a sound manager nothing is switched, and the icons show the stored preference.
void HomeScript::Soundchanger() {
  if (SoundManager::current) SoundManager::current->isSound(!SoundManager::current->isSound());
  UpdateSoundIcons();
}

void HomeScript::UpdateSoundIcons() {
  // A stored value of 0 means off and anything else means on, as the vsync preference is read too.
  // One of the two icons is shown and the other hidden, so both calls below are needed.
  const bool on =
      SoundManager::current ? SoundManager::current->isSound() : PrefKeys::sound.get() != 0;
  setActive(music_on, on);
  setActive(music_off, !on);
}

void HomeScript::RateUs() {
  click();
  if (MostUsedMethod* links = MostUsedMethod::Instance()) Toast::openLink(links->getRateUsLink());
  // openRatingPanel checks this value, so once it is set the rating panel no longer opens by
  // itself.
  PrefKeys::remindLater.set(1);
}

void HomeScript::LikeUs() {
  click();
  if (MostUsedMethod* links = MostUsedMethod::Instance()) Toast::openLink(links->getlikeUsLink());
}

void HomeScript::ShareUs() {
  click();
  if (!Sharing::sharing) {
    rb::log::error("HomeScript: the scene has no sharing behaviour");
    return;
  }
  // The icon field is a picture's name, looked up among the engine's loaded images at the moment
  // of sharing.
  Sharing::sharing->ShareScreenshotWithText(engine().images().get(icon));
}

void HomeScript::ShowLeaderboard() {
  click();
  GameCenter::showLeaderboard();
}

void HomeScript::openRatingPanel() {
  // The panel opens by itself just when the count stands at exactly 3 and remindLater is 0. The
  // increment below moves the count to 4, so a second call does nothing.
  if (GlobalValues::numberOfScreens != 3 || PrefKeys::remindLater.get() != 0) return;
  ++GlobalValues::numberOfScreens;
  openPanel();
}

void HomeScript::openPanel() {
  setActive(ratingPanel, true);
}

void HomeScript::closePanel() {
  click();
  setActive(ratingPanel, false);
}

// Sends a pulse along the icons, which are the children of the home panel's fourth child;
// reordering that panel's children in the layout would make this animate something else.
void HomeScript::iconListAnimatioin() {
  rb::SceneObject* icons = childOf(homePanel, 3);
  if (!icons) return;
  for (std::size_t i = 0; i < icons->childCount(); ++i) {
    rb::SceneObject* iconObject = icons->child(i);
    // The id is captured in place of the pointer, since the icon may be destroyed before its tween
    // completes; the lookup then finds nothing and the shrinking half is skipped.
    const std::uint64_t id = iconObject->id();
    rb::TweenDef def;
    def.duration = 0.33;
    // Each icon starts 0.07 seconds after the one before it. The third (i = 2) starts at 0.14, is
    // at its largest at 0.47, and scalingDownAnimation brings it back to size by about 0.80.
    def.delay = static_cast<double>(i) * 0.07;
    def.ease = rb::Ease::Linear;
    def.onComplete = [this, id] {
      if (rb::SceneObject* o = engine().objectById(id)) scalingDownAnimation(*o);
    };
    engine().tweens().scaleTo(*iconObject, rb::Vec3(1.13f), def);
  }
}

void HomeScript::scalingDownAnimation(rb::SceneObject& iconObject) {
  rb::TweenDef def;
  def.duration = 0.33;
  def.ease = rb::Ease::Linear;
  engine().tweens().scaleTo(iconObject, rb::Vec3(1.0f), def);
}

// onStart repeats this every second, and each run schedules background half a second later, so the
// two pictures alternate every half second. The image sits on the home panel's parent, and an
// empty sprite list leaves the picture as it is.
void HomeScript::changebackground() {
  rb::SceneObject* holder = homePanel ? homePanel->parent() : nullptr;
  if (rb::UiImage* image = holder ? holder->getComponent<rb::UiImage>() : nullptr)
    if (!backgroundSprites.empty()) image->setSprite(backgroundSprites[0]);
  invoke("background", 0.5);
}

void HomeScript::background() {
  rb::SceneObject* holder = homePanel ? homePanel->parent() : nullptr;
  if (rb::UiImage* image = holder ? holder->getComponent<rb::UiImage>() : nullptr)
    if (!ChangedSprites.empty()) image->setSprite(ChangedSprites[0]);
}

// The message is taken by value because the coroutine is suspended at co_await and goes on after
// the caller's expression has ended; a reference to a temporary string would dangle by then.
rb::Routine HomeScript::showToast(std::string mes, float delay) {
  co_await rb::WaitSeconds{delay};
  if (Toast::current)
    Toast::current->Show(mes, 1.5f);
  else
    rb::log::error("HomeScript: the scene has no toast for '{}'", mes);
}

// ---- Selection ----

int HomeScript::pageOf(rb::SceneObject* content) {
  rb::UiPagedScroller* s = scrollerOf(content);
  // Page numbers double as fighter and arena ids throughout this class, so the order of the pages
  // in the layout must match the order of the price tables and stored lists. An object without a
  // scroller counts as page 0.
  return s ? s->currentPage() : 0;
}

// Looks at the badge's own switch and not at its parents, so the answer holds even while the panel
// around it is hidden. The select handlers use it as their test for a locked entry: child 0 is the
// price badge, and child 2 the badge for an unlock by rating or liking.
bool HomeScript::badgeVisible(rb::SceneObject* button, int child) {
  rb::SceneObject* badge = childOf(button, static_cast<std::size_t>(child));
  return badge && badge->activeSelf();
}

// Child 0 of the contents holds the pages, and child 1 of each page is its lock mark. Marks are
// only ever removed: with "0,1,0" pages 0 and 2 lose theirs and page 1 keeps what the layout gave
// it. That makes it fine to call again after a purchase.
void HomeScript::updateSelection(rb::SceneObject* contents,
                                 const std::vector<std::string>& checkMe) {
  rb::SceneObject* pages = childOf(contents, 0);
  if (!pages) return;
  for (std::size_t i = 0; i < pages->childCount(); ++i)
    if (i < checkMe.size() && checkMe[i] == "0") setActive(childOf(pages->child(i), 1), false);
}

// Puts a select button into its locked state. On the button, child 0 is the price badge, child 1
// the face for an owned entry and child 2 the other unlock badge; on the overlay, child 0 is the
// price and child 1 the other badge. Turning child 0 on is what later makes badgeVisible report
// the entry as locked.
void HomeScript::showCoins(rb::SceneObject* obj, const std::string& priceText, bool c_visible,
                           rb::SceneObject* ovLay) {
  setActive(childOf(obj, 0), c_visible);
  setActive(childOf(ovLay, 0), c_visible);
  setActive(childOf(obj, 1), false);
  // The price appears on both the button and its overlay, and in each badge the text is child 1,
  // so the two labels are written together to stay equal.
  for (rb::SceneObject* badge : {childOf(obj, 0), childOf(ovLay, 0)})
    if (rb::SceneObject* label = childOf(badge, 1))
      if (auto* text = label->getComponent<rb::UiText>()) text->setText(priceText);
  setActive(childOf(obj, 2), false);
  setActive(childOf(ovLay, 1), false);
}

// The counterpart of showCoins for an owned entry. With children 0 and 2 off, the next press on
// the button confirms the choice and no longer opens the purchase dialog.
void HomeScript::hideCoins(rb::SceneObject* obj, rb::SceneObject* oLay) {
  setActive(childOf(obj, 0), false);
  setActive(childOf(obj, 1), true);
  setActive(childOf(obj, 2), false);
  setActive(childOf(oLay, 0), false);
  setActive(childOf(oLay, 1), false);
}

// Serves two scrollers, the single-player one and player 1's on the two-player screen; whether the
// single-player panel is switched on decides which button and overlay are updated.
void HomeScript::pageChanged(rb::SceneObject* snap) {
  const int p = pageOf(snap);
  const bool single = singlePanel && singlePanel->activeSelf();
  rb::SceneObject* btn = single ? sBtn : dsBtn;
  rb::SceneObject* overlay = single ? sOverlay : ssOverlay;
  // entryIs has already ruled out a negative page, and the second test keeps the index inside the
  // price table.
  if (entryIs(playerStatus, p, "1") && p < GlobalValues::fighterCount)
    showCoins(btn, std::to_string(GlobalValues::playersPrice[p]), true, overlay);
  else
    hideCoins(btn, overlay);
  // The page is recorded even when the fighter is locked, because on_p_SelectClick takes the id
  // and price of a possible purchase from it. The badge, not this value, is what holds back a
  // locked fighter.
  GlobalValues::player1Id = p;
}

// Player 2 has a single scroller, on the two-player screen, so the button and overlay are fixed
// here.
void HomeScript::p2Changed(rb::SceneObject* snap) {
  const int p = pageOf(snap);
  if (entryIs(playerStatus, p, "1") && p < GlobalValues::fighterCount)
    showCoins(ddBtn, std::to_string(GlobalValues::playersPrice[p]), true, dsOverlay);
  else
    hideCoins(ddBtn, dsOverlay);
  GlobalValues::player2Id = p;
}

void HomeScript::arenaPageChanged(rb::SceneObject* snap) {
  const int p = pageOf(snap);
  if (entryIs(arenaStatus, p, "1") && p < GlobalValues::arenaCount)
    showCoins(arBtn, std::to_string(GlobalValues::arenasPrice[p]), true, arOverlay);
  else
    hideCoins(arBtn, arOverlay);
  // startGame and processConfirmation both look up the arena and its price through this value, so
  // it must follow every page turn, locked arenas included.
  GlobalValues::arenaId = p;
}

int HomeScript::drawComputerFighter(const std::vector<std::string>& status, rb::Engine& engine) {
  // The draw repeats until it lands on an unlocked fighter, which keeps it uniform over
  // them; a stored list that unlocks none would make that endless, so it falls back to the
  // fighter every player owns.
  bool anyUnlocked = false;
  for (int i = 0; i < GlobalValues::fighterCount; ++i) anyUnlocked |= entryIs(status, i, "0");
  if (!anyUnlocked) return 0;
  // If ids 0 and 2 are the unlocked ones, a draw of 1 is thrown away and repeated, so 0 and 2 stay
  // equally likely. The player's own fighter is not excluded, so both sides can be the same.
  int id = engine.random().intInclusive(0, GlobalValues::fighterCount - 1);
  while (!entryIs(status, id, "0"))
    id = engine.random().intInclusive(0, GlobalValues::fighterCount - 1);
  return id;
}

// Confirms the fighter on the single-player screen and moves on to the arenas; the arena itself is
// confirmed in startGame.
void HomeScript::selectArena() {
  click();
  const int p = pageOf(sContent);
  // The details of a possible purchase are stored before the lock is tested, because
  // processConfirmation runs on a later press and has just these fields to tell it which fighter,
  // price, button and overlay are meant.
  go1 = sBtn;
  goContent = sContent;
  price = p >= 0 && p < GlobalValues::fighterCount ? GlobalValues::playersPrice[p] : 0;
  sPid = p;
  goOverlay = sOverlay;
  if (!badgeVisible(sBtn, 0)) {
    setActive(singlePanel, false);
    GlobalValues::player1Id = p;
    GlobalValues::player2Id = drawComputerFighter(playerStatus, engine());
    setActive(arenaPanel, true);
  } else {
    // The wording matters to the code: processConfirmation finds "Coins" and "player" in this text
    // to recognise a fighter purchase, so a rewording must keep both or change the search as well.
    if (confirmationTx)
      confirmationTx->setText("Do you want to Unlock this player for " + std::to_string(price) +
                              " Coins???");
    setActive(confirmPanel, true);
  }
}

// Confirms one player's fighter on the two-player screen, or opens the dialog if it is locked. The
// id and price come from GlobalValues, where pageChanged and p2Changed left them at the last page
// turn.
void HomeScript::on_p_SelectClick(const std::string& pId) {
  click();
  auto priceOf = [](int id) {
    return id >= 0 && id < GlobalValues::fighterCount ? GlobalValues::playersPrice[id] : 0;
  };
  if (pId == "p1") {
    go1 = dsBtn;
    goContent = dsContent;
    price = priceOf(GlobalValues::player1Id);
    sPid = GlobalValues::player1Id;
    goOverlay = ssOverlay;
  } else if (pId == "p2") {
    go1 = ddBtn;
    goContent = ddContent;
    price = priceOf(GlobalValues::player2Id);
    sPid = GlobalValues::player2Id;
    goOverlay = dsOverlay;
  }
  // The price badge takes precedence: when both badges are on, the dialog asks for coins and not
  // for a rating.
  const bool priceShown = badgeVisible(go1, 0);
  if (priceShown || badgeVisible(go1, 2)) {
    if (confirmationTx)
      confirmationTx->setText(priceShown ? "Do you want to Unlock this player for " +
                                               std::to_string(price) + " Coins???"
                                         : std::string("Do you want to rate our app to Unlock "
                                                       "this player???"));
    setActive(confirmPanel, true);
  } else if (pId == "p1") {
    // A confirmed choice hides the player's two buttons and shows the tick; OnDeselectPlayer1
    // reverses exactly these steps.
    p1Selected = true;
    setActive(p1nBtn, false);
    setActive(p1pBtn, false);
    setActive(p1tick, true);
  } else {
    p2Selected = true;
    setActive(p2nBtn, false);
    setActive(p2pBtn, false);
    setActive(p2tick, true);
  }
  // Whichever player confirms second triggers the switch. It comes half a second later, so the
  // second tick can be seen, and the navigation methods cancel it by this name if someone leaves
  // first.
  if (p1Selected && p2Selected) invoke("disableDoublePanel", 0.5);
}

void HomeScript::OnDeselectPlayer1() {
  p1Selected = false;
  setActive(p1tick, false);
  setActive(p1nBtn, true);
  setActive(p1pBtn, true);
}

void HomeScript::OnDeselectPlayer2() {
  p2Selected = false;
  setActive(p2tick, false);
  setActive(p2nBtn, true);
  setActive(p2pBtn, true);
}

// Brings the two-player screen back to its unconfirmed state and shows it. The pages themselves
// are not turned, so each scroller stays on the fighter it was showing.
void HomeScript::resetDoubleSelection() {
  p1Selected = false;
  for (rb::SceneObject* o : {p1Tx, p1nBtn, p1pBtn, p1scroll}) setActive(o, true);
  setActive(p1tick, false);
  p2Selected = false;
  for (rb::SceneObject* o : {p2Tx, p2nBtn, p2pBtn, p2scroll}) setActive(o, true);
  setActive(p2tick, false);
  setActive(doublePanel, true);
}

void HomeScript::disableDoublePanel() {
  // The ids are read from the scrollers again, so they are right even if no page was turned and
  // neither page handler has run on this screen.
  GlobalValues::player1Id = pageOf(dsContent);
  GlobalValues::player2Id = pageOf(ddContent);
  setActive(doublePanel, false);
  setActive(arenaPanel, true);
}

void HomeScript::startGame() {
  click();
  const bool priceShown = badgeVisible(arBtn, 0);
  // Neither badge on the arena button means the arena is owned and the match can begin. The scores
  // are zeroed before the scene is loaded, so a new match does not start with the last one's
  // result.
  if (!priceShown && !badgeVisible(arBtn, 2)) {
    GlobalValues::redScore = 0;
    GlobalValues::blueScore = 0;
    engine().loadScene(isSingle ? "SingleMode" : "VSMode");
    return;
  }
  const int a = GlobalValues::arenaId;
  // For fighters the price is remembered in a field, but for arenas both this method and
  // processConfirmation work it out again from arenaId. An id outside the table gives 0 and is
  // never used as an index.
  const int arenaPrice = a >= 0 && a < GlobalValues::arenaCount ? GlobalValues::arenasPrice[a] : 0;
  if (confirmationTx)
    confirmationTx->setText(priceShown ? "Do you want to Unlock this arena for " +
                                             std::to_string(arenaPrice) + " Coins???"
                                       : std::string("Do you want to like us on Facebook to "
                                                     "Unlock this arena???"));
  setActive(confirmPanel, true);
}

void HomeScript::processConfirmation() {
  click();
  // The dialog's text is the only record of what was asked. The rating text also contains
  // "player", but it lacks "Coins", so it cannot be taken for a purchase. Without a text component
  // nothing matches, and the press does nothing beyond its click.
  const std::string text = confirmationTx ? confirmationTx->text() : std::string();
  auto has = [&](const char* s) { return text.find(s) != std::string::npos; };
  // Used when the balance is below the price: the confirmation gives way to the panel that offers
  // a video for coins.
  auto shortfall = [this] {
    startRoutine(showToast("Not enough coins.", 0.0f));
    setActive(confirmPanel, false);
    setActive(watchAdspanel, true);
  };
  if (has("rate")) {
    RateUs();
    setActive(confirmPanel, false);
  } else if (has("Facebook")) {
    LikeUs();
    setActive(confirmPanel, false);
  } else if (has("Coins") && has("player")) {
    if (purchaseItem(go1, price, goContent, sPid, true, goOverlay)) {
      startRoutine(showToast("Player unlocked successfully.", 0.0f));
      setActive(confirmPanel, false);
      // purchaseItem has cleared the lock mark in just the strip the purchase was made from, while
      // the same fighter also has a page in the other two.
      updateSelection(sContent, playerStatus);
      updateSelection(dsContent, playerStatus);
      updateSelection(ddContent, playerStatus);
      // Just the strips now standing on the bought fighter get their button changed. If fighter 4
      // is bought while player 2's strip shows fighter 2, that strip's button keeps the state
      // belonging to fighter 2.
      if (pageOf(dsContent) == sPid) hideCoins(dsBtn, ssOverlay);
      if (pageOf(ddContent) == sPid) hideCoins(ddBtn, dsOverlay);
      if (pageOf(sContent) == sPid) hideCoins(sBtn, sOverlay);
    } else if (purchaseRefused_) {
      // Nothing was bought, so the dialog stays as it was and the player may try again.
      showNotSaved();
    } else {
      shortfall();
    }
  } else if (has("Coins") && has("arena")) {
    const int a = GlobalValues::arenaId;
    const int arenaPrice =
        a >= 0 && a < GlobalValues::arenaCount ? GlobalValues::arenasPrice[a] : 0;
    // Arenas appear in a single strip, so the mark and button that purchaseItem updates are all
    // there is to change.
    if (purchaseItem(arBtn, arenaPrice, arContent, a, false, arOverlay)) {
      startRoutine(showToast("Arena unlocked successfully.", 0.0f));
      setActive(confirmPanel, false);
    } else if (purchaseRefused_) {
      showNotSaved();
    } else {
      shortfall();
    }
  }
}

void HomeScript::hideConfirmation() {
  click();
  setActive(confirmPanel, false);
}

// False has two meanings, told apart by purchaseRefused_: unset, the balance was too small; set,
// the store did not accept the save. The caller must read the flag before the next purchase, which
// clears it at the start.
bool HomeScript::purchaseItem(rb::SceneObject* btn, int acPrice, rb::SceneObject* contents,
                              int selId, bool isPlayer, rb::SceneObject* oLay) {
  purchaseRefused_ = false;
  const int balance = GlobalValues::Coins();
  // A balance equal to the price is enough: 200 coins buy an item at 200 and leave 0.
  if (balance < acPrice) return false;
  const int count = isPlayer ? GlobalValues::fighterCount : GlobalValues::arenaCount;
  // The unlock is made in a copy, and the member list is replaced only after the commit, so a
  // refused save leaves playerStatus or arenaStatus untouched.
  std::vector<std::string> status = isPlayer ? playerStatus : arenaStatus;
  if (selId >= 0 && static_cast<std::size_t>(selId) < status.size()) status[selId] = "0";
  const std::string list = UnlockList::normalise(join(status), count);
  const int left = GlobalValues::addCapped(balance, -acPrice, GlobalValues::coinCap);
  // The balance and the unlock list reach the disk in one transaction, so a crash can never
  // keep the coins spent without the item unlocked, and only then does the screen show the
  // purchase: a disk that refuses it (full, read-only, held by another copy of the game)
  // leaves the coins, the lock and the store as they were.
  const StringPref& listPref = isPlayer ? PrefKeys::Players : PrefKeys::Arenas;
  if (!rb::preferences().commit(
          {{std::string(PrefKeys::Coins.key), left}, {std::string(listPref.key), list}})) {
    rb::log::error("HomeScript: the purchase of {} {} was not saved, so it did not happen",
                   isPlayer ? "fighter" : "arena", selId);
    purchaseRefused_ = true;
    return false;
  }
  (isPlayer ? playerStatus : arenaStatus) = std::move(status);
  // The path is contents, its page holder, the bought page, then that page's lock mark. A negative
  // id is raised to 0 first, since converting it to std::size_t would give a huge index.
  setActive(childOf(childOf(childOf(contents, 0), static_cast<std::size_t>(std::max(selId, 0))), 1),
            false);
  hideCoins(btn, oLay);
  // The count starts from the number on the label, so it carries on smoothly even if an earlier
  // count is still running.
  startCounterTween(shownCoins(), left, true);
  return true;
}

void HomeScript::get_free_coins() {
  click();
  Ads_Script* scheduler = Ads_Script::current;
  // The tests run from left to right, so the video is asked about only when both the scheduler and
  // its ads object exist.
  if (!scheduler || !scheduler->ads || !scheduler->ads->checkIsVideoLoaded()) {
    if (Toast::current) Toast::current->Show("Ad Not Available", 1.5f);
    return;
  }
  // The flag keeps repeated presses from adding the handler again. Registration comes before the
  // video is shown, so the handler is in place however soon the result arrives.
  if (!videoRegistered_) {
    AdNetworkScript::VideoDone.add(this, "videoAdWatched", [this](bool w) { videoAdWatched(w); });
    videoRegistered_ = true;
  }
  scheduler->ShowRewardedVideoAd();
}

void HomeScript::videoAdWatched(bool watched) {
  if (!watched) return;
  // This must be read before the new balance is saved: when the label cannot be parsed, shownCoins
  // returns the stored balance, and reading it afterwards would leave nothing to count. With 120
  // shown and stored, the label counts from 120 to 170.
  const int shown = shownCoins();
  const int balance = GlobalValues::addCapped(GlobalValues::Coins(), 50, GlobalValues::coinCap);
  // The reward is shown only once the disk holds it; a refused save pays nothing this time.
  if (!GlobalValues::setCoins(balance)) {
    rb::log::error("HomeScript: the reward of 50 coins was not saved, so it was not paid");
    if (Toast::current) Toast::current->Show(Toast::kNotSaved, Toast::kNotSavedSeconds);
    return;
  }
  startCounterTween(shown, balance, true);
  if (Toast::current) Toast::current->Show("You have been rewarded with 50 coins.", 1.5f);
}

// Closes just the video offer. The confirmation panel was already hidden when the offer opened, so
// the player is back on the selection screen.
void HomeScript::onCancelWatchAds() {
  click();
  setActive(watchAdspanel, false);
}

void HomeScript::closeCustomAdsPanel() {
  click();
  setActive(customAdsPanel, false);
}

// pendingPrice and pendingId describe the fighter whose select button was pressed last and are not
// cleared when the dialog closes, so they do not mean that a purchase is open. quitAsked, in
// contrast, follows what is visible now.
void HomeScript::dumpState(rb::Json& out) const {
  out["HomeScript"] = {{"isSingle", isSingle},       {"p1Selected", p1Selected},
                       {"p2Selected", p2Selected},   {"playerStatus", playerStatus},
                       {"arenaStatus", arenaStatus}, {"pendingPrice", price},
                       {"pendingId", sPid},          {"videoRegistered", videoRegistered_},
                       {"quitAsked", quitPanel != nullptr && quitPanel->activeInHierarchy()}};
}
