#include "match/replay_feeder.h"

#include <algorithm>

#include "game_state/global_values.h"
#include "match/ai.h"
#include "match/pad_actions.h"
#include "match/punch.h"
#include "platform/input/game_pads.h"
#include "platform/physics/physics_world.h"
#include "platform/ui/ui_system.h"

namespace ragbox::match {

ReplayFeeder::ReplayFeeder(const Replay& replay)
    : replay_(replay), frameCount_(replay.frameCount()) {}

bool ReplayFeeder::start(rb::Engine& engine, int snapshot) {
  if (snapshot >= static_cast<int>(replay_.snapshots.size())) return false;
  const ReplayStart& s =
      snapshot < 0 ? replay_.start : replay_.snapshots[static_cast<std::size_t>(snapshot)].start;
  const std::uint32_t first =
      snapshot < 0 ? 0 : replay_.snapshots[static_cast<std::size_t>(snapshot)].frame;
  GlobalValues::resetMatchFlags();
  GlobalValues::player1Id = replay_.player1;
  GlobalValues::player2Id = replay_.player2;
  GlobalValues::arenaId = replay_.arena;
  GlobalValues::blueScore = s.blueScore;
  GlobalValues::redScore = s.redScore;
  GlobalValues::cameraReached = s.cameraReached;
  Punch::maxLimit = s.maxLimit;
  AI::averageTimePrim = s.averageTimePrim;
  AI::averageTimeSec = s.averageTimeSec;
  engine.random().restore(s.random);
  engine.restoreClock(s.clock);
  recordedScreen_ = rb::Vec2(s.screenWidth, s.screenHeight);
  engine.setScreenSize(recordedScreen_);
  // Keys held at the start are held without having gone down in the first frame, as they
  // were: pressed and taken into the key state now, before that frame begins.
  engine.input().releaseAll();
  for (int k : s.heldKeys) engine.input().pressKey(static_cast<rb::Key>(k));
  engine.input().beginFrame();
  frame_ = first;
  nextEvent_ = 0;
  while (nextEvent_ < replay_.events.size() && replay_.events[nextEvent_].frame < first)
    ++nextEvent_;
  run_ = 0;
  inRun_ = 0;
  for (std::uint32_t skipped = 0; run_ < replay_.frames.size() && skipped < first;) {
    const std::uint32_t take = std::min(replay_.frames[run_].count - inRun_, first - skipped);
    skipped += take;
    inRun_ += take;
    if (inRun_ >= replay_.frames[run_].count) {
      ++run_;
      inRun_ = 0;
    }
  }
  padBits_ = s.padBits;
  setPads(engine, first);
  // An online match's physics ran in the canonical collision mode, which steps a little
  // differently from the default; the mode takes hold as the scene load empties the world.
  if (auto* world = engine.subsystem<rb::PhysicsWorld>())
    world->setCanonicalCollisions(replay_.online);
  return engine.loadSceneNow(replay_.scene);
}

double ReplayFeeder::nextFrameSeconds() const {
  return run_ < replay_.frames.size() ? replay_.frames[run_].seconds : 0.0;
}

void ReplayFeeder::setPads(rb::Engine& engine, std::uint32_t frame) {
  // The pads are polled before the input phase, so a frame's pad state is set before it.
  for (std::size_t i = nextEvent_; i < replay_.events.size() && replay_.events[i].frame <= frame; ++i)
    if (replay_.events[i].frame == frame && replay_.events[i].type == ReplayEvent::Type::Pads)
      padBits_ = replay_.events[i].value;
  for (int p = 0; p < kPadPlayers; ++p)
    for (int a = 0; a < static_cast<int>(PadAction::Count); ++a)
      engine.pads().setVirtualButton(p, scriptedPadButton(static_cast<PadAction>(a)),
                                     (padBits_ >> (4 * p + a)) & 1);
}

void ReplayFeeder::onInput(rb::Engine& engine) {
  // Past the recording's last frame a held feed keeps the scene where the recording ended
  // (a viewer paused at the end), rather than letting the match run on without its input.
  // An online match stepped on whatever tried to hold it (an advert on one side cannot stop
  // both), so a re-run of one refuses every hold but the viewer's own.
  if (replay_.online) engine.refuseSimulationHolds(!hold_);
  if (done()) {
    if (hold_) engine.setSimulationHeld(true);
    return;
  }
  engine.setSimulationHeld(hold_);
  if (hold_) return;
  rb::UiSystem* ui = engine.subsystem<rb::UiSystem>();
  bool pointers = false;
  frameFirst_ = nextEvent_;
  for (; nextEvent_ < replay_.events.size() && replay_.events[nextEvent_].frame == frame_;
       ++nextEvent_) {
    const ReplayEvent& e = replay_.events[nextEvent_];
    const rb::Vec2 screen = engine.screenSize();
    const rb::Vec2 at(e.x * (screen.x / recordedScreen_.x), e.y * (screen.y / recordedScreen_.y));
    const bool pointer = e.type == ReplayEvent::Type::PointerDown || e.type == ReplayEvent::Type::PointerMove ||
                         e.type == ReplayEvent::Type::PointerUp || e.type == ReplayEvent::Type::PointerCancel;
    if (pointer && ui && !pointers && gate_) gate_(true);
    switch (e.type) {
      case ReplayEvent::Type::KeyDown: engine.input().pressKey(static_cast<rb::Key>(e.value)); break;
      case ReplayEvent::Type::KeyUp: engine.input().releaseKey(static_cast<rb::Key>(e.value)); break;
      case ReplayEvent::Type::KeyHeld:
        engine.input().setKeyWithoutEdge(static_cast<rb::Key>(e.value), true);
        break;
      case ReplayEvent::Type::KeyLetGo:
        engine.input().setKeyWithoutEdge(static_cast<rb::Key>(e.value), false);
        break;
      case ReplayEvent::Type::PointerDown:
        if (ui) ui->pointerDown(e.pointer ^ idMask_, at), pointers = true;
        break;
      case ReplayEvent::Type::PointerMove:
        if (ui) ui->pointerMove(e.pointer ^ idMask_, at), pointers = true;
        break;
      case ReplayEvent::Type::PointerUp:
        if (ui) ui->pointerUp(e.pointer ^ idMask_, at), pointers = true;
        break;
      case ReplayEvent::Type::PointerCancel:
        if (ui) ui->pointerCancel(e.pointer ^ idMask_), pointers = true;
        break;
      case ReplayEvent::Type::Screen:
        recordedScreen_ = rb::Vec2(e.x, e.y);
        engine.setScreenSize(recordedScreen_);
        break;
      case ReplayEvent::Type::Pads:
      case ReplayEvent::Type::EndHeld:
        break;
    }
  }
  if (pointers && ui) ui->processPointers(engine);
  if (pointers && gate_) gate_(false);
}

void ReplayFeeder::onRender(rb::Engine& engine) {
  if (done() || hold_) return;
  // A frame whose recording ended held keeps its end-of-frame work and scene load for later.
  for (std::size_t i = frameFirst_; i < nextEvent_; ++i)
    if (replay_.events[i].type == ReplayEvent::Type::EndHeld) engine.setSimulationHeld(true);
  ++frame_;
  if (run_ < replay_.frames.size() && ++inRun_ >= replay_.frames[run_].count) {
    ++run_;
    inRun_ = 0;
  }
  if (!done()) setPads(engine, frame_);
}

}  // namespace ragbox::match
