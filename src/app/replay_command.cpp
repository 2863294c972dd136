#include "app/replay_command.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include <fmt/format.h>

#include "app/game.h"
#include "app/lab.h"
#include "app/replay_screen.h"
#include "app/replay_viewer.h"
#include "app/windowed.h"
#include "match/replay_feeder.h"
#include "match/replay_recorder.h"
#include "match/replay_store.h"
#include "platform/core/log.h"
#include "platform/physics/physics_world.h"

namespace ragbox::app {
namespace {

constexpr const char* kUsage = "usage: ragbox replay FILE [--headless] [--verify] [--force]";

std::uint64_t fnv(std::uint64_t h, std::string_view bytes) {
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

// The index of the first step whose folded hash differs in the bits both tracks keep, or the
// shorter length when one track is a prefix of the other; npos when both agree to the end.
std::size_t firstDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b,
                            int bits) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i)
    if (!match::sameHashBits(a[i], b[i], bits)) return i;
  return a.size() == b.size() ? std::string::npos : n;
}

// The replay screen's own templates (its buttons and the list of replays) shape no fight: a
// new look for them leaves every saved replay playable.
bool isScreenTemplate(const std::string& name) {
  return name == "ReplayControls.json" || name == "ReplayList.json";
}

}  // namespace

std::string buildVersion() { return RAGBOX_VERSION; }

namespace {

// Settings files that never reach the fight: adverts, the store, the social service, the
// platform's identity and the relay's address. A change to one of them leaves every recorded
// match playing the same, so it must not make replays (or an online opponent) look foreign. A
// settings file not named here counts, so a new file of fight tuning is never missed.
bool outsideTheFight(const std::filesystem::path& file) {
  if (file.parent_path().filename() != "settings") return false;
  static const char* const kOutside[] = {"ads.json",    "ads_network.json",    "app.json",  "java_bridge.json",
                                         "online.json", "promos.json", "social_service.json", "store.json"};
  const std::string name = file.filename().string();
  for (const char* outside : kOutside)
    if (name == outside) return true;
  return false;
}

}  // namespace

namespace {

// Calls `keep` with every character of a JSON text but the spaces, tabs and line breaks between
// its tokens; whatever is inside a string is kept as written.
template <typename Keep>
void forEachTokenCharacter(std::string_view text, Keep&& keep) {
  bool inString = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      keep(c);
      if (c == '\\' && i + 1 < text.size()) keep(text[++i]);
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
      keep(c);
    } else if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
      keep(c);
    }
  }
}

}  // namespace

std::string withoutJsonLayout(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  forEachTokenCharacter(text, [&out](char c) { out += c; });
  return out;
}

std::string fightSettingsDigest(const std::filesystem::path& assetDir) {
  // The files in path order, each name with its bytes, so a renamed or changed file shows.
  std::vector<std::filesystem::path> files;
  for (const char* folder : {"settings", "templates"}) {
    std::error_code ec;
    for (std::filesystem::directory_iterator it(assetDir / folder, ec), end; !ec && it != end;
         it.increment(ec))
      if (it->path().extension() == ".json" && !outsideTheFight(it->path()) &&
          !isScreenTemplate(it->path().filename().string()))
        files.push_back(it->path());
  }
  // The scenes matches are played in hold the round clock and where the fight's buttons sit,
  // which a replay's taps rely on; the home screen and the galleries shape no fight.
  for (const char* scene : {"SingleMode.json", "VSMode.json"}) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(assetDir / "scenes" / scene, ec))
      files.push_back(assetDir / "scenes" / scene);
  }
  std::sort(files.begin(), files.end());
  std::uint64_t h = 1469598103934665603ull;
  for (const auto& file : files) {
    // Read whole rather than a character at a time: every game builds this digest.
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    h = fnv(h, file.parent_path().filename().string() + "/" + file.filename().string());
    // The same hash as of withoutJsonLayout's text, taken without building that copy: every
    // start of the game makes this digest.
    forEachTokenCharacter(bytes.str(), [&h](char c) {
      h ^= static_cast<unsigned char>(c);
      h *= 1099511628211ull;
    });
  }
  return fmt::format("{:016x}", h);
}

void connectReplayRecorder(Game& game) {
  auto* recorder = game.subsystem<match::ReplayRecorder>();
  if (!recorder || !game.options().usePreferences) return;
  const std::filesystem::path folder = game.options().dataDir / "replays";
  recorder->setSink(
      [folder, &game](match::Replay&& replay) -> std::optional<std::filesystem::path> {
        match::ReplayStore store(folder);
        std::string error;
        auto file = store.save(replay, error);
        if (file) {
          rb::log::info("The replay is saved as {}", file->string());
          // The end-of-match panel's Replay, Keep and share use the file just saved.
          if (auto* screen = game.subsystem<ReplayScreen>()) screen->noteSaved(*file);
        } else {
          rb::log::error("The replay is not saved: {}", error);
        }
        return file;
      });
}

