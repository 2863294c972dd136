/*
 * Turns controller JSON into checked, shared, read-only data and plays it on a scene object.
 * Parsing stops at the first wrong field, so the playback code can rely on names that resolve,
 * rising key times and clip lengths above zero. The library hands out shared handles; an animator
 * keeps one and copies only the parameter values. Binding resolves paths to object ids and enters
 * the default state. From then on each advance picks at most one transition, moves time, fires the
 * events passed and writes the pose, in that order.
 */
#include "platform/render/animation.h"
#include "platform/core/state_buffer.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>

#include "platform/core/log.h"
#include "platform/core/json_text.h"
#include "platform/core/scene_object.h"
#include "platform/core/templates.h"

namespace rb {
namespace {

// A parse error carries its field path; the caller adds the file name.
struct ParseError {
  // Empty when the document as a whole is wrong; the message then leaves out the field part.
  std::string where;
  std::string what;
};

// JSON integers pass as well as fractions, since is_number() covers both. The finite test is made
// on the double, before the value is narrowed to float.
float number(const Json& v, const std::string& where) {
  if (!v.is_number() || !std::isfinite(v.get<double>()))
    throw ParseError{where, "expected a number"};
  return v.get<float>();
}

std::string text(const Json& v, const std::string& where) {
  if (!v.is_string() || v.get<std::string>().empty())
    throw ParseError{where, "expected a non-empty string"};
  return v.get<std::string>();
}

// The reference points into the given object, so it must not outlive that JSON value.
const Json& member(const Json& object, const char* key, const std::string& where) {
  auto it = object.find(key);
  if (it == object.end()) throw ParseError{where + "." + key, "missing"};
  return *it;
}

// Refusing unknown fields turns a misspelt optional field into an error; otherwise it would be
// ignored and its default used. A field called "comment" is let through, so checked objects can
// carry notes.
void checkKnown(const Json& object, std::initializer_list<const char*> known,
                const std::string& where) {
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (it.key() == "comment") continue;
    if (std::find_if(known.begin(), known.end(), [&](const char* k) { return it.key() == k; }) ==
        known.end())
      throw ParseError{where + "." + it.key(), "unknown field"};
  }
}

// Keys are written [time, x, y, z]; times must rise and lie inside the clip.
std::vector<AnimationKey> parseKeys(const Json& v, float length, const std::string& where) {
  // An empty array is refused, so a channel that was parsed has at least one key. An empty vector
  // can therefore stand for "not keyed" everywhere else.
  if (!v.is_array() || v.empty()) throw ParseError{where, "expected an array of [time, x, y, z]"};
  std::vector<AnimationKey> keys;
  for (std::size_t i = 0; i < v.size(); ++i) {
    const std::string at = where + "[" + std::to_string(i) + "]";
    const Json& k = v[i];
    if (!k.is_array() || k.size() != 4) throw ParseError{at, "expected [time, x, y, z]"};
    AnimationKey key{number(k[0], at), Vec3(number(k[1], at), number(k[2], at), number(k[3], at))};
    // The small margin lets a last key pass when rounding puts it just beyond the length: with a
    // length of 1, a key at 1.00005 is accepted and one at 1.01 is not.
    if (key.time < 0 || key.time > length + 1e-4f)
      throw ParseError{at, "key time outside the clip's length"};
    // Strictly rising times rule out duplicates, which keeps the span between two neighbouring
    // keys above zero when sampling.
    if (!keys.empty() && key.time <= keys.back().time) throw ParseError{at, "key times must rise"};
    keys.push_back(key);
  }
  return keys;
}

// Needs at least one key, since front() and back() are read at once; applyPose() tests for that
// before calling. Outside the keyed range the nearest end value is held.
Vec3 sampleVec(const std::vector<AnimationKey>& keys, float t) {
  if (t <= keys.front().time) return keys.front().value;
  if (t >= keys.back().time) return keys.back().value;
  // Here t lies strictly between the first and last key times, so upper_bound finds a key that is
  // neither the first nor past the end, and next - 1 is valid. With keys at 0 and 2 and t = 0.5,
  // the weight is 0.5 / 2 = 0.25.
  auto next = std::upper_bound(keys.begin(), keys.end(), t,
                               [](float time, const AnimationKey& k) { return time < k.time; });
  auto prev = next - 1;
  const float span = next->time - prev->time;
  const float w = span > 0 ? (t - prev->time) / span : 0.0f;
  return glm::mix(prev->value, next->value, w);
}

// The same key search as sampleVec(), but the angles become quaternions before they are blended.
// The turn between two keys therefore takes the shorter way round: keys of 0 and 270 degrees on
// one axis turn 90 degrees backwards. A longer turn needs keys in between.
Quat sampleRotation(const std::vector<AnimationKey>& keys, float t) {
  if (t <= keys.front().time) return quatFromEulerDegrees(keys.front().value);
  if (t >= keys.back().time) return quatFromEulerDegrees(keys.back().value);
  auto next = std::upper_bound(keys.begin(), keys.end(), t,
                               [](float time, const AnimationKey& k) { return time < k.time; });
  auto prev = next - 1;
  const float span = next->time - prev->time;
  const float w = span > 0 ? (t - prev->time) / span : 0.0f;
  return glm::slerp(quatFromEulerDegrees(prev->value), quatFromEulerDegrees(next->value), w);
}

// The time at which a clip is sampled: looping clips wrap, others hold their last pose.
float clipTime(const AnimationClip& clip, float t) {
  // Guards the fmod below against a zero divisor for a controller that did not come through the
  // parser.
  if (clip.length <= 0) return 0.0f;
  // At length 1, a time of 2.5 samples 0.5, and a time of exactly 1 samples 0, the first pose
  // again.
  if (clip.loop) return std::fmod(std::max(t, 0.0f), clip.length);
  return std::clamp(t, 0.0f, clip.length);
}

}  // namespace

