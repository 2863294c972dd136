/*
 * Builds a match from the chosen fighter and arena indices, then passes the touch buttons' events
 * on to the fighters. load fills the template lists that setUp indexes, so it has to run before
 * onCreate, which registers the handlers and then calls setUp. setUp goes from the fighters to
 * their twins, then to the links between them all, and builds the arena last; a bad index, or a
 * fighter or twin that can't be built, stops it there. The handlers and dumpState rely on the
 * pointers it stored, and a null one means that step was not reached or found nothing.
 */
#include "match/environment_initializer.h"

#include "game_state/global_values.h"
#include "match/ai.h"
#include "match/controls.h"
#include "match/fighter_setup.h"
#include "match/outfit.h"
#include "match/punch.h"
#include "match/sumo.h"
#include "platform/render/animation.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/scene_object.h"
#include "platform/core/templates.h"
#include "platform/ui/ui.h"

void EnvironmentInitializer::load(rb::FieldReader& fields) {
  fields.readTemplates("players", players);
  fields.readTemplates("animSumos", animSumos);
  fields.readTemplates("arenas", arenas);
  fields.read("deadNames", deadNames);
  fields.read("uiButtonBackgrounds", uiButtonBackgrounds);
  fields.readObjects("uiButtons", uiButtons);
  // The lists are indexed directly by the chosen ids, so their lengths matter: with 9 fighters the
  // ids run from 0 to 8.
  if (players.size() != static_cast<std::size_t>(GlobalValues::fighterCount))
    fields.fail("players", "expected the 9 fighter templates");
  // Entry i of animSumos is the twin of entry i of players; setUp checks an id against players
  // alone and then uses it for both lists, so they must stay equally long and in the same order.
  if (animSumos.size() != players.size())
    fields.fail("animSumos", "expected one twin template per fighter");
  if (arenas.size() != static_cast<std::size_t>(GlobalValues::arenaCount))
    fields.fail("arenas", "expected the 4 arena templates");
  // The highest index in setUp's kBackgroundOfArena table is 2, hence three sprites at least. A
  // larger index there needs a larger minimum here.
  if (uiButtonBackgrounds.size() < 3)
    fields.fail("uiButtonBackgrounds", "expected at least 3 sprite names");
}

void EnvironmentInitializer::onCreate() {
  // The operation names are the strings by which the handlers are reached, so renaming one here
  // means renaming it wherever it is used. Each lambda captures this and looks up the controls
  // only when called, which is why registering before setUp works.
  registerOperation("player1_Single_Punch_Down", [this] { player1_Single_Punch_Down(); });
  registerOperation("player1_Single_Punch_Up", [this] { player1_Single_Punch_Up(); });
  registerOperation("player1_Double_Punch_Down", [this] { player1_Double_Punch_Down(); });
  registerOperation("player1_Double_Punch_Up", [this] { player1_Double_Punch_Up(); });
  registerOperation("player1_Move_Pointer_Down", [this] { player1_Move_Pointer_Down(); });
  registerOperation("player1_Move_Pointer_Up", [this] { player1_Move_Pointer_Up(); });
  registerOperation("player1_Move_Pointer_Exit", [this] { player1_Move_Pointer_Exit(); });
  registerOperation("player2_Single_Punch_Down", [this] { player2_Single_Punch_Down(); });
  registerOperation("player2_Single_Punch_Up", [this] { player2_Single_Punch_Up(); });
  registerOperation("player2_Double_Punch_Down", [this] { player2_Double_Punch_Down(); });
  registerOperation("player2_Double_Punch_Up", [this] { player2_Double_Punch_Up(); });
  registerOperation("player2_Move_Pointer_Down", [this] { player2_Move_Pointer_Down(); });
  registerOperation("player2_Move_Pointer_Up", [this] { player2_Move_Pointer_Up(); });
  registerOperation("player2_Move_Pointer_Exit", [this] { player2_Move_Pointer_Exit(); });
  setUp();
}

