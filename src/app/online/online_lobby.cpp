/*
 * Brings two players from a menu into one match over a relay: one opens a room, the other types
 * its code, both pick, and the side in seat 0 sends the start. Button operations and onFrame move
 * between the pages, and onFrame also polls the link and passes its messages to handle. Picks,
 * arenas and starts count only after both sides' hellos agree on build and settings. link_ is set
 * by startLink and is null again once endLink drops it or begin moves it into the match, so code
 * that runs after either must test it.
 */
#include "app/online/online_lobby.h"

#include <cctype>
#include <cstring>
#include <random>

#include "app/online/online_match.h"
#include "front_end/sound_manager.h"
#include "game_state/global_values.h"
#include "game_state/unlock_list.h"
#include "platform/core/engine.h"
#include "platform/core/json.h"
#include "platform/core/log.h"
#include "platform/core/scene_object.h"
#include "platform/core/templates.h"
#include "platform/input/input.h"
#include "platform/ui/ui.h"

namespace ragbox::app {

namespace {

constexpr int kFighters = GlobalValues::fighterCount;
constexpr int kArenas = GlobalValues::arenaCount;

void click() {
  if (SoundManager::current) SoundManager::current->Play(0);
}

// The next entry from `from` in the direction of `step` that is unlocked, wrapping round;
// `from` itself when nothing else is.
int nextUnlocked(const std::vector<bool>& unlocked, int from, int step) {
  const int n = static_cast<int>(unlocked.size());
  for (int i = 1; i <= n; ++i) {
    // The second remainder keeps the index in range when stepping back: with 9 entries, from 0 by
    // -1 gives -1, then 8. The last round of the loop comes back to `from` itself.
    const int candidate = ((from + step * i) % n + n) % n;
    if (unlocked[candidate]) return candidate;
  }
  return from;
}

}  // namespace

std::string OnlineLobby::helloMessage(const std::string& build, const std::string& digest) {
  return rb::Json{{"lobby", "hello"}, {"build", build}, {"digest", digest}}.dump();
}

OnlineLobby::OnlineLobby() {
  registerOperation("Open", [this] { Open(); });
  registerOperation("Close", [this] { Close(); });
  registerOperation("CreateRoom", [this] { CreateRoom(); });
  registerOperation("OpenJoin", [this] { OpenJoin(); });
  registerOperation("Type", [this] {
    // The character comes from the argument of the button's event; an argument that is not exactly
    // one character is ignored.
    const rb::UiEvent* event = rb::UiEvent::current();
    if (event && event->argument.size() == 1) Type(event->argument[0]);
  });
  registerOperation("Delete", [this] { Delete(); });
  registerOperation("Join", [this] { Join(); });
  registerOperation("Leave", [this] { Leave(); });
  registerOperation("PrevFighter", [this] { NextFighter(-1); });
  registerOperation("NextFighter", [this] { NextFighter(1); });
  registerOperation("PrevArena", [this] { NextArena(-1); });
  registerOperation("NextArena", [this] { NextArena(1); });
  registerOperation("Ready", [this] { Ready(); });
}

OnlineLobby::~OnlineLobby() {
  // Another lobby may have made itself current since, and that one must stay.
  if (current == this) current = nullptr;
}

void OnlineLobby::load(rb::FieldReader& fields) { fields.readObject("panel", panel); }

void OnlineLobby::onStart() {
  current = this;
  if (panel) panel->setActive(false);
}

// Null when the panel or the path is missing. Callers test for it, so a screen without some part
// still works.
rb::SceneObject* OnlineLobby::part(const char* path) const {
  return panel ? panel->findByPath(path) : nullptr;
}

void OnlineLobby::setText(const char* path, const std::string& text) const {
  if (rb::SceneObject* o = part(path))
    if (auto* t = o->getComponentInChildren<rb::UiText>(true)) t->setText(text);
}

// Children are matched to entries by their order under the group. An index outside the range hides
// all those it goes through.
void OnlineLobby::showOnly(const char* group, int index, int count) const {
  rb::SceneObject* g = part(group);
  if (!g) return;
  for (int i = 0; i < count && static_cast<std::size_t>(i) < g->childCount(); ++i)
    g->child(static_cast<std::size_t>(i))->setActive(i == index);
}

const std::string& OnlineLobby::code() const {
  // Gives the returned reference something lasting to point to when there is no link.
  static const std::string none;
  return link_ ? link_->code() : none;
}

bool OnlineLobby::ownsBackKey() const {
  // Still true on the frame the lobby closed, so the press that closed it can be kept from acting
  // on the screen below as well.
  return isOpen() || closedOnFrame_ == engine().frameCount();
}

void OnlineLobby::setStatus(const std::string& words) {
  status_ = words;
  setText("Panel/Status", words);
}

// Page changes go through here so that the visible parts and page_ agree. Typing and Joining share
// one part; refresh then tells them apart by the Join button.
void OnlineLobby::show(Page page) {
  page_ = page;
  if (panel) panel->setActive(page != Page::Closed);
  if (rb::SceneObject* o = part("Panel/Menu")) o->setActive(page == Page::Menu);
  if (rb::SceneObject* o = part("Panel/Host")) o->setActive(page == Page::Hosting);
  if (rb::SceneObject* o = part("Panel/Join")) o->setActive(page == Page::Typing || page == Page::Joining);
  if (rb::SceneObject* o = part("Panel/Pick")) o->setActive(page == Page::Picking);
  refresh();
}

// Rebuilds the texts and buttons from the fields, so it has to follow any change to the typed
// code, the picks or the ready flags.
void OnlineLobby::refresh() {
  if (!panel) return;
  setText("Panel/Menu/Relay", relayProblem.empty() ? "Relay: " + relayUrl : "Relay: none usable");
  setText("Panel/Host/CodeBox/Code", link_ && !link_->code().empty() ? link_->code() : "......");
  // Padded to six places: "AB" shows as "AB____".
  std::string shown = typed_;
  while (shown.size() < 6) shown += '_';
  setText("Panel/Join/TypedBox/Typed", shown);
  if (rb::SceneObject* o = part("Panel/Join/JoinNow")) o->setActive(page_ == Page::Typing && typed_.size() == 6);
  showOnly("Panel/Pick/Fighters", myFighter_, kFighters);
  showOnly("Panel/Pick/Arenas", arena_, kArenas);
  // Seat 0 is the host. Hiding the arrows matches the guards in NextFighter and NextArena, which
  // refuse the same presses.
  const bool host = link_ && link_->seat() == 0;
  for (const char* arrow : {"Panel/Pick/ArenaPrev", "Panel/Pick/ArenaNext"})
    if (rb::SceneObject* o = part(arrow)) o->setActive(host && !ready_);
  for (const char* arrow : {"Panel/Pick/FighterPrev", "Panel/Pick/FighterNext"})
    if (rb::SceneObject* o = part(arrow)) o->setActive(!ready_);
  setText("Panel/Pick/ArenaHeading", host ? "ARENA" : "ARENA (THE HOST PICKS)");
  setText("Panel/Pick/ReadyButton", ready_ ? "WAITING..." : "READY");
  std::string opponent = "The other player is choosing...";
  if (theirFighter_ >= 0 && theirReady_) opponent = "The other player is ready.";
  setText("Panel/Pick/Opponent", opponent);
}

void OnlineLobby::Open() {
  click();
  setStatus(!relayProblem.empty() ? relayProblem
            : relayUrl.empty()    ? "Online play has no relay set."
                                  : "");
  show(Page::Menu);
}

void OnlineLobby::Close() {
  if (page_ == Page::Closed) return;
  click();
  if (link_) endLink("");
  closedOnFrame_ = engine().frameCount();
  show(Page::Closed);
}

// Clears what belonged to the previous opponent, so an old hello or ready flag cannot count for
// the new one. The player's own fighter and arena are kept.
void OnlineLobby::startLink(std::unique_ptr<RelayLink> link) {
  link_ = std::move(link);
  // Starting from Connecting keeps the first Open from looking like a return from PeerAway in
  // onFrame.
  lastState_ = match::PeerLink::State::Connecting;
  helloSent_ = false;
  helloChecked_ = false;
  ready_ = false;
  theirReady_ = false;
  theirFighter_ = -1;
  const std::vector<bool> fighters = UnlockList::parse(GlobalValues::Players(), kFighters);
  // The range is tested before the list is indexed. A pick that is out of range or locked falls
  // back to entry 0.
  if (myFighter_ < 0 || myFighter_ >= kFighters || !fighters[myFighter_]) myFighter_ = 0;
  const std::vector<bool> arenas = UnlockList::parse(GlobalValues::Arenas(), kArenas);
  if (arena_ < 0 || arena_ >= kArenas || !arenas[arena_]) arena_ = 0;
}

// An empty reason leaves the status line as it is. The page is left to the caller, which shows the
// next one.
void OnlineLobby::endLink(const std::string& why) {
  if (link_) link_->close();
  link_.reset();
  if (!why.empty()) setStatus(why);
}

void OnlineLobby::CreateRoom() {
  if (page_ != Page::Menu) return;
  click();
  if (!relayProblem.empty()) {
    setStatus(relayProblem);
    return;
  }
  startLink(RelayLink::createRoom(relayUrl));
  setStatus("Opening a room...");
  show(Page::Hosting);
}

void OnlineLobby::OpenJoin() {
  if (page_ != Page::Menu) return;
  click();
  if (!relayProblem.empty()) {
    setStatus(relayProblem);
    return;
  }
  typed_.clear();
  setStatus("Type the code the other player sees.");
  show(Page::Typing);
}

void OnlineLobby::Type(char ch) {
  if (page_ != Page::Typing || typed_.size() >= 6) return;
  // toupper is only defined for unsigned char values, hence the inner cast. strchr also finds the
  // alphabet's closing zero, so '\0' needs its own test below.
  const char up = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  // Only characters a code can hold; the look-alikes 0/O and 1/I/L never appear in one.
  if (!std::strchr(RelayLink::kCodeAlphabet, up) || up == '\0') return;
  typed_ += up;
  refresh();
}

void OnlineLobby::Delete() {
  if (page_ != Page::Typing || typed_.empty()) return;
  typed_.pop_back();
  refresh();
}

void OnlineLobby::Join() {
  if (page_ != Page::Typing) return;
  // The Join button is hidden until the code is full, but Enter in onFrame gets here with any
  // length.
  if (typed_.size() != 6) {
    setStatus("A room code has six letters and digits.");
    return;
  }
  click();
  startLink(RelayLink::joinRoom(relayUrl, typed_));
  setStatus("Joining room " + typed_ + "...");
  show(Page::Joining);
}

void OnlineLobby::Leave() {
  click();
  // From each of these pages the way back is the menu, with the link dropped if there is one. On
  // the menu itself nothing changes.
  if (page_ == Page::Typing || page_ == Page::Joining || page_ == Page::Hosting ||
      page_ == Page::Picking) {
    endLink("");
    setStatus("");
    show(Page::Menu);
  }
}

void OnlineLobby::NextFighter(int step) {
  // After Ready the pick is fixed, since the host may already be starting the match with it.
  if (page_ != Page::Picking || ready_) return;
  click();
  myFighter_ = nextUnlocked(UnlockList::parse(GlobalValues::Players(), kFighters), myFighter_, step);
  sendPick();
  refresh();
}

void OnlineLobby::NextArena(int step) {
  // Only the host steps the arena; the guest's arena_ follows the host's messages in handle.
  if (page_ != Page::Picking || ready_ || !link_ || link_->seat() != 0) return;
  click();
  arena_ = nextUnlocked(UnlockList::parse(GlobalValues::Arenas(), kArenas), arena_, step);
  sendArena();
  refresh();
}

void OnlineLobby::Ready() {
  if (page_ != Page::Picking || ready_) return;
  click();
  ready_ = true;
  // Sent before maybeStart, so the other side hears of the ready flag before a start can follow.
  // On the guest's side maybeStart does nothing, and the start message is awaited instead.
  sendPick();
  refresh();
  maybeStart();
}

// Carries the whole choice, fighter and ready flag together, so sending it again after a break is
// enough to bring the other side up to date.
void OnlineLobby::sendPick() {
  if (link_)
    link_->send(rb::Json{{"lobby", "pick"}, {"fighter", myFighter_}, {"ready", ready_}}.dump());
}

void OnlineLobby::sendArena() {
  if (link_) link_->send(rb::Json{{"lobby", "arena"}, {"arena", arena_}}.dump());
}

// Called from Ready, on each pick received and on each open frame without a hello to send, so it
// does not matter which player gets ready last.
void OnlineLobby::maybeStart() {
  // The host decides when the match starts and with which seed, so both sides begin from the
  // same word.
  if (!link_ || link_->seat() != 0 || !ready_ || !theirReady_ || theirFighter_ < 0) return;
  std::random_device device;
  // random_device gives 32 bits at a time, so two draws fill the high and low halves of the seed.
  const std::uint64_t seed = (std::uint64_t(device()) << 32) ^ device();
  const rb::Json start{{"lobby", "start"}, {"hostFighter", myFighter_}, {"guestFighter", theirFighter_},
                       {"arena", arena_}, {"seed", seed}};
  // The host enters the match only once the link has taken the start; otherwise it would play
  // while the guest still waits in the lobby.
  if (!link_->send(start.dump())) return;  // tried again next frame
  begin(myFighter_, theirFighter_, arena_, seed);
}

// Turns the host and guest roles into mine and theirs by seat: with host fighter 3 and guest
// fighter 5, seat 1 gets 5 as its own and 3 as the opponent's. Needs a live link_.
void OnlineLobby::begin(int hostFighter, int guestFighter, int arena, std::uint64_t seed) {
  OnlineMatchSetup setup;
  setup.seat = link_->seat();
  setup.myFighter = setup.seat == 0 ? hostFighter : guestFighter;
  setup.theirFighter = setup.seat == 0 ? guestFighter : hostFighter;
  setup.arena = arena;
  setup.seed = seed;
  // Kept as text for dumpState, and without the link, which is about to move into the match.
  lastSetup_ = rb::Json{{"seat", setup.seat}, {"myFighter", setup.myFighter},
                        {"theirFighter", setup.theirFighter}, {"arena", setup.arena},
                        {"seed", setup.seed}}.dump();
  // From here link_ is null, so maybeStart cannot fire twice. If the match does not start, the
  // lobby returns to the menu without a link.
  setup.link = std::move(link_);
  if (startOnlineMatch(engine(), std::move(setup))) return;
  setStatus(kOnlineNotAvailable);
  show(Page::Menu);
}

void OnlineLobby::handle(const std::string& text) {
  rb::Json message;
  try {
    message = rb::Json::parse(text);
  } catch (const rb::Json::exception&) {
    rb::log::error("online lobby: the other player sent a message that is not JSON; ignored");
    return;
  }
  // Gives -1 for a missing key, a value that is not a whole number or one out of range. The lowest
  // bound passed is 0, so -1 cannot be mistaken for a choice.
  auto integer = [&](const char* key, int lowest, int highest) {
    const auto it = message.find(key);
    if (it == message.end() || !it->is_number_integer()) return -1;
    const auto value = it->get<std::int64_t>();
    return value >= lowest && value <= highest ? static_cast<int>(value) : -1;
  };
  // Stays empty when the message is not an object with a text under "lobby"; an empty kind matches
  // no branch and is dropped.
  const std::string kind = message.is_object() && message.contains("lobby") && message["lobby"].is_string()
                               ? message["lobby"].get<std::string>()
                               : std::string();
  if (kind == "hello") {
    // Our own hello goes first, whatever theirs says: the other side then tells a mismatch
    // too, and never sees a pick before it.
    if (!helloSent_ && link_)
      helloSent_ = link_->send(helloMessage(buildOverride.empty() ? build : buildOverride, settingsDigest));
    const std::string theirBuild = message.value("build", std::string());
    const std::string theirDigest = message.value("digest", std::string());
    const std::string mine = buildOverride.empty() ? build : buildOverride;
    // Both build and settings digest must match. The build is judged first, so when both differ
    // the player is told about the version.
    if (theirBuild != mine || theirDigest != settingsDigest) {
      rb::log::error("online lobby: the other player runs build {} with settings {}; this is build {} "
                     "with settings {}",
                     theirBuild, theirDigest, mine, settingsDigest);
      endLink(theirBuild != mine
                  ? "The other player has another version of the game (" + theirBuild + ", this is " +
                        mine + "). Both need the same version to play online."
                  : "The other player's game has other fight settings. Both need the same build "
                    "to play online.");
      show(Page::Menu);
      return;
    }
    helloChecked_ = true;
    setStatus("Pick your fighter.");
    show(Page::Picking);
    // The other side knows no fighter of ours until a pick arrives, so the current one is sent at
    // once, and the host adds its arena.
    sendPick();
    if (link_ && link_->seat() == 0) sendArena();
    return;
  }
  if (!helloChecked_) return;  // nothing counts before the builds are known to match
  if (kind == "pick") {
    const int fighter = integer("fighter", 0, kFighters - 1);
    const auto ready = message.find("ready");
    // An incomplete pick is dropped whole, leaving the last good one in place.
    if (fighter < 0 || ready == message.end() || !ready->is_boolean()) {
      rb::log::error("online lobby: the other player's pick is not one this game knows; ignored");
      return;
    }
    theirFighter_ = fighter;
    theirReady_ = ready->get<bool>();
    refresh();
    maybeStart();
  } else if (kind == "arena") {
    const int arena = integer("arena", 0, kArenas - 1);
    // Only the guest takes an arena from the link; the host's own choice cannot be overwritten.
    if (arena < 0 || !link_ || link_->seat() != 1) return;
    arena_ = arena;
    refresh();
  } else if (kind == "start") {
    const int host = integer("hostFighter", 0, kFighters - 1);
    const int guest = integer("guestFighter", 0, kFighters - 1);
    const int arena = integer("arena", 0, kArenas - 1);
    const auto seed = message.find("seed");
    // The guest checks that the host named the fighter it has picked itself; if not, the two sides
    // would disagree about who is fighting. The arena only has to be in range, and the one in the
    // start is used.
    if (!link_ || link_->seat() != 1 || host < 0 || guest < 0 || arena < 0 || seed == message.end() ||
        !seed->is_number_unsigned() || guest != myFighter_) {
      rb::log::error("online lobby: the host's start does not fit this side's choices; leaving");
      endLink("The other player's game sent a start this game cannot follow.");
      show(Page::Menu);
      return;
    }
    begin(host, guest, arena, seed->get<std::uint64_t>());
  }
}

// Handles one frame in a fixed order: the back key, typing, messages, then the link's state. The
// back key ends the frame early, so nothing is typed or received after leaving.
void OnlineLobby::onFrame() {
  if (page_ == Page::Closed) return;
  const rb::Input& input = engine().input();
  if (input.backPressed()) {
    if (page_ == Page::Menu)
      Close();
    else
      Leave();
    // Recorded after stepping back a page too, not only after closing, for ownsBackKey.
    closedOnFrame_ = engine().frameCount();
    return;
  }
  if (page_ == Page::Typing) {
    // Relies on the letter keys, and below the digit keys, having consecutive values: two past
    // Key::A becomes 'C'.
    for (int k = static_cast<int>(rb::Key::A); k <= static_cast<int>(rb::Key::Z); ++k)
      if (input.keyDown(static_cast<rb::Key>(k))) Type(static_cast<char>('A' + (k - static_cast<int>(rb::Key::A))));
    for (int k = static_cast<int>(rb::Key::Num0); k <= static_cast<int>(rb::Key::Num9); ++k)
      if (input.keyDown(static_cast<rb::Key>(k))) Type(static_cast<char>('0' + (k - static_cast<int>(rb::Key::Num0))));
    if (input.keyDown(rb::Key::Backspace)) Delete();
    if (input.keyDown(rb::Key::Enter)) Join();
  }
  if (!link_) return;
  link_->poll();
  for (const std::string& text : link_->receive()) {
    handle(text);
    // A mismatched hello, a refused start or a begun match leaves link_ null, so the remaining
    // messages are dropped.
    if (!link_) return;
  }
  using State = match::PeerLink::State;
  const State state = link_->state();
  // Picks sent while the other player was away were not delivered: they go again on return.
  if (state == State::Open && lastState_ == State::PeerAway && helloChecked_) {
    sendPick();
    if (link_->seat() == 0) sendArena();
    setStatus("Pick your fighter.");
  }
  // Updated only after the comparison above, which needs the state of the frame before.
  lastState_ = state;
  switch (state) {
    case State::Closed:
      endLink(link_->reason());
      show(Page::Menu);
      return;
    case State::PeerAway:
      setStatus(link_->reason());
      return;
    case State::Connecting:
      // The room code comes from the link some time after the page is shown, so the code box is
      // redrawn while waiting.
      if (page_ == Page::Hosting && !link_->code().empty()) {
        setStatus("Waiting for the other player to join...");
        refresh();
      }
      return;
    case State::Open:
      // Stays false when the link does not take the hello, so it is tried again next frame. It may
      // already be true if handle answered the other side's hello first.
      if (!helloSent_) {
        helloSent_ = link_->send(helloMessage(buildOverride.empty() ? build : buildOverride, settingsDigest));
        setStatus("Checking the other player's game...");
      } else {
        // A start the link could not take at the time is tried again.
        maybeStart();
      }
      return;
  }
}

void OnlineLobby::dumpState(rb::Json& out) const {
  // Indexed by page_, so the order must follow the values of Page.
  static const char* const kPages[] = {"closed", "menu", "hosting", "typing", "joining", "picking"};
  out["page"] = kPages[static_cast<int>(page_)];
  out["relay"] = relayUrl;
  out["code"] = code();
  out["typed"] = typed_;
  out["status"] = status_;
  out["myFighter"] = myFighter_;
  out["theirFighter"] = theirFighter_;
  out["arena"] = arena_;
  out["ready"] = ready_;
  if (link_) {
    out["seat"] = link_->seat();
    out["roundTripMs"] = link_->roundTripMs();
  }
  // Parsed back so that the setup appears as an object in the dump, not as quoted text.
  if (!lastSetup_.empty()) out["lastSetup"] = rb::Json::parse(lastSetup_);
}

}  // namespace ragbox::app