ReplayCheck verifyReplay(const match::Replay& recorded, const std::filesystem::path& assetDir,
                         int fromSnapshot) {
  ReplayCheck check;
  GameOptions options = toolGameOptions(recorded.seed);
  options.assetDir = assetDir;
  Game game(options);
  rb::Engine& engine = game.engine();
  auto* recorder = game.subsystem<match::ReplayRecorder>();
  auto feeder = std::make_unique<match::ReplayFeeder>(recorded);
  match::ReplayFeeder& feed = *feeder;
  game.addSubsystem(std::move(feeder));
  if (!game.ok() || !recorder || !feed.start(engine, fromSnapshot)) {
    check.message = fmt::format("the recorded scene {} does not build", recorded.scene);
    return check;
  }
  check.ran = true;
  while (!feed.done() && recorder->recording()) engine.tick(feed.nextFrameSeconds());
  recorder->stop(engine, "replay ended");
  if (!recorder->last()) {
    check.message = "the re-run recorded nothing";
    return check;
  }
  check.rerun = *recorder->last();
  const match::Replay& rerun = check.rerun;
  check.endHash = rerun.endHash;

  // A re-run from a snapshot covers the recording from that snapshot's step on.
  const std::uint64_t offset = rerun.start.clock.physicsSteps - recorded.start.clock.physicsSteps;
  const std::vector<std::uint8_t> expected(
      recorded.stepHashes.begin() +
          static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(offset, recorded.stepHashes.size())),
      recorded.stepHashes.end());
  // A file keeps only a few bits of each step's hash, so a re-run that left the recording may
  // show it a step or two late, by chance; the end state's full hash still decides the match.
  const std::size_t diff = firstDifference(expected, rerun.stepHashes,
                                           std::min(recorded.stepHashBits, rerun.stepHashBits));
  if (diff == std::string::npos && rerun.endHash == recorded.endHash) {
    check.matched = true;
    check.message = fmt::format("the replay verifies: {} steps, {} rounds, end state {:016x}",
                                offset + rerun.stepHashes.size(), recorded.rounds(), rerun.endHash);
    return check;
  }
  check.firstStep = offset + (diff == std::string::npos ? rerun.stepHashes.size() : diff) + 1;
  // The bodies: those whose hashes differ at the first checkpoint at or after that step that
  // the recording kept (a file keeps fewer checkpoints than the re-run takes).
  const auto& paths = recorder->checkpointPaths();
  const std::uint64_t firstAbsolute = recorded.start.clock.physicsSteps + check.firstStep;
  for (std::size_t c = 0; c < rerun.checkpoints.size() && c < paths.size() && check.bodies.empty();
       ++c) {
    const auto& mine = rerun.checkpoints[c];
    if (mine.step < firstAbsolute) continue;
    const auto theirs = std::find_if(recorded.checkpoints.begin(), recorded.checkpoints.end(),
                                     [&](const match::ReplayCheckpoint& k) { return k.step == mine.step; });
    if (theirs == recorded.checkpoints.end()) continue;
    const int bits = std::min(recorded.bodyHashBits, rerun.bodyHashBits);
    for (std::size_t b = 0; b < mine.bodies.size() && b < paths[c].size(); ++b)
      if (b >= theirs->bodies.size() || !match::sameHashBits(mine.bodies[b], theirs->bodies[b], bits))
        check.bodies.push_back(paths[c][b]);
  }
  std::string bodies;
  for (std::size_t i = 0; i < check.bodies.size() && i < 4; ++i)
    bodies += (i ? ", " : "") + check.bodies[i];
  if (check.bodies.size() > 4) bodies += fmt::format(" and {} more", check.bodies.size() - 4);
  check.message = fmt::format(
      "the replay diverges at physics step {} ({:.2f} s into the match){}; end state {:016x}, "
      "recorded {:016x}",
      check.firstStep, static_cast<double>(check.firstStep) * engine.fixedDeltaTime(),
      bodies.empty() ? std::string() : "; first bodies to differ: " + bodies, rerun.endHash,
      recorded.endHash);
  return check;
}