void EnvironmentInitializer::setUp() {
  rb::Engine& e = engine();
  // 1. The buttons' background suits the arena; arena 3 shares arena 1's.
  static constexpr int kBackgroundOfArena[] = {0, 1, 2, 1};
  const int arena = GlobalValues::arenaId;
  // The arena is range-checked here for the small table alone; a bad value merely leaves the
  // buttons as they were, and the fuller check below then stops the set-up.
  if (arena >= 0 && arena < 4) {
    const std::string& sprite =
        uiButtonBackgrounds[static_cast<std::size_t>(kBackgroundOfArena[arena])];
    for (rb::SceneObject* button : uiButtons)
      if (auto* image = button ? button->getComponent<rb::UiImage>() : nullptr)
        image->setSprite(sprite);
  }
  // 2. The match controller.
  if (rb::SceneObject* manager = e.find("ScriptManager")) punchRef = manager->getComponent<Punch>();
  // A missing Punch is logged but does not stop the set-up: the fighters are still built, and the
  // later steps that need punchRef are skipped.
  if (!punchRef) rb::log::error("the match scene has no ScriptManager with a Punch");

  const int id1 = GlobalValues::player1Id;
  const int id2 = GlobalValues::player2Id;
  const int count = static_cast<int>(players.size());
  // All three indices are checked before anything is instantiated, so a bad one leaves no
  // half-built match behind.
  if (id1 < 0 || id1 >= count || id2 < 0 || id2 >= count || arena < 0 ||
      arena >= static_cast<int>(arenas.size())) {
    rb::log::error("the match cannot be set up: fighters {} and {}, arena {} are out of range", id1,
                   id2, arena);
    return;
  }
  // 3 to 5, 8, 11 and 12 for the fighters.
  FighterPair pair = createFighters(e, players[static_cast<std::size_t>(id1)],
                                    players[static_cast<std::size_t>(id2)], deadNames);
  // createFighters has already logged the failure and destroyed whichever fighter it did build.
  if (!pair.ok()) return;
  player1 = pair.player1;
  player2 = pair.player2;
  sumo1 = e.instantiate(animSumos[static_cast<std::size_t>(id1)]);
  sumo2 = e.instantiate(animSumos[static_cast<std::size_t>(id2)]);
  // Stopping here comes before the Controls are looked up, so the touch handlers find null
  // pointers and do nothing.
  if (!sumo1 || !sumo2) {
    rb::log::error("the twins '{}' and '{}' could not be built",
                   animSumos[static_cast<std::size_t>(id1)],
                   animSumos[static_cast<std::size_t>(id2)]);
    return;
  }
  sumo1->setName("Sumo1");
  sumo2->setName("Sumo2");
  // The twins face each other like the fighters, with yaws of 90 and -90, but stand slightly
  // closer to the middle: x is 2.98 either side against the fighters' 3.14.
  placeAt(*sumo1, -2.98f, -157.4f, 1.23f, 90.0f);
  placeAt(*sumo2, 2.98f, -157.4f, 1.23f, -90.0f);

  // 6 and 7.
  player1controls = player1->getComponent<Controls>();
  player2controls = player2->getComponent<Controls>();
  sumoScript1 = sumo1->getComponent<Sumo>();
  sumoScript2 = sumo2->getComponent<Sumo>();
  animator1 = sumo1->getComponent<rb::Animator>();
  animator2 = sumo2->getComponent<rb::Animator>();
  // Both Sumo scripts get the two animators in the same order, player 1's first, rather than their
  // own and the other's.
  for (Sumo* sumo : {sumoScript1, sumoScript2}) {
    if (!sumo) continue;
    sumo->player1 = animator1;
    sumo->player2 = animator2;
  }
  if (punchRef) {
    punchRef->Player1 = animator1;
    punchRef->Player2 = animator2;
  }
  // 9. Only the computer's fighter thinks for itself.
  if (e.sceneName() == "SingleMode") {
    player2AI = player2->getComponent<AI>();
    if (player2AI) {
      // The target and the level are set before the component is enabled, so it has both by the
      // time it is switched on. In any other scene player2AI stays null.
      player2AI->OpponentChest = fighterChest(*player1);
      player2AI->setLevel(GlobalValues::Difficulty());
      player2AI->setEnabled(true);
    }
  }
  // 10.
  if (punchRef) {
    // In spite of their names, these fields receive the Controls of the fighters, not anything
    // from the sumo twins.
    punchRef->FightingSumo1 = player1controls;
    punchRef->FightingSumo2 = player2controls;
  }
  // The computer's fighter, and player 2's when both players chose the same fighter, wears its
  // second outfit, so the two corners never look alike.
  if (e.sceneName() == "SingleMode" || id1 == id2) {
    for (rb::SceneObject* side : {player2, sumo2})
      if (Outfit* outfit = side->getComponent<Outfit>()) outfit->wear();
  }
  // 13.
  if (!e.instantiate(arenas[static_cast<std::size_t>(arena)]))
    rb::log::error("the arena '{}' could not be built", arenas[static_cast<std::size_t>(arena)]);
}