// A linear search that gives null for an unknown name; the parser uses that to check references.
// The pointer goes into the vector, so adding a state may invalidate it.
const AnimationState* AnimationController::state(std::string_view stateName) const {
  for (const auto& s : states)
    if (s.name == stateName) return &s;
  return nullptr;
}

const AnimationClip* AnimationController::clip(std::string_view clipName) const {
  for (const auto& c : clips)
    if (c.name == clipName) return &c;
  return nullptr;
}

namespace {

// Each reader below fills one part of a controller, throwing a ParseError for the first field
// that is wrong. They run in a fixed order (parameters, clips, states, transitions) because
// the later parts name the earlier ones.

void readParameters(const Json& doc, AnimationController& c) {
  // The section is optional. Without it there are no parameters, and any transition condition is
  // then refused for naming an unknown one.
  auto it = doc.find("parameters");
  if (it == doc.end()) return;
  if (!it->is_object()) throw ParseError{"parameters", "expected an object of name: bool"};
  for (auto p = it->begin(); p != it->end(); ++p) {
    if (!p->is_boolean()) throw ParseError{"parameters." + p.key(), "expected true or false"};
    c.parameters[p.key()] = p->get<bool>();
  }
}

AnimationTrack readTrack(const Json& tj, float length, const std::string& at) {
  if (!tj.is_object()) throw ParseError{at, "expected an object"};
  checkKnown(tj, {"path", "position", "rotation", "scale"}, at);
  AnimationTrack track;
  // The path is only checked for being non-empty here, because no scene object is at hand; it is
  // resolved later, in Animator::load() and bind().
  track.path = text(member(tj, "path", at), at + ".path");
  if (auto k = tj.find("position"); k != tj.end())
    track.position = parseKeys(*k, length, at + ".position");
  if (auto k = tj.find("rotation"); k != tj.end())
    track.rotation = parseKeys(*k, length, at + ".rotation");
  if (auto k = tj.find("scale"); k != tj.end()) track.scale = parseKeys(*k, length, at + ".scale");
  return track;
}

// Events are kept in time order, those at one time in the order written.
void readEvents(const Json& e, AnimationClip& clip, const std::string& where) {
  if (!e.is_array()) throw ParseError{where, "expected an array"};
  for (std::size_t i = 0; i < e.size(); ++i) {
    const std::string at = where + "[" + std::to_string(i) + "]";
    const Json& ej = e[i];
    if (!ej.is_object()) throw ParseError{at, "expected {\"time\": t, \"call\": name}"};
    checkKnown(ej, {"time", "call"}, at);
    AnimationEvent event{number(member(ej, "time", at), at + ".time"),
                         text(member(ej, "call", at), at + ".call")};
    // Both ends are allowed: an event at 0 fires when the clip is entered, and one at the full
    // length fires as the clip reaches its end. Unlike keys, events get no rounding margin.
    if (event.time < 0 || event.time > clip.length)
      throw ParseError{at + ".time", "expected a time inside the clip"};
    clip.events.push_back(std::move(event));
  }
  // fireEvents() walks the list front to back, so this order is the order of the calls. The stable
  // sort is what keeps events at equal times as written.
  std::stable_sort(
      clip.events.begin(), clip.events.end(),
      [](const AnimationEvent& a, const AnimationEvent& b) { return a.time < b.time; });
}

AnimationClip readClip(const Json& cj, std::string name, const std::string& where) {
  if (!cj.is_object()) throw ParseError{where, "expected an object"};
  checkKnown(cj, {"length", "loop", "tracks", "events"}, where);
  AnimationClip clip;
  clip.name = std::move(name);
  // Read before the tracks and events, whose times are checked against it.
  clip.length = number(member(cj, "length", where), where + ".length");
  // Looping playback divides by the length through fmod, so zero must not get through.
  if (clip.length <= 0) throw ParseError{where + ".length", "expected a length above 0"};
  if (auto l = cj.find("loop"); l != cj.end()) {
    if (!l->is_boolean()) throw ParseError{where + ".loop", "expected true or false"};
    clip.loop = l->get<bool>();
  }
  if (auto t = cj.find("tracks"); t != cj.end()) {
    if (!t->is_array()) throw ParseError{where + ".tracks", "expected an array"};
    for (std::size_t i = 0; i < t->size(); ++i)
      clip.tracks.push_back(
          readTrack((*t)[i], clip.length, where + ".tracks[" + std::to_string(i) + "]"));
  }
  if (auto e = cj.find("events"); e != cj.end()) readEvents(*e, clip, where + ".events");
  return clip;
}

void readClips(const Json& doc, AnimationController& c) {
  const Json& clips = member(doc, "clips", "");
  // At least one clip is required, as every state has to name one.
  if (!clips.is_object() || clips.empty()) throw ParseError{"clips", "expected clips by name"};
  for (auto it = clips.begin(); it != clips.end(); ++it)
    c.clips.push_back(readClip(*it, it.key(), "clips." + it.key()));
}

// States name clips, so they are read after the clips; the default state is the first one
// unless the file names another.
void readStates(const Json& doc, AnimationController& c) {
  const Json& states = member(doc, "states", "");
  if (!states.is_object() || states.empty()) throw ParseError{"states", "expected states by name"};
  for (auto it = states.begin(); it != states.end(); ++it) {
    const std::string where = "states." + it.key();
    if (!it->is_object()) throw ParseError{where, "expected an object"};
    checkKnown(*it, {"clip", "speed"}, where);
    AnimationState s;
    s.name = it.key();
    s.clip = text(member(*it, "clip", where), where + ".clip");
    // Checked here because bind() falls back to clip 0 for a name it cannot match, which would
    // play the wrong clip without a message.
    if (!c.clip(s.clip)) throw ParseError{where + ".clip", "no clip named '" + s.clip + "'"};
    if (auto sp = it->find("speed"); sp != it->end()) s.speed = number(*sp, where + ".speed");
    c.states.push_back(std::move(s));
  }
  // front() is valid because an empty states object was refused above.
  c.defaultState = c.states.front().name;
  if (auto d = doc.find("defaultState"); d != doc.end()) {
    c.defaultState = text(*d, "defaultState");
    if (!c.state(c.defaultState))
      throw ParseError{"defaultState", "no state named '" + c.defaultState + "'"};
  }
}

// A transition names states and parameters, so it is read after both.
AnimationTransition readTransition(const Json& tj, const AnimationController& c,
                                   const std::string& at) {
  if (!tj.is_object()) throw ParseError{at, "expected an object"};
  checkKnown(tj, {"from", "to", "when", "duration", "exitTime"}, at);
  AnimationTransition tr;
  if (auto f = tj.find("from"); f != tj.end()) {
    tr.from = text(*f, at + ".from");
    // "*" and a missing "from" both end up as the empty string, which advance() takes to mean any
    // state.
    if (tr.from == "*") tr.from.clear();
    if (!tr.from.empty() && !c.state(tr.from))
      throw ParseError{at + ".from", "no state named '" + tr.from + "'"};
  }
  tr.to = text(member(tj, "to", at), at + ".to");
  if (!c.state(tr.to)) throw ParseError{at + ".to", "no state named '" + tr.to + "'"};
  if (auto w = tj.find("when"); w != tj.end()) {
    if (!w->is_object()) throw ParseError{at + ".when", "expected an object of name: bool"};
    for (auto p = w->begin(); p != w->end(); ++p) {
      if (!p->is_boolean()) throw ParseError{at + ".when." + p.key(), "expected true or false"};
      // An unknown parameter would make the condition fail on every frame, so the transition could
      // never be taken; refusing it here makes the mistake visible.
      if (!c.parameters.count(p.key()))
        throw ParseError{at + ".when." + p.key(), "no parameter named '" + p.key() + "'"};
      tr.conditions.push_back({p.key(), p->get<bool>()});
    }
  }
  if (auto d = tj.find("duration"); d != tj.end()) {
    tr.duration = number(*d, at + ".duration");
    if (tr.duration < 0) throw ParseError{at + ".duration", "expected 0 or more seconds"};
  }
  if (auto e = tj.find("exitTime"); e != tj.end()) {
    // A fraction of the clip's length, not seconds: 0.5 on a 2 second clip waits until 1 second.
    tr.exitTime = number(*e, at + ".exitTime");
    if (*tr.exitTime < 0) throw ParseError{at + ".exitTime", "expected 0 or more"};
  }
  return tr;
}

// The file's order is kept and matters: advance() takes the first transition that holds, so
// earlier entries have priority.
void readTransitions(const Json& doc, AnimationController& c) {
  auto t = doc.find("transitions");
  if (t == doc.end()) return;
  if (!t->is_array()) throw ParseError{"transitions", "expected an array"};
  for (std::size_t i = 0; i < t->size(); ++i)
    c.transitions.push_back(readTransition((*t)[i], c, "transitions[" + std::to_string(i) + "]"));
}

}  // namespace

