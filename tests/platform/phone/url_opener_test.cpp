/*
 * Checks which addresses UrlOpener accepts, how it starts the external opener and what it reports
 * afterwards, along with the share sheet's way of opening a folder. Where a start matters, the
 * program is a recorder that writes its parent's process id and its arguments to record_, so the
 * file's absence shows that nothing ran. Settings reach the recorder through environment
 * variables, which must be set before the start. Results of a started process are known only once
 * reapChildren() has collected it, so tests wait before they read the record or the final outcome.
 */
#include "platform/phone/url_opener.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/phone/share_sheet.h"
#include "services/store_services.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

// Matches any recent error line that contains the text, so a caller that repeats a check has to
// clear the lines first or an older message may satisfy it.
bool errorLogged(const std::string& text) {
  for (const rb::log::Line& line : rb::log::recentLines())
    if (line.level == rb::log::Level::Error && line.text.find(text) != std::string::npos)
      return true;
  return false;
}

// Waits for the openers that were started to end, so that their results are known.
void waitForChildren(rb::UrlOpener& opener) {
  // Polls every 10 ms for at most 1000 rounds, about ten seconds, so a hung opener fails the test
  // instead of blocking it.
  for (int i = 0; i < 1000 && opener.reapChildren() > 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // A failed ASSERT returns from this helper only; the calling test goes on.
  ASSERT_EQ(opener.reapChildren(), 0u) << "the opener never ended";
}

class UrlOpenerTest : public ::testing::Test {
 protected:
  void SetUp() override { rb::log::clearRecentLines(); }
  // The environment belongs to the whole process, so values left here would reach openers started
  // by later tests.
  void TearDown() override {
    unsetenv("RAGBOX_ARGV_RECORD");
    unsetenv("RAGBOX_ARGV_EXIT");
  }

  // An opener that would start the recorder for web addresses, so any start at all shows.
  rb::UrlOpener::Config recording() {
    rb::UrlOpener::Config config;
    config.launch = true;
    config.program = RAGBOX_ARGV_RECORDER;
    setenv("RAGBOX_ARGV_RECORD", record_.c_str(), 1);
    return config;
  }

  rb::Engine engine_;
  ragbox::test::TempDir temp_;
  // Initialised from temp_, so it must stay declared after it. The file does not exist until a
  // recorder creates it.
  fs::path record_ = temp_ / "argv.txt";
};

TEST_F(UrlOpenerTest, RefusesWhatIsNotAWebAddressOrAStoreLinkAndStartsNothing) {
  struct Case {
    std::string url;
    const char* why;
  };
  const std::vector<Case> cases = {
      {"", "empty"},
      {"javascript:alert(1)", "scheme \"javascript\""},
      {"file:///etc/passwd", "scheme \"file\""},
      {"intent://scan/#Intent;scheme=zxing;end", "scheme \"intent\""},
      {"MAILTO:someone@example.test", "scheme \"mailto\""},
      {"https://example.test/\nSet-Cookie:a", "control character"},
      {"https://example.test/\t", "control character"},
      {std::string("https://example.test/\0x", 22), "control character"},
      {"https://example.test/\x7f", "control character"},
      {"https://example.test/a b", "space"},
      {"https://example.test/\xc3\xa4", "outside printable ASCII"},
      {"https://example.test/\"onload", "character '\"'"},
      {"https://example.test/`id`", "character '`'"},
      {"https://example.test/a|b", "character '|'"},
      {"https://" + std::string(rb::UrlOpener::kMaxLength, 'a'), "characters long"},
      {"https:///path", "no host"},
      {"http:example.test", "no host"},
      {"https://example.test:0/", "port outside 1-65535"},
      {"https://example.test:65536/", "port outside 1-65535"},
      {"https://user@example.test:123456789012/", "port outside 1-65535"},
      {"https://[::1]:70000/", "port outside 1-65535"},
      {"https://example.test:80a/", "port that is not a number"},
      {"://example.test", "no scheme"},
      {"example.test/page", "no scheme"},
      {"-https://example.test", "no scheme"},
  };
  // Ports at the ends of the range, and an empty one (the scheme's own), are addresses.
  for (const char* good : {"https://example.test:1/", "https://example.test:65535/a",
                           "https://u@[::1]:8443/", "https://example.test:/a"})
    EXPECT_EQ(rb::UrlOpener::refusalReason(good), "") << good;
  // Launching is switched on here, so the missing record at the end proves that refusal comes
  // before any start.
  rb::UrlOpener opener(recording());
  for (const Case& c : cases) {
    // Without this, a reason logged for an earlier case could pass for this one.
    rb::log::clearRecentLines();
    EXPECT_EQ(opener.open(c.url), rb::UrlOpener::Outcome::Refused) << c.url;
    EXPECT_TRUE(errorLogged(c.why)) << c.url;
  }
  ASSERT_EQ(opener.requests().size(), cases.size());
  for (const auto& request : opener.requests()) {
    EXPECT_EQ(request.outcome, rb::UrlOpener::Outcome::Refused);
    EXPECT_FALSE(request.launched);
    // What is kept for the dump and the log can be shown as it is.
    for (unsigned char c : request.url) EXPECT_TRUE(c >= 0x20 && c < 0x7f) << request.url;
    EXPECT_LE(request.url.size(), 240u);
  }
  EXPECT_EQ(opener.reapChildren(), 0u);
  EXPECT_FALSE(fs::exists(record_));
  EXPECT_FALSE(opener.noticeVisible());
}

TEST_F(UrlOpenerTest, RecordsStoreLinksWithANoticeAndKeepsEveryRequestForTheDump) {
  rb::UrlOpener opener;  // as headless runs have it: nothing is started
  // The prefix has 21 characters, so the total is exactly kMaxLength, the longest address that is
  // accepted.
  const std::string longest =
      "https://example.test/" + std::string(rb::UrlOpener::kMaxLength - 21, 'p');
  ASSERT_EQ(longest.size(), rb::UrlOpener::kMaxLength);

  EXPECT_EQ(opener.open("market://details?id=org.example.game"), rb::UrlOpener::Outcome::Recorded);
  EXPECT_TRUE(opener.noticeVisible());
  EXPECT_NE(opener.noticeText().find("market://details?id=org.example.game"), std::string::npos);
  EXPECT_EQ(opener.open("AMZN://apps/android?p=org.example.game&showAll=1"),
            rb::UrlOpener::Outcome::Recorded);
  EXPECT_EQ(opener.open("fb://page/100000000000000"), rb::UrlOpener::Outcome::Recorded);
  // Shell characters such as "$(", "'" and ";" are no ground for refusal, because the address is
  // handed over as a single argument.
  EXPECT_EQ(opener.open("https://example.test/store/apps/details?id=$(x)&a='b';c"),
            rb::UrlOpener::Outcome::Opened);
  EXPECT_EQ(opener.open(longest), rb::UrlOpener::Outcome::Opened);
  EXPECT_EQ(opener.open("ftp://example.test"), rb::UrlOpener::Outcome::Refused);

  rb::Json dump;
  opener.dumpState(dump);
  const rb::Json& urls = dump["opened_urls"];
  ASSERT_EQ(urls.size(), 6u);
  const std::vector<std::string> outcomes = {"recorded", "recorded", "recorded",
                                             "opened",   "opened",   "refused"};
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    EXPECT_EQ(urls[i]["outcome"], outcomes[i]) << i;
    // The outcome "opened" tells how the address was judged, while launched tells whether a
    // process was started; with this configuration none is.
    EXPECT_EQ(urls[i]["launched"], false) << i;
  }
  EXPECT_EQ(urls[0]["url"], "market://details?id=org.example.game");
  EXPECT_EQ(dump["url_notice"]["visible"], true);

  // The notice goes after its time in real seconds, even with the game's clock stopped.
  engine_.addSubsystem(opener);
  engine_.setTimeScale(0.0);
  for (int i = 0; i < 100 && opener.noticeVisible(); ++i) engine_.tick(0.1);
  // The slack of 0.2 is two ticks; a notice that went away earlier than that would fail here.
  EXPECT_GT(engine_.unscaledTime(), opener.config().noticeSeconds - 0.2);
  EXPECT_FALSE(opener.noticeVisible());
  // The opener is local and is destroyed before the fixture's engine, which must not keep a
  // reference to it.
  engine_.removeSubsystem(opener);
}

