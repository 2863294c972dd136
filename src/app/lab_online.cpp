/*
 * Plays seeded matches between pairs of headless clients and prints one line of JSON summing them
 * up. onlineMain reads the flags and hands the matches to workers; each runs playMatch, which
 * builds two games from one seed, joins them by a simulated or relayed link and ticks both
 * sessions in turn on random input. The match report travels back as JSON, and its keys are the
 * contract between playMatch and onlineMain. Order matters at the end of a match: the replays are
 * finished while the sessions still live, then moved out, and the clients are torn down before a
 * replay is run again.
 */
#include "app/lab_online.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "app/command_line.h"
#include "app/game.h"
#include "app/lab_workers.h"
#include "app/online/relay_link.h"
#include "app/replay_command.h"
#include "game_state/global_values.h"
#include "match/online/online_match_game.h"
#include "match/online/rollback_session.h"
#include "match/online/simulated_link.h"
#include "match/replay_file.h"
#include "match/replay_recorder.h"
#include "platform/core/files.h"
#include "platform/core/random.h"
#include "platform/physics/physics_world.h"

namespace ragbox::app {
namespace {

constexpr const char* kOnlineUsage =
    "online [--matches N] [--delay MS] [--jitter MS] [--loss P] [--seed S] [--jobs J] "
    "[--max-seconds S] [--relay URL] [--replays DIR] [--verify-replays]  two headless clients "
    "play whole online matches over a "
    "simulated network (--delay: the round trip, --loss: the share of messages lost, 0 to 1), "
    "or through the relay at URL in real time (the relay's own --delay, --jitter and --loss "
    "then shape the network), each pressing its fighter's controls at random; match i plays "
    "seed S + i; --replays writes both clients' replays of every desynced match (and of every "
    "match whose replays do not verify) into DIR, "
    "--verify-replays re-runs both replays of every match and checks them";

struct LabOnlineSettings {
  int matches = 10;
  double delayMs = 100.0;
  double jitterMs = 20.0;
  // A share from 0 up to but not including 1; readOnlineArgs refuses 1, at which no message would
  // arrive.
  double loss = 0.01;
  std::uint64_t seed = 1;
  // Zero means not given, and onlineMain then takes defaultWorkerCount(); the flag itself accepts
  // 1 to 256.
  unsigned jobs = 0;
  // Game seconds a match may last at most (a round lasts at most its clock, 90 s).
  double maxSeconds = 900.0;
  // Empty: the simulated network; else the relay both clients meet at.
  std::string relayUrl;
  // Where both replays of a desynced match go; empty: nowhere.
  std::filesystem::path replaysDir;
  bool verifyReplays = false;
};

// Returns an empty string when all arguments were read, else the problem in words. Fields read
// before the problem stay changed, so s is fit for use only after an empty return. A flag given
// twice keeps its last value.
std::string readOnlineArgs(const std::vector<std::string>& args, LabOnlineSettings& s) {
  // Flags take one value each, but for --verify-replays, which takes none.
  for (std::size_t i = 0; i < args.size(); i += 2) {
    // Steps over the valueless flag so that i stands on a flag that takes a value, since the outer
    // loop moves by two. With "--verify-replays --seed 5", i goes from 0 to 1, the pair at 1 and 2
    // is read, and i ends at 3. A loop rather than a single test copes with the flag repeated.
    while (i < args.size() && args[i] == "--verify-replays") {
      s.verifyReplays = true;
      ++i;
    }
    if (i >= args.size()) break;
    if (i + 1 >= args.size()) return args[i] + " needs a value";
    const std::string& flag = args[i];
    const std::string& value = args[i + 1];
    bool ok = true;
    std::uint64_t n = 0;
    if (flag == "--matches") {
      ok = parseInt(value, s.matches) && s.matches > 0 && s.matches <= 100000;
    } else if (flag == "--delay") {
      ok = parseDouble(value, s.delayMs) && s.delayMs >= 0 && s.delayMs <= 10000;
    } else if (flag == "--jitter") {
      ok = parseDouble(value, s.jitterMs) && s.jitterMs >= 0 && s.jitterMs <= 10000;
    } else if (flag == "--loss") {
      ok = parseDouble(value, s.loss) && s.loss >= 0 && s.loss < 1;
    } else if (flag == "--seed") {
      ok = parseUnsigned(value, s.seed);
    } else if (flag == "--jobs") {
      // Read into 64 bits and range-checked before the narrowing below, so a huge number is
      // refused rather than cut down to a small one. The cast runs for a bad value too, but the
      // function then returns its problem.
      ok = parseUnsigned(value, n) && n > 0 && n <= 256;
      s.jobs = static_cast<unsigned>(n);
    } else if (flag == "--relay") {
      ok = value.rfind("ws://", 0) == 0 && value.size() > 5;
      s.relayUrl = value;
    } else if (flag == "--replays") {
      // A value starting with "--" is taken for the next flag: "--replays --seed 5" is refused
      // instead of making a directory named "--seed".
      ok = !value.empty() && value.rfind("--", 0) != 0;
      s.replaysDir = value;
    } else if (flag == "--max-seconds") {
      ok = parseDouble(value, s.maxSeconds) && s.maxSeconds > 0;
    } else {
      return "unknown argument '" + flag + "'";
    }
    if (!ok) return "bad value '" + value + "' for " + flag;
  }
  return {};
}

// One client's player: holds and lets go of each of the fighter's four controls at random,
// and crouches before a round so that rounds begin.
class RandomPlayer {
 public:
  explicit RandomPlayer(std::uint64_t seed) : random_(seed) {}
  // Gives the input for one tick as bits, one per control. What is held carries over from call to
  // call, so the inputs depend on the seed and on the sequence of fighting values passed in.
  match::StepInput next(bool fighting) {
    // Each control has its own draw, and the exclusive or flips its bit: pressed becomes released
    // and the reverse. At 0.08 a tick a control changes every 12.5 ticks on average, about 0.21
    // seconds at 60 ticks a second.
    for (int a = 0; a < 4; ++a) {
      // About a fifth of a second per change on average, as a player's presses go.
      if (random_.unit() < 0.08f) held_ ^= static_cast<match::StepInput>(1 << a);
    }
    // Outside a fight, nine ticks in ten press bit 3 alone, the crouch that gets a round going;
    // the rest pass on whatever is held.
    if (!fighting) return random_.unit() < 0.9f ? 8 : held_;
    // In a fight the crouch bit is masked off the answer but stays in held_: with 13 held (binary
    // 1101), 5 (0101) is returned.
    return static_cast<match::StepInput>(held_ & 7);
  }

