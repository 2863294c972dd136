// Recording matches, playing them back and checking them: a recorded match verifies, an edited
// one diverges at the step the edit reaches, damaged files are refused, and the replays folder
// keeps the last matches and the favourites.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>

#include "app/game.h"
#include "app/replay_command.h"
#include "game_state/global_values.h"
#include "match/punch.h"
#include "match/replay_file.h"
#include "match/replay_recorder.h"
#include "match/replay_store.h"
#include "platform/core/engine.h"
#include "support/fault_folders.h"
#include "support/test_support.h"

namespace {

using ragbox::match::Replay;
using ragbox::match::ReplayEvent;
using ragbox::match::ReplayReadError;
using ragbox::test::TempDir;

struct Recorded {
  Replay replay;
  // The engine's physics step count after each recorded frame.
  std::vector<std::uint64_t> stepsAfterFrame;
};

void setKey(rb::Engine& engine, rb::Key key, bool& held, bool want) {
  if (want == held) return;
  if (want)
    engine.input().pressKey(key);
  else
    engine.input().releaseKey(key);
  held = want;
}

// A two-player match on one keyboard: both crouch at the start of every round, then walk in
// and punch on their own rhythms, until the match is over or the time runs out.
Recorded recordKeyboardMatch(std::uint64_t seed, double maxSeconds) {
  ragbox::app::GameOptions options;
  options.assetDir = ragbox::test::assetDir();
  options.seed = seed;
  options.headless = true;
  options.usePreferences = false;
  options.logToFile = false;
  options.logLevel = rb::log::Level::Off;
  ragbox::app::Game game(options);
  rb::Engine& engine = game.engine();
  GlobalValues::player1Id = 0;
  GlobalValues::player2Id = 1;
  GlobalValues::arenaId = 0;
  GlobalValues::blueScore = 0;
  GlobalValues::redScore = 0;
  Punch::maxLimit = 3;
  auto* recorder = game.subsystem<ragbox::match::ReplayRecorder>();
  EXPECT_TRUE(recorder);
  EXPECT_TRUE(engine.loadSceneNow("VSMode"));
  Recorded out;
  bool crouch1 = false, crouch2 = false, walk1 = false, walk2 = false, punch1 = false,
       punch2 = false;
  for (std::uint64_t frame = 0; recorder->recording() && engine.time() < maxSeconds; ++frame) {
    const bool fighting = GlobalValues::IsGameStart;
    setKey(engine, rb::Key::S, crouch1, !fighting);
    setKey(engine, rb::Key::Down, crouch2, !fighting);
    setKey(engine, rb::Key::W, walk1, fighting);
    setKey(engine, rb::Key::Up, walk2, fighting && frame % 90 < 60);
    setKey(engine, rb::Key::F, punch1, fighting && frame % 37 < 8);
    setKey(engine, rb::Key::K, punch2, fighting && frame % 45 < 12);
    engine.tick(1.0 / 60.0);
    if (recorder->recording()) out.stepsAfterFrame.push_back(engine.physicsStepCount());
  }
  recorder->stop(engine, "stopped");
  out.replay = *recorder->last();
  return out;
}

const Recorded& sharedMatch() {
  static const Recorded recorded = recordKeyboardMatch(11, 150.0);
  return recorded;
}

TEST(Replay, ARecordedMatchSurvivesItsFileAndVerifies) {
  const Recorded& recorded = sharedMatch();
  const Replay& original = recorded.replay;
  ASSERT_GT(original.rounds(), 0) << "the keyboard match scored no round";
  ASSERT_FALSE(original.events.empty());
  const std::string bytes = ragbox::match::encodeReplay(original);
  std::cout << "replay of " << original.rounds() << " rounds, " << original.stepHashes.size()
            << " steps, " << original.result << ": " << bytes.size() << " bytes\n";

  Replay decoded;
  ASSERT_TRUE(ragbox::match::decodeReplay(bytes, decoded).ok());
  EXPECT_EQ(ragbox::match::encodeReplay(decoded), bytes);
  // The header reads as text.
  EXPECT_EQ(bytes.rfind("ragbox replay 2\nbuild ", 0), 0u);
  // Five rounds of two players on the keyboard fit in a few kilobytes (a byte of every step's
  // hash alone would be 5 KB), and so fit in a link.
  EXPECT_GE(original.rounds(), 4);
  EXPECT_LE(bytes.size(), 4608u);
  EXPECT_NE(bytes.find("\nscene VSMode\n"), std::string::npos);

  const ragbox::app::ReplayCheck check = ragbox::app::verifyReplay(decoded, ragbox::test::assetDir());
  EXPECT_TRUE(check.matched) << check.message;
  EXPECT_EQ(check.endHash, original.endHash);
  EXPECT_EQ(check.rerun.rounds(), original.rounds());
}

TEST(Replay, AnInputMovedOneFrameDivergesAtTheStepItReaches) {
  const Recorded& recorded = sharedMatch();
  Replay edited = recorded.replay;
  // The first punch of player 1 (F) that is not in the last frames, one frame later.
  auto it = std::find_if(edited.events.begin(), edited.events.end(), [](const ReplayEvent& e) {
    return e.type == ReplayEvent::Type::KeyDown && e.value == static_cast<int>(rb::Key::F);
  });
  ASSERT_NE(it, edited.events.end());
  const std::uint32_t frame = it->frame;
  ASSERT_LT(frame + 1, recorded.stepsAfterFrame.size());
  ++it->frame;
  std::stable_sort(edited.events.begin(), edited.events.end(),
                   [](const ReplayEvent& a, const ReplayEvent& b) { return a.frame < b.frame; });
  // The edit as the recorder holds it, and as a file keeps it (two bits of each hash, every
  // other checkpoint).
  Replay fromFile;
  ASSERT_TRUE(ragbox::match::decodeReplay(ragbox::match::encodeReplay(edited), fromFile).ok());
  ASSERT_EQ(fromFile.events.size(), edited.events.size());

  for (const Replay* replay : {&edited, &fromFile}) {
    SCOPED_TRACE(replay == &edited ? "in memory" : "from its file");
    const ragbox::app::ReplayCheck check = ragbox::app::verifyReplay(*replay, ragbox::test::assetDir());
    ASSERT_FALSE(check.matched);
    // The key is read after the frame's physics steps, so the punch's force first acts in the
    // next frame's first step. A folded step hash may miss the very first step by chance.
    const std::uint64_t expected =
        recorded.stepsAfterFrame[frame] - recorded.replay.start.clock.physicsSteps + 1;
    EXPECT_GE(check.firstStep, expected) << check.message;
    EXPECT_LE(check.firstStep, expected + 2) << check.message;
    EXPECT_NE(check.message.find("step " + std::to_string(check.firstStep)), std::string::npos);
    EXPECT_FALSE(check.bodies.empty()) << check.message;
    EXPECT_NE(check.message.find("Player"), std::string::npos) << check.message;
  }
}

// A replay kept from before the file format changed still reads, and what it holds survives
// being written in the current format.
TEST(Replay, AFormerFormatFileStillReads) {
  const std::filesystem::path file =
      ragbox::test::assetDir().parent_path() / "tests" / "match" / "data" / "format1_match.rbr";
  Replay old;
  const auto read = ragbox::match::readReplayFile(file, old);
  ASSERT_TRUE(read.ok()) << read.message;
  EXPECT_EQ(old.formatVersion, 1);
  EXPECT_EQ(old.scene, "SingleMode");
  EXPECT_EQ(old.rounds(), 3);
  EXPECT_EQ(old.frameCount(), 3589u);
  EXPECT_EQ(old.stepHashes.size(), 2590u);
  EXPECT_EQ(old.stepHashBits, 8);
  EXPECT_FALSE(old.checkpoints.empty());
  EXPECT_FALSE(old.events.empty());

  const std::string bytes = ragbox::match::encodeReplay(old);
  EXPECT_EQ(bytes.rfind("ragbox replay 2\n", 0), 0u);
  EXPECT_LT(bytes.size(), ragbox::test::readFile(file).size());
  Replay now;
  ASSERT_TRUE(ragbox::match::decodeReplay(bytes, now).ok());
  EXPECT_EQ(now.stepHashBits, Replay::kFileStepHashBits);
  ASSERT_EQ(now.events.size(), old.events.size());
  for (std::size_t i = 0; i < old.events.size(); ++i) {
    EXPECT_EQ(now.events[i].frame, old.events[i].frame) << i;
    EXPECT_EQ(now.events[i].type, old.events[i].type) << i;
    EXPECT_EQ(now.events[i].value, old.events[i].value) << i;
  }
  EXPECT_EQ(now.frameCount(), old.frameCount());
  EXPECT_EQ(now.marks.size(), old.marks.size());
  EXPECT_EQ(now.snapshots.size(), old.snapshots.size());
  EXPECT_EQ(now.endHash, old.endHash);
  ASSERT_EQ(now.stepHashes.size(), old.stepHashes.size());
  for (std::size_t i = 0; i < old.stepHashes.size(); ++i)
    ASSERT_TRUE(ragbox::match::sameHashBits(now.stepHashes[i], old.stepHashes[i], 2)) << i;
}

// Every kind of input survives the file exactly: touches at whole and fractional pixels, pad
// actions, a screen resize, presses of held keys and the edges an advert hid, and frame times
// that vary from frame to frame.
TEST(Replay, EveryKindOfInputAndFrameTimeSurvivesTheFile) {
  using T = ReplayEvent::Type;
  Replay r;
  r.scene = "VSMode";
  r.start.heldKeys = {static_cast<int>(rb::Key::W)};
  const double times[] = {0.016, 0.017, 0.017, 0.016, 0.033, 1.0 / 60.0, 0.017};
  for (int i = 0; i < 40; ++i) {
    const double t = times[i % 7];
    if (!r.frames.empty() && r.frames.back().seconds == t)
      ++r.frames.back().count;
    else
      r.frames.push_back({1, t});
  }
  auto event = [](std::uint32_t frame, T type, int value, std::int64_t pointer = 0, float x = 0,
                  float y = 0) {
    ReplayEvent e;
    e.frame = frame;
    e.type = type;
    e.value = value;
    e.pointer = pointer;
    e.x = x;
    e.y = y;
    return e;
  };
  const int w = static_cast<int>(rb::Key::W);
  const int f = static_cast<int>(rb::Key::F);
  r.events = {event(0, T::KeyUp, w),          event(0, T::KeyDown, f),
              event(1, T::KeyDown, f),        event(2, T::KeyHeld, w),
              event(2, T::KeyLetGo, f),       event(3, T::Pads, 0x81),
              event(3, T::PointerDown, 0, 7, 640, 360),
              event(4, T::PointerMove, 0, 7, 641.5f, -3),
              event(4, T::PointerMove, 0, 7, -0.0f, 1e9f),
              event(5, T::PointerUp, 0, 7, 12, 700),
              event(5, T::PointerCancel, 0, -2, 0, 0),
              event(6, T::Screen, 0, 0, 1920, 1080),
              event(39, T::EndHeld, 0),       event(39, T::KeyUp, f)};
  r.stepHashes = {0, 1, 2, 3, 3, 2};
  const std::string bytes = ragbox::match::encodeReplay(r);
  Replay back;
  const auto read = ragbox::match::decodeReplay(bytes, back);
  ASSERT_TRUE(read.ok()) << read.message;
  ASSERT_EQ(back.frames.size(), r.frames.size());
  for (std::size_t i = 0; i < r.frames.size(); ++i) {
    EXPECT_EQ(back.frames[i].count, r.frames[i].count) << i;
    EXPECT_EQ(back.frames[i].seconds, r.frames[i].seconds) << i;
  }
  ASSERT_EQ(back.events.size(), r.events.size());
  for (std::size_t i = 0; i < r.events.size(); ++i) {
    const ReplayEvent& a = r.events[i];
    const ReplayEvent& b = back.events[i];
    EXPECT_EQ(b.frame, a.frame) << i;
    EXPECT_EQ(b.type, a.type) << i;
    EXPECT_EQ(b.value, a.value) << i;
    EXPECT_EQ(b.pointer, a.pointer) << i;
    EXPECT_EQ(std::memcmp(&b.x, &a.x, sizeof a.x), 0) << i << ": " << b.x << " for " << a.x;
    EXPECT_EQ(std::memcmp(&b.y, &a.y, sizeof a.y), 0) << i << ": " << b.y << " for " << a.y;
  }
  EXPECT_EQ(back.stepHashes, r.stepHashes);
  EXPECT_EQ(ragbox::match::encodeReplay(back), bytes);
}

// A punch let go while an advert holds the frames reaches the fight as no release at all (no
// fight code runs in a held frame); fed back as a release after the advert it pulled the arm
// back where the recorded fight kept it out, and the re-run went its own way.
TEST(Replay, AKeyLetGoWhileTheFramesAreHeldReplaysWithoutARelease) {
  ragbox::app::GameOptions options;
  options.assetDir = ragbox::test::assetDir();
  options.seed = 5;
  options.headless = true;
  options.usePreferences = false;
  options.logToFile = false;
  options.logLevel = rb::log::Level::Off;
  ragbox::app::Game game(options);
  rb::Engine& engine = game.engine();
  GlobalValues::player1Id = 0;
  GlobalValues::player2Id = 1;
  GlobalValues::arenaId = 0;
  GlobalValues::blueScore = 0;
  GlobalValues::redScore = 0;
  auto* recorder = game.subsystem<ragbox::match::ReplayRecorder>();
  ASSERT_TRUE(recorder);
  Punch::maxLimit = 3;
  ASSERT_TRUE(engine.loadSceneNow("VSMode"));
  // Both crouch to start the bout, as in the keyboard match.
  engine.input().pressKey(rb::Key::S);
  engine.input().pressKey(rb::Key::Down);
  for (int i = 0; i < 600 && !GlobalValues::IsGameStart; ++i) engine.tick(1.0 / 60.0);
  ASSERT_TRUE(GlobalValues::IsGameStart);
  engine.input().releaseKey(rb::Key::S);
  engine.input().releaseKey(rb::Key::Down);
  engine.input().pressKey(rb::Key::K);
  for (int i = 0; i < 10; ++i) engine.tick(1.0 / 60.0);
  engine.setSimulationHeld(true);
  engine.input().releaseKey(rb::Key::K);
  for (int i = 0; i < 5; ++i) engine.tick(1.0 / 60.0);
  engine.setSimulationHeld(false);
  for (int i = 0; i < 120; ++i) engine.tick(1.0 / 60.0);
  recorder->stop(engine, "stopped");
  ASSERT_TRUE(recorder->last());
  const Replay& recorded = *recorder->last();
  const auto letGo = std::count_if(recorded.events.begin(), recorded.events.end(), [](const ReplayEvent& e) {
    return e.type == ReplayEvent::Type::KeyLetGo && e.value == static_cast<int>(rb::Key::K);
  });
  const auto released = std::count_if(recorded.events.begin(), recorded.events.end(), [](const ReplayEvent& e) {
    return e.type == ReplayEvent::Type::KeyUp && e.value == static_cast<int>(rb::Key::K);
  });
  EXPECT_EQ(letGo, 1);
  EXPECT_EQ(released, 0);
  Replay decoded;
  ASSERT_TRUE(ragbox::match::decodeReplay(ragbox::match::encodeReplay(recorded), decoded).ok());
  const ragbox::app::ReplayCheck check = ragbox::app::verifyReplay(decoded, ragbox::test::assetDir());
  EXPECT_TRUE(check.matched) << check.message;
}

TEST(Replay, EveryRoundCanBeSeekedToAndPlaysOnAsRecorded) {
  const Replay& original = sharedMatch().replay;
  ASSERT_GE(original.snapshots.size(), 2u);
  for (int i = 0; i < static_cast<int>(original.snapshots.size()); ++i) {
    const ragbox::app::ReplayCheck check =
        ragbox::app::verifyReplay(original, ragbox::test::assetDir(), i);
    EXPECT_TRUE(check.matched) << "from snapshot " << i << " (step "
                               << original.snapshots[static_cast<std::size_t>(i)].start.clock.physicsSteps -
                                      original.start.clock.physicsSteps
                               << "): " << check.message;
  }
  // Past the end is refused, not run.
  EXPECT_FALSE(ragbox::app::verifyReplay(original, ragbox::test::assetDir(),
                                         static_cast<int>(original.snapshots.size()))
                   .ran);
}

TEST(Replay, DamagedFilesAreRefusedWithTheirReason) {
  const std::string good = ragbox::match::encodeReplay(sharedMatch().replay);
  const std::size_t body = good.find("\nbody ");
  ASSERT_NE(body, std::string::npos);
  std::string flipped = good;
  flipped[flipped.size() - 10] ^= 0x40;
  std::string newer = good;
  newer.replace(0, 15, "ragbox replay 9");
  std::string badSeed = good;
  badSeed.replace(badSeed.find("\nseed ") + 6, 1, "x");
  struct Case {
    const char* what;
    std::string bytes;
    ReplayReadError error;
    const char* says;
  };
  const std::vector<Case> cases = {
      {"empty", "", ReplayReadError::NotAReplay, "not a ragbox replay"},
      {"garbage", std::string(3000, '\x7f'), ReplayReadError::NotAReplay, "not a ragbox replay"},
      {"a picture", "\x89PNG\r\n\x1a\n....", ReplayReadError::NotAReplay, "not a ragbox replay"},
      {"cut in the header", good.substr(0, body), ReplayReadError::Damaged, "cut off"},
      {"cut in the body", good.substr(0, good.size() - 100), ReplayReadError::Damaged, "cut off"},
      {"a byte changed", flipped, ReplayReadError::Damaged, "checksum"},
      {"a newer format", newer, ReplayReadError::NewerFormat, "format 9"},
      {"a bad header value", badSeed, ReplayReadError::Damaged, "'seed'"},
  };
  for (const Case& c : cases) {
    Replay out;
    const auto result = ragbox::match::decodeReplay(c.bytes, out);
    EXPECT_EQ(result.error, c.error) << c.what << ": " << result.message;
    EXPECT_NE(result.message.find(c.says), std::string::npos) << c.what << ": " << result.message;
  }
}

// A body changed behind its checksum (a file edited by hand, or a bad copy whose checksum was
// rewritten): every byte changed in turn must read or be refused, never crash or overrun.
TEST(Replay, ABodyChangedBehindItsChecksumIsReadOrRefusedSafely) {
  auto crc32 = [](std::string_view bytes) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : bytes) {
      c ^= b;
      for (int k = 0; k < 8; ++k) c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    }
    return c ^ 0xFFFFFFFFu;
  };
  const std::string good = ragbox::match::encodeReplay(sharedMatch().replay);
  const std::size_t line = good.find("\nbody ") + 1;
  const std::size_t bodyAt = good.find('\n', line) + 1;
  const std::string header = good.substr(0, line);
  const std::string body = good.substr(bodyAt);
  int refused = 0;
  for (std::size_t i = 0; i < body.size(); ++i) {
    std::string changed = body;
    changed[i] = static_cast<char>(changed[i] ^ (i % 2 ? 0xFF : 0x55));
    const std::string bytes =
        header + "body " + std::to_string(changed.size()) + " " +
        [&] {
          char hex[9];
          std::snprintf(hex, sizeof hex, "%08x", crc32(changed));
          return std::string(hex);
        }() +
        "\n" + changed;
    Replay out;
    const auto result = ragbox::match::decodeReplay(bytes, out);
    if (!result.ok()) {
      ++refused;
      EXPECT_NE(result.message.find("does not read as a recording"), std::string::npos) << result.message;
    }
  }
  // Most changes break the structure; a changed hash or time reads as a different recording.
  EXPECT_GT(refused, 0);
}

