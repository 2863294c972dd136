// The saves under the faults a player's device can have: a full disk, a read-only folder, a
// store another copy of the game holds locked, a store whose schema refuses writes. For each,
// a purchase on the home screen, a rewarded video's coins and a won match's coins leave what
// the screen shows (the coin label, the lock icon, the toast) equal to what the disk holds,
// and once the fault is gone the same purchase goes through.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/game.h"
#include "app/script.h"
#include "app/ui_verbs.h"
#include "front_end/home_script.h"
#include "front_end/toast.h"
#include "game_state/global_values.h"
#include "match/punch.h"
#include "platform/core/engine.h"
#include "platform/core/scene_object.h"
#include "platform/storage/pref_store.h"
#include "platform/ui/ui.h"
#include "support/fault_folders.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

using ragbox::test::TempDir;

const std::string kSingle = "Canvas/Background/SinglePanel";
const std::string kFighter1Lock = kSingle + "/SingleScroller/Pages/Fighter1/Lock";
const std::string kHomeCoins = "Canvas/CoinCounter/Coins";
const std::string kMatchCoins = "Canvas/UI/CoinBox/Coins";
const std::string kDefaultPlayers = "0,1,1,1,1,1,1,1,1";
const std::string kBuyFighterOne =
    "tap SinglePlayer\ntap SingleNext\nwait 0.5\ntap SingleSelect\ntap ConfirmYes\n";
// The first home visit of a run shows the cross-promotion panel over everything.
const std::string kClosePromo = "wait 0.1\ntap CloseMoreGames\n";

// What the store file holds, read without writing anything (and so also from a read-only
// folder or past another connection's write lock).
struct Disk {
  int coins = 500;
  std::string players = kDefaultPlayers;
  int rate = 0;
};

Disk readDisk(const fs::path& file) {
  Disk disk;
  for (const char* query : {"mode=ro", "immutable=1"}) {
    sqlite3* db = nullptr;
    const std::string uri = "file:" + file.string() + "?" + query;
    if (sqlite3_open_v2(uri.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) ==
        SQLITE_OK) {
      sqlite3_stmt* rows = nullptr;
      if (sqlite3_prepare_v2(db, "SELECT key, value FROM prefs", -1, &rows, nullptr) == SQLITE_OK) {
        while (sqlite3_step(rows) == SQLITE_ROW) {
          const std::string key = reinterpret_cast<const char*>(sqlite3_column_text(rows, 0));
          if (key == "Coins") disk.coins = sqlite3_column_int(rows, 1);
          if (key == "Rate") disk.rate = sqlite3_column_int(rows, 1);
          if (key == "Players")
            disk.players = reinterpret_cast<const char*>(sqlite3_column_text(rows, 1));
        }
        sqlite3_finalize(rows);
        sqlite3_close_v2(db);
        return disk;
      }
      sqlite3_finalize(rows);
    }
    sqlite3_close_v2(db);
  }
  ADD_FAILURE() << "cannot read " << file;
  return disk;
}

void seedStore(const fs::path& file, int coins, const std::string& extraSql = {}) {
  {
    rb::PrefStore store(file);
    store.setInt("Coins", coins);
    ASSERT_TRUE(store.flush());
  }
  if (extraSql.empty()) return;
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, extraSql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
      << sqlite3_errmsg(db);
  sqlite3_close(db);
}

// The whole game in this process on a data folder, driven by scripts and by the match's own
// knock-out signal.
class SavedGame {
 public:
  explicit SavedGame(const fs::path& dataDir) {
    ragbox::app::registerUiScriptVerbs();
    GlobalValues::resetForNewProcess();
    Punch::maxLimit = 3;
    ragbox::app::GameOptions options;
    options.headless = true;
    options.dataDir = dataDir;
    options.logToFile = false;
    options.seed = 5;
    game_ = std::make_unique<ragbox::app::Game>(options);
    EXPECT_TRUE(engine().loadSceneNow("HomeScene"));
  }
  ~SavedGame() { rb::setPreferences(nullptr); }

