#include "platform/input/game_pads.h"

#include <SDL.h>

#include <algorithm>
#include <cctype>

#include "platform/core/log.h"

namespace rb {
namespace {

constexpr std::size_t idx(PadButton b) {
  return static_cast<std::size_t>(b);
}
// Sticks and triggers count as pressed past half of their travel.
constexpr Sint16 kAxisThreshold = 16384;

}  // namespace

const char* padButtonName(PadButton button) {
  switch (button) {
    case PadButton::Punch:
      return "punch";
    case PadButton::DoublePunch:
      return "double_punch";
    case PadButton::Forward:
      return "forward";
    case PadButton::Crouch:
      return "crouch";
    case PadButton::Count:
      break;
  }
  return "?";
}

bool padButtonFromName(std::string_view name, PadButton& out) {
  std::string lower;
  for (char c : name)
    if (c != '_' && c != '-')
      lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  if (lower == "punch")
    out = PadButton::Punch;
  else if (lower == "doublepunch")
    out = PadButton::DoublePunch;
  else if (lower == "forward")
    out = PadButton::Forward;
  else if (lower == "crouch")
    out = PadButton::Crouch;
  else
    return false;
  return true;
}

GameControllers::GameControllers(bool useDevices) {
  if (!useDevices) return;
  if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
    log::error("game controllers are not available: {}", SDL_GetError());
    return;
  }
  devices_ = true;
}

GameControllers::~GameControllers() {
  for (Slot& s : slots_)
    if (s.pad) SDL_GameControllerClose(static_cast<SDL_GameController*>(s.pad));
  if (devices_) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

const GameControllers::Slot* GameControllers::slot(int player) const {
  if (player < 0 || player >= kPlayers) return nullptr;
  return &slots_[static_cast<std::size_t>(player)];
}

bool GameControllers::connected(int player) const {
  const Slot* s = slot(player);
  return s && (s->pad || s->virtualPad);
}

bool GameControllers::inUse(int player) const {
  const Slot* s = slot(player);
  return s && s->inUse;
}

bool GameControllers::held(int player, PadButton button) const {
  const Slot* s = slot(player);
  return s && button != PadButton::Count && s->held[idx(button)];
}

bool GameControllers::wentDown(int player, PadButton button) const {
  const Slot* s = slot(player);
  return s && button != PadButton::Count && s->down[idx(button)];
}

bool GameControllers::wentUp(int player, PadButton button) const {
  const Slot* s = slot(player);
  return s && button != PadButton::Count && s->up[idx(button)];
}

const std::string& GameControllers::padName(int player) const {
  static const std::string none;
  const Slot* s = slot(player);
  return s ? s->name : none;
}

void GameControllers::setVirtual(int player, PadButton button, bool isHeld) {
  if (player < 0 || player >= kPlayers || button == PadButton::Count) return;
  Slot& s = slots_[static_cast<std::size_t>(player)];
  if (!s.virtualPad && !s.pad) {
    s.virtualPad = true;
    s.name = "virtual pad";
  }
  s.virtualHeld[idx(button)] = isHeld;
}

void GameControllers::scanDevices() {
  // Unplugged pads free their player first, so a pad plugged in again can take it.
  for (Slot& s : slots_) {
    if (s.pad && !SDL_GameControllerGetAttached(static_cast<SDL_GameController*>(s.pad))) {
      log::info("game controller '{}' disconnected", s.name);
      SDL_GameControllerClose(static_cast<SDL_GameController*>(s.pad));
      s = Slot{};
    }
  }
  const int count = SDL_NumJoysticks();
  for (int i = 0; i < count; ++i) {
    if (!SDL_IsGameController(i)) continue;
    const SDL_JoystickID instance = SDL_JoystickGetDeviceInstanceID(i);
    const bool known = std::any_of(slots_.begin(), slots_.end(),
                                   [&](const Slot& s) { return s.pad && s.instance == instance; });
    if (known) continue;
    auto free = std::find_if(slots_.begin(), slots_.end(),
                             [](const Slot& s) { return !s.pad && !s.virtualPad; });
    if (free == slots_.end()) break;
    SDL_GameController* pad = SDL_GameControllerOpen(i);
    if (!pad) {
      log::error("game controller {} could not be opened: {}", i, SDL_GetError());
      continue;
    }
    *free = Slot{};
    free->pad = pad;
    free->instance = instance;
    const char* name = SDL_GameControllerName(pad);
    free->name = name ? name : "game controller";
    log::info("game controller '{}' drives player {}", free->name, free - slots_.begin());
  }
  knownJoysticks_ = count;
}

void GameControllers::readPad(Slot& s,
                              std::array<bool, static_cast<std::size_t>(PadButton::Count)>& out) {
  auto* pad = static_cast<SDL_GameController*>(s.pad);
  auto button = [pad](SDL_GameControllerButton b) {
    return SDL_GameControllerGetButton(pad, b) != 0;
  };
  auto axis = [pad](SDL_GameControllerAxis a) { return SDL_GameControllerGetAxis(pad, a); };
  out[idx(PadButton::Punch)] = button(SDL_CONTROLLER_BUTTON_A) || button(SDL_CONTROLLER_BUTTON_Y);
  out[idx(PadButton::DoublePunch)] =
      button(SDL_CONTROLLER_BUTTON_B) || button(SDL_CONTROLLER_BUTTON_X);
  out[idx(PadButton::Forward)] =
      button(SDL_CONTROLLER_BUTTON_RIGHTSHOULDER) ||
      axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT) > kAxisThreshold ||
      button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT) || button(SDL_CONTROLLER_BUTTON_DPAD_LEFT) ||
      button(SDL_CONTROLLER_BUTTON_DPAD_UP) ||
      std::abs(static_cast<int>(axis(SDL_CONTROLLER_AXIS_LEFTX))) > kAxisThreshold;
  out[idx(PadButton::Crouch)] = button(SDL_CONTROLLER_BUTTON_LEFTSHOULDER) ||
                                axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT) > kAxisThreshold ||
                                button(SDL_CONTROLLER_BUTTON_DPAD_DOWN) ||
                                axis(SDL_CONTROLLER_AXIS_LEFTY) > kAxisThreshold;
}