TEST(Replay, TheCommandRefusesDamagedAndForeignReplaysAndVerifiesGoodOnes) {
  TempDir dir;
  const std::string good = ragbox::match::encodeReplay(sharedMatch().replay);
  ragbox::test::writeFile(dir / "good.rbr", good);
  ragbox::test::writeFile(dir / "cut.rbr", good.substr(0, good.size() / 2));
  Replay foreign = sharedMatch().replay;
  foreign.build = "0.0.1";
  ragbox::test::writeFile(dir / "foreign.rbr", ragbox::match::encodeReplay(foreign));

  const auto ok = ragbox::test::runRagbox({"replay", (dir / "good.rbr").string(), "--verify"});
  EXPECT_EQ(ok.exitCode, 0) << ok.out << ok.err;
  EXPECT_NE(ok.out.find("verifies"), std::string::npos) << ok.out;

  const auto cut = ragbox::test::runRagbox({"replay", (dir / "cut.rbr").string(), "--verify"});
  EXPECT_EQ(cut.exitCode, 2);
  EXPECT_NE(cut.err.find("cut.rbr"), std::string::npos) << cut.err;
  EXPECT_NE(cut.err.find("cut off"), std::string::npos) << cut.err;

  const auto refused = ragbox::test::runRagbox({"replay", (dir / "foreign.rbr").string(), "--verify"});
  EXPECT_EQ(refused.exitCode, 2);
  EXPECT_NE(refused.err.find("build 0.0.1"), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("--force"), std::string::npos) << refused.err;
  const auto forced =
      ragbox::test::runRagbox({"replay", (dir / "foreign.rbr").string(), "--verify", "--force"});
  EXPECT_EQ(forced.exitCode, 0) << forced.out << forced.err;

  const auto missing = ragbox::test::runRagbox({"replay", (dir / "none.rbr").string(), "--verify"});
  EXPECT_EQ(missing.exitCode, 2);
  EXPECT_NE(missing.err.find("none.rbr"), std::string::npos) << missing.err;
}

