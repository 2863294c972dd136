/*
 * Builds one JSON document from the engine's present state and writes it to a file. The top-level
 * sections are filled in a fixed order: clock and settings, active objects, the match, the pads,
 * an online match if there is one, then whatever the subsystems add, and the recent log lines
 * last. Components and subsystems write their own keys through dumpState, so new state can appear
 * without a change here. Readers have to allow for absent keys, because several parts are written
 * only when their object or component exists.
 */
#include "app/state_dump.h"

#include <cmath>

#include "app/online/online_match.h"
#include "game_state/global_values.h"
#include "game_state/pref_keys.h"
#include "match/balance.h"
#include "match/fighter_setup.h"
#include "match/game_play.h"
#include "match/pad_actions.h"
#include "match/punch.h"
#include "platform/core/files.h"
#include "platform/core/log.h"
#include "platform/ui/ui.h"

namespace ragbox::app {
namespace {

rb::Json vec3(const rb::Vec3& v) {
  // JSON has no NaN or infinity, so such a coordinate becomes null and the array keeps its three
  // places: (1, NaN, 2) gives [1, null, 2].
  auto clean = [](float f) { return std::isfinite(f) ? rb::Json(f) : rb::Json(nullptr); };
  return rb::Json::array({clean(v.x), clean(v.y), clean(v.z)});
}

void dumpObject(const rb::SceneObject& object, rb::Json& out) {
  rb::Json entry;
  entry["path"] = object.path();
  entry["name"] = object.name();
  entry["tag"] = object.tag();
  entry["layer"] = object.layer();
  entry["position"] = vec3(object.position());
  rb::Json extra = rb::Json::object();
  for (const auto& c : object.components()) c->dumpState(extra);
  // Component keys are laid over the fixed ones, so a component that writes "name" or "tag"
  // replaces the object's own value in the dump.
  for (auto it = extra.begin(); it != extra.end(); ++it) entry[it.key()] = it.value();
  out.push_back(std::move(entry));
}

// The match at a glance: the round limit, which panels are up, and each fighter's state.
rb::Json dumpMatch(const rb::Engine& engine) {
  rb::Json match;
  match["maxLimit"] = Punch::maxLimit;
  // Starts as an empty object, so a scene without these panels gives {} and not null.
  rb::Json panels = rb::Json::object();
  if (const rb::SceneObject* manager = engine.find("ScriptManager"))
    if (const Punch* punch = manager->getComponent<Punch>()) {
      // A panel that is not set counts as not shown, and so does one whose parent is inactive.
      auto shown = [](const rb::SceneObject* o) { return o && o->activeInHierarchy(); };
      panels["scorePanel"] = shown(punch->scorePanel);
      panels["GameOverPanel"] = shown(punch->GameOverPanel);
      panels["watchVidePanel"] = shown(punch->watchVidePanel);
      panels["congratsMessage"] =
          punch->congratsMessage && punch->congratsMessage->object().activeInHierarchy();
    }
  // Only the root objects themselves are asked for the component, not their children; if several
  // have it, the last one decides.
  for (const auto& root : engine.roots())
    if (const GamePlay* play = root->getComponent<GamePlay>())
      panels["pausePanel"] = play->pausePanel && play->pausePanel->activeInHierarchy();
  match["panels"] = std::move(panels);
  for (const char* name : {"Player1", "Player2"}) {
    rb::SceneObject* fighter = engine.find(name);
    if (!fighter) continue;
    rb::Json f;
    // Health and the other flags are left out for a fighter without this component, so a missing
    // key does not mean zero.
    if (const Balance* b = fighter->getComponent<Balance>()) {
      f["playerHealth"] = b->playerHealth;
      f["isDead"] = b->isDead;
      f["IsHitting"] = b->IsHitting;
      f["IsFlying"] = b->IsFlying;
    }
    if (const rb::SceneObject* chest = fighterChest(*fighter)) f["chest"] = vec3(chest->position());
    match[name] = std::move(f);
  }
  return match;
}
// The game pads as the fight reads them: per player slot, whether a pad is there and in use,
// and which of the fight's buttons it holds.
rb::Json dumpGamePads(const rb::GamePads& pads) {
  rb::Json players = rb::Json::array();
  for (int slot = 0; slot < pads.slotCount(); ++slot) {
    rb::Json held = rb::Json::array();
    // Walks the actions by number, so their values must run from 0 without gaps and Count must
    // stay last.
    for (int a = 0; a < static_cast<int>(match::PadAction::Count); ++a) {
      const auto action = static_cast<match::PadAction>(a);
      if (match::padActionHeld(pads, slot, action)) held.push_back(match::padActionName(action));
    }
    players.push_back({{"connected", pads.connected(slot)},
                       {"name", pads.padName(slot)},
                       {"in_use", pads.inUse(slot)},
                       {"held", std::move(held)}});
  }
  return players;
}

}  // namespace

// The online state hash is written as 16 hex digits in a string, because many JSON readers hold
// numbers as doubles, which are exact only up to 2^53.
rb::Json buildStateDump(const rb::Engine& engine) {
  rb::Json dump;
  dump["scene"] = engine.sceneName();
  dump["time"] = engine.time();
  dump["time_scale"] = engine.timeScale();
  dump["frame_count"] = engine.frameCount();
  dump["physics_steps"] = engine.physicsStepCount();
  // The cast is needed to call random() through a const engine; only the seed is asked for, and no
  // number is drawn.
  dump["seed"] = const_cast<rb::Engine&>(engine).random().seed();
  dump["GlobalValues"] = ::dumpGlobalValues();
  dump["preferences"] = ::dumpPreferenceKeys();
  rb::Json objects = rb::Json::array();
  for (const auto& root : engine.roots())
    root->visit(false, [&](const rb::SceneObject& o) {
      dumpObject(o, objects);
      return true;
    });
  dump["objects"] = std::move(objects);
  dump["match"] = dumpMatch(engine);
  dump["game_controllers"] = dumpGamePads(engine.pads());
  // The online match on this engine (or the last one's end), as its players see it.
  if (const OnlineMatchStatus online = onlineMatchStatus(engine);
      online.active || !online.ending.empty())
    dump["online_match"] = {{"active", online.active},
                            {"notice", online.notice},
                            {"blue_score", online.blueScore},
                            {"red_score", online.redScore},
                            {"step", online.step},
                            {"state_hash", fmt::format("{:016x}", online.stateHash)},
                            {"ending", online.ending},
                            {"desynced", online.desynced},
                            {"fighting", online.fighting},
                            {"hashes_compared", online.hashesCompared}};
  // Subsystems get the whole document, not a section of it, so each has to choose a top-level key
  // that is not taken; one that reused "objects" would overwrite that list.
  for (const rb::Subsystem* s : engine.subsystems()) s->dumpState(dump);
  // Read last, so lines logged while the sections above were being built are still included.
  rb::Json log = rb::Json::array();
  for (const auto& line : rb::log::recentLines())
    log.push_back({{"level", rb::log::levelName(line.level)}, {"text", line.text}});
  dump["log"] = std::move(log);
  return dump;
}

bool writeStateDump(const rb::Engine& engine, const std::filesystem::path& file,
                    std::string& error) {
  const rb::Json dump = buildStateDump(engine);
  // Names and log lines may hold bytes that are not valid UTF-8. The default handler would throw
  // on them; this one writes a replacement character, so the dump still comes out.
  const std::string text = dump.dump(2, ' ', false, rb::Json::error_handler_t::replace) + "\n";
  return rb::writeFileWhole(file, text, error);
}

}  // namespace ragbox::app
