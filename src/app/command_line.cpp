/*
 * Turns the argument list into a CommandLine and produces the usage, manual and version texts. One
 * table of flags feeds both sides: parseCommandLine finds a row by name and calls its handler,
 * which checks the value and writes it into the options, while usageText and manPageText print the
 * same rows. Handlers report trouble as a text, empty meaning success, and the first such text
 * ends the parse. Rules that involve two flags wait until the loop is over, when the order of the
 * flags no longer matters. The three number parsers write their output only on success.
 */
#include "app/command_line.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <functional>

#include <spdlog/fmt/fmt.h>

#include "platform/net/ws_url.h"

namespace ragbox::app {

// Accepts what strtod accepts, exponents included, as long as the number reaches the end of the
// text. On failure out keeps its old value, so a caller's default survives.
bool parseDouble(const std::string& text, double& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  // strtod sets errno on a range error but does not clear it on success, so a value left by an
  // earlier call would look like a failure here.
  errno = 0;
  const double value = std::strtod(text.c_str(), &end);
  // Each test catches a different case: "1e999" sets errno, "12abc" leaves end at the 'a', and
  // "nan" or "inf" parse without an error and are stopped only by isfinite.
  if (errno != 0 || end != text.c_str() + text.size() || !std::isfinite(value)) return false;
  out = value;
  return true;
}

bool parseUnsigned(const std::string& text, std::uint64_t& out) {
  // strtoull takes a sign and would turn "-1" into 18446744073709551615 instead of failing, so a
  // leading sign is turned away before the call.
  if (text.empty() || text[0] == '-' || text[0] == '+') return false;
  char* end = nullptr;
  errno = 0;
  // Base 10 is fixed, so "010" is ten and "0x10" stops at the 'x' and is refused below.
  const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
  if (errno != 0 || end != text.c_str() + text.size()) return false;
  out = value;
  return true;
}

bool parseInt(const std::string& text, int& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text.c_str(), &end, 10);
  // long may be wider than int: 2147483648 then parses without an error and is caught only by the
  // range test, which keeps the cast below from changing the value.
  if (errno != 0 || end != text.c_str() + text.size() || value < INT32_MIN || value > INT32_MAX)
    return false;
  out = static_cast<int>(value);
  return true;
}