  rb::Engine& engine() { return game_->engine(); }
  void run(double seconds) {
    for (int i = 0; i < static_cast<int>(seconds * 60.0 + 0.5); ++i) engine().tick(1.0 / 60.0);
  }
  void play(const std::string& text) {
    ragbox::app::ScriptParseResult parsed = ragbox::app::parseScript("faults", text);
    ASSERT_TRUE(parsed.script) << parsed.error;
    auto owned = std::make_unique<ragbox::app::ScriptRunner>(std::move(*parsed.script));
    ragbox::app::ScriptRunner* runner = owned.get();
    game_->addSubsystem(std::move(owned));
    for (int frame = 0; frame < 60 * 30 && !runner->finished(); ++frame) engine().tick(1.0 / 60);
    EXPECT_FALSE(runner->failed()) << runner->failure();
    // The coin counter settles within three seconds.
    run(3.0);
  }
  std::string text(const std::string& path) {
    rb::SceneObject* o = engine().findByPath(path);
    auto* t = o ? o->getComponent<rb::UiText>() : nullptr;
    return t ? t->text() : "<none>";
  }
  bool shown(const std::string& path) {
    rb::SceneObject* o = engine().findByPath(path);
    return o && o->activeInHierarchy();
  }
  std::string toast() { return text("Canvas/Toast/Message"); }
  HomeScript& home() { return *engine().find("Home")->getComponent<HomeScript>(); }
  // A single-player match won 3 to 0, up to the end-of-match panel and its coin count.
  void winAMatch() {
    ASSERT_TRUE(engine().loadSceneNow("SingleMode"));
    run(0.1);
    GlobalValues::blueScore = 2;
    GlobalValues::PlayerDownName = "p2";
    GlobalValues::ISGameOver = true;
    run(8.0);
    ASSERT_TRUE(shown("Canvas/GameOverPanel"));
  }

 private:
  std::unique_ptr<ragbox::app::Game> game_;
};

// A fault is put in place before (`before`) or after (`during`) the game opens its store, and
// taken away by `clear`. Each returns a reason to skip when the fault cannot be made here.
struct Fault {
  const char* name;
  // True when the saves go through despite the fault (the store is replaced by a good one).
  bool saves;
  std::function<std::string(const fs::path& data)> before;
  std::function<std::string(const fs::path& data)> during;
  std::function<void()> clear;
};

class SaveFaults : public ::testing::TestWithParam<std::string> {
 protected:
  TempDir temp_;
  fs::path data_ = temp_ / "data";
  fs::path file_ = data_ / "prefs.db";
  std::unique_ptr<ragbox::test::SmallDisk> disk_;
  std::unique_ptr<ragbox::test::ReadOnlyFolder> readOnly_;
  sqlite3* holder_ = nullptr;

  void TearDown() override {
    if (holder_) sqlite3_close(holder_);
    readOnly_.reset();
    disk_.reset();
  }

  Fault fault(const std::string& name) {
    const std::vector<Fault> faults = {
        {"FullDisk", false,
         [this](const fs::path& data) {
           disk_ = std::make_unique<ragbox::test::SmallDisk>(data, 200);
           seedStore(file_, 500);
           return std::string();
         },
         [this](const fs::path&) {
           disk_->fill();
           return std::string();
         },
         [this] { disk_->free(); }},
        {"ReadOnlyFolder", false,
         [this](const fs::path& data) {
           seedStore(file_, 500);
           readOnly_ = std::make_unique<ragbox::test::ReadOnlyFolder>(data);
           return readOnly_->active() ? std::string() : readOnly_->why();
         },
         [](const fs::path&) { return std::string(); }, [this] { readOnly_->restore(); }},
        {"LockedStore", false,
         [this](const fs::path&) {
           seedStore(file_, 500);
           return std::string();
         },
         [this](const fs::path&) {
           // Another copy of the game in the middle of a long write.
           EXPECT_EQ(sqlite3_open(file_.c_str(), &holder_), SQLITE_OK);
           EXPECT_EQ(sqlite3_exec(holder_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr),
                     SQLITE_OK);
           return std::string();
         },
         [this] {
           sqlite3_exec(holder_, "ROLLBACK", nullptr, nullptr, nullptr);
           sqlite3_close(holder_);
           holder_ = nullptr;
         }},
        {"UnwritableSchemaAtStart", true,
         [this](const fs::path&) {
           seedStore(file_, 500,
                     "CREATE TRIGGER frozen BEFORE INSERT ON prefs "
                     "BEGIN SELECT RAISE(ABORT, 'frozen'); END;");
           return std::string();
         },
         [](const fs::path&) { return std::string(); }, [] {}},
        {"SchemaFrozenWhileRunning", true,
         [this](const fs::path&) {
           seedStore(file_, 500);
           return std::string();
         },
         [this](const fs::path&) {
           sqlite3* db = nullptr;
           EXPECT_EQ(sqlite3_open(file_.c_str(), &db), SQLITE_OK);
           EXPECT_EQ(sqlite3_exec(db,
                                  "CREATE TRIGGER frozen BEFORE INSERT ON prefs "
                                  "BEGIN SELECT RAISE(ABORT, 'frozen'); END;"
                                  "CREATE TRIGGER still BEFORE UPDATE ON prefs "
                                  "BEGIN SELECT RAISE(ABORT, 'frozen'); END;",
                                  nullptr, nullptr, nullptr),
                     SQLITE_OK);
           sqlite3_close(db);
           return std::string();
         },
         [] {}},
    };
    for (const Fault& f : faults)
      if (f.name == name) return f;
    ADD_FAILURE() << name;
    return faults.front();
  }
};

