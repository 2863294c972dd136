#include "platform/phone/url_opener.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__EMSCRIPTEN__)
#include <emscripten.h>
#else
#include <spawn.h>
#endif

#include <cerrno>
#include <cstring>

#include "platform/core/log.h"
#include "platform/ui/ui.h"

extern char** environ;

namespace rb {
namespace {

// The store and social schemes that a phone hands to an installed app. A desktop has no app
// for them, so they are recorded and the player is told what a phone would do.
struct DeepLinkScheme {
  std::string_view scheme;
  std::string_view notice;
};
constexpr DeepLinkScheme kDeepLinkSchemes[] = {
    {"market", "On a phone this opens the page in the store app."},
    {"amzn", "On a phone this opens the page in the store app."},
    {"fb", "On a phone this opens the page in the social network's app."},
};

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool isAsciiLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The scheme in lower case, or empty when the address does not start with one.
std::string schemeOf(std::string_view url) {
  if (url.empty() || !isAsciiLetter(url.front())) return {};
  std::string scheme;
  for (char c : url) {
    if (c == ':') return scheme;
    const bool allowed =
        isAsciiLetter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    if (!allowed) return {};
    scheme += lower(c);
  }
  return {};
}

const DeepLinkScheme* deepLinkScheme(std::string_view scheme) {
  for (const DeepLinkScheme& entry : kDeepLinkSchemes) {
    if (entry.scheme == scheme) return &entry;
  }
  return nullptr;
}

// The port of a web address's authority ("user@host:port", "[::1]:port"), when it has one,
// must be a number from 1 to 65535; an empty port means the scheme's own.
std::string portProblem(std::string_view authority) {
  const std::size_t at = authority.rfind('@');
  std::string_view host = at == std::string_view::npos ? authority : authority.substr(at + 1);
  if (!host.empty() && host.front() == '[') {
    const std::size_t close = host.find(']');
    if (close == std::string_view::npos) return "the web address has an unclosed '[' in its host";
    host = host.substr(close + 1);
    if (host.empty()) return {};
    if (host.front() != ':') return "the web address has text after its bracketed host";
  }
  const std::size_t colon = host.rfind(':');
  if (colon == std::string_view::npos) return {};
  if (colon == 0 && host.size() == 1) return {};
  const std::string_view port = host.substr(colon + 1);
  if (port.empty()) return {};
  long value = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return "the web address has a port that is not a number";
    value = value * 10 + (c - '0');
    if (value > 65535) break;
  }
  if (value < 1 || value > 65535) return "the web address has a port outside 1-65535";
  return {};
}

bool isWebScheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https";
}

}  // namespace

const char* UrlOpener::outcomeName(Outcome outcome) {
  switch (outcome) {
    case Outcome::Opened:
      return "opened";
    case Outcome::Recorded:
      return "recorded";
    case Outcome::Refused:
      return "refused";
    case Outcome::Failed:
      return "failed";
  }
  return "refused";
}

UrlOpener::UrlOpener(Config config) : config_(std::move(config)) {}

UrlOpener::~UrlOpener() {
  // An opener that is still running is left to finish on its own; it is not ours to stop.
  reapChildren();
}

UrlOpener* UrlOpener::current() {
  Engine* engine = Engine::current();
  return engine != nullptr ? engine->subsystem<UrlOpener>() : nullptr;
}

std::string UrlOpener::displayForm(std::string_view url) {
  constexpr std::size_t kShown = 200;
  std::string out;
  for (std::size_t i = 0; i < url.size() && i < kShown; ++i) {
    const auto c = static_cast<unsigned char>(url[i]);
    if (c < 0x20 || c >= 0x7f) {
      out += fmt::format("\\x{:02X}", static_cast<unsigned>(c));
    } else {
      out += static_cast<char>(c);
    }
  }
  if (url.size() > kShown) out += fmt::format("... ({} characters)", url.size());
  return out;
}