namespace {

// One row of the flag table. secondValueName decides which handler the parser calls: apply when it
// is null, apply2 otherwise, so the matching one must be set or the call throws
// std::bad_function_call.
struct Flag {
  const char* name;
  const char* valueName;  // null: the flag takes no value
  const char* help;
  // Returns an error text, or empty when the value was taken.
  std::function<std::string(CommandLine&, const std::string&)> apply;
  // A flag with two values names the second here and takes both through apply2 instead.
  const char* secondValueName = nullptr;
  // The default lets a row for an ordinary flag end after apply.
  std::function<std::string(CommandLine&, const std::string&, const std::string&)> apply2 = {};
};

// The table is built on the first call and lives until the program ends, so pointers to its rows
// stay valid. Row order is also the order of the flags in the usage text and the manual. A new row
// is enough to have a flag parsed and listed in both.
const std::vector<Flag>& flags() {
  static const std::vector<Flag> table = {
      {"--headless", nullptr, "run without a window or audio device",
       [](CommandLine& c, const std::string&) {
         c.headless = true;
         return std::string();
       }},
      {"--script", "FILE", "feed scripted input on game time (headless)",
       [](CommandLine& c, const std::string& v) {
         c.scriptFile = v;
         return std::string();
       }},
      {"--dump-state", "FILE", "write the game's state as JSON at the end",
       [](CommandLine& c, const std::string& v) {
         c.dumpStateFile = v;
         return std::string();
       }},
      {"--seed", "N", "seed of the game's one random source",
       [](CommandLine& c, const std::string& v) {
         // The number goes straight into the options; a refused text leaves the seed as it was.
         if (!parseUnsigned(v, c.seed)) return fmt::format("--seed needs a whole number, got '{}'", v);
         // Records that a seed was asked for, which the number alone cannot tell: "--seed 0" sets
         // this too.
         c.seedGiven = true;
         return std::string();
       }},
      {"--data-dir", "DIR", "folder of the preference store and the log",
       [](CommandLine& c, const std::string& v) {
         // An empty value can arrive as "--data-dir=" or as an empty quoted argument.
         if (v.empty()) return std::string("--data-dir needs a folder");
         c.dataDir = v;
         return std::string();
       }},
      {"--assets", "DIR", "folder of the game's JSON data",
       [](CommandLine& c, const std::string& v) {
         c.assetDir = v;
         return std::string();
       }},
      {"--log-level", "LEVEL", "debug, info, error or off",
       [](CommandLine& c, const std::string& v) {
         if (!rb::log::parseLevel(v, c.logLevel))
           return fmt::format("--log-level must be debug, info, error or off, got '{}'", v);
         return std::string();
       }},
      {"--watch", nullptr, "watch computer fighters play match after match, until a key or tap",
       [](CommandLine& c, const std::string&) {
         c.watch = true;
         // This shares a field with --scene, so the later flag wins: "--watch --scene X" starts in
         // X with watch still set, while "--scene X --watch" starts in SingleMode.
         c.scene = "SingleMode";
         return std::string();
       }},
      {"--scene", "NAME", "scene to start in (default HomeScene)",
       [](CommandLine& c, const std::string& v) {
         c.scene = v;
         return std::string();
       }},
      {"--p1", "I", "player 1's fighter, 0 to 8 (a match started straight from the command line)",
       [](CommandLine& c, const std::string& v) {
         int i = 0;
         if (!parseInt(v, i) || i < 0 || i > 8) return fmt::format("--p1 needs a fighter from 0 to 8, got '{}'", v);
         c.player1Id = i;
         return std::string();
       }},
      {"--p2", "J", "player 2's (or the computer's) fighter, 0 to 8",
       [](CommandLine& c, const std::string& v) {
         int i = 0;
         if (!parseInt(v, i) || i < 0 || i > 8) return fmt::format("--p2 needs a fighter from 0 to 8, got '{}'", v);
         c.player2Id = i;
         return std::string();
       }},
      {"--arena", "A", "the arena, 0 to 3",
       [](CommandLine& c, const std::string& v) {
         int i = 0;
         if (!parseInt(v, i) || i < 0 || i > 3) return fmt::format("--arena needs an arena from 0 to 3, got '{}'", v);
         c.arenaId = i;
         return std::string();
       }},
      {"--max-seconds", "S", "stop after S game seconds",
       [](CommandLine& c, const std::string& v) {
         double s = 0;
         if (!parseDouble(v, s) || s < 0) return fmt::format("--max-seconds needs a number >= 0, got '{}'", v);
         c.maxSeconds = s;
         return std::string();
       }},
      {"--max-real-seconds", "S", "stop after S seconds of real time, paused or not",
       [](CommandLine& c, const std::string& v) {
         double s = 0;
         // Zero is refused here, unlike --max-seconds, which takes it.
         if (!parseDouble(v, s) || s <= 0)
           return fmt::format("--max-real-seconds needs a number of seconds > 0, got '{}'", v);
         c.maxRealSeconds = s;
         return std::string();
       }},
      {"--max-frames", "N", "stop after N frames",
       [](CommandLine& c, const std::string& v) {
         std::uint64_t n = 0;
         if (!parseUnsigned(v, n)) return fmt::format("--max-frames needs a whole number, got '{}'", v);
         c.maxFrames = n;
         return std::string();
       }},
      {"--frame-time", "S", "real seconds per headless frame (default 1/60)",
       [](CommandLine& c, const std::string& v) {
         double s = 0;
         // The range is open at 0 and closed at 1: a frame must take some time, and one whole
         // second is the longest allowed.
         if (!parseDouble(v, s) || s <= 0 || s > 1)
           return fmt::format("--frame-time needs a number in (0, 1], got '{}'", v);
         c.frameSeconds = s;
         return std::string();
       }},
      {"--screenshot-at", "T", "write a PNG of the window at game time T (windowed)", nullptr,
       "FILE",
       [](CommandLine& c, const std::string& t, const std::string& file) {
         double s = 0;
         if (!parseDouble(t, s) || s < 0)
           return fmt::format("--screenshot-at needs a game time >= 0, got '{}'", t);
         // The parser only makes sure that a second argument exists; an empty one gets as far as
         // this check.
         if (file.empty()) return std::string("--screenshot-at needs a file name after the time");
         c.screenshotAt = s;
         c.screenshotFile = file;
         return std::string();
       }},
      {"--quality", "Q", "rendering quality: low, medium or high (remembered)",
       [](CommandLine& c, const std::string& v) {
         if (v != "low" && v != "medium" && v != "high")
           return fmt::format("--quality must be low, medium or high, got '{}'", v);
         c.quality = v;
         return std::string();
       }},
      {"--difficulty", "L", "the computer opponent's level: easy, normal or hard (remembered)",
       [](CommandLine& c, const std::string& v) {
         const auto level = difficultyFromName(v);
         if (!level) return fmt::format("--difficulty must be easy, normal or hard, got '{}'", v);
         c.difficulty = *level;
         return std::string();
       }},
      {"--vsync", "on|off", "wait for the display between frames (default on)",
       [](CommandLine& c, const std::string& v) {
         if (v != "on" && v != "off") return fmt::format("--vsync must be on or off, got '{}'", v);
         c.vsync = v == "on";
         return std::string();
       }},
      {"--ads", "FILE", "ad network settings (default: assets/settings/ads_network.json)",
       [](CommandLine& c, const std::string& v) {
         if (v.empty()) return std::string("--ads needs a settings file");
         c.adsFile = v;
         return std::string();
       }},
      {"--ads-fill", "RATE", "share of advert loads the network fills, 0 to 1",
       [](CommandLine& c, const std::string& v) {
         double r = 0;
         if (!parseDouble(v, r) || r < 0 || r > 1)
           return fmt::format("--ads-fill needs a number from 0 to 1, got '{}'", v);
         c.adsOverrides.fillRate = r;
         return std::string();
       }},
      {"--ads-latency", "S", "seconds every advert load takes",
       [](CommandLine& c, const std::string& v) {
         double s = 0;
         if (!parseDouble(v, s) || s < 0 || s > 600)
           return fmt::format("--ads-latency needs a number of seconds from 0 to 600, got '{}'", v);
         c.adsOverrides.loadLatency = s;
         return std::string();
       }},
      {"--relay", "URL", "the relay of online matches, ws://HOST:PORT (default: assets/settings/online.json)",
       [](CommandLine& c, const std::string& v) {
         std::string problem;
         rb::net::WsUrl url;
         // The address is parsed only to check it. The parts in url are dropped and the text is
         // stored as typed.
         if (!rb::net::parseWsUrl(v, url, problem)) return "--relay: " + problem;
         c.relayUrl = v;
         return std::string();
       }},
      {"--ads-viewer", "ACTION", "what a simulated viewer does with full-screen adverts: "
                                 "wait, watch[:S] or close:S",
       [](CommandLine& c, const std::string& v) {
         rb::AdViewerAction action;
         std::string problem;
         if (!rb::parseAdViewerAction(v, action, problem)) return "--ads-viewer: " + problem;
         c.adsOverrides.viewer = action;
         return std::string();
       }},
  };
  return table;
}

}  // namespace

