/*
 * Keeps scores and achievement progress in two SQL tables and answers each asynchronous request
 * through a queue of callbacks. A call such as reportScore puts its answer in answers_ with a
 * frame and a time, and onInput runs the answers that have come due, then opens a screen that was
 * asked for. The two screens share one object tree, one list of lines and one hold on the
 * simulation, so openPanel and closeScreen must stay paired. onRender watches an open screen for
 * the back key. Sign-in state lives in player_ and decides what the tables may be read or written
 * for.
 */
#include "platform/phone/social_service.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <utility>

#include "platform/core/log.h"
#include "platform/core/settings_reader.h"
#include "platform/storage/pref_store.h"
#include "platform/ui/ui.h"

namespace rb {
namespace {

constexpr const char* kScoresTable = "social_scores";
// The primary key gives each user one row per board. The ON CONFLICT clause in reportScore and the
// OR IGNORE in seedRivals both depend on it, so a change of key must change them too.
constexpr const char* kScoresSchema =
    "CREATE TABLE IF NOT EXISTS social_scores (board TEXT NOT NULL, user_id TEXT NOT NULL, "
    "value INTEGER NOT NULL, reported TEXT NOT NULL, PRIMARY KEY (board, user_id)) WITHOUT ROWID";
constexpr const char* kAchievementsTable = "social_achievements";
// One row per user and achievement, which is the conflict target that reportProgress names.
constexpr const char* kAchievementsSchema =
    "CREATE TABLE IF NOT EXISTS social_achievements (user_id TEXT NOT NULL, achievement TEXT NOT "
    "NULL, percent REAL NOT NULL, reported TEXT NOT NULL, PRIMARY KEY (user_id, achievement)) "
    "WITHOUT ROWID";
// A board lists at most this many scores, as a service's first page would.
constexpr int kScoresPerLoad = 100;

// The year-first, zero-padded form makes text order the same as time order, and the score queries
// use that to break ties. The result is 19 characters and a terminator, well inside the buffer.
std::string now() {
  const std::time_t seconds = std::time(nullptr);
  std::tm local{};
  localtime_r(&seconds, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

// A column of another type, NULL included, gives an empty string instead of an exception from the
// variant.
std::string textOf(const PrefStore::SqlValue& value) {
  if (const auto* text = std::get_if<std::string>(&value)) return *text;
  return {};
}

std::int64_t integerOf(const PrefStore::SqlValue& value) {
  if (const auto* number = std::get_if<std::int64_t>(&value)) return *number;
  if (const auto* real = std::get_if<double>(&value)) return static_cast<std::int64_t>(*real);
  return 0;
}

double realOf(const PrefStore::SqlValue& value) {
  if (const auto* real = std::get_if<double>(&value)) return *real;
  if (const auto* number = std::get_if<std::int64_t>(&value)) return static_cast<double>(*number);
  return 0.0;
}

// An identifier the service keeps (a board, an achievement): something a player could read.
bool usableIdentifier(std::string_view text) {
  // The limit counts bytes, not characters. Rejecting the empty string also matters to
  // showLeaderboardUI, because an empty leaderboardWanted_ means that no board is waiting.
  return !text.empty() && text.size() <= 200 && printableText(text);
}

// The screen's close button and the back key both end up here; the screen's object carries it
// so that the UI can reach it by a binding, like any other control handler.
class AchievementsScreenControl : public Behaviour {
 public:
  void onCreate() override {
    // The handler captures nothing and looks the service up at each press, so it holds no pointer
    // that could outlive the service. The same component sits on the leaderboard's root, whose
    // button also ends in closeAchievementsScreen.
    registerOperation("Close", [] {
      if (SocialService* service = SocialService::current()) service->closeAchievementsScreen();
    });
  }
};

}  // namespace

SocialService::SocialService(Config config) {
  applyConfig(std::move(config));
}

void SocialService::applyConfig(Config config) {
  config_ = std::move(config);
  // The player is reset before the new settings are looked at, so taking settings without
  // signedInAtStart signs out a player who was signed in.
  player_ = SocialLocalPlayer{};
  if (config_.signedInAtStart) {
    player_.authenticated = true;
    player_.userName = config_.userName;
    player_.id = config_.userId;
    player_.underage = config_.underage;
  }
}

SocialService::~SocialService() = default;

SocialService* SocialService::current() {
  Engine* engine = Engine::current();
  return engine != nullptr ? engine->subsystem<SocialService>() : nullptr;
}

bool SocialService::readSettings(const std::filesystem::path& file, Config& out,
                                 std::string& error) {
  SettingsReader reader;
  // Values are gathered in a local copy that begins with the defaults, so a field left out of the
  // file keeps its default, and `out` is written only after finish() has accepted the whole file.
  Config loaded;
  if (reader.load(file)) {
    if (auto signIn = reader.choice<SignIn>(
            "signIn", {{"succeed", SignIn::Succeed}, {"fail", SignIn::Fail}, {"late", SignIn::Late}}))
      loaded.signIn = *signIn;
    if (auto value = reader.flag("signedInAtStart")) loaded.signedInAtStart = *value;
    if (auto value = reader.number("answerSeconds", 0.0, 60.0)) loaded.answerSeconds = *value;
    if (auto value = reader.number("lateSeconds", 0.0, 600.0)) loaded.lateSeconds = *value;
    if (auto value = reader.flag("reportsFail")) loaded.reportsFail = *value;
    if (auto value = reader.text("userName")) {
      // The same rule as for boards and achievements applies here; the id ends up as the user_id
      // key of both tables.
      if (usableIdentifier(*value)) {
        loaded.userName = *value;
      } else {
        reader.fail("userName", "a short non-empty line of text");
      }
    }
    if (auto value = reader.text("userId")) {
      if (usableIdentifier(*value)) {
        loaded.userId = *value;
      } else {
        reader.fail("userId", "a short non-empty line of text");
      }
    }
    if (auto value = reader.flag("underage")) loaded.underage = *value;
  }
  if (!reader.finish()) {
    error = reader.error();
    return false;
  }
  out = std::move(loaded);
  return true;
}

bool SocialService::loadSettings(const std::filesystem::path& file) {
  Config loaded;
  std::string error;
  if (!readSettings(file, loaded, error)) {
    log::error("The social service settings are refused: {}; the service keeps its settings",
               error);
    return false;
  }
  applyConfig(std::move(loaded));
  return true;
}

void SocialService::count(const char* operation) {
  ++totalCalls_;
  // A first call creates the entry at zero and then raises it, so operations that were never
  // called have no entry in calls_.
  ++calls_[operation];
}

std::uint64_t SocialService::callCount(std::string_view operation) const {
  // The map's transparent comparator allows a lookup by string_view without building a string.
  const auto it = calls_.find(operation);
  return it == calls_.end() ? 0 : it->second;
}

void SocialService::answerLater(double seconds, std::function<void()> run) {
  Answer answer;
  if (Engine* engine = Engine::current()) {
    // Remembering the current frame is what keeps an answer out of the frame that asked for it.
    // With a delay of 0, a call in frame 10 at time 2.0 gets afterFrame 10 and atTime 2.0, so
    // frame 11 is the first that can run it.
    answer.afterFrame = engine->frameCount();
    answer.atTime = engine->unscaledTime() + seconds;
  } else {
    // With no engine there is no clock to add to, so the delay itself becomes the due time and
    // afterFrame stays 0.
    answer.atTime = seconds;
  }
  answer.run = std::move(run);
  answers_.push_back(std::move(answer));
}

PrefStore& SocialService::tables() {
  // Every statement in this class goes through here, so both tables are declared before any use
  // and callers need no set-up step.
  PrefStore& store = preferences();
  store.addTable(kScoresTable, kScoresSchema);
  store.addTable(kAchievementsTable, kAchievementsSchema);
  return store;
}

void SocialService::authenticate(std::function<void(bool)> done) {
  count("authenticate");
  // Late counts as a success and differs only in its delay. Outcome and delay are fixed at the
  // call, while the name and id are read from config_ when the answer runs, so settings loaded in
  // between change who is signed in but not whether it works.
  const bool succeeds = config_.signIn != SignIn::Fail;
  const double delay = config_.signIn == SignIn::Late ? config_.lateSeconds : config_.answerSeconds;
  answerLater(delay, [this, succeeds, done = std::move(done)] {
    // A failed sign-in leaves player_ as it was, so a player who was already signed in stays so.
    if (succeeds) {
      player_.authenticated = true;
      player_.userName = config_.userName;
      player_.id = config_.userId;
      player_.underage = config_.underage;
    }
    log::info("Social service: sign-in {}", succeeds ? "succeeded" : "failed");
    if (done) done(succeeds);
  });
}

void SocialService::loadScores(std::string board,
                               std::function<void(std::vector<SocialScore>)> done) {
  count("loadScores");
  // Both the sign-in check and the query wait until the answer runs. With equal delays,
  // authenticate followed by loadScores in one frame therefore works: answers run in the order
  // they were asked, and the player is signed in by the time the scores are read.
  answerLater(config_.answerSeconds, [this, board = std::move(board), done = std::move(done)] {
    std::vector<SocialScore> scores;
    if (!usableIdentifier(board)) {
      log::error("Social service: cannot load the scores of the board \"{}\"",
                 printableText(board) ? board : std::string("(unprintable)"));
    } else if (player_.authenticated) {
      std::vector<PrefStore::SqlRow> rows;
      // Equal values are ordered by the earlier report and then by user id, so the order is the
      // same on every load.
      tables().runStatement(
          "SELECT user_id, value, reported FROM social_scores WHERE board = ?1 "
          "ORDER BY value DESC, reported, user_id LIMIT ?2",
          {board, std::int64_t{kScoresPerLoad}}, &rows);
      for (const auto& row : rows) {
        SocialScore score;
        // The row is read by position, so these indexes must follow the column order of the
        // SELECT.
        score.userID = textOf(row[0]);
        score.value = integerOf(row[1]);
        score.formattedValue = std::to_string(score.value);
        score.date = textOf(row[2]);
        scores.push_back(std::move(score));
      }
    }
    // The callback runs on every path; a bad board or a signed-out player gets an empty list.
    if (done) done(std::move(scores));
  });
}

void SocialService::reportScore(std::int64_t score, std::string board,
                                std::function<void(bool)> done) {
  count("reportScore");
  // The result is settled during the call and only its delivery is delayed. Unlike loadScores,
  // this needs the player to be signed in already when it is called.
  bool stored = false;
  if (!player_.authenticated) {
    log::error("Social service: a score was reported while the player is signed out");
  } else if (!usableIdentifier(board)) {
    log::error("Social service: cannot report a score to the board \"{}\"",
               printableText(board) ? board : std::string("(unprintable)"));
  } else if (!config_.reportsFail) {
    // The WHERE on the update keeps the best score: with 12 stored, a report of 9 or of another 12
    // leaves both the value and its date alone, while 15 replaces both.
    stored = tables().runStatement(
        "INSERT INTO social_scores (board, user_id, value, reported) VALUES (?1, ?2, ?3, ?4) "
        "ON CONFLICT (board, user_id) DO UPDATE SET value = excluded.value, "
        "reported = excluded.reported WHERE excluded.value > social_scores.value",
        {board, player_.id, score, now()});
  }
  answerLater(config_.answerSeconds, [stored, done = std::move(done)] {
    if (done) done(stored);
  });
}

std::vector<SocialAchievement> SocialService::readAchievements() {
  std::vector<SocialAchievement> out;
  // A signed-out player has no id to query by, so the list is empty and the tables are not
  // touched.
  if (!player_.authenticated) return out;
  std::vector<PrefStore::SqlRow> rows;
  tables().runStatement(
      "SELECT achievement, percent, reported FROM social_achievements WHERE user_id = ?1 "
      "ORDER BY achievement",
      {player_.id}, &rows);
  for (const auto& row : rows) {
    SocialAchievement achievement;
    achievement.id = textOf(row[0]);
    achievement.percentCompleted = realOf(row[1]);
    achievement.lastReportedDate = textOf(row[2]);
    out.push_back(std::move(achievement));
  }
  return out;
}

void SocialService::loadAchievements(std::function<void(std::vector<SocialAchievement>)> done) {
  count("loadAchievements");
  answerLater(config_.answerSeconds, [this, done = std::move(done)] {
    std::vector<SocialAchievement> achievements = readAchievements();
    if (done) done(std::move(achievements));
  });
}

void SocialService::reportProgress(std::string achievementId, double percent,
                                   std::function<void(bool)> done) {
  count("reportProgress");
  bool stored = false;
  if (!player_.authenticated) {
    log::error("Social service: achievement progress was reported while the player is signed out");
  } else if (!usableIdentifier(achievementId) || !std::isfinite(percent)) {
    log::error("Social service: cannot report progress {} on the achievement \"{}\"", percent,
               printableText(achievementId) ? achievementId : std::string("(unprintable)"));
  } else {
    // The percentage is clamped before it is compared and stored, so 150 is kept as 100 and -5 as
    // 0. As with scores, only a higher value replaces the row and its date.
    stored = tables().runStatement(
        "INSERT INTO social_achievements (user_id, achievement, percent, reported) "
        "VALUES (?1, ?2, ?3, ?4) ON CONFLICT (user_id, achievement) DO UPDATE SET "
        "percent = excluded.percent, reported = excluded.reported "
        "WHERE excluded.percent > social_achievements.percent",
        {player_.id, achievementId, std::clamp(percent, 0.0, 100.0), now()});
  }
  answerLater(config_.answerSeconds, [stored, done = std::move(done)] {
    if (done) done(stored);
  });
}

void SocialService::seedRivals(const std::string& board) {
  // A fresh board of the stand-in is not empty: a few rivals have played before the player,
  // as on a real service. They are put in once per board and never overwrite a score.
  static const std::pair<const char*, std::int64_t> kRivals[] = {
      {"KnockoutKid", 12}, {"IronJaw", 9}, {"SouthpawSam", 7}, {"RopeADope", 4}, {"Rookie", 1}};
  for (const auto& [name, value] : kRivals) {
    // The primary key turns a repeat into a no-op for each name, so this may run every time a
    // board is shown, and a row that already has one of these ids keeps its value.
    tables().runStatement(
        "INSERT OR IGNORE INTO social_scores (board, user_id, value, reported) "
        "VALUES (?1, ?2, ?3, ?4)",
        {board, std::string(name), value, std::string("2026-01-01 12:00:00")});
  }
}

std::vector<std::string> SocialService::leaderboardLines(const std::string& board) {
  std::vector<std::string> lines;
  if (!player_.authenticated) {
    lines.push_back("Sign in to see the leaderboard.");
    return lines;
  }
  std::vector<PrefStore::SqlRow> rows;
  // Ties are broken as in loadScores, so both give the same order. A player ranked below tenth
  // does not appear in the list.
  tables().runStatement(
      "SELECT user_id, value FROM social_scores WHERE board = ?1 "
      "ORDER BY value DESC, reported, user_id LIMIT 10",
      {board}, &rows);
  int rank = 0;
  for (const auto& row : rows) {
    const std::string id = textOf(row[0]);
    const bool me = id == player_.id;
    // Rows are matched by id, but the player's own row shows the user name. With the default
    // settings and a score of 10 on a seeded board, the second line reads "2.  Player (you)
    // 10". Equal scores still get different ranks.
    lines.push_back(fmt::format("{}.  {}{}    {}", ++rank, me ? player_.userName : id,
                                me ? " (you)" : "", integerOf(row[1])));
  }
  if (lines.empty()) lines.push_back("No scores yet.");
  return lines;
}

void SocialService::showLeaderboardUI(std::string board) {
  count("showLeaderboardUI");
  if (!usableIdentifier(board)) {
    log::error("Social service: cannot show the board \"{}\"",
               printableText(board) ? board : std::string("(unprintable)"));
    return;
  }
  // Seeding is done at the call, so the rivals are in the table before onInput reads the lines,
  // and this happens even for a signed-out player.
  seedRivals(board);
  // Like the achievements screen, it opens at the start of a frame.
  leaderboardWanted_ = std::move(board);
}

void SocialService::showAchievementsUI() {
  count("showAchievementsUI");
  // The screen opens at the start of a frame, so that a whole frame is either held under it or
  // not, whichever part of the game asked for it.
  screenWanted_ = true;
}

void SocialService::closeAchievementsScreen() {
  // Clearing the request first withdraws an achievements screen that was asked for but has not
  // opened yet. What follows does not look at the kind, so it closes an open leaderboard too.
  screenWanted_ = false;
  if (!screenOpen_) return;
  if (Engine* engine = Engine::current()) closeScreen(*engine);
}

void SocialService::onInput(Engine& engine) {
  // Answers that arrive while answering (a callback that asks again) wait for a later frame.
  std::vector<Answer> due;
  // Due answers are moved out before any of them runs, because a callback may call answerLater,
  // which can reallocate answers_ and invalidate the iterator. The order of asking is kept.
  for (auto it = answers_.begin(); it != answers_.end();) {
    // The small tolerance keeps a rounding error in the time sum from putting an answer off by a
    // frame.
    if (engine.frameCount() > it->afterFrame && engine.unscaledTime() + 1e-9 >= it->atTime) {
      due.push_back(std::move(*it));
      it = answers_.erase(it);
    } else {
      ++it;
    }
  }
  // Callbacks run before the screen requests are looked at, so a screen asked for inside a
  // callback opens in this same frame.
  for (Answer& answer : due) answer.run();
  if (screenWanted_) {
    screenWanted_ = false;
    openScreen(engine);
  }
  // This comes after the achievements request, so when both are waiting the leaderboard replaces
  // the achievements screen that has just opened.
  if (!leaderboardWanted_.empty()) {
    const std::string board = std::move(leaderboardWanted_);
    // A moved-from string has no guaranteed content, so it is cleared explicitly; otherwise the
    // screen could open again next frame.
    leaderboardWanted_.clear();
    openPanel(engine, ScreenKind::Leaderboard, "Leaderboard", leaderboardLines(board));
  }
}

void SocialService::onRender(Engine& engine) {
  if (!screenOpen_) return;
  // The root may have been destroyed by something other than closeScreen. Closing in that case too
  // resets the state and releases the hold, so the game does not stay frozen under a screen that
  // is gone.
  if (engine.objectById(screenObject_) == nullptr || engine.input().backPressed()) {
    closeScreen(engine);
  }
}

void SocialService::openScreen(Engine& engine) {
  std::vector<std::string> lines;
  if (!player_.authenticated) {
    lines.push_back("Sign in to see your achievements.");
  } else {
    // The lines are a snapshot taken on opening; progress reported while the screen is up shows
    // only when it is opened again.
    for (const SocialAchievement& a : readAchievements()) {
      lines.push_back(fmt::format("{}    {}%    {}", a.id, a.percentCompleted, a.lastReportedDate));
    }
    if (lines.empty()) lines.push_back("No achievements yet.");
  }
  openPanel(engine, ScreenKind::Achievements, "Achievements", std::move(lines));
}

void SocialService::openPanel(Engine& engine, ScreenKind kind, const std::string& heading,
                              std::vector<std::string> lines) {
  // One of the service's screens is up at a time: another one replaces it.
  if (screenOpen_ && kind != screenKind_) closeScreen(engine);
  screenKind_ = kind;
  // The separate lines are kept for achievementsScreenLines and dumpState, while the screen itself
  // shows them joined by newlines in one text.
  screenLines_ = std::move(lines);
  std::string listText;
  for (const std::string& line : screenLines_) listText += (listText.empty() ? "" : "\n") + line;

  SceneObject* root = engine.objectById(screenObject_);
  // Opening the same kind again reuses the tree and only replaces the list text. An object already
  // marked for destruction can still be found by id, so it must be rebuilt. The heading is set
  // only on building, which is enough because a change of kind goes through closeScreen and clears
  // screenObject_.
  if (root == nullptr || root->pendingDestroy()) {
    root = &engine.createObject(kind == ScreenKind::Leaderboard ? "SocialLeaderboardScreen"
                                                                : "SocialAchievementsScreen");
    root->setSurvivesLoads(true);
    // The order is higher than the 900 that UrlOpener gives its notice canvas.
    root->addComponent<UiCanvas>().sortOrder = 1000;
    root->addComponent<AchievementsScreenControl>();

    SceneObject& shade = engine.createObject("Shade", root);
    auto& shadeRect = shade.addComponent<UiRect>();
    shadeRect.anchorMin = Vec2{0.0f, 0.0f};
    shadeRect.anchorMax = Vec2{1.0f, 1.0f};
    shadeRect.size = Vec2{0.0f, 0.0f};
    shadeRect.fullBleed = true;
    shade.addComponent<UiImage>().color = Vec4{0.0f, 0.0f, 0.0f, 0.6f};
    // Nothing of the game below can be pressed while the screen is up.
    shade.addComponent<UiModal>();

    SceneObject& panel = engine.createObject("Panel", &shade);
    auto& panelRect = panel.addComponent<UiRect>();
    // Most of the safe area, whatever the window's shape: a fixed size would not fit a phone
    // held sideways under a banner.
    panelRect.anchorMin = Vec2{0.14f, 0.04f};
    // With the minimum anchors this spans 0.86 - 0.14 = 72 percent of the width and 0.96 - 0.04 =
    // 92 percent of the height.
    panelRect.anchorMax = Vec2{0.86f, 0.96f};
    panelRect.size = Vec2{0.0f, 0.0f};
    panel.addComponent<UiImage>().color = Vec4{0.13f, 0.14f, 0.18f, 0.97f};

    SceneObject& title = engine.createObject("Title", &panel);
    auto& titleRect = title.addComponent<UiRect>();
    titleRect.anchorMin = Vec2{0.0f, 0.0f};
    titleRect.anchorMax = Vec2{1.0f, 0.0f};
    titleRect.pivot = Vec2{0.5f, 0.0f};
    titleRect.offset = Vec2{0.0f, 24.0f};
    titleRect.size = Vec2{-60.0f, 60.0f};
    auto& titleText = title.addComponent<UiText>();
    titleText.setText(heading);
    titleText.fontSize = 40.0f;

    SceneObject& list = engine.createObject("List", &panel);
    auto& listRect = list.addComponent<UiRect>();
    listRect.anchorMin = Vec2{0.0f, 0.0f};
    listRect.anchorMax = Vec2{1.0f, 1.0f};
    listRect.size = Vec2{-80.0f, -230.0f};
    listRect.offset = Vec2{0.0f, -10.0f};
    auto& listText = list.addComponent<UiText>();
    listText.fontSize = 26.0f;
    listText.horizontal = UiText::Align::Start;
    listText.vertical = UiText::Align::Start;
    // The achievements query has no limit, so the number of lines is not known in advance.
    listText.shrinkToFit = true;

    SceneObject& close = engine.createObject("Close", &panel);
    auto& closeRect = close.addComponent<UiRect>();
    closeRect.anchorMin = closeRect.anchorMax = Vec2{0.5f, 1.0f};
    closeRect.pivot = Vec2{0.5f, 1.0f};
    closeRect.offset = Vec2{0.0f, -24.0f};
    closeRect.size = Vec2{240.0f, 72.0f};
    close.addComponent<UiImage>().color = Vec4{0.85f, 0.32f, 0.22f, 1.0f};
    auto& button = close.addComponent<UiButton>();
    UiBinding binding;
    binding.targetPath = root->path();
    // The name must match the operation that AchievementsScreenControl registers on the root,
    // which is the binding's target.
    binding.operation = "Close";
    binding.targetId = root->id();
    button.onClick.push_back(binding);
    SceneObject& closeLabel = engine.createObject("Label", &close);
    auto& closeLabelRect = closeLabel.addComponent<UiRect>();
    closeLabelRect.anchorMin = Vec2{0.0f, 0.0f};
    closeLabelRect.anchorMax = Vec2{1.0f, 1.0f};
    closeLabelRect.size = Vec2{0.0f, 0.0f};
    closeLabel.addComponent<UiText>().setText("Close");
    // The id is kept instead of a pointer, so a later lookup can tell that the object is gone.
    screenObject_ = root->id();
  }
  // The path repeats the object names given above, so renaming one of them would leave the list
  // without its text. This step runs for new and reused trees alike.
  if (SceneObject* list = root->findByPath("Shade/Panel/List")) {
    if (auto* text = list->getComponent<UiText>()) text->setText(listText);
  }
  // The hold is taken only if nobody else has it, and heldByScreen_ records that it is ours. If
  // the game was already held, closing the screen leaves it held.
  if (!screenOpen_ && !engine.simulationHeld()) {
    engine.setSimulationHeld(true);
    heldByScreen_ = true;
  }
  screenOpen_ = true;
  log::info("Social service: the {} screen is open",
            kind == ScreenKind::Leaderboard ? "leaderboard" : "achievements");
}

void SocialService::closeScreen(Engine& engine) {
  if (SceneObject* root = engine.objectById(screenObject_)) engine.destroy(*root);
  screenObject_ = 0;
  // screenKind_ is left as it is so that the log line below names the screen that closed;
  // openPanel likewise closes the old screen before it sets the new kind.
  screenOpen_ = false;
  screenLines_.clear();
  if (heldByScreen_) {
    engine.setSimulationHeld(false);
    heldByScreen_ = false;
  }
  log::info("Social service: the {} screen is closed",
            screenKind_ == ScreenKind::Leaderboard ? "leaderboard" : "achievements");
}

void SocialService::dumpState(Json& root) const {
  Json calls = Json::object();
  for (const auto& [operation, count] : calls_) calls[operation] = count;
  // Both screens share screenLines_, so the lines are reported under the one that is open and the
  // other gets an empty list.
  root["social_service"] = {
      {"local_player",
       {{"authenticated", player_.authenticated},
        {"user_name", player_.userName},
        {"id", player_.id},
        {"underage", player_.underage}}},
      {"pending_answers", answers_.size()},
      {"achievements_screen",
       {{"open", achievementsScreenOpen()},
        {"lines", achievementsScreenOpen() ? screenLines_ : std::vector<std::string>()}}},
      {"leaderboard_screen",
       {{"open", leaderboardScreenOpen()},
        {"lines", leaderboardScreenOpen() ? screenLines_ : std::vector<std::string>()}}},
      {"calls", std::move(calls)}};
}

}  // namespace rb