TEST_F(UrlOpenerTest, StartsTheOpenerDirectlyWithTheAddressAsOneArgument) {
  // Were a shell involved, the command substitutions and the ";" would create the markers,
  // and the address would reach the opener cut into words.
  const fs::path marker = temp_ / "shell-ran";
  // $IFS gives a shell its whitespace without putting a space in the address, which would be
  // refused.
  const std::string url = "https://example.test/?q=$(touch$IFS'" + marker.string() +
                          "')&next=1;touch$IFS'" + marker.string() + "2'#x";
  rb::UrlOpener opener(recording());
  ASSERT_EQ(opener.open(url), rb::UrlOpener::Outcome::Opened);
  // The recorder has to end before its file is read, and its exit code settles the outcome checked
  // below.
  waitForChildren(opener);
  ASSERT_TRUE(opener.requests().back().launched);
  EXPECT_EQ(opener.requests().back().outcome, rb::UrlOpener::Outcome::Opened);

  const std::string recorded = ragbox::test::readFile(record_);
  const std::size_t newline = recorded.find('\n');
  ASSERT_NE(newline, std::string::npos) << recorded;
  // The opener is our own child, not a shell's.
  EXPECT_EQ(recorded.substr(0, newline), std::to_string(getpid()));
  std::vector<std::string> args;
  std::string rest = recorded.substr(newline + 1);
  // Every argument ends in a NUL, so "a\0b\0" gives "a" and "b", and an empty argument would still
  // be counted.
  for (std::size_t end; (end = rest.find('\0')) != std::string::npos; rest = rest.substr(end + 1))
    args.push_back(rest.substr(0, end));
  ASSERT_EQ(args.size(), 2u);
  EXPECT_EQ(args[0], RAGBOX_ARGV_RECORDER);
  EXPECT_EQ(args[1], url);
  EXPECT_FALSE(fs::exists(marker));
  EXPECT_FALSE(fs::exists(marker.string() + "2"));
}