// Expects the arguments without the program's name, since args[0] is compared with the
// subcommands. A repeated flag overwrites its earlier value. When an error is returned, the
// options already hold whatever the flags before it set, so the error has to be looked at first.
ParseResult parseCommandLine(const std::vector<std::string>& args) {
  ParseResult result;
  CommandLine& c = result.options;
  std::size_t i = 0;
  // Subcommands count only in first place, and the words after them are passed on unread, so "lab
  // --help" belongs to the lab. In "--headless lab" the second word is an unexpected argument.
  if (!args.empty() && args[0] == "lab") {
    c.mode = CommandLine::Mode::Lab;
    c.labArgs.assign(args.begin() + 1, args.end());
    return result;
  }
  if (!args.empty() && args[0] == "relay") {
    c.mode = CommandLine::Mode::Relay;
    c.relayArgs.assign(args.begin() + 1, args.end());
    return result;
  }
  if (!args.empty() && args[0] == "replay") {
    c.mode = CommandLine::Mode::Replay;
    c.replayArgs.assign(args.begin() + 1, args.end());
    return result;
  }
  for (; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Returns at once: later arguments are not looked at and the checks after the loop are
    // skipped, but a wrong flag placed earlier has already ended the parse with an error.
    if (arg == "--help" || arg == "-h") {
      c.mode = CommandLine::Mode::Help;
      return result;
    }
    if (arg == "--version") {
      c.mode = CommandLine::Mode::Version;
      return result;
    }
    if (arg == "--man-page") {
      c.mode = CommandLine::Mode::ManPage;
      return result;
    }
    std::string name = arg;
    std::optional<std::string> inlineValue;
    // Only arguments starting with two hyphens are split, and at the first '=': "--script=a=b"
    // gives the name "--script" and the value "a=b".
    if (auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      name = arg.substr(0, eq);
      inlineValue = arg.substr(eq + 1);
    }
    const Flag* flag = nullptr;
    for (const Flag& f : flags())
      if (name == f.name) flag = &f;
    if (!flag) {
      result.error = arg.rfind("-", 0) == 0 ? fmt::format("unknown flag '{}'", arg)
                                             : fmt::format("unexpected argument '{}'", arg);
      return result;
    }
    std::string value;
    if (flag->valueName) {
      if (inlineValue) {
        value = *inlineValue;
      } else if (i + 1 < args.size()) {
        // The next argument is taken whatever it looks like. That lets "--max-seconds -1" reach
        // its handler and get the range message, but also makes "--script --headless" read a file
        // called "--headless".
        value = args[++i];
      } else {
        result.error = fmt::format("{} needs a value ({})", flag->name, flag->valueName);
        return result;
      }
    } else if (inlineValue) {
      // Without this "--headless=0" would still switch headless on, as the handler ignores its
      // value.
      result.error = fmt::format("{} takes no value", flag->name);
      return result;
    }
    std::string problem;
    if (flag->secondValueName) {
      // The second value is always an argument of its own. Both "--screenshot-at 2.5 a.png" and
      // "--screenshot-at=2.5 a.png" work, because i stands just before the file name in either
      // form.
      if (i + 1 >= args.size()) {
        result.error = fmt::format("{} needs two values ({} {})", flag->name, flag->valueName,
                                   flag->secondValueName);
        return result;
      }
      problem = flag->apply2(c, value, args[++i]);
    } else {
      // A flag without a value passes an empty string here.
      problem = flag->apply(c, value);
    }
    if (!problem.empty()) {
      result.error = problem;
      return result;
    }
  }
  // Checked after the loop so that "--script f --headless" is as good as the reverse order.
  if (c.scriptFile && !c.headless) {
    result.error = "--script needs --headless";
    return result;
  }
  if (c.headless && c.screenshotAt) {
    result.error = "--screenshot-at needs a window: a headless run draws no frame to capture";
    return result;
  }
  if (c.headless && c.quality) {
    result.error = "--quality applies to windowed runs; a headless run draws nothing";
    return result;
  }
  return result;
}

