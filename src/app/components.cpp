#include "app/components.h"

#include "app/menu_pads.h"

#include "app/game.h"
#include "app/online/online_lobby.h"
#include "app/online/online_settings.h"
#include "app/replay_command.h"
#include "app/replay_controls.h"
#include "app/replay_launcher.h"
#include "app/replay_list.h"
#include "match/replay_recorder.h"
#include "app/windowed.h"
#include "front_end/front_end.h"
#include "front_end/home_script.h"
#include "match/ai_profile.h"
#include "match/match_components.h"
#include "platform/audio/audio_source.h"
#include "platform/core/log.h"
#include "platform/phone/java_bridge.h"
#include "platform/physics/physics_world.h"
#include "platform/phone/share_sheet.h"
#include "services/promotion/custom_ads.h"
#include "platform/physics/physics_components.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_system.h"
#include "services/ads/ads_hand_over.h"
#include "services/store_services.h"

namespace ragbox::app {

void registerComponents(rb::ComponentRegistry& registry) {
  rb::registerPlatformComponents(registry);
  match::registerComponents(registry);
  registerRenderComponentTypes(registry);
  (void)registry;
  services::registerAdComponents(registry);
  services::registerStoreComponents(registry);
  rb::registerUiComponents(registry);
  rb::registerAudioComponents(registry);
  front_end::registerComponents(registry);
  // The replay screen's buttons and list, which call into the program's own replay screen.
  registry.add<ReplayControls>("ReplayControls");
  registry.add<ReplayLauncher>("ReplayLauncher");
  registry.add<ReplayList>("ReplayList");
  registry.add<OnlineLobby>("OnlineLobby");
}

void addGameSubsystems(Game& game) {
  // Physics first, so that every other subsystem's physics-step work sees the stepped world.
  // A bad settings file is named in the log and the built-in settings are used whole.
  {
    rb::PhysicsSettings physics;
    std::string error;
    if (!rb::PhysicsSettings::loadFile(game.options().assetDir / "settings" / "physics.json",
                                       physics, error))
      rb::log::error(
          "The physics settings are refused: {}; the built-in settings are used, in which every "
          "layer collides with every other",
          error);
    game.addSubsystem(std::make_unique<rb::PhysicsWorld>(physics));
  }
  // The computer opponent's levels; a bad file is named in the log and every level plays as
  // Normal's built-in profile until the file is mended.
  {
    std::string error;
    if (!AiProfiles::loadFile(game.options().assetDir / "settings" / "ai.json", error)) {
      AiProfiles::reset();
      rb::log::error("computer opponent settings refused: {}; every level plays as normal", error);
    }
  }
  addRenderData(game);
  (void)game;
  // The UI and sound. Headless runs open no audio output at all: their sounds keep time from
  // the clips' lengths, and the process neither starts nor waits for an audio thread. (The
  // game pads are the engine's own; see Game.)
  {
    auto ui = std::make_unique<rb::UiSystem>();
    // A headless run draws nothing: the UI is laid out and hit-tested as in a window, but no
    // overlay quads or text pictures are made for a renderer that is not there.
    ui->setDrawing(!game.options().headless);
    game.addSubsystem(std::move(ui));
    game.addSubsystem(std::make_unique<MenuPads>());
    rb::AudioConfig audio;
    audio.clipFolder = generatedAssetDir() / "sounds";
    // A guest game is silent: the player's game holds the process's one audio device.
    audio.dummyDevice = game.options().headless || game.options().guest;
    audio.noDevice = game.options().headless || game.options().guest;
#ifndef __EMSCRIPTEN__
    // A window's first frame does not wait for the sound card (the browser has no threads to
    // open it on, and opens its output when the page is first touched anyway).
    audio.openInBackground = !game.options().headless && !game.options().guest;
#endif
    game.addSubsystem(std::make_unique<rb::AudioSystem>(audio));
  }
  // Adverts: the ad network stand-in, then the hand-over of its notifications to the game.
  {
    const GameOptions& o = game.options();
    rb::AdNetworkOptions ads;
    ads.seed = o.seed;
    ads.headless = o.headless;
    for (auto& s : services::makeAdSubsystems(
             o.adNetwork ? *o.adNetwork : services::loadAdNetworkSettings(o.assetDir), ads))
      game.addSubsystem(std::move(s));
  }
  // Store links and the leaderboard: the Java bridge, the URL opener and the social service.
  for (auto& s : services::makeStoreSubsystems(game.options().assetDir / "settings",
                                               game.options().headless)) {
    if (auto* bridge = dynamic_cast<rb::JavaBridge*>(s.get())) services::addShareIntentClasses(*bridge);
    game.addSubsystem(std::move(s));
  }
  // Sharing: the desktop's share sheet and the promoted apps of the cross-promotion panel.
  game.addSubsystem(std::make_unique<rb::ShareSheet>(game.options().headless));
  // The replay recorder comes after the physics world and the UI, so it hashes each step
  // once the world has taken it and sees the pointers the UI was given.
  // The fight's settings digest goes into every replay and is compared in the online lobby;
  // it reads every settings file, so it is made once.
  const std::string settingsDigest = fightSettingsDigest(game.options().assetDir);
  game.addSubsystem(std::make_unique<match::ReplayRecorder>(buildVersion(), settingsDigest));
  connectReplayRecorder(game);
  // Online play: the relay to meet at (the command line's, else the settings'), and what both
  // copies of the game must share. The settings were checked before the run began; a file
  // that changed since is named in the log and the default relay is used.
  {
    OnlineSettings online;
    std::string problem;
    if (!loadOnlineSettings(game.options().assetDir / "settings" / "online.json", online, problem))
      rb::log::error("online settings refused: {}; the relay is {}", problem, online.relay);
    OnlineLobby::relayUrl = game.options().relayUrl.empty() ? online.relay : game.options().relayUrl;
    OnlineLobby::build = buildVersion();
    OnlineLobby::settingsDigest = settingsDigest;
    HomeScript::otherBackKeyOwner = [](const rb::Engine&) {
      return OnlineLobby::current != nullptr && OnlineLobby::current->ownsBackKey();
    };
  }
  if (const auto promos = game.options().assetDir / "settings" / "promos.json";
      std::filesystem::exists(promos))
    CustomAds::loadSettings(promos);
}

}  // namespace ragbox::app