namespace {

int seekMain(const std::vector<std::string>& args) {
  if (args.size() != 2 || args[0] != "--replay") {
    std::cerr << "usage: ragbox lab seek --replay FILE\n";
    return 2;
  }
  match::Replay replay;
  const match::ReplayReadResult read = match::readReplayFile(args[1], replay);
  if (!read.ok()) {
    std::cerr << "ragbox lab seek: " << read.message << '\n';
    return 2;
  }
  GameOptions options = toolGameOptions(replay.seed);
  Game game(options);
  rb::Engine& engine = game.engine();
  auto owned = std::make_unique<match::ReplayFeeder>(replay);
  match::ReplayFeeder& feed = *owned;
  game.addSubsystem(std::move(owned));
  // Into a game that is already playing the replay, as a viewer seeks: each round's snapshot
  // loaded, then one frame run, from the last round back to the first and again forward.
  if (!game.ok() || !feed.start(engine)) {
    std::cerr << "ragbox lab seek: the recorded scene does not build\n";
    return 1;
  }
  for (int i = 0; i < 60 && !feed.done(); ++i) engine.tick(feed.nextFrameSeconds());
  const int rounds = static_cast<int>(replay.snapshots.size()) + 1;
  rb::Json seeks = rb::Json::array();
  double worst = 0.0;
  for (int pass = 0; pass < 2; ++pass)
    for (int k = 0; k < rounds; ++k) {
      const int round = pass == 0 ? rounds - 1 - k : k;
      const auto begin = std::chrono::steady_clock::now();
      if (!feed.start(engine, round - 1)) return 1;
      engine.tick(feed.nextFrameSeconds());
      const double ms =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
      worst = std::max(worst, ms);
      seeks.push_back({{"round", round + 1}, {"ms", std::round(ms * 100.0) / 100.0}});
    }
  std::cout << rb::Json{{"rounds", rounds}, {"seeks", seeks}, {"worst_ms", std::round(worst * 100.0) / 100.0}}
                   .dump(2)
            << '\n';
  return 0;
}

}  // namespace

LabTool labSeekTool() {
  return {"seek", "seek --replay FILE  the time of a seek to each round of a replay, in ms",
          seekMain};
}

int replayMain(const std::vector<std::string>& args) {
  std::filesystem::path file;
  bool headless = false;
  bool verify = false;
  bool force = false;
  for (const std::string& arg : args) {
    if (arg == "--headless") {
      headless = true;
    } else if (arg == "--verify") {
      verify = true;
    } else if (arg == "--force") {
      force = true;
    } else if (arg == "--help" || arg == "-h") {
      std::cout << kUsage << '\n';
      return 0;
    } else if (arg.rfind("-", 0) == 0 || !file.empty()) {
      std::cerr << "ragbox replay: unexpected argument '" << arg << "'\n" << kUsage << '\n';
      return 2;
    } else {
      file = arg;
    }
  }
  if (file.empty()) {
    std::cerr << "ragbox replay: no replay file given\n" << kUsage << '\n';
    return 2;
  }
  match::Replay replay;
  const match::ReplayReadResult read = match::readReplayFile(file, replay);
  if (!read.ok()) {
    std::cerr << "ragbox replay: " << read.message << '\n';
    return 2;
  }
  const std::filesystem::path assets = defaultAssetDir();
  const std::string digest = fightSettingsDigest(assets);
  if (!force && (replay.build != buildVersion() || replay.settingsDigest != digest)) {
    std::cerr << fmt::format(
        "ragbox replay: {} was recorded by build {} with settings {}; this is build {} with "
        "settings {}, so it would not play the same (--force plays it anyway)\n",
        file.string(), replay.build, replay.settingsDigest, buildVersion(), digest);
    return 2;
  }
  if (verify || headless) {
    const ReplayCheck check = verifyReplay(replay, assets);
    if (!check.ran) {
      std::cerr << "ragbox replay: " << check.message << '\n';
      return 2;
    }
    std::cout << fmt::format("{}: {} on {}, fighters {} and {}, arena {}: {}\n", file.string(),
                             replay.result, replay.scene, replay.player1, replay.player2,
                             replay.arena, check.message);
    return verify && !check.matched ? 1 : 0;
  }
  // Played in a window at its own pace.
  GameOptions options;
  options.assetDir = assets;
  options.seed = replay.seed;
  options.headless = false;
  options.usePreferences = false;
  options.logToFile = false;
  Game game(options);
  auto feeder = std::make_unique<match::ReplayFeeder>(replay);
  match::ReplayFeeder& feed = *feeder;
  game.addSubsystem(std::move(feeder));
  if (!game.ok() || !feed.start(game.engine())) {
    std::cerr << "ragbox replay: the recorded scene " << replay.scene << " does not build\n";
    return 2;
  }
  auto ownedViewer = std::make_unique<ReplayViewer>(feed, replay);
  ReplayViewer& viewer = *ownedViewer;
  viewer.setFile(file);
  game.addSubsystem(std::move(ownedViewer));
  WindowedOptions windowed;
  windowed.title = "ragbox replay: " + replay.result;
  rb::Engine& engine = game.engine();
  windowed.frameSeconds = [&viewer](double real) { return viewer.frameSeconds(real); };
  windowed.afterFrame = [&viewer](rb::Engine& e) { return viewer.afterFrame(e); };
  windowed.keySink = [&viewer, &engine](rb::Key key, bool down) { viewer.key(engine, key, down); };
  std::cout << "Space pause, S step, 1-4 speed, Left/Right round, C camera, Q/E turn, Z/X zoom, "
               "Escape leave\n";
  return runGameWindowed(game, windowed);
}

}  // namespace ragbox::app