// The share sheet's "open folder" hands the folder to the opener as an absolute path, so a
// folder whose name starts with "-" reaches it as a folder and never as an option.
TEST_F(UrlOpenerTest, OpenFolderPassesTheFolderAsAnAbsolutePath) {
  rb::ShareSheet sheet(/*headless=*/false);
  sheet.setFolderOpener(RAGBOX_ARGV_RECORDER);
  setenv("RAGBOX_ARGV_RECORD", record_.c_str(), 1);
  const fs::path cwd = fs::current_path();
  // The shared file's path is relative, so the folder is resolved against this directory. It is
  // put back right after openFolder() because it applies to the whole process.
  fs::current_path(temp_.path());
  rb::ShareSheet::Request request;
  request.file = "-rf/shot.png";
  sheet.share(request);
  sheet.openFolder();
  fs::current_path(cwd);
  for (int i = 0; i < 500 && !fs::exists(record_); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // The file exists as soon as the recorder opens it, before its contents are written, hence the
  // extra pause.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const std::string recorded = ragbox::test::readFile(record_);
  std::vector<std::string> args;
  std::string rest = recorded.substr(recorded.find('\n') + 1);
  for (std::size_t end; (end = rest.find('\0')) != std::string::npos; rest = rest.substr(end + 1))
    args.push_back(rest.substr(0, end));
  ASSERT_EQ(args.size(), 2u) << recorded;
  // Only the temporary directory is made canonical, since fs::canonical fails on a path that does
  // not exist and this test creates no "-rf".
  EXPECT_EQ(args[1], (fs::canonical(temp_.path()) / "-rf").string());
  EXPECT_TRUE(sheet.shares().back().folderOpened);
}

TEST_F(UrlOpenerTest, AnOpenerThatFailsOrIsMissingIsReported) {
  rb::UrlOpener::Config config = recording();
  setenv("RAGBOX_ARGV_EXIT", "3", 1);
  rb::UrlOpener failing(config);
  // The start itself succeeds, so open() reports Opened; exit code 3 turns the stored request into
  // Failed once the child is collected.
  EXPECT_EQ(failing.open("https://example.test/a"), rb::UrlOpener::Outcome::Opened);
  waitForChildren(failing);
  EXPECT_EQ(failing.requests().back().outcome, rb::UrlOpener::Outcome::Failed);
  EXPECT_TRUE(errorLogged("exit code 3"));

  config.program = (temp_ / "no-such-opener").string();
  rb::UrlOpener missing(config);
  // With no program to run, the failure is known at once and open() returns it directly.
  EXPECT_EQ(missing.open("https://example.test/b"), rb::UrlOpener::Outcome::Failed);
  EXPECT_FALSE(missing.requests().back().launched);
  EXPECT_TRUE(errorLogged("no-such-opener"));
}

TEST_F(UrlOpenerTest, HeadlessRunsNeverStartTheOpener) {
  auto headless =
      ragbox::services::makeStoreSubsystems(ragbox::test::assetDir() / "settings", true);
  auto windowed =
      ragbox::services::makeStoreSubsystems(ragbox::test::assetDir() / "settings", false);
  auto launches = [](const std::vector<std::unique_ptr<rb::Subsystem>>& subsystems) {
    for (const auto& s : subsystems)
      if (auto* opener = dynamic_cast<rb::UrlOpener*>(s.get())) return opener->config().launch;
    // ASSERT macros cannot be used in a lambda that returns a value, so the failure is added by
    // hand.
    ADD_FAILURE() << "no URL opener was made";
    return true;
  };
  EXPECT_FALSE(launches(headless));
  EXPECT_TRUE(launches(windowed));
}

}  // namespace