std::optional<AnimationController> parseAnimationController(const Json& doc, std::string name,
                                                            const std::string& file,
                                                            std::string& error) {
  AnimationController c;
  c.name = std::move(name);
  c.file = file;
  try {
    // Must come first, since the readers below look up fields by key and expect an object.
    if (!doc.is_object()) throw ParseError{"", "expected a JSON object"};
    checkKnown(doc, {"parameters", "defaultState", "states", "transitions", "clips"}, "");
    readParameters(doc, c);
    readClips(doc, c);
    readStates(doc, c);
    readTransitions(doc, c);
  } catch (const ParseError& e) {
    // The partly filled controller is dropped with the failure, so a caller gets a whole
    // controller or none.
    error = file + ": " + (e.where.empty() ? std::string() : "field '" + e.where + "': ") + e.what;
    return std::nullopt;
  }
  return c;
}

// AnimationLibrary

bool AnimationLibrary::loadFolder(const std::filesystem::path& folder,
                                  std::vector<std::string>& errors) {
  std::error_code ec;
  std::vector<std::filesystem::path> files;
  // With the error code overload a folder that cannot be opened gives an empty range instead of
  // throwing, so the failure is checked after the loop.
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
    if (entry.is_regular_file() && entry.path().extension() == ".json")
      files.push_back(entry.path());
  if (ec) {
    errors.push_back(folder.string() + ": cannot read the animation folder: " + ec.message());
    log::error("{}", errors.back());
    return false;
  }
  // The directory's own order is unspecified; sorting makes the load order and the order of
  // reported errors repeatable.
  std::sort(files.begin(), files.end());
  bool ok = true;
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    std::string error;
    // The stem becomes the controller's name, so "boss.json" loads as "boss". A refused file is
    // recorded and the rest are still loaded.
    if (!addFromText(file.stem().string(), content.str(), file.string(), error)) {
      log::error("animation controller refused: {}", error);
      errors.push_back(error);
      ok = false;
    }
  }
  return ok;
}