void GameControllers::onInput(Engine& engine) {
  (void)engine;
  if (devices_) {
    SDL_GameControllerUpdate();
    // The count of joysticks changes when a pad comes or goes; only then is the list read.
    bool lost = false;
    for (const Slot& s : slots_)
      if (s.pad && !SDL_GameControllerGetAttached(static_cast<SDL_GameController*>(s.pad)))
        lost = true;
    if (lost || SDL_NumJoysticks() != knownJoysticks_) scanDevices();
  }
  for (Slot& s : slots_) {
    std::array<bool, static_cast<std::size_t>(PadButton::Count)> now{};
    if (s.pad) {
      readPad(s, now);
    } else if (s.virtualPad) {
      now = s.virtualHeld;
    }
    for (std::size_t b = 0; b < now.size(); ++b) {
      s.down[b] = now[b] && !s.held[b];
      s.up[b] = !now[b] && s.held[b];
      if (s.down[b]) s.inUse = true;
    }
    s.held = now;
  }
}

void GameControllers::dumpState(Json& root) const {
  Json players = Json::array();
  for (const Slot& s : slots_) {
    Json held = Json::array();
    for (std::size_t b = 0; b < s.held.size(); ++b)
      if (s.held[b]) held.push_back(padButtonName(static_cast<PadButton>(b)));
    players.push_back({{"connected", s.pad != nullptr || s.virtualPad},
                       {"name", s.name},
                       {"in_use", s.inUse},
                       {"held", std::move(held)}});
  }
  root["game_controllers"] = std::move(players);
}

}  // namespace rb