TEST(ReplayStore, KeepsTheLastMatchesAndEveryFavourite) {
  TempDir dir;
  ragbox::match::ReplayStore store(dir / "replays");
  Replay replay;
  replay.scene = "SingleMode";
  std::string error;
  std::vector<std::filesystem::path> saved;
  for (int i = 0; i < 3; ++i) saved.push_back(*store.save(replay, error));
  const auto favourite = store.keep(saved[0], error);
  ASSERT_TRUE(favourite) << error;
  ragbox::test::writeFile(dir / "replays" / "notes.txt", "mine");
  for (int i = 0; i < 25; ++i) {
    const auto file = store.save(replay, error);
    ASSERT_TRUE(file) << error;
    saved.push_back(*file);
  }
  const auto entries = store.list();
  const auto kept = std::count_if(entries.begin(), entries.end(), [](const auto& e) { return e.kept; });
  EXPECT_EQ(kept, 1);
  EXPECT_EQ(entries.size(), 21u);
  // The newest 20 stay; the oldest went first; the favourite and other files are untouched.
  EXPECT_EQ(entries.front().file, saved.back());
  EXPECT_TRUE(std::filesystem::exists(*favourite));
  EXPECT_FALSE(std::filesystem::exists(saved[1]));
  EXPECT_FALSE(std::filesystem::exists(saved[saved.size() - 21]));
  EXPECT_TRUE(std::filesystem::exists(saved[saved.size() - 20]));
  EXPECT_TRUE(std::filesystem::exists(dir / "replays" / "notes.txt"));
  Replay back;
  EXPECT_TRUE(ragbox::match::readReplayFile(entries.front().file, back).ok());
}

TEST(ReplayStore, AFullDiskLeavesTheReplaysThereAndSaysWhy) {
  TempDir dir;
  const auto folder = dir / "replays";
  std::filesystem::create_directories(folder);
  ragbox::test::SmallDisk disk(folder, 64);
  ragbox::match::ReplayStore store(folder);
  Replay replay;
  replay.scene = "VSMode";
  std::string error;
  const auto first = store.save(replay, error);
  ASSERT_TRUE(first) << error;
  disk.fill();
  replay.stepHashes.assign(200'000, 7);
  EXPECT_FALSE(store.save(replay, error));
  EXPECT_FALSE(error.empty());
  disk.free();
  EXPECT_EQ(store.list().size(), 1u);
  Replay back;
  EXPECT_TRUE(ragbox::match::readReplayFile(*first, back).ok());
}

}  // namespace
