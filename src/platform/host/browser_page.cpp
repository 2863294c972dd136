/*
 * Carries calls both ways between the game and the web page around it. The setters store functions
 * in one shared Answers object; later a visibility event from the browser, or page script calling
 * one of the exported C functions, looks the function up there and runs it. In the other
 * direction, small pieces of JavaScript read the address and the insets or call optional hooks on
 * Module. Without Emscripten the setters still store their functions, but nothing here calls them.
 */
#include "platform/host/browser_page.h"

#include <chrono>
#include <utility>

#if defined(__EMSCRIPTEN__)
#include <emscripten.h>
#include <emscripten/html5.h>
#endif

namespace rb::page {
namespace {

// An empty member means that nobody has registered for that question or event. Callers test for
// this first, because an empty std::function must not be called.
struct Answers {
  std::function<void()> hidden;
  std::function<void()> shown;
  std::function<std::string()> state;
  std::function<std::string(const char*)> control;
  std::function<std::string()> replay;
  std::function<std::string()> replayCheck;
};

// Built on the first call, so a registration made while other static objects are still being
// constructed finds it ready.
Answers& answers() {
  static Answers a;
  return a;
}

#if defined(__EMSCRIPTEN__)
// Owns the bytes behind the pointers the exported functions return. The next such call overwrites
// them, whichever question it answers.
std::string& returnedText() {
  // The page copies the text at once, so one buffer serves every call.
  static std::string text;
  return text;
}

EM_BOOL pageVisibilityChanged(int, const EmscriptenVisibilityChangeEvent* event, void*) {
  if (event->hidden && answers().hidden) answers().hidden();
  if (!event->hidden && answers().shown) answers().shown();
  return EM_FALSE;
}

// Script cannot read env() directly, so a probe padded by env(safe-area-inset-*) reads the
// insets. Written to out as left, top, right, bottom, with the canvas's CSS width in out[4].
// clang-format off
EM_JS(void, ragbox_safe_area_insets, (float* out), {
  var probe = Module.ragboxInsetProbe;
  if (!probe) {
    // Made once and kept on Module, so later calls add nothing to the page and only read the style
    // again.
    probe = document.createElement('div');
    probe.style.cssText = 'position:fixed;left:0;top:0;width:0;height:0;visibility:hidden;' +
        'pointer-events:none;padding:env(safe-area-inset-top) env(safe-area-inset-right) ' +
        'env(safe-area-inset-bottom) env(safe-area-inset-left)';
    document.body.appendChild(probe);
    Module.ragboxInsetProbe = probe;
  }
  var style = getComputedStyle(probe);
  var canvas = document.getElementById('canvas');
  HEAPF32[(out >> 2) + 0] = parseFloat(style.paddingLeft) || 0;
  HEAPF32[(out >> 2) + 1] = parseFloat(style.paddingTop) || 0;
  HEAPF32[(out >> 2) + 2] = parseFloat(style.paddingRight) || 0;
  HEAPF32[(out >> 2) + 3] = parseFloat(style.paddingBottom) || 0;
  HEAPF32[(out >> 2) + 4] = canvas ? canvas.getBoundingClientRect().width : 0;
});

// The parameter's value in UTF-8 bytes, written to `out` when it has room for them and the
// terminating zero; the length without the zero, or -1 when the address has no such parameter.
EM_JS(int, ragbox_address_parameter, (const char* name, char* out, int room), {
  var value = new URLSearchParams(location.search).get(UTF8ToString(name));
  if (value === null) return -1;
  var length = lengthBytesUTF8(value);
  if (length + 1 <= room) stringToUTF8(value, out, room);
  return length;
});
// clang-format on
#endif

}  // namespace

#if defined(__EMSCRIPTEN__)

double nowMilliseconds() {
  return emscripten_get_now();
}

void onHidden(std::function<void()> hidden) {
  answers().hidden = std::move(hidden);
  // Both setters install the same handler. A second registration replaces the first instead of
  // adding to it, so the order of the setters does not matter and an event is handled once.
  emscripten_set_visibilitychange_callback(nullptr, EM_FALSE, pageVisibilityChanged);
}

void onShown(std::function<void()> shown) {
  answers().shown = std::move(shown);
  emscripten_set_visibilitychange_callback(nullptr, EM_FALSE, pageVisibilityChanged);
}

// The scripts below are JavaScript, which clang-format would mangle ("===" into "== =").
// clang-format off
void showStats(const std::string& text) {
  // UTF8ToString copies the bytes into a JavaScript string during this call, so the text need not
  // outlive it.
  EM_ASM({ if (typeof Module.ragboxStats === 'function') Module.ragboxStats(UTF8ToString($0)); },
         text.c_str());
}

void firstFrameShown() {
  EM_ASM({ if (typeof Module.ragboxFirstFrame === 'function') Module.ragboxFirstFrame(); });
}
// clang-format on

std::optional<std::string> addressParameter(const std::string& name) {
  // With no room the script writes nothing and only measures. For a value "abc" it gives 3, so the
  // buffer below gets 4 bytes, the second call fills them with the zero included, and the resize
  // drops back to 3.
  const int length = ragbox_address_parameter(name.c_str(), nullptr, 0);
  // A parameter that is present but empty has length 0 and comes back as an empty string, not as
  // nullopt.
  if (length < 0) return std::nullopt;
  std::string value(static_cast<std::size_t>(length) + 1, '\0');
  ragbox_address_parameter(name.c_str(), value.data(), length + 1);
  value.resize(static_cast<std::size_t>(length));
  return value;
}

SafeArea safeArea() {
  // The script writes exactly five floats, in the order in which SafeArea's members are filled
  // below.
  float v[5] = {0, 0, 0, 0, 0};
  ragbox_safe_area_insets(v);
  return SafeArea{v[0], v[1], v[2], v[3], v[4]};
}

#else

double nowMilliseconds() {
  // The clock's epoch is arbitrary, so only differences between two readings mean anything.
  return std::chrono::duration<double, std::milli>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void onHidden(std::function<void()> hidden) {
  answers().hidden = std::move(hidden);
}

void onShown(std::function<void()> shown) {
  answers().shown = std::move(shown);
}

std::optional<std::string> addressParameter(const std::string&) {
  return std::nullopt;
}

void showStats(const std::string&) {}

void firstFrameShown() {}

SafeArea safeArea() {
  return {};
}

#endif

void answerStateQuestion(std::function<std::string()> answer) {
  answers().state = std::move(answer);
}

void answerControlQuestion(std::function<std::string(const char* name)> answer) {
  answers().control = std::move(answer);
}

void answerReplayQuestion(std::function<std::string()> answer) {
  answers().replay = std::move(answer);
}

void answerReplayCheckQuestion(std::function<std::string()> answer) {
  answers().replayCheck = std::move(answer);
}

}  // namespace rb::page

#if defined(__EMSCRIPTEN__)

// The page calls these by name.
extern "C" EMSCRIPTEN_KEEPALIVE const char* ragbox_state_json() {
  std::string& text = rb::page::returnedText();
  // The answer is stored in the shared buffer before its address is taken; a pointer into the
  // temporary string would dangle once this function returned.
  text = rb::page::answers().state ? rb::page::answers().state() : std::string("{}");
  return text.c_str();
}

extern "C" EMSCRIPTEN_KEEPALIVE const char* ragbox_replay_json() {
  std::string& text = rb::page::returnedText();
  text = rb::page::answers().replay ? rb::page::answers().replay() : std::string("{}");
  return text.c_str();
}

extern "C" EMSCRIPTEN_KEEPALIVE const char* ragbox_replay_check_json() {
  std::string& text = rb::page::returnedText();
  text = rb::page::answers().replayCheck ? rb::page::answers().replayCheck() : std::string("{}");
  return text.c_str();
}

extern "C" EMSCRIPTEN_KEEPALIVE const char* ragbox_control_point(const char* name) {
  std::string& text = rb::page::returnedText();
  // The name is passed on untested, so the registered function has to cope with null itself.
  text = rb::page::answers().control ? rb::page::answers().control(name) : std::string("{}");
  return text.c_str();
}

#endif