std::string usageText() {
  std::string text =
      "usage: ragbox [flags]            play in a window\n"
      "       ragbox --headless [flags] run without a window\n"
      "       ragbox lab TOOL [args]    tuning tools, printing JSON (ragbox lab --help)\n"
      "       ragbox replay FILE [--headless] [--verify] [--force]\n"
      "                                 play a recorded match again; --verify re-simulates it\n"
      "                                 and compares (exit 1 when it diverges, 2 when refused)\n"
      "       ragbox relay [--port P]   run the relay of online matches (ragbox relay --help)\n"
      "\nflags:\n";
  for (const Flag& f : flags()) {
    std::string left = f.name;
    if (f.valueName) left += std::string(" ") + f.valueName;
    if (f.secondValueName) left += std::string(" ") + f.secondValueName;
    // The left column is padded to 22 characters but never cut. "--screenshot-at T FILE" fills it
    // exactly; a longer entry would push its help text to the right.
    text += fmt::format("  {:<22} {}\n", left, f.help);
  }
  // These three are handled in the parser before the table is searched, so they have no row and
  // must be listed by hand, here and in manPageText.
  text += fmt::format("  {:<22} {}\n", "--help", "show this text");
  text += fmt::format("  {:<22} {}\n", "--version", "show the version");
  text += fmt::format("  {:<22} {}\n", "--man-page", "print the manual page (roff)");
  return text;
}