 private:
  rb::Random random_;
  match::StepInput held_ = 0;
};

// One side: a game of its own, the match on it and the session that plays it.
struct Client {
  // Members are destroyed in reverse order, so the session goes before the match it was built on,
  // and the match before its game. Keep this order when adding members.
  std::unique_ptr<Game> game;
  std::unique_ptr<match::OnlineMatchGame> online;
  std::unique_ptr<match::RollbackSession> session;
  // The client's replay of the match, once it has ended.
  std::optional<match::Replay> replay;
};

// How a client's match ended, in the words its replay keeps.
std::string endingWords(const match::RollbackSession& session, const std::string& result) {
  // A result takes precedence over the session's state, so a match that was decided and later lost
  // step still keeps its result here.
  if (!result.empty()) return result;
  switch (session.state()) {
    case match::RollbackSession::State::Desynced:
      return "out of step: " + session.message();
    case match::RollbackSession::State::Ended:
      return "ended: " + session.message();
    default:
      // Neither a result nor a closing state: playMatch's loop ran up to maxSeconds.
      return "stopped: out of time";
  }
}

// Plays one match and returns its report. When the match cannot be set up, the report holds just
// "error", which onlineMain counts as failed.
rb::Json playMatch(const LabOnlineSettings& s, std::uint64_t seed) {
  rb::Random pick(seed);
  match::OnlineMatchGame::Setup setup;
  // The order of the three draws is part of what a seed means: swapping them would give a known
  // seed other fighters or another arena. Both clients share this one setup.
  setup.player1 = pick.intExclusive(0, GlobalValues::fighterCount);
  setup.player2 = pick.intExclusive(0, GlobalValues::fighterCount);
  setup.arena = pick.intExclusive(0, GlobalValues::arenaCount);
  // The settings are in milliseconds and the network takes seconds, so 100 becomes 0.1. The
  // network's seed is derived from the match's, 7920 for seed 1, so its losses and delays can be
  // repeated. With a relay this network is still built, but no session is joined to it.
  match::SimulatedNetwork network(
      {s.delayMs / 1000.0, s.jitterMs / 1000.0, s.loss, seed * 7919u + 1u});
  // Through a relay the two clients meet in a room of their own, as two players' games do.
  std::unique_ptr<RelayLink> relayLinks[2];
  const bool viaRelay = !s.relayUrl.empty();
  if (viaRelay) {
    relayLinks[0] = RelayLink::createRoom(s.relayUrl);
    // One deadline covers both waits: if the room code takes 4 seconds to come, 6 are left for the
    // clients to meet.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The link is polled here because no session exists yet to drive it. The wait ends on a code,
    // a closed link or the deadline, and the check after it tells success by the code alone.
    while (relayLinks[0]->code().empty() &&
           relayLinks[0]->state() != match::PeerLink::State::Closed &&
           std::chrono::steady_clock::now() < deadline) {
      relayLinks[0]->poll();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (relayLinks[0]->code().empty())
      return {{"error", "no room at the relay: " + relayLinks[0]->reason()}};
    relayLinks[1] = RelayLink::joinRoom(s.relayUrl, relayLinks[0]->code());
    while ((relayLinks[0]->state() != match::PeerLink::State::Open ||
            relayLinks[1]->state() != match::PeerLink::State::Open) &&
           relayLinks[1]->state() != match::PeerLink::State::Closed &&
           std::chrono::steady_clock::now() < deadline) {
      relayLinks[0]->poll();
      relayLinks[1]->poll();
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (relayLinks[1]->state() != match::PeerLink::State::Open)
      return {{"error", "the clients did not meet at the relay: " + relayLinks[1]->reason()}};
  }
  // Declared after the network and the relay links, so that an early return destroys the sessions
  // before the links they were given.
  Client clients[2];
  for (int side = 0; side < 2; ++side) {
    Client& c = clients[side];
    // Both games start from the same seed, as they must compute the same match step by step; any
    // difference here would show up as a desync.
    c.game = std::make_unique<Game>(toolGameOptions(seed));
    if (!c.game->ok()) return {{"error", c.game->problemText()}};
    // The sink keeps the replay in memory and returns no path, as no file is written at this
    // point. It holds c by reference, which stays valid because clients outlives the games.
    // Without a recorder, replay stays empty and is later reported as nothing recorded.
    if (auto* recorder = c.game->subsystem<match::ReplayRecorder>())
      recorder->setSink([&c](match::Replay&& replay) -> std::optional<std::filesystem::path> {
        c.replay = std::move(replay);
        return std::nullopt;
      });
    auto* physics = c.game->subsystem<rb::PhysicsWorld>();
    c.online = std::make_unique<match::OnlineMatchGame>(c.game->engine(), *physics, setup);
    std::string error;
    if (!c.online->start(error)) return {{"error", error}};
    match::RollbackSession::Config config;
    config.seat = side;
    match::PeerLink& link =
        viaRelay ? static_cast<match::PeerLink&>(*relayLinks[side]) : network.end(side);
    c.session = std::make_unique<match::RollbackSession>(*c.online, link, config);
  }
  // Doubling the seed keeps the players of neighbouring matches apart: seed 1 gives 13 and 14,
  // seed 2 gives 15 and 16, so no two players in a run share a random sequence.
  RandomPlayer players[2] = {RandomPlayer(seed * 2 + 11), RandomPlayer(seed * 2 + 12)};
  double now = 0.0;
  const double frame = 1.0 / 60.0;
  std::string results[2];
  // Through the relay the frames run at a display's pace, since its network is a real one.
  const auto begun = std::chrono::steady_clock::now();
  std::uint64_t frameIndex = 0;
  while (now < s.maxSeconds) {
    // Each wake-up time is counted from the start, not from the frame before, so a late frame does
    // not push back the later ones. The first frame is due at once, the next 16.667 ms after the
    // start.
    if (viaRelay)
      std::this_thread::sleep_until(begun + std::chrono::microseconds(16667) * frameIndex++);
    // Set before either side ticks, so both sessions and the network work with the same time in a
    // frame.
    network.setTime(now);
    bool over = true;
    for (int side = 0; side < 2; ++side) {
      Client& c = clients[side];
      // Kept from the first time it is not empty; the match is not asked again.
      if (results[side].empty()) results[side] = c.online->result();
      const bool done = !results[side].empty() ||
                        c.session->state() == match::RollbackSession::State::Desynced ||
                        c.session->state() == match::RollbackSession::State::Ended;
      // A side whose match is over keeps answering, so the other hears its last inputs.
      c.session->tick(now, done ? 0 : players[side].next(c.online->fighting()));
      over = over && done;
    }
    // Leaves only in a frame where both sides were done, and before the clock moves on, so now is
    // the time of the last frame played.
    if (over) break;
    now += frame;
  }
  // Each client ends its replay where its match is final, as the game does.
  for (int side = 0; side < 2; ++side) {
    Client& c = clients[side];
    // Has to come before the clients are taken apart: it needs the live session for the step and
    // the ending words, and the replay it closes reaches c.replay through the sink.
    c.online->finishReplay(c.session->settledStep(), endingWords(*c.session, results[side]));
  }
  rb::Json out;
  out["seed"] = seed;
  out["p1"] = setup.player1;
  out["p2"] = setup.player2;
  out["arena"] = setup.arena;
  out["seconds"] = now;
  // Both sides must have a result and the same one. Differing results count as not finished, even
  // though each side believes its match is over.
  out["finished"] = !results[0].empty() && results[0] == results[1];
  out["result"] = results[0];
  bool desync = false;
  rb::Json sides = rb::Json::array();
  std::vector<double> resim;
  std::uint64_t rollbacks = 0;
  int longest = 0;
  for (int side = 0; side < 2; ++side) {
    const match::RollbackSession& session = *clients[side].session;
    const auto& st = session.stats();
    desync = desync || session.state() == match::RollbackSession::State::Desynced;
    rollbacks += st.rollbacks;
    longest = std::max(longest, st.longestRollback);
    resim.insert(resim.end(), st.resimulationSeconds.begin(), st.resimulationSeconds.end());
    // The state goes out as a number, and onlineMain compares it with the same cast of Desynced.
    // Save and restore times are means per call in microseconds, 0 when there were none: 0.006
    // seconds over 300 saves gives 20.
    sides.push_back({{"state", static_cast<int>(session.state())},
                     {"message", session.message()},
                     {"delay_steps", session.inputDelay()},
                     {"rtt_ms", session.roundTripSeconds() * 1000.0},
                     {"steps", session.currentStep()},
                     {"rollbacks", st.rollbacks},
                     {"resimulated_steps", st.stepsResimulated},
                     {"waited_frames", st.waitedTicks},
                     {"hashes_compared", st.hashesCompared},
                     {"snapshot_bytes", st.snapshotBytes},
                     {"save_us", st.saves ? st.saveSeconds / st.saves * 1e6 : 0.0},
                     {"restore_us", st.restores ? st.restoreSeconds / st.restores * 1e6 : 0.0}});
  }
  out["desync"] = desync;
  // The clients go before their replays are re-run, each in a game of its own.
  std::optional<match::Replay> replays[2];
  // A copy, since the game that holds the options is destroyed just below.
  const std::filesystem::path assetDir = clients[0].game->options().assetDir;
  for (int side = 0; side < 2; ++side) {
    replays[side] = std::move(clients[side].replay);
    clients[side].session.reset();
    clients[side].online.reset();
    clients[side].game.reset();
  }
  // Stays false unless replays are verified, so without that flag only a desync gets its replays
  // written.
  bool replaysBad = false;
  if (s.verifyReplays) {
    // Each client's replay, re-run alone as `ragbox replay --verify` does: it must agree with
    // itself, and both must end where the match did.
    rb::Json checks = rb::Json::array();
    for (int side = 0; side < 2; ++side) {
      // This entry has no "bytes" key, which is why onlineMain looks for the key before adding it
      // up.
      if (!replays[side]) {
        checks.push_back({{"verified", false}, {"message", "nothing was recorded"}});
        replaysBad = true;
        continue;
      }
      const match::Replay& replay = *replays[side];
      const ReplayCheck check = verifyReplay(replay, assetDir);
      replaysBad = replaysBad || !check.matched;
      // The hash is written as 16 hexadecimal digits with leading zeros, so 255 reads
      // 00000000000000ff and two hashes line up for comparison.
      checks.push_back({{"verified", check.matched},
                        {"message", check.message},
                        {"frames", replay.frameCount()},
                        {"bytes", match::encodeReplay(replay).size()},
                        {"end_hash", fmt::format("{:016x}", replay.endHash)}});
    }
    out["replay_checks"] = checks;
    // A separate question from the checks above, where each replay is only held against its own
    // re-run: here both must exist and have the same end hash and frame count.
    out["replays_agree"] = replays[0] && replays[1] && replays[0]->endHash == replays[1]->endHash &&
                           replays[0]->frameCount() == replays[1]->frameCount();
  }
  // Both replays of a desync, or of a match whose replays do not verify, for whoever looks
  // into it: the two differ where the games did.
  if ((desync || replaysBad) && !s.replaysDir.empty()) {
    rb::Json files = rb::Json::array();
    // With an error code, create_directories does not throw on a file system error; a write that
    // fails is reported for its side below, and the match report still goes out.
    std::error_code ec;
    std::filesystem::create_directories(s.replaysDir, ec);
    for (int side = 0; side < 2; ++side) {
      // The seed keeps files of different matches apart: seed 7 gives online-7-host.rbr for side 0
      // and online-7-guest.rbr for side 1.
      const std::filesystem::path file =
          s.replaysDir / fmt::format("online-{}-{}.rbr", seed, side == 0 ? "host" : "guest");
      std::string problem;
      if (!replays[side])
        files.push_back({{"side", side}, {"problem", "nothing was recorded"}});
      else if (!rb::writeFileWhole(file, match::encodeReplay(*replays[side]), problem))
        files.push_back({{"side", side}, {"problem", problem}});
      else
        files.push_back(file.string());
    }
    out["replays"] = files;
  }
  out["rollbacks"] = rollbacks;
  out["longest_rollback"] = longest;
  out["resim_seconds"] = resim;
  out["sides"] = sides;
  return out;
}

// Takes the list by value because it sorts it; the caller's order is untouched. p is a share above
// 0 and up to 1, and an empty list gives 0.
double nearestRankPercentile(std::vector<double> values, double p) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  // The rank counts from 1 and the index from 0. For ten values, p 0.5 gives rank 5 and index 4,
  // and p 0.99 gives rank 10 and index 9, the largest. The min below keeps a rank rounded too high
  // inside the list.
  const auto at = static_cast<std::size_t>(std::ceil(p * static_cast<double>(values.size()))) - 1;
  return values[std::min(at, values.size() - 1)];
}

int onlineMain(const std::vector<std::string>& args) {
  LabOnlineSettings s;
  if (std::string problem = readOnlineArgs(args, s); !problem.empty())
    return refuseLabArgs("online", problem, kOnlineUsage);
  // Each match plays on one core, so the re-run times are those of one core.
  const unsigned jobs = s.jobs ? s.jobs : defaultWorkerCount();
  // Outcome i belongs to seed s.seed + i, which the loop below relies on when it names a bad
  // match: starting from seed 5, the third match is seed 7.
  const std::vector<WorkerOutcome> outcomes = runInWorkers(
      static_cast<std::size_t>(s.matches), jobs, 0.0,
      [&s](std::size_t i) { return playMatch(s, s.seed + i); });
  int finished = 0, desyncs = 0, failed = 0, longest = 0;
  double seconds = 0.0;
  // Summed over both clients, hence the doubled time in the rate: 600 rollbacks in 100 game
  // seconds are 3 per second per client.
  std::uint64_t rollbacks = 0;
  std::vector<double> resim;
  double snapshotBytes = 0.0, saveUs = 0.0, restoreUs = 0.0;
  int sideCount = 0;
  int replaysVerified = 0, replaysChecked = 0, replaysAgreeing = 0;
  double replayBytes = 0.0;
  rb::Json bad = rb::Json::array();
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    const WorkerOutcome& o = outcomes[i];
    // A match fails either in its worker, which leaves a failure text, or in its setup, which
    // leaves an "error" in the report. It is skipped from here on, so the totals and means cover
    // only matches that were played.
    if (!o.ok || o.report.contains("error")) {
      ++failed;
      bad.push_back({{"seed", s.seed + i},
                     {"problem", o.ok ? o.report["error"].get<std::string>() : o.failure}});
      continue;
    }
    const rb::Json& r = o.report;
    if (r["finished"].get<bool>()) ++finished;
    // Counted apart from finished: a match whose sides agree on the result but where one ended
    // Desynced adds to both.
    if (r["desync"].get<bool>()) {
      ++desyncs;
      std::string why;
      // When both sides report a desync, the message of side 1 is the one kept.
      for (const rb::Json& side : r["sides"])
        if (side["state"].get<int>() == static_cast<int>(match::RollbackSession::State::Desynced))
          why = side["message"].get<std::string>();
      rb::Json entry = {{"seed", s.seed + i}, {"problem", "desync"}, {"message", why}};
      if (r.contains("replays")) entry["replays"] = r["replays"];
      bad.push_back(entry);
    } else if (!r["finished"].get<bool>()) {
      bad.push_back({{"seed", s.seed + i}, {"problem", "not finished"}});
    }
    if (r.contains("replay_checks")) {
      bool all = true;
      for (const rb::Json& check : r["replay_checks"]) {
        ++replaysChecked;
        const bool ok = check["verified"].get<bool>();
        all = all && ok;
        if (ok) ++replaysVerified;
        if (check.contains("bytes")) replayBytes += check["bytes"].get<double>();
      }
      if (r["replays_agree"].get<bool>()) ++replaysAgreeing;
      // A match may be listed twice in bad, once for its desync or missing finish and once for its
      // replays.
      if (!all || !r["replays_agree"].get<bool>()) {
        rb::Json entry = {{"seed", s.seed + i},
                          {"problem", "replay"},
                          {"checks", r["replay_checks"]},
                          {"agree", r["replays_agree"]}};
        if (r.contains("replays")) entry["replays"] = r["replays"];
        bad.push_back(entry);
      }
    }
    seconds += r["seconds"].get<double>();
    rollbacks += r["rollbacks"].get<std::uint64_t>();
    longest = std::max(longest, r["longest_rollback"].get<int>());
    // The times of all matches are pooled, so the percentiles below are taken over single values
    // and not over per-match figures.
    for (double v : r["resim_seconds"]) resim.push_back(v);
    for (const rb::Json& side : r["sides"]) {
      // Each side weighs the same in these means, however many saves or restores it made.
      snapshotBytes += side["snapshot_bytes"].get<double>();
      saveUs += side["save_us"].get<double>();
      restoreUs += side["restore_us"].get<double>();
      ++sideCount;
    }
  }
  rb::Json out;
  out["matches"] = s.matches;
  // Through a relay the network is the relay's, which this tool does not shape.
  if (s.relayUrl.empty()) {
    out["delay_ms"] = s.delayMs;
    out["jitter_ms"] = s.jitterMs;
    out["loss"] = s.loss;
  } else {
    out["relay"] = s.relayUrl;
  }
  out["matches_finished"] = finished;
  out["desyncs"] = desyncs;
  out["failed"] = failed;
  // Per client: each of the two counts its own rollbacks over the match's time.
  out["rollbacks_per_second"] = seconds > 0 ? static_cast<double>(rollbacks) / (2.0 * seconds) : 0;
  out["longest_rollback_steps"] = longest;
  out["frames_rolled_back"] = resim.size();
  out["resim_ms_p50"] = nearestRankPercentile(resim, 0.5) * 1000.0;
  out["resim_ms_p99"] = nearestRankPercentile(resim, 0.99) * 1000.0;
  out["resim_ms_max"] = nearestRankPercentile(resim, 1.0) * 1000.0;
  out["snapshot_bytes"] = sideCount ? snapshotBytes / sideCount : 0.0;
  out["save_us"] = sideCount ? saveUs / sideCount : 0.0;
  out["restore_us"] = sideCount ? restoreUs / sideCount : 0.0;
  out["game_seconds"] = seconds;
  if (!s.replaysDir.empty()) out["replays_dir"] = s.replaysDir.string();
  if (s.verifyReplays) {
    out["replays_checked"] = replaysChecked;
    out["replays_verified"] = replaysVerified;
    // Matches whose two replays end on the same state after the same frames.
    out["matches_replays_agree"] = replaysAgreeing;
    out["replay_bytes"] = replaysChecked ? replayBytes / replaysChecked : 0.0;
  }
  out["bad"] = bad;
  std::cout << out.dump() << '\n';
  // Only failed matches turn the exit code to 1. Desyncs, unfinished matches and replay mismatches
  // are told in the JSON alone, so a script has to read "desyncs" and "bad" as well.
  return failed == 0 ? 0 : 1;
}

}  // namespace

// The way in from other code, since onlineMain itself has internal linkage.
LabTool labOnlineTool() {
  return {"online", kOnlineUsage, onlineMain};
}

}  // namespace ragbox::app
