/*
 * Signs the local player in to the social service and passes leaderboard, score and achievement
 * requests to it. The component's start triggers the sign-in; the static methods look up the
 * current service on each call instead of storing it. Answers arrive in callbacks that write to
 * the log. Only score reports check first that the player is authenticated.
 */
#include "services/leaderboard/game_center.h"

#include <spdlog/fmt/fmt.h>

#include "platform/core/log.h"
#include "platform/phone/app_identity.h"

namespace {

// fmt prints a bool as lower-case true or false; this gives the capitalised form for the log.
const char* flagText(bool value) {
  return value ? "True" : "False";
}

// The service of this run; without one the request is dropped with an error, since a desktop
// build always sets one up and a missing one is a fault of the set-up.
rb::SocialService* service(const char* operation) {
  rb::SocialService* social = rb::SocialService::current();
  if (social == nullptr) {
    rb::log::error("GameCenter.{}: this platform has no social service", operation);
  }
  return social;
}

}  // namespace

// The two parts are joined with nothing between them, so any separator must belong to one of them:
// "app.game" and ".best" give "app.game.best".
std::string GameCenter::boardIdentifier() {
  return rb::appIdentity().packageIdentifier + leaderboardID;
}

void GameCenter::onCreate() {
  // Named operations, so that controls and scripts can reach the class-wide ones through the
  // behaviour that a scene carries.
  registerOperation("leaderBoard", [] { leaderBoard(); });
  registerOperation("showAchievements", [] { showAchievements(); });
}

void GameCenter::onStart() {
  rb::SocialService* social = service("onStart");
  if (social == nullptr) return;
  // A player who is already signed in is not asked again, and then the log line of
  // ProcessAuthentication is not written either.
  if (!social->localPlayer().authenticated) {
    social->authenticate([](bool success) { ProcessAuthentication(success); });
  }
}

void GameCenter::ProcessAuthentication(bool a_success) {
  if (!a_success) return;
  rb::SocialService* social = rb::SocialService::current();
  if (social == nullptr) return;
  const rb::SocialLocalPlayer& player = social->localPlayer();
  // The finished text is passed as an argument to "{}", so braces in a player's name are printed
  // as they are and not read as placeholders.
  rb::log::info("{}", fmt::format("SocialAPI: isAuthenticated={} userName= {} id={} underage={}",
                                  flagText(player.authenticated), player.userName, player.id,
                                  flagText(player.underage)));
}

void GameCenter::leaderBoard() {
  rb::SocialService* social = service("leaderBoard");
  if (social == nullptr) return;
  const std::string board = boardIdentifier();
  social->loadScores(board, [](const std::vector<rb::SocialScore>& scores) {
    if (scores.empty()) return;
    std::string text = "Leaderboard:\n";
    for (const rb::SocialScore& score : scores) {
      text += fmt::format("\t{} {} {}\n", score.userID, score.formattedValue, score.date);
    }
    rb::log::info("{}", text);
  });
  // Written once the load has been asked for, so this line does not show that scores arrived. An
  // empty answer logs nothing.
  rb::log::info("{}", "=====++++===== Opening Leader Board with id : " + board);
}

// leaderBoard only loads and logs the scores; the view is opened by the separate call here. With
// no service each of the two lookups logs its own error.
void GameCenter::showLeaderboard() {
  leaderBoard();
  if (rb::SocialService* social = service("showLeaderboard"))
    social->showLeaderboardUI(boardIdentifier());
}

void GameCenter::uploadDataToGameCenter(std::int64_t Best) {
  rb::SocialService* social = service("uploadDataToGameCenter");
  // A score offered before sign-in is dropped without a log line and is not kept for later, so the
  // caller has to report it again.
  if (social == nullptr || !social->localPlayer().authenticated) return;
  const std::string board = boardIdentifier();
  // Best and board are captured by value, so the callback does not depend on this call's locals
  // still existing.
  social->reportScore(Best, board, [Best, board](bool success) {
    if (success) {
      rb::log::info("{}", fmt::format("==iOS GC report score ok: {}\n", Best));
    } else {
      rb::log::error("{}", "==iOS GC report score Failed: " + board + "\n");
    }
  });
}

void GameCenter::showAchievements() {
  rb::SocialService* social = service("showAchievements");
  if (social == nullptr) return;
  social->loadAchievements([](const std::vector<rb::SocialAchievement>& achievements) {
    ProcessLoadAchievements(achievements);
  });
}

void GameCenter::ProcessLoadAchievements(const std::vector<rb::SocialAchievement>& a_achievements) {
  if (a_achievements.empty()) {
    rb::log::info("{}", "No achievements returned.");
  } else {
    rb::log::info("{}", fmt::format("Got {} achievement instances", a_achievements.size()));
    std::string text = "My achievements : \n";
    for (const rb::SocialAchievement& achievement : a_achievements) {
      text += fmt::format("\t{}  {}  {}\n", achievement.id, achievement.percentCompleted,
                          achievement.lastReportedDate);
    }
    rb::log::info("{}", text);
  }
  // The view opens after the list has been logged, and also when the list is empty.
  if (rb::SocialService* social = rb::SocialService::current()) social->showAchievementsUI();
}
