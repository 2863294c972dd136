// Every scene laid out at every window shape from 4:3 to 21:9 and at a phone's size, with the
// banner advert up (and a phone's notch where there is one): no control may run under the
// banner or the notch, or off the window.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/game.h"
#include "game_state/global_values.h"
#include "match/punch.h"
#include "platform/core/engine.h"
#include "platform/core/scene_object.h"
#include "platform/phone/ad_network.h"
#include "platform/ui/ui.h"
#include "platform/ui/ui_system.h"

namespace {

using ragbox::app::Game;

struct Size {
  float w, h;
  rb::UiInsets device;  // a phone's notch and rounded corners, as a page reports them
};

std::unique_ptr<Game> startGame() {
  GlobalValues::resetForNewProcess();
  Punch::maxLimit = 3;
  ragbox::app::GameOptions options;
  options.headless = true;
  options.usePreferences = false;
  options.logToFile = false;
  options.logLevel = rb::log::Level::Off;
  options.seed = 7;
  return std::make_unique<Game>(options);
}

bool overlaps(const rb::UiBox& a, const rb::Vec2& min, const rb::Vec2& max) {
  return a.min.x < max.x && a.max.x > min.x && a.min.y < max.y && a.max.y > min.y;
}

bool underScroller(const rb::SceneObject& o) {
  for (const rb::SceneObject* p = o.parent(); p; p = p->parent())
    if (p->getComponent<rb::UiPagedScroller>()) return true;
  return false;
}

// Checks every visible control of the scene as it is now laid out; returns what is wrong.
std::vector<std::string> faults(rb::Engine& engine, const Size& size, const std::string& state,
                                bool withBanners) {
  std::vector<std::string> out;
  rb::UiSystem& ui = *engine.subsystem<rb::UiSystem>();
  // Without the banners (before one has loaded, or when none fills) the layout must hold too.
  if (!withBanners) ui.setSafeInsets("banner", {});
  ui.layout(engine);
  std::vector<rb::AdNetwork::Control> covered;
  if (withBanners) covered = engine.subsystem<rb::AdNetwork>()->controls();
  const rb::UiInsets& d = size.device;
  covered.push_back({"notch.left", {0, 0}, {d.left, size.h}});
  covered.push_back({"notch.right", {size.w - d.right, 0}, {size.w, size.h}});
  covered.push_back({"notch.top", {0, 0}, {size.w, d.top}});
  covered.push_back({"notch.bottom", {0, size.h - d.bottom}, {size.w, size.h}});
  for (const auto& root : engine.roots()) {
    root->visit(false, [&](const rb::SceneObject& o) {
      const bool control = o.getComponent<rb::UiButton>() || o.getComponent<rb::UiPagedScroller>();
      if (!control || !ui.isVisible(o) || underScroller(o)) return true;
      const std::optional<rb::UiBox> box = ui.boxOf(o);
      if (!box) return true;
      const std::string where = state + ": " + o.path();
      if (box->min.x < -0.5f || box->min.y < -0.5f || box->max.x > size.w + 0.5f ||
          box->max.y > size.h + 0.5f)
        out.push_back(where + " leaves the window");
      for (const auto& c : covered)
        if (c.max.x > c.min.x && c.max.y > c.min.y && overlaps(*box, c.min, c.max))
          out.push_back(where + " runs under " + c.name);
      return true;
    });
  }
  return out;
}

// Both with the banners up and without them.
std::vector<std::string> bothWays(rb::Engine& engine, const Size& size, const std::string& state) {
  std::vector<std::string> out = faults(engine, size, state + " (no banner)", false);
  // The ad network puts the banners' strips back on the next frame's input.
  engine.subsystem<rb::AdNetwork>()->onInput(engine);
  for (const std::string& f : faults(engine, size, state, true)) out.push_back(f);
  return out;
}

void only(rb::Engine& engine, const std::vector<std::string>& all, const std::string& shown) {
  for (const std::string& path : all)
    if (rb::SceneObject* o = engine.findByPath(path)) o->setActive(path == shown);
}

// The settings screen's key page, which replaces its main page in the same panel.
std::vector<std::string> settingsPages(rb::Engine& engine, const Size& size, const std::string& at) {
  rb::SceneObject* settings = engine.findByPath("Canvas/SettingsPanel");
  if (!settings) return {at + ": no settings screen"};
  settings->setActive(true);
  settings->findByPath("Panel")->setActive(false);
  settings->findByPath("Controls")->setActive(true);
  std::vector<std::string> out = bothWays(engine, size, at + " settings key page");
  settings->findByPath("Controls")->setActive(false);
  settings->findByPath("Panel")->setActive(true);
  settings->setActive(false);
  return out;
}

TEST(SafeArea, NoControlOfAnySceneRunsUnderTheBannerOrANotchOrOffTheWindow) {
  // 740x360 is the smallest landscape screen the game lays out for: its banner takes the
  // largest share of the height there.
  const std::vector<Size> sizes = {{740, 360, {}},
                                   {800, 600, {}},
                                   {1280, 720, {}},
                                   {1280, 450, {}},
                                   {1920, 1080, {}},
                                   {844, 390, {47, 0, 47, 21}},
                                   {2520, 1080, {}}};
  const std::string bg = "Canvas/Background/";
  const std::vector<std::string> screens = {bg + "HomePanel", bg + "SinglePanel",
                                            bg + "DoublePanel", bg + "ArenaPanel"};
  const std::vector<std::string> dialogs = {"Canvas/ConfirmPanel", "Canvas/WatchAdPanel",
                                            "Canvas/RatingPanel", "Canvas/CustomAdsPanel",
                                            "Canvas/QuitPanel", "Canvas/SettingsPanel"};
  const std::vector<std::string> matchPanels = {"Canvas/ScorePanel", "Canvas/WatchVideoPanel",
                                                "Canvas/GameOverPanel", "Canvas/PausePanel",
                                                "Canvas/SettingsPanel"};
  std::vector<std::string> all;
  for (const Size& size : sizes) {
    for (const std::string scene : {"HomeScene", "SingleMode", "VSMode"}) {
      auto game = startGame();
      rb::Engine& engine = game->engine();
      engine.setScreenSize(rb::Vec2(size.w, size.h));
      ASSERT_TRUE(engine.loadSceneNow(scene));
      engine.subsystem<rb::UiSystem>()->setSafeInsets("device", size.device);
      // Both banners up: the game shows one at the bottom, and a top one may come too.
      auto* net = engine.subsystem<rb::AdNetwork>();
      auto top = net->createBanner("test-top", rb::AdSize::banner(), rb::AdPosition::Top);
      auto bottom = net->createBanner("test-bottom", rb::AdSize::banner(), rb::AdPosition::Bottom);
      top->loadAd({});
      bottom->loadAd({});
      for (int i = 0; i < 120 && !(top->visible() && bottom->visible()); ++i)
        engine.tick(1.0 / 60.0);
      ASSERT_TRUE(top->visible() && bottom->visible());
      const std::string at =
          scene + " " + std::to_string(int(size.w)) + "x" + std::to_string(int(size.h));
      if (scene == "HomeScene") {
        for (const std::string& s : screens) {
          only(engine, dialogs, "");
          only(engine, screens, s);
          for (const std::string& f : bothWays(engine, size, at + " " + s)) all.push_back(f);
        }
        only(engine, screens, screens[0]);
        for (const std::string& dlg : dialogs) {
          only(engine, dialogs, dlg);
          for (const std::string& f : bothWays(engine, size, at + " " + dlg)) all.push_back(f);
        }
        for (const std::string& f : settingsPages(engine, size, at)) all.push_back(f);
      } else {
        // Every button of both players, crouch and fighting ones together, then each panel.
        rb::SceneObject* buttons = engine.findByPath("Canvas/UI/Buttons");
        for (std::size_t i = 0; i < buttons->childCount(); ++i) buttons->child(i)->setActive(true);
        for (const std::string& f : bothWays(engine, size, at + " buttons")) all.push_back(f);
        for (const std::string& panel : matchPanels) {
          only(engine, matchPanels, panel);
          for (const std::string& f : bothWays(engine, size, at + " " + panel)) all.push_back(f);
        }
        for (const std::string& f : settingsPages(engine, size, at)) all.push_back(f);
      }
    }
  }
  for (const std::string& f : all) ADD_FAILURE() << f;
}

}  // namespace