bool AnimationLibrary::addFromText(std::string name, std::string_view content,
                                   const std::string& file, std::string& error) {
  Json doc;
  std::string detail;
  if (!parseJsonText(content, doc, detail)) {
    error = file + ": " + detail;
    return false;
  }
  // The name is copied here and moved only afterwards, because it is still needed as the map key.
  auto parsed = parseAnimationController(doc, name, file, error);
  if (!parsed) return false;
  // An entry of the same name is replaced only after the new text has parsed, so a bad reload
  // keeps the old one. Animators that hold the old handle go on playing the old data.
  controllers_[std::move(name)] = std::make_shared<const AnimationController>(std::move(*parsed));
  return true;
}

// The raw pointer does not keep the controller alive: loading another under the same name may free
// it. Use share() to hold on to one.
const AnimationController* AnimationLibrary::find(std::string_view name) const {
  auto it = controllers_.find(name);
  return it == controllers_.end() ? nullptr : it->second.get();
}

// The names come out sorted, as the map keeps its keys in order.
std::vector<std::string> AnimationLibrary::names() const {
  std::vector<std::string> out;
  for (const auto& [name, c] : controllers_) out.push_back(name);
  return out;
}

std::shared_ptr<const AnimationController> AnimationLibrary::share(std::string_view name) const {
  auto it = controllers_.find(name);
  return it == controllers_.end() ? nullptr : it->second;
}

