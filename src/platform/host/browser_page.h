#pragma once

#include <functional>
#include <optional>
#include <string>

// The game's side of the web page it runs in. On the desktop there is no page: the calls that
// tell the page something do nothing, and the page's questions are never asked.
namespace rb::page {

// Milliseconds on the page's clock (the desktop's steady clock), for seeds and figures.
double nowMilliseconds();

// Calls `hidden` whenever the page goes out of sight: a switch of tab or app, or the page being
// closed, after which it may get no further frame.
void onHidden(std::function<void()> hidden);
// Calls `shown` whenever the page comes back into sight after it was hidden.
void onShown(std::function<void()> shown);

// The value of a parameter in the query of the page's address (`?relay=...`), decoded as the
// browser's URLSearchParams decodes it; nullopt when the address has no such parameter, and
// always on the desktop.
std::optional<std::string> addressParameter(const std::string& name);

// Hands the page a line of figures to show, when it has a place for them.
void showStats(const std::string& text);

// Tells the page that the game's first frame is on screen.
void firstFrameShown();

// The page's safe-area insets (a phone's notch, rounded corners and home bar) in CSS pixels,
// with the canvas's CSS width to convert them to the canvas's pixels. All zero on the desktop.
struct SafeArea {
  float left = 0.0f;
  float top = 0.0f;
  float right = 0.0f;
  float bottom = 0.0f;
  float canvasCssWidth = 0.0f;
};
SafeArea safeArea();

// Who answers the page's two questions by name: the game's state as JSON, and where a tap
// reaches a named control (JSON as well; the name is as the page sent it, possibly null).
// Until they are set the page hears "{}".
void answerStateQuestion(std::function<std::string()> answer);
void answerControlQuestion(std::function<std::string(const char* name)> answer);
// And two about replays: the match being played as a replay (JSON with the file's bytes in
// base64, which the page packs into a link), and how a replay opened from a link verified.
void answerReplayQuestion(std::function<std::string()> answer);
void answerReplayCheckQuestion(std::function<std::string()> answer);

}  // namespace rb::page