std::string UrlOpener::refusalReason(std::string_view url) {
  if (url.empty()) return "the address is empty";
  if (url.size() > kMaxLength) {
    return fmt::format("the address is {} characters long, more than the {} allowed", url.size(),
                       kMaxLength);
  }
  for (unsigned char c : url) {
    if (c < 0x20 || c == 0x7f) return "the address holds a control character";
    if (c == ' ') return "the address holds a space";
    if (c >= 0x80) return "the address holds a character outside printable ASCII";
    // Characters that an address must always escape; a raw one is a mistake or a trick.
    if (std::strchr("\"<>\\^`{|}", static_cast<char>(c)) != nullptr) {
      return fmt::format("the address holds the character '{}', which addresses must escape",
                         static_cast<char>(c));
    }
  }
  const std::string scheme = schemeOf(url);
  if (scheme.empty()) return "the address has no scheme";
  if (isWebScheme(scheme)) {
    const std::string_view rest = url.substr(scheme.size() + 1);
    if (rest.substr(0, 2) != "//") return "the web address has no host";
    const std::string_view authority = rest.substr(2, rest.find_first_of("/?#", 2) - 2);
    if (authority.empty()) return "the web address has no host";
    return portProblem(authority);
  }
  if (deepLinkScheme(scheme) != nullptr) return {};
  return fmt::format("the scheme \"{}\" is not one this game opens", scheme);
}

UrlOpener::Outcome UrlOpener::open(std::string_view url) {
  Request request;
  request.url = displayForm(url);
  Engine* engine = Engine::current();
  request.frame = engine != nullptr ? engine->frameCount() : 0;

  request.reason = refusalReason(url);
  if (!request.reason.empty()) {
    log::error("Refused to open the address \"{}\": {}", request.url, request.reason);
    request.outcome = Outcome::Refused;
    record(std::move(request));
    return Outcome::Refused;
  }

  const std::string scheme = schemeOf(url);
  if (const DeepLinkScheme* deepLink = deepLinkScheme(scheme)) {
    log::info("The desktop has no app for {}; the request is recorded", request.url);
    request.outcome = Outcome::Recorded;
    request.reason = "no app for this scheme on a desktop";
    noticeText_ = fmt::format("{}\n{}", deepLink->notice, request.url);
    noticeChanged_ = true;
    record(std::move(request));
    return Outcome::Recorded;
  }

  if (!config_.launch) {
    log::info("Opening {} in the desktop's browser is left out of this run", request.url);
    request.outcome = Outcome::Opened;
    request.reason = "not launched in this run";
    record(std::move(request));
    return Outcome::Opened;
  }

  std::string error;
  int pid = 0;
  if (!launch(std::string(url), error, pid)) {
    log::error("Could not start the desktop's opener {} for {}: {}", config_.program, request.url,
               error);
    request.outcome = Outcome::Failed;
    request.reason = error;
    record(std::move(request));
    return Outcome::Failed;
  }
  log::info("Opening {} in the desktop's browser", request.url);
  request.outcome = Outcome::Opened;
  request.launched = true;
  record(std::move(request));
  // A browser tab is no child process of ours, so there is nothing to wait for.
  if (pid > 0) children_.push_back(Child{pid, requests_.size() - 1});
  return Outcome::Opened;
}

void UrlOpener::record(Request request) {
  if (requests_.size() >= kMaxKept) {
    requests_.erase(requests_.begin());
    ++dropped_;
    for (auto it = children_.begin(); it != children_.end();) {
      if (it->request == 0) {
        it = children_.erase(it);
        continue;
      }
      --it->request;
      ++it;
    }
  }
  requests_.push_back(std::move(request));
}

bool UrlOpener::launch(const std::string& url, std::string& error, int& pid) {
#if defined(__EMSCRIPTEN__)
  // Only web addresses get this far (deep links are recorded, other schemes refused), and the
  // address reaches the page as a string argument, never as code. The new tab is cut off from
  // the game's page, so the opened site cannot script it.
  (void)error;
  EM_ASM({ window.open(UTF8ToString($0), '_blank', 'noopener,noreferrer'); }, url.c_str());
  pid = -1;
  return true;
#else
  // The address travels as one argument of its own; no shell ever sees it.
  std::vector<std::string> words = {config_.program, url};
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The opener reads nothing from the game's input, and its chatter goes to the game's error
  // stream, because standard output is kept for the JSON that tools print.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);

  // Signals the game ignores or blocks must not stay ignored in the opener.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none;
  sigemptyset(&none);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t child = 0;
  const int rc = posix_spawnp(&child, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    error = std::strerror(rc);
    return false;
  }
  pid = static_cast<int>(child);
  return true;
#endif
}