// Animator

void Animator::load(FieldReader& fields) {
  std::string name;
  fields.read("controller", name);
  fields.read("speed", speed_);
  if (name.empty()) fields.fail("controller", "an animator needs a controller name");
  if (!std::isfinite(speed_) || speed_ < 0) fields.fail("speed", "expected a number of 0 or more");
  const AnimationLibrary* library = fields.context().dataEngine().subsystem<AnimationLibrary>();
  // A missing library is treated like an unknown name, so both end in the same error.
  auto found = library ? library->share(name) : nullptr;
  if (!found) fields.fail("controller", "no animation controller named '" + name + "'");
  controller_ = found;
  // The defaults are copied, so each animator switches its own values while the controller stays
  // shared and constant. Binding is left for onStart() or the first advance(), as the objects
  // below may not exist yet.
  parameters_ = found->parameters;
  // Every keyed path must name an object below this one, or the clip would silently do
  // nothing; the check waits until the whole tree exists.
  BuildContext* ctx = &fields.context();
  SceneObject* self = &fields.object();
  const AnimationController* c = found.get();
  ctx->defer([ctx, self, c] {
    for (const auto& clip : c->clips)
      for (const auto& track : clip.tracks)
        if (!self->findByPath(track.path))
          ctx->fail(*self, "Animator.controller",
                    "controller '" + c->name + "' (" + c->file + "), clip '" + clip.name +
                        "' keys '" + track.path + "', which is not an object below this one");
  });
}

void Animator::setController(std::shared_ptr<const AnimationController> controller) {
  controller_ = std::move(controller);
  // Values set on the earlier controller are dropped; the new controller's defaults take their
  // place, or an empty map when there is none.
  parameters_ = controller_ ? controller_->parameters : decltype(parameters_){};
  bound_ = false;
  // The old indices refer to the old controller's states and must be cleared. With a null
  // controller bind() returns early and the animator stays idle at -1.
  state_ = -1;
  previous_ = -1;
  bind();
}

void Animator::dumpState(Json& out) const {
  Json a;
  a["controller"] = controller_ ? controller_->name : std::string();
  a["state"] = currentState();
  a["time"] = time_;
  // Made an object explicitly so that an animator without parameters dumps {} and not null.
  Json params = Json::object();
  for (const auto& [name, value] : parameters_) params[name] = value;
  a["parameters"] = std::move(params);
  out["animator"] = std::move(a);
}

// Only stores the value. Transitions are looked at in the next advance(), so setting a parameter
// and setting it back before then has no effect.
bool Animator::setBool(std::string_view name, bool value) {
  auto it = parameters_.find(name);
  if (it == parameters_.end()) {
    log::error("animator on '{}' has no parameter '{}'", object().name(), name);
    return false;
  }
  it->second = value;
  return true;
}

bool Animator::getBool(std::string_view name) const {
  auto it = parameters_.find(name);
  if (it == parameters_.end()) {
    log::error("animator on '{}' has no parameter '{}'", object().name(), name);
    return false;
  }
  return it->second;
}

bool Animator::hasParameter(std::string_view name) const {
  return parameters_.find(name) != parameters_.end();
}