namespace {

// Text as roff reads it literally: backslashes doubled, hyphens as minus signs (so a flag can
// be searched and copied), and a leading dot or quote kept from starting a request.
std::string roff(std::string_view text) {
  std::string out;
  for (char ch : text) {
    // Each character is looked at once, so the backslashes added here are not escaped again:
    // "--p1" becomes "\-\-p1".
    if (ch == '\\')
      out += "\\e";
    else if (ch == '-')
      out += "\\-";
    else
      out += ch;
  }
  // roff reads a dot or quote as a request only at the start of a line, and "\&" is a character of
  // no width that moves it off that place. Only the first character is tested, so the text must be
  // a single line.
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
  return out;
}

}  // namespace

// The fixed parts are written as roff already and are added as they stand; roff() would turn their
// font changes into visible text. Only the names and help texts from the table and the three items
// below go through it.
std::string manPageText() {
  std::string text =
      ".TH RAGBOX 6 \"\" \"ragbox " RAGBOX_VERSION "\" \"Games\"\n"
      ".SH NAME\nragbox \\- physics ragdoll boxing\n"
      ".SH SYNOPSIS\n"
      ".B ragbox\n[\\fIflags\\fR]\n.br\n"
      ".B ragbox \\-\\-headless\n[\\fIflags\\fR]\n.br\n"
      ".B ragbox lab\n\\fItool\\fR [\\fIargs\\fR]\n"
      ".br\n.B ragbox relay\n[\\fB\\-\\-port\\fR \\fIP\\fR]\n"
      ".SH DESCRIPTION\n"
      "Two fighters, each a tree of rigid bodies kept upright only by balancing forces, punch and "
      "shuffle until a vital part touches the floor; first to three rounds wins. Play the "
      "computer, or share one screen and keyboard with a friend.\n"
      ".PP\nWithout flags the game opens in a window. With \\fB\\-\\-headless\\fR it runs "
      "without a window or audio device, as tests and tuning do; \\fBragbox lab \\-\\-help\\fR "
      "lists the tuning tools, each of which prints one JSON object. \\fBragbox relay\\fR runs "
      "the relay of online matches (it needs Node.js and node\\-ws; \\fBragbox relay "
      "\\-\\-help\\fR lists its flags).\n"
      ".SH OPTIONS\n";
  // Writes one tagged paragraph: after .TP the next line is the tag, here in bold, and the help
  // text follows as the indented body.
  auto item = [&text](std::string left, std::string_view help) {
    text += ".TP\n.B " + roff(left) + "\n" + roff(help) + "\n";
  };
  for (const Flag& f : flags()) {
    std::string left = f.name;
    if (f.valueName) left += std::string(" ") + f.valueName;
    if (f.secondValueName) left += std::string(" ") + f.secondValueName;
    item(left, f.help);
  }
  item("--help", "show a summary of the flags");
  item("--version", "show the version");
  item("--man-page", "print this manual page");
  text +=
      ".SH EXIT STATUS\n0 when the run ended normally; 1 when a script step or the game's data "
      "failed; 2 for a wrong flag, a missing value or a script that cannot be parsed.\n"
      ".SH FILES\n"
      ".TP\n.I $XDG_DATA_HOME/ragbox/prefs.db\n"
      "the preference store: coins, unlocked fighters and arenas, settings "
      "(\\fI~/.local/share/ragbox\\fR when XDG_DATA_HOME is not set, or the folder given with "
      "\\fB\\-\\-data\\-dir\\fR)\n"
      ".TP\n.I $XDG_DATA_HOME/ragbox/ragbox.log\nthe rotating log\n";
  return text;
}

// The literals are joined at compile time, so RAGBOX_VERSION has to be a quoted string; a bare
// number would not compile.
std::string versionText() { return "ragbox " RAGBOX_VERSION "\n"; }

}  // namespace ragbox::app
