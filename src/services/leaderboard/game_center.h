#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/component.h"
#include "platform/phone/social_service.h"

// Connects the game to the platform's social service: signs the local player in on its first
// frame and offers the leaderboard, score reports and achievements. Everything the service
// answers goes to the log; the achievements and the leaderboard buttons open a screen of the
// service.
class GameCenter : public rb::Behaviour {
 public:
  static inline const std::string leaderboardID = ".leaderboard1";
  // The board used everywhere: the application's package identifier and leaderboardID.
  static std::string boardIdentifier();

  void onCreate() override;
  void onStart() override;

  static void leaderBoard();
  // The leaderboard buttons: loads the board as leaderBoard() does (and logs it), and opens the
  // service's leaderboard screen so that the player sees the scores.
  static void showLeaderboard();
  static void uploadDataToGameCenter(std::int64_t Best);
  static void showAchievements();

 private:
  // The callbacks only read the service and write the log, so they are class-wide: an answer
  // that arrives after this scene has gone is still logged, and reaches nothing that is gone.
  static void ProcessAuthentication(bool a_success);
  static void ProcessLoadAchievements(const std::vector<rb::SocialAchievement>& a_achievements);
};
