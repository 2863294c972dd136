#pragma once

#include <string>
#include <vector>

#include "platform/core/component.h"

namespace rb {
class Animator;
}

class AI;
class Controls;
class Punch;
class Sumo;

// The match set-up: builds both fighters, their animated twins and the arena from the indices
// chosen on the home screen, links them to each other and to the match controller, and gives
// the on-screen buttons the background that suits the arena. It also carries the handlers of
// the fighters' touch buttons.
class EnvironmentInitializer : public rb::Behaviour {
 public:
  void load(rb::FieldReader& fields) override;
  void onCreate() override;
  void dumpState(rb::Json& out) const override;

  void player1_Single_Punch_Down();
  void player1_Single_Punch_Up();
  void player1_Double_Punch_Down();
  void player1_Double_Punch_Up();
  void player1_Move_Pointer_Down();
  void player1_Move_Pointer_Up();
  void player1_Move_Pointer_Exit();
  void player2_Single_Punch_Down();
  void player2_Single_Punch_Up();
  void player2_Double_Punch_Down();
  void player2_Double_Punch_Up();
  void player2_Move_Pointer_Down();
  void player2_Move_Pointer_Up();
  void player2_Move_Pointer_Exit();

  std::vector<std::string> players;
  std::vector<std::string> animSumos;
  std::vector<std::string> arenas;
  std::vector<std::string> deadNames;
  std::vector<std::string> uiButtonBackgrounds;
  std::vector<rb::SceneObject*> uiButtons;

 private:
  void setUp();
  rb::SceneObject* player1 = nullptr;
  rb::SceneObject* player2 = nullptr;
  rb::SceneObject* sumo1 = nullptr;
  rb::SceneObject* sumo2 = nullptr;
  Controls* player1controls = nullptr;
  Controls* player2controls = nullptr;
  AI* player2AI = nullptr;
  Punch* punchRef = nullptr;
  Sumo* sumoScript1 = nullptr;
  Sumo* sumoScript2 = nullptr;
  rb::Animator* animator1 = nullptr;
  rb::Animator* animator2 = nullptr;
};