TEST_P(SaveFaults, PurchaseAndCoinAwardsLeaveScreenAndDiskEqual) {
  const Fault f = fault(GetParam());
  fs::create_directories(data_);
  if (std::string why = f.before(data_); !why.empty()) GTEST_SKIP() << why;
  SavedGame game(data_);
  if (std::string why = f.during(data_); !why.empty()) GTEST_SKIP() << why;

  // The screen shows what the disk holds: the balance, and the lock exactly while fighter 1
  // is locked there.
  auto expectScreenIsDisk = [&](const std::string& coinLabel) {
    const Disk disk = readDisk(file_);
    EXPECT_EQ(game.text(coinLabel), std::to_string(disk.coins));
    EXPECT_EQ(GlobalValues::Coins(), disk.coins);
    EXPECT_EQ(GlobalValues::Players(), disk.players);
    return disk;
  };

  // A purchase of fighter 1 for all 500 coins.
  game.play(kClosePromo + kBuyFighterOne);
  Disk disk = expectScreenIsDisk(kHomeCoins);
  EXPECT_EQ(disk.coins, f.saves ? 0 : 500);
  EXPECT_EQ(game.shown(kFighter1Lock), disk.players == kDefaultPlayers);
  EXPECT_EQ(game.toast(), f.saves ? "Player unlocked successfully." : Toast::kNotSaved);
  EXPECT_EQ(game.shown("Canvas/ConfirmPanel"), !f.saves) << "a refused purchase keeps the dialog";
  if (!f.saves) game.play("tap ConfirmNo\n");

  // A rewarded video's 50 coins.
  game.home().videoAdWatched(true);
  game.run(3.0);
  disk = expectScreenIsDisk(kHomeCoins);
  EXPECT_EQ(disk.coins, f.saves ? 50 : 500);
  EXPECT_EQ(game.toast(), f.saves ? "You have been rewarded with 50 coins." : Toast::kNotSaved);

  // A won match's 50 coins, counted on the match's own label.
  game.winAMatch();
  disk = expectScreenIsDisk(kMatchCoins);
  EXPECT_EQ(disk.coins, f.saves ? 100 : 500);
  EXPECT_EQ(game.toast(), f.saves ? "You have been rewarded with 50 coins." : Toast::kNotSaved);

  // The in-match rating reward is recorded as granted only together with its unlock.
  for (const auto& c : game.engine().find("GameManager")->components()) {
    if (auto* b = dynamic_cast<rb::Behaviour*>(c.get()); b && b->hasOperation("RateUs"))
      b->callOperation("RateUs");
  }
  disk = readDisk(file_);
  EXPECT_EQ(GlobalValues::Rate(), disk.rate);
  EXPECT_EQ(GlobalValues::Players(), disk.players);
  EXPECT_EQ(disk.rate, f.saves ? 1 : 0);

  // With the fault gone, the purchase that was refused goes through, and the screen still
  // shows the disk.
  f.clear();
  if (f.saves) return;
  ASSERT_TRUE(game.engine().loadSceneNow("HomeScene"));
  game.play(kBuyFighterOne);
  disk = expectScreenIsDisk(kHomeCoins);
  EXPECT_EQ(disk.players, "0,0,1,1,1,1,1,1,1");
  EXPECT_FALSE(game.shown(kFighter1Lock));
}

INSTANTIATE_TEST_SUITE_P(Faults, SaveFaults,
                         ::testing::Values("FullDisk", "ReadOnlyFolder", "LockedStore",
                                           "UnwritableSchemaAtStart", "SchemaFrozenWhileRunning"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           return info.param;
                         });

}  // namespace