// Before binding, the default state is reported, as that is the one bind() will enter. The static
// empty string gives the reference something lasting to refer to when there is no controller.
const std::string& Animator::currentState() const {
  static const std::string none;
  if (!controller_ || state_ < 0) return controller_ ? controller_->defaultState : none;
  return controller_->states[static_cast<std::size_t>(state_)].name;
}

// setController() may have bound already; binding again would restart the animation and take the
// current pose as the rest pose.
void Animator::onStart() {
  if (!bound_) bind();
}

void Animator::onFrame() {
  advance(static_cast<float>(engine().deltaTime()));
}

// Resolves each distinct path once and gives it a slot shared by all clips, so "Hips" keyed in two
// clips is one binding. The rest pose is read from the objects at this moment, so it must happen
// before this animator writes a pose. It ends in the default state with its first pose applied.
void Animator::bind() {
  if (!controller_) return;
  const AnimationController& c = *controller_;
  bindings_.clear();
  trackSlots_.assign(c.clips.size(), {});
  std::map<std::string, int, std::less<>> slotByPath;
  for (std::size_t ci = 0; ci < c.clips.size(); ++ci) {
    for (const AnimationTrack& track : c.clips[ci].tracks) {
      int slot = -1;
      if (auto it = slotByPath.find(track.path); it != slotByPath.end()) {
        slot = it->second;
      } else if (SceneObject* target = object().findByPath(track.path)) {
        slot = static_cast<int>(bindings_.size());
        Binding b;
        b.objectId = target->id();
        b.restPosition = target->localPosition();
        b.restRotation = target->localRotation();
        b.restScale = target->localScale();
        bindings_.push_back(b);
        slotByPath.emplace(track.path, slot);
      } else {
        log::error("animator on '{}': clip '{}' keys '{}', which is not below it", object().name(),
                   c.clips[ci].name, track.path);
        // Remembering the failure as -1 means a bad path is logged once, however many clips key
        // it.
        slotByPath.emplace(track.path, -1);
      }
      if (slot >= 0) {
        Binding& b = bindings_[static_cast<std::size_t>(slot)];
        // The flags gather over all clips, so they say whether any clip keys the channel, not
        // whether the current one does.
        b.position |= !track.position.empty();
        b.rotation |= !track.rotation.empty();
        b.scale |= !track.scale.empty();
      }
      // Pushed even when the slot is -1, because applyPose() uses the same index for a clip's
      // tracks and its slots.
      trackSlots_[ci].push_back(slot);
    }
  }
  stateClips_.clear();
  // State names are turned into clip indices once, which spares a search by name on each frame.
  for (const AnimationState& s : c.states) {
    int index = 0;
    for (std::size_t ci = 0; ci < c.clips.size(); ++ci)
      if (c.clips[ci].name == s.clip) index = static_cast<int>(ci);
    stateClips_.push_back(index);
  }
  bound_ = true;
  int initial = 0;
  for (std::size_t i = 0; i < c.states.size(); ++i)
    if (c.states[i].name == c.defaultState) initial = static_cast<int>(i);
  enter(initial);
  applyPose();
}

// Resets time, so a caller that wants to blend must save the old state and time first.
// justEntered_ lets the next advance() include an event at time 0.
void Animator::enter(int state) {
  state_ = state;
  time_ = 0.0f;
  justEntered_ = true;
}

