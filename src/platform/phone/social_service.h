#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/engine.h"

namespace rb {

class PrefStore;

// One entry of a leaderboard as the social service returns it.
struct SocialScore {
  std::string userID;
  std::int64_t value = 0;
  std::string formattedValue;
  // When the score was reported, local time "yyyy-MM-dd HH:mm:ss".
  std::string date;
};

// The player's progress on one achievement.
struct SocialAchievement {
  std::string id;
  double percentCompleted = 0.0;
  std::string lastReportedDate;
};

struct SocialLocalPlayer {
  bool authenticated = false;
  std::string userName;
  std::string id;
  bool underage = false;
};

// The desktop's stand-in for a phone's social service: sign-in of the local player,
// leaderboards and achievements. Scores and achievements are kept in tables of their own in
// the preference store's file, so what a player reported is still there after a restart.
//
// Like the real service, it never answers inside the call: every callback runs on the main
// loop at the start of a later frame (after a configurable delay), so callers cannot come to
// rely on an answer arriving at once.
class SocialService : public Subsystem {
 public:
  enum class SignIn { Succeed, Fail, Late };

  struct Config {
    // How the sign-in answers: at once (on the next answer), with a refusal, or late.
    SignIn signIn = SignIn::Succeed;
    // Whether the player is signed in from the start, as after an earlier session.
    bool signedInAtStart = false;
    // Real seconds before an answer arrives; 0 means the next frame.
    double answerSeconds = 0.0;
    // Real seconds before a late sign-in answers.
    double lateSeconds = 5.0;
    // Makes every score report fail, as a service that is out of reach would.
    bool reportsFail = false;
    std::string userName = "Player";
    std::string userId = "local-player";
    bool underage = false;
  };

  SocialService() : SocialService(Config{}) {}
  explicit SocialService(Config config);
  ~SocialService() override;

  // The service of the engine that runs now, or null.
  static SocialService* current();

  // Reads the stand-in's settings (see assets/settings/social_service.json) into `out`; false
  // with the reason (naming the file and the field) in `error` when the file is not sound.
  static bool readSettings(const std::filesystem::path& file, Config& out, std::string& error);
  // Reads the file and takes its settings. A bad file is refused with the error logged and
  // changes nothing.
  bool loadSettings(const std::filesystem::path& file);
  const Config& config() const { return config_; }

  const SocialLocalPlayer& localPlayer() const { return player_; }

  // Signs the local player in; the callback hears whether it worked.
  void authenticate(std::function<void(bool success)> done);
  // The scores of a board, best first. A signed-out player gets none.
  void loadScores(std::string board, std::function<void(std::vector<SocialScore>)> done);
  // Reports a score of the local player to a board; the board keeps each player's best. The
  // score is stored at once, so it survives a restart even if the game ends before the answer.
  void reportScore(std::int64_t score, std::string board, std::function<void(bool success)> done);
  // The local player's achievements. A signed-out player gets none.
  void loadAchievements(std::function<void(std::vector<SocialAchievement>)> done);
  // Reports progress (0 to 100) on an achievement; the service keeps the highest.
  void reportProgress(std::string achievementId, double percent,
                      std::function<void(bool success)> done);

  // Opens the service's achievements screen over the game: a panel listing the achievements
  // with a close button. While it is open the game is held, as a phone pauses an app under
  // another one; the close button or the back key closes it.
  void showAchievementsUI();
  bool achievementsScreenOpen() const {
    return screenOpen_ && screenKind_ == ScreenKind::Achievements;
  }
  void closeAchievementsScreen();
  // The lines the screen shows now (one per achievement, or a note that there are none).
  const std::vector<std::string>& achievementsScreenLines() const { return screenLines_; }

  // Opens the service's leaderboard screen over the game: the board's best scores, ranked, with
  // the local player's marked. Held and closed like the achievements screen. The stand-in seeds
  // a few rivals' scores into a board the first time it is shown.
  void showLeaderboardUI(std::string board);
  bool leaderboardScreenOpen() const {
    return screenOpen_ && screenKind_ == ScreenKind::Leaderboard;
  }

  // Calls made into the service, by operation name ("authenticate", "reportScore", ...).
  std::uint64_t callCount(std::string_view operation) const;
  std::uint64_t callCount() const { return totalCalls_; }
  std::size_t pendingAnswers() const { return answers_.size(); }

  void onInput(Engine& engine) override;
  void onRender(Engine& engine) override;
  void dumpState(Json& root) const override;

 private:
  struct Answer {
    std::uint64_t afterFrame = 0;
    double atTime = 0.0;
    std::function<void()> run;
  };
  // Takes a configuration; the player starts signed in or out as it says.
  void applyConfig(Config config);
  void count(const char* operation);
  void answerLater(double seconds, std::function<void()> run);
  PrefStore& tables();
  std::vector<SocialAchievement> readAchievements();
  enum class ScreenKind { Achievements, Leaderboard };
  void openScreen(Engine& engine);
  void openPanel(Engine& engine, ScreenKind kind, const std::string& heading,
                 std::vector<std::string> lines);
  void seedRivals(const std::string& board);
  std::vector<std::string> leaderboardLines(const std::string& board);
  void closeScreen(Engine& engine);

  Config config_;
  SocialLocalPlayer player_;
  std::vector<Answer> answers_;
  std::map<std::string, std::uint64_t, std::less<>> calls_;
  std::uint64_t totalCalls_ = 0;
  bool screenOpen_ = false;
  bool screenWanted_ = false;
  bool heldByScreen_ = false;
  std::vector<std::string> screenLines_;
  ScreenKind screenKind_ = ScreenKind::Achievements;
  std::string leaderboardWanted_;
  std::uint64_t screenObject_ = 0;
};

}  // namespace rb