// The touch buttons act at once whatever the match is doing; Controls decides what a dead or
// falling fighter ignores.
void EnvironmentInitializer::player1_Single_Punch_Down() {
  // The controls are null when setUp stopped early or the fighter has no Controls; the press is
  // then ignored. The other handlers guard in the same way.
  if (player1controls) player1controls->PrimaryAction();
}
void EnvironmentInitializer::player1_Single_Punch_Up() {
  if (player1controls) player1controls->PrimaryActionUp();
}
void EnvironmentInitializer::player1_Double_Punch_Down() {
  if (player1controls) player1controls->SecondaryAction();
}
void EnvironmentInitializer::player1_Double_Punch_Up() {
  if (player1controls) player1controls->SecondaryUpAction();
}
void EnvironmentInitializer::player1_Move_Pointer_Down() {
  if (player1controls) player1controls->OnPointerEnterForward();
}
void EnvironmentInitializer::player1_Move_Pointer_Up() {
  if (player1controls) player1controls->OnPointerExitBackward();
}
// Sliding off the button makes the same call as releasing it, so a press that ends outside the
// button is still ended.
void EnvironmentInitializer::player1_Move_Pointer_Exit() {
  if (player1controls) player1controls->OnPointerExitBackward();
}
// Player 2's handlers mirror player 1's on player2controls.
void EnvironmentInitializer::player2_Single_Punch_Down() {
  if (player2controls) player2controls->PrimaryAction();
}
void EnvironmentInitializer::player2_Single_Punch_Up() {
  if (player2controls) player2controls->PrimaryActionUp();
}
void EnvironmentInitializer::player2_Double_Punch_Down() {
  if (player2controls) player2controls->SecondaryAction();
}
void EnvironmentInitializer::player2_Double_Punch_Up() {
  if (player2controls) player2controls->SecondaryUpAction();
}
void EnvironmentInitializer::player2_Move_Pointer_Down() {
  if (player2controls) player2controls->OnPointerEnterForward();
}
void EnvironmentInitializer::player2_Move_Pointer_Up() {
  if (player2controls) player2controls->OnPointerExitBackward();
}
void EnvironmentInitializer::player2_Move_Pointer_Exit() {
  if (player2controls) player2controls->OnPointerExitBackward();
}

// "built" covers the two fighters and their twins only; it can be true even if the arena failed to
// build or no Punch was found.
void EnvironmentInitializer::dumpState(rb::Json& out) const {
  out["EnvironmentInitializer"] = {{"built", player1 && player2 && sumo1 && sumo2},
                                   {"player2AI", player2AI != nullptr}};
}