void Animator::advance(float seconds) {
  if (!controller_) return;
  if (!bound_) bind();
  // Nothing moves on a stopped clock: no transition, no time, no event.
  if (!(seconds > 0.0f) || state_ < 0) return;
  const AnimationController& c = *controller_;

  const AnimationState& now = c.states[static_cast<std::size_t>(state_)];
  const AnimationClip& nowClip =
      c.clips[static_cast<std::size_t>(stateClips_[static_cast<std::size_t>(state_)])];
  for (const AnimationTransition& tr : c.transitions) {
    if (!tr.from.empty() && tr.from != now.name) continue;
    // A state never goes to itself. Without this, an any-state transition whose condition stays
    // true would restart its target on every frame.
    if (tr.to == now.name) continue;
    bool holds = true;
    for (const AnimationCondition& cond : tr.conditions) {
      auto it = parameters_.find(cond.parameter);
      if (it == parameters_.end() || it->second != cond.value) holds = false;
    }
    // time_ is still the value from the end of the last call, so the exit time is seen as reached
    // on the call after the one that passed it.
    if (tr.exitTime && time_ < *tr.exitTime * nowClip.length) holds = false;
    if (!holds) continue;
    int target = 0;
    for (std::size_t i = 0; i < c.states.size(); ++i)
      if (c.states[i].name == tr.to) target = static_cast<int>(i);
    if (tr.duration > 0) {
      // Only one outgoing state is kept. A transition taken during a blend replaces it, and the
      // older pose drops out.
      previous_ = state_;
      previousTime_ = time_;
      blendElapsed_ = 0.0f;
      blendDuration_ = tr.duration;
    } else {
      // An immediate change also ends a blend that was still running.
      previous_ = -1;
    }
    enter(target);
    break;
  }

  // Looked up again because a transition may just have changed state_.
  const AnimationState& state = c.states[static_cast<std::size_t>(state_)];
  const AnimationClip& clip =
      c.clips[static_cast<std::size_t>(stateClips_[static_cast<std::size_t>(state_)])];
  if (previous_ >= 0) {
    // The outgoing clip keeps moving at its own speed while it fades, but fires no events. The
    // blend itself runs on game seconds, unaffected by the speeds: with a duration of 0.2 and a
    // step of 0.05, the new pose already has weight 0.25 on the first frame.
    previousTime_ += seconds * speed_ * c.states[static_cast<std::size_t>(previous_)].speed;
    blendElapsed_ += seconds;
    if (blendElapsed_ >= blendDuration_) previous_ = -1;
  }
  // The clamp keeps time from running backwards when a speed is negative; the clip then stands
  // still.
  const float step = std::max(0.0f, seconds * speed_ * state.speed);
  const float from = time_;
  const bool includeFrom = justEntered_;
  justEntered_ = false;
  float to = from + step;
  if (clip.loop) {
    // The unwrapped end time is passed on purpose, as it tells fireEvents() how many cycles were
    // crossed. Only the stored time is wrapped.
    fireEvents(clip, from, to, includeFrom);
    time_ = std::fmod(to, clip.length);
  } else {
    // Once the end is reached, from and to are equal on later calls, so the last events do not
    // fire again while the pose is held.
    to = std::min(to, clip.length);
    fireEvents(clip, from, to, includeFrom);
    time_ = to;
  }
  applyPose();
}

void Animator::fireEvents(const AnimationClip& clip, float from, float to, bool includeFrom) {
  if (clip.events.empty()) return;
  // Collect first, call after: an operation may change this animator's parameters, and the
  // clip's data must not be walked while that happens.
  std::vector<const AnimationEvent*> due;
  auto collect = [&](float a, float b, bool inclusive) {
    // The start is normally left out because the previous step already included it as its end;
    // otherwise an event exactly on a frame boundary would fire twice.
    for (const AnimationEvent& e : clip.events)
      if ((inclusive ? e.time >= a : e.time > a) && e.time <= b) due.push_back(&e);
  };
  if (!clip.loop) {
    if (to > from || includeFrom) collect(from, to, includeFrom);
  } else {
    // A looping clip passes each event once per cycle; a long step may cover several cycles,
    // which is bounded so a huge frame time cannot stall the frame.
    float a = from;
    bool inclusive = includeFrom;
    for (int cycle = 0; cycle < 64 && to > a; ++cycle) {
      const float cycleEnd = clip.length;
      if (to <= cycleEnd) {
        collect(a, to, inclusive);
        break;
      }
      // A step that crosses the end is split. With length 1, from 0.9 to 1.2 collects the events
      // after 0.9 up to 1.0, then those from 0 to 0.2, with 0 itself included for the new cycle.
      collect(a, cycleEnd, inclusive);
      to -= cycleEnd;
      a = 0.0f;
      inclusive = true;
    }
  }
  // The id is kept, not the pointer, so each event can look up whether the object still exists.
  const std::uint64_t selfId = object().id();
  for (const AnimationEvent* e : due) {
    // The object may be destroyed by an earlier event's operation; stop calling it then.
    SceneObject* self = engine().objectById(selfId);
    if (!self || self->pendingDestroy()) break;
    self->sendMessage(e->operation);
  }
}

