#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/online/relay_link.h"
#include "platform/core/component.h"

namespace rb {
class UiText;
}

namespace ragbox::app {

// The online lobby, a panel over the home screen: create a room (its code shown big until the
// other player joins) or join one by typing its code (on the keyboard, or on the panel's
// letter pad); then both check they run the same build with the same fight settings, each
// picks a fighter, the host picks the arena, and once both are ready the match is handed to
// startOnlineMatch(). Its buttons bind to the object "Online"; every control has a name of its
// own, so scripts reach them as they reach every other screen's.
class OnlineLobby : public rb::Behaviour {
 public:
  enum class Page { Closed, Menu, Hosting, Typing, Joining, Picking };

  // Set by the game before its scenes load: the relay to meet at, and what must match on both
  // sides.
  static inline std::string relayUrl;
  static inline std::string build;
  static inline std::string settingsDigest;
  // Why the relay the player named cannot be used (a bad address in the page's address), in
  // words; while it is set the lobby opens but connects nowhere and says this instead.
  static inline std::string relayProblem;
  // For tests of two games in one process: the build this lobby claims instead of `build`.
  std::string buildOverride;

  rb::SceneObject* panel = nullptr;

  OnlineLobby();
  ~OnlineLobby() override;
  void load(rb::FieldReader& fields) override;
  void onStart() override;
  void onFrame() override;
  void dumpState(rb::Json& out) const override;

  void Open();
  void Close();
  void CreateRoom();
  void OpenJoin();
  void Type(char ch);
  void Delete();
  void Join();
  void Leave();
  void NextFighter(int step);
  void NextArena(int step);
  void Ready();

  Page page() const { return page_; }
  const std::string& code() const;
  const std::string& typed() const { return typed_; }
  const std::string& status() const { return status_; }
  bool isOpen() const { return page_ != Page::Closed; }
  // True while the lobby is open or was closed by the back key this frame, so the home screen
  // does not also act on that key.
  bool ownsBackKey() const;
  static inline OnlineLobby* current = nullptr;

  // Messages of the lobby between the two copies of the game, as texts over the link.
  static std::string helloMessage(const std::string& build, const std::string& digest);

 private:
  void show(Page page);
  void setStatus(const std::string& words);
  void refresh();
  void startLink(std::unique_ptr<RelayLink> link);
  void endLink(const std::string& why);
  void handle(const std::string& text);
  void sendPick();
  void sendArena();
  void maybeStart();
  void begin(int hostFighter, int guestFighter, int arena, std::uint64_t seed);
  rb::SceneObject* part(const char* path) const;
  void setText(const char* path, const std::string& text) const;
  void showOnly(const char* group, int index, int count) const;

  Page page_ = Page::Closed;
  std::unique_ptr<RelayLink> link_;
  std::string typed_;
  std::string status_;
  bool helloSent_ = false;
  bool helloChecked_ = false;
  int myFighter_ = 0;
  int theirFighter_ = -1;
  int arena_ = 0;
  bool ready_ = false;
  bool theirReady_ = false;
  match::PeerLink::State lastState_ = match::PeerLink::State::Connecting;
  std::uint64_t closedOnFrame_ = ~std::uint64_t{0};
  std::string lastSetup_;
};

}  // namespace ragbox::app