std::size_t UrlOpener::reapChildren() {
  for (auto it = children_.begin(); it != children_.end();) {
    int status = 0;
    const pid_t done = waitpid(static_cast<pid_t>(it->pid), &status, WNOHANG);
    if (done == 0 || (done < 0 && errno == EINTR)) {
      ++it;
      continue;
    }
    if (done > 0 && !(WIFEXITED(status) && WEXITSTATUS(status) == 0)) {
      Request& request = requests_[it->request];
      request.outcome = Outcome::Failed;
      request.reason = WIFEXITED(status)
                           ? fmt::format("the opener ended with exit code {}", WEXITSTATUS(status))
                           : fmt::format("the opener was stopped by signal {}", WTERMSIG(status));
      log::error("The desktop's opener could not open {}: {}", request.url, request.reason);
    }
    it = children_.erase(it);
  }
  return children_.size();
}

void UrlOpener::onRender(Engine& engine) {
  if (!children_.empty()) reapChildren();
  if (noticeChanged_) {
    noticeChanged_ = false;
    showNotice(engine);
  } else if (noticeVisible() && engine.unscaledTime() >= noticeUntil_) {
    hideNotice(engine);
  }
}

void UrlOpener::showNotice(Engine& engine) {
  noticeUntil_ = engine.unscaledTime() + config_.noticeSeconds;
  SceneObject* root = engine.objectById(noticeObject_);
  if (root == nullptr || root->pendingDestroy()) {
    // The notice floats over every scene and survives loads until its time is up.
    root = &engine.createObject("UrlNotice");
    root->setSurvivesLoads(true);
    root->addComponent<UiCanvas>().sortOrder = 900;
    SceneObject& panel = engine.createObject("Panel", root);
    auto& panelRect = panel.addComponent<UiRect>();
    panelRect.anchorMin = panelRect.anchorMax = Vec2{0.5f, 1.0f};
    panelRect.pivot = Vec2{0.5f, 1.0f};
    panelRect.offset = Vec2{0.0f, -40.0f};
    panelRect.size = Vec2{1000.0f, 120.0f};
    auto& panelImage = panel.addComponent<UiImage>();
    panelImage.color = Vec4{0.08f, 0.08f, 0.1f, 0.9f};
    // A notice only informs: presses go through it to the game below.
    panelImage.raycastTarget = false;
    SceneObject& label = engine.createObject("Text", &panel);
    auto& labelRect = label.addComponent<UiRect>();
    labelRect.anchorMin = Vec2{0.0f, 0.0f};
    labelRect.anchorMax = Vec2{1.0f, 1.0f};
    labelRect.size = Vec2{-40.0f, -20.0f};
    auto& text = label.addComponent<UiText>();
    text.fontSize = 26.0f;
    text.wrap = true;
    text.shrinkToFit = true;
    noticeObject_ = root->id();
  }
  if (SceneObject* label = root->findByPath("Panel/Text")) {
    if (auto* text = label->getComponent<UiText>()) text->setText(noticeText_);
  }
}

void UrlOpener::hideNotice(Engine& engine) {
  noticeText_.clear();
  if (SceneObject* root = engine.objectById(noticeObject_)) engine.destroy(*root);
  noticeObject_ = 0;
}

void UrlOpener::dumpState(Json& root) const {
  Json list = Json::array();
  for (const Request& request : requests_) {
    list.push_back({{"url", request.url},
                    {"outcome", outcomeName(request.outcome)},
                    {"launched", request.launched},
                    {"reason", request.reason},
                    {"frame", request.frame}});
  }
  root["opened_urls"] = std::move(list);
  // Only the newest requests are kept; this says how many older ones were let go.
  root["opened_urls_dropped"] = dropped_;
  root["url_notice"] = {{"visible", noticeVisible()}, {"text", noticeText_}};
}

bool openUrl(std::string_view url) {
  UrlOpener* opener = UrlOpener::current();
  if (opener == nullptr) {
    log::error("Cannot open {}: this platform has no URL opener", UrlOpener::displayForm(url));
    return false;
  }
  const UrlOpener::Outcome outcome = opener->open(url);
  return outcome == UrlOpener::Outcome::Opened || outcome == UrlOpener::Outcome::Recorded;
}

}  // namespace rb