// Works on whole poses: sample the current state, blend with the outgoing one if there is one,
// then write the results to the objects.
void Animator::applyPose() {
  if (!controller_ || state_ < 0 || bindings_.empty()) return;
  struct Pose {
    Vec3 position;
    Quat rotation;
    Vec3 scale;
  };
  auto sample = [this](int stateIndex, float t, std::vector<Pose>& pose) {
    pose.resize(bindings_.size());
    // Starting from the rest pose means a channel this clip does not key returns to rest, and does
    // not keep what another clip left there.
    for (std::size_t i = 0; i < bindings_.size(); ++i)
      pose[i] = {bindings_[i].restPosition, bindings_[i].restRotation, bindings_[i].restScale};
    const int ci = stateClips_[static_cast<std::size_t>(stateIndex)];
    const AnimationClip& clip = controller_->clips[static_cast<std::size_t>(ci)];
    const float ct = clipTime(clip, t);
    const auto& slots = trackSlots_[static_cast<std::size_t>(ci)];
    for (std::size_t ti = 0; ti < clip.tracks.size(); ++ti) {
      const int slot = slots[ti];
      if (slot < 0) continue;
      const AnimationTrack& track = clip.tracks[ti];
      Pose& p = pose[static_cast<std::size_t>(slot)];
      if (!track.position.empty()) p.position = sampleVec(track.position, ct);
      if (!track.rotation.empty()) p.rotation = sampleRotation(track.rotation, ct);
      if (!track.scale.empty()) p.scale = sampleVec(track.scale, ct);
    }
  };
  // Kept between calls so that a frame need not allocate. sample() resizes and refills them, so
  // nothing carries over from another animator, and both have one entry per binding.
  static thread_local std::vector<Pose> current, previous;
  sample(state_, time_, current);
  if (previous_ >= 0 && blendDuration_ > 0) {
    sample(previous_, previousTime_, previous);
    // Runs from 0, all outgoing pose, to 1, all current pose.
    const float w = std::clamp(blendElapsed_ / blendDuration_, 0.0f, 1.0f);
    for (std::size_t i = 0; i < current.size(); ++i) {
      current[i].position = glm::mix(previous[i].position, current[i].position, w);
      current[i].rotation = glm::slerp(previous[i].rotation, current[i].rotation, w);
      current[i].scale = glm::mix(previous[i].scale, current[i].scale, w);
    }
  }
  for (std::size_t i = 0; i < bindings_.size(); ++i) {
    const Binding& b = bindings_[i];
    SceneObject* target = engine().objectById(b.objectId);
    // A bound object may have been destroyed since binding; the others are still written.
    if (!target) continue;
    // A channel that no clip keys is left alone, so other code can move it. A channel keyed by any
    // clip is written in every state.
    if (b.position) target->setLocalPosition(current[i].position);
    if (b.rotation) target->setLocalRotation(current[i].rotation);
    if (b.scale) target->setLocalScale(current[i].scale);
  }
}

// State indices are stored, not names, and the controller itself is not saved, so a restore needs
// an animator with the same controller. The order of values here must match restoreState().
void Animator::saveState(StateWriter& out) const {
  out.putAll(state_, time_, justEntered_, previous_, previousTime_, blendElapsed_,
             blendDuration_, speed_);
  out.put(static_cast<std::uint32_t>(parameters_.size()));
  for (const auto& [name, value] : parameters_) {
    out.putString(name);
    out.put(value);
  }
}

// The animator should be bound before this runs: a later first bind() would enter the default
// state and overwrite the restored state and time.
void Animator::restoreState(StateReader& in) {
  in.getAll(state_, time_, justEntered_, previous_, previousTime_, blendElapsed_, blendDuration_,
            speed_);
  const auto count = in.take<std::uint32_t>();
  std::map<std::string, bool, std::less<>> parameters;
  // Stopping at the first failed read keeps a damaged count from driving a very long loop.
  for (std::uint32_t i = 0; i < count && !in.failed(); ++i) {
    std::string name;
    bool value = false;
    in.getString(name);
    in.get(value);
    parameters[name] = value;
  }
  // The parameters are read into a separate map and swapped in only after a full read, so a short
  // stream leaves the present ones as they were.
  if (!in.failed()) parameters_ = std::move(parameters);
}

}  // namespace rb
