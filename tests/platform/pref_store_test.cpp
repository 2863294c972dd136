/*
 * Tests the preference store against real SQLite files: what comes back after reopening, what
 * survives a killed process, and what happens when the file is foreign, damaged, unwritable or out
 * of room. Most tests write through one store and open the same path again to see what reached the
 * disk. A value that is set is served from memory at once and is written by flush or by the
 * destructor. Failures show in return values, in persistent and setAsidePath, and in the logged
 * error lines. Steps that kill or limit the process run in a forked child.
 */
#include "platform/pref_store.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/log.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using ragbox::test::readFile;
using ragbox::test::writeFile;

namespace {

// Builds an SQLite file with the given statements, as another program might have left it.
void makeDatabase(const fs::path& path, const std::string& sql) {
  // Uses the SQLite API directly, so the file holds just what the statements create and none of
  // the marks a store would leave.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
      << sqlite3_errmsg(db);
  sqlite3_close(db);
}

// A fresh folder per test, removed afterwards.
class PrefStoreTest : public ::testing::Test {
 protected:
  // The recent log lines belong to the whole process, so without this an error from an earlier
  // test could satisfy errorLogged.
  void SetUp() override { rb::log::clearRecentLines(); }

  // True when an error line mentions every one of the given texts.
  static bool errorLogged(const std::vector<std::string>& texts) {
    for (const rb::log::Line& line : rb::log::recentLines()) {
      if (line.level != rb::log::Level::Error) continue;
      bool all = true;
      // One line has to contain all the texts. Two errors that each name one of the paths do not
      // count.
      for (const std::string& text : texts) all = all && line.text.find(text) != std::string::npos;
      if (all) return true;
    }
    return false;
  }
  // Runs `body` in a child process and returns its wait status. The child never returns into
  // the test runner: it leaves with _exit or a signal.
  static int inChild(const std::function<void()>& body) {
    const pid_t pid = fork();
    if (pid == 0) {
      body();
      // _exit skips static destructors and exit handlers, and the child does not unwind into the
      // fixture, whose cleanup would remove the folder the parent is about to inspect. Status 0
      // means the body ran to its end; other codes are chosen by the body.
      _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
  }

  // The three members are initialised in the order they are declared, and each uses the one before
  // it, so the order must stay.
  ragbox::test::TempDir temp_;
  fs::path dir_ = temp_.path();
  fs::path file_ = dir_ / "prefs.db";
};

TEST_F(PrefStoreTest, ValuesRoundTripWithTypesAndDefaults) {
  {
    rb::PrefStore store(file_);
    EXPECT_TRUE(store.persistent());
    EXPECT_EQ(store.getInt("Coins", 500), 500);
    EXPECT_EQ(store.getString("Players", "0,1"), "0,1");
    store.setInt("Coins", -42);
    store.setString("Players", "0,0,1");
    store.setString("Empty", "");
    // The explicit length of 34 keeps the zero byte after the first letter; without it the string
    // would end there. The quotes and the SQL text would damage the statement or the table if
    // values were pasted into the SQL.
    store.setString("Odd", std::string("a\0b, 'quoted'; DROP TABLE prefs;--", 34));
    store.setInt("Gone", 1);
    EXPECT_TRUE(store.dirty());
    EXPECT_EQ(store.getInt("Coins", 500), -42);  // served before any flush
    ASSERT_TRUE(store.flush());
    EXPECT_FALSE(store.dirty());
    // The key has already been flushed, so the delete must remove it from the file and not just
    // from memory.
    store.deleteKey("Gone");
    store.setInt("Players", 3);  // a key changes type: the latest write wins
    store.setString("Players", "0,0,1");
  }  // the destructor writes the delete and the rewrite

  rb::PrefStore store(file_);
  EXPECT_EQ(store.getInt("Coins", 500), -42);
  EXPECT_EQ(store.getString("Players", ""), "0,0,1");
  EXPECT_TRUE(store.hasKey("Empty"));
  // A stored empty string is a value in its own right and must not be taken for a missing key.
  EXPECT_EQ(store.getString("Empty", "default"), "");
  EXPECT_EQ(store.getString("Odd", ""), std::string("a\0b, 'quoted'; DROP TABLE prefs;--", 34));
  EXPECT_FALSE(store.hasKey("Gone"));
  EXPECT_EQ(store.getInt("Gone", 7), 7);
  // A read of the wrong type yields the default, whichever way round.
  EXPECT_EQ(store.getInt("Players", 9), 9);
  EXPECT_EQ(store.getString("Coins", "none"), "none");
  EXPECT_FALSE(store.setAsidePath().has_value());
}

TEST_F(PrefStoreTest, FlushedValuesSurviveSigkillAndUnflushedOnesDoNot) {
  const int status = inChild([this] {
    rb::PrefStore store(file_);
    store.setInt("Coins", 550);
    store.setString("Players", "0,0,1,1,1,1,1,1,1");
    // Each failed flush leaves with its own code, which the parent prints if the child was not
    // killed as planned.
    if (!store.flush()) _exit(2);
    store.setInt("Coins", 600);
    store.setInt("SingleScore", 4);
    if (!store.flush()) _exit(3);
    store.setInt("Coins", 9999);  // never flushed
    store.setInt("Unflushed", 1);
    // SIGKILL cannot be caught, so the store's destructor, which would have written the last two
    // values, does not run.
    raise(SIGKILL);
  });
  ASSERT_TRUE(WIFSIGNALED(status)) << "child exited with " << WEXITSTATUS(status);
  ASSERT_EQ(WTERMSIG(status), SIGKILL);

  rb::PrefStore store(file_);
  // 600 shows that the second flush replaced 550 and that the unflushed 9999 was lost.
  EXPECT_EQ(store.getInt("Coins", 500), 600);
  EXPECT_EQ(store.getInt("SingleScore", 0), 4);
  EXPECT_EQ(store.getString("Players", ""), "0,0,1,1,1,1,1,1,1");
  EXPECT_FALSE(store.hasKey("Unflushed"));
  EXPECT_FALSE(store.setAsidePath().has_value());
}

// Each case leaves a file that is not our store where the store should be.
struct BadFileCase {
  // Becomes the end of the test's name, so it must be unique and made of letters and digits.
  const char* name;
  std::function<void(const fs::path&)> make;
};

class BadStoreFileTest : public PrefStoreTest, public ::testing::WithParamInterface<BadFileCase> {};

TEST_P(BadStoreFileTest, IsMovedAsideIntactAndTheGameStartsOnDefaults) {
  GetParam().make(file_);
  // The bytes are taken before a store touches the file, so that the copy set aside can be
  // compared with them exactly.
  const std::string before = readFile(file_);
  {
    rb::PrefStore store(file_);
    ASSERT_TRUE(store.setAsidePath().has_value());
    const fs::path aside = *store.setAsidePath();
    EXPECT_EQ(aside.parent_path(), dir_);
    EXPECT_EQ(aside.filename().string().rfind("prefs.db.corrupt-", 0), 0u) << aside;
    EXPECT_EQ(readFile(aside), before);
    EXPECT_TRUE(errorLogged({file_.string(), aside.string()}));

    EXPECT_TRUE(store.persistent());
    EXPECT_FALSE(store.hasKey("Coins"));
    EXPECT_EQ(store.getInt("Coins", 500), 500);
    // Differs from the default of 500, so the read after reopening can succeed only from the file.
    store.setInt("Coins", 510);
    EXPECT_TRUE(store.flush());
  }
  // The new file is a good store: it opens without another set-aside and keeps its value.
  rb::PrefStore store(file_);
  EXPECT_FALSE(store.setAsidePath().has_value());
  EXPECT_EQ(store.getInt("Coins", 500), 510);
}

INSTANTIATE_TEST_SUITE_P(
    Files, BadStoreFileTest,
    ::testing::Values(BadFileCase{"Garbage",
                                  [](const fs::path& f) {
                                    std::string junk = "not a database\n";
                                    for (int i = 0; i < 500; ++i) junk += static_cast<char>(i * 37);
                                    std::ofstream(f, std::ios::binary) << junk;
                                  }},
                      BadFileCase{"AnotherProgramsDatabase",
                                  [](const fs::path& f) {
                                    makeDatabase(f,
                                                 "CREATE TABLE songs (title TEXT, artist TEXT);"
                                                 "INSERT INTO songs VALUES ('a', 'b');");
                                  }},
                      BadFileCase{"OurTableNameWithoutOurVersion",
                                  [](const fs::path& f) {
                                    // SQLite leaves user_version at 0 unless it is set, so the
                                    // table name is right here and the version is not.
                                    makeDatabase(f, "CREATE TABLE prefs (id INTEGER);");
                                  }},
                      BadFileCase{"NewerSchemaVersion",
                                  [](const fs::path& f) {
                                    // The opposite case: the table is there and a version is set,
                                    // but a later one than the store accepts.
                                    makeDatabase(f,
                                                 "CREATE TABLE prefs (key TEXT PRIMARY KEY, value);"
                                                 "PRAGMA user_version = 2;");
                                  }},
                      BadFileCase{"StoreCutShort",
                                  [](const fs::path& f) {
                                    {
                                      // The inner scope closes the store, whose destructor writes
                                      // the 2000 values, before the file is measured. They come to
                                      // at least 200,000 bytes, so cutting the file in half
                                      // removes real data.
                                      rb::PrefStore store(f);
                                      for (int i = 0; i < 2000; ++i) {
                                        store.setString("key" + std::to_string(i),
                                                        std::string(100, 'x'));
                                      }
                                    }
                                    fs::resize_file(f, fs::file_size(f) / 2);
                                  }}),
    [](const ::testing::TestParamInfo<BadFileCase>& info) { return info.param.name; });

TEST_F(PrefStoreTest, StrayJournalsAreHandled) {
  // A journal left without its store would otherwise be replayed into the new file.
  const fs::path wal = dir_ / "prefs.db-wal";
  writeFile(wal, std::string(4096, '\x5a'));
  {
    rb::PrefStore store(file_);
    EXPECT_TRUE(store.persistent());
    // SQLite may create a journal of its own under this name, so the file need not be absent; it
    // must only no longer hold the stray bytes.
    EXPECT_FALSE(fs::exists(wal) && readFile(wal) == std::string(4096, '\x5a'));
    std::vector<fs::path> orphans;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      if (entry.path().filename().string().rfind("prefs.db-wal.orphan-", 0) == 0) {
        orphans.push_back(entry.path());
      }
    }
    // An ASSERT, since the next lines read the first element.
    ASSERT_EQ(orphans.size(), 1u);
    EXPECT_EQ(readFile(orphans[0]), std::string(4096, '\x5a'));
    EXPECT_TRUE(errorLogged({wal.string(), orphans[0].string()}));
    store.setInt("Coins", 520);
  }
  // Garbage journals beside a good store are ignored by the database and cost nothing.
  writeFile(dir_ / "prefs.db-wal", std::string(5000, '\x11'));
  writeFile(dir_ / "prefs.db-shm", std::string(32768, '\x7f'));
  rb::PrefStore store(file_);
  EXPECT_FALSE(store.setAsidePath().has_value());
  EXPECT_EQ(store.getInt("Coins", 500), 520);
  store.setInt("Coins", 530);
  EXPECT_TRUE(store.flush());
}

TEST_F(PrefStoreTest, UnwritablePathKeepsValuesInMemoryAndLaterFlushesRetry) {
  // A regular file where the folder should be makes the path unwritable even for root, who
  // ignores permission bits.
  const fs::path blocker = dir_ / "data";
  writeFile(blocker, "in the way");
  const fs::path file = blocker / "prefs.db";
  {
    rb::PrefStore store(file);
    EXPECT_FALSE(store.persistent());
    EXPECT_TRUE(errorLogged({file.string()}));
    store.setInt("Coins", 450);
  }  // an orderly exit with a failing flush must not crash either
  rb::PrefStore store(file);
  store.setInt("Coins", 460);
  store.setString("Players", "0,0,1,1,1,1,1,1,1");
  // Opening the store has already logged an error with this path. Clearing the lines means the
  // match below must come from the flush.
  rb::log::clearRecentLines();
  EXPECT_FALSE(store.flush());
  EXPECT_TRUE(errorLogged({file.string()}));
  // A failed flush keeps the values marked as unwritten, which is what lets a later flush write
  // them.
  EXPECT_TRUE(store.dirty());
  EXPECT_EQ(store.getInt("Coins", 500), 460);
  EXPECT_EQ(readFile(blocker), "in the way");

  // Once the folder can be made, the next flush writes everything that waited.
  fs::remove(blocker);
  fs::create_directory(blocker);
  // The same store object recovers: flush tries the path again and, once it succeeds, persistent
  // turns true.
  EXPECT_TRUE(store.flush());
  EXPECT_TRUE(store.persistent());
  rb::PrefStore reopened(file);
  EXPECT_EQ(reopened.getInt("Coins", 500), 460);
  EXPECT_EQ(reopened.getString("Players", ""), "0,0,1,1,1,1,1,1,1");
}

TEST_F(PrefStoreTest, ReadOnlyFolderStillServesTheStoredValues) {
  if (geteuid() == 0) GTEST_SKIP() << "root ignores the folder's permissions";
  {
    rb::PrefStore store(file_);
    store.setInt("Coins", 770);
  }
  // Without write permission on the folder the stored file can still be read, but no journal can
  // be created beside it.
  fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
  rb::PrefStore store(file_);
  EXPECT_EQ(store.getInt("Coins", 500), 770);
  EXPECT_FALSE(store.persistent());
  store.setInt("Coins", 780);
  EXPECT_FALSE(store.flush());
  // A folder that cannot be written to must not be mistaken for a damaged store.
  EXPECT_FALSE(store.setAsidePath().has_value());

  // Besides letting the flush through, this gives back the rights needed to remove the temporary
  // folder.
  fs::permissions(dir_, fs::perms::owner_all);
  EXPECT_TRUE(store.flush());
  EXPECT_EQ(rb::PrefStore(file_).getInt("Coins", 500), 780);
}

TEST_F(PrefStoreTest, FullDiskFailsTheFlushWithoutLosingValues) {
  // A file size limit stands in for a full disk: writes past it fail as they would there.
  const std::string big(1 << 20, 'b');
  const int status = inChild([&] {
    // By default, writing past the size limit ends the process with this signal. When it is
    // ignored, the write returns an error instead, as it would on a full disk.
    signal(SIGXFSZ, SIG_IGN);
    rb::PrefStore store(file_);
    store.setInt("Coins", 640);
    if (!store.flush()) _exit(2);

    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    // Only the soft limit is lowered, so the process may raise it again without special rights.
    // The child's limit does not affect the test runner.
    const rlim_t unlimited = limit.rlim_cur;
    limit.rlim_cur = 64 * 1024;
    setrlimit(RLIMIT_FSIZE, &limit);
    store.setString("Big", big);
    // A megabyte cannot fit under the 64 KiB limit, so here a successful flush is the failure.
    // Both the new value and the older one must then still be readable.
    if (store.flush()) _exit(3);
    if (store.getString("Big", "") != big || store.getInt("Coins", 0) != 640) _exit(4);

    limit.rlim_cur = unlimited;
    setrlimit(RLIMIT_FSIZE, &limit);
    if (!store.flush()) _exit(5);
  });
  // The exit code means something only after a normal exit, so that is checked first. Codes 2 to 5
  // tell which step of the child failed.
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  rb::PrefStore store(file_);
  EXPECT_FALSE(store.setAsidePath().has_value());
  EXPECT_EQ(store.getInt("Coins", 500), 640);
  EXPECT_EQ(store.getString("Big", ""), big);
}

TEST_F(PrefStoreTest, PreferencesFallsBackToAMemoryStore) {
  rb::PrefStore& fallback = rb::preferences();
  EXPECT_FALSE(fallback.persistent());
  fallback.setInt("Coins", 1);
  // A memory store has nowhere to write, yet flush reports success, so callers need no special
  // case for it.
  EXPECT_TRUE(fallback.flush());

  rb::PrefStore store(file_);
  rb::setPreferences(&store);
  EXPECT_EQ(&rb::preferences(), &store);
  // The fallback holds 1 under this key, so getting the default shows that the two stores share
  // nothing.
  EXPECT_EQ(rb::preferences().getInt("Coins", 500), 500);
  // The pointer must be taken back before the local store is destroyed, or preferences would go on
  // referring to it.
  rb::setPreferences(nullptr);
  EXPECT_EQ(&rb::preferences(), &fallback);
  // The fallback outlives this test, so its key is removed to keep later tests from seeing it.
  fallback.deleteKey("Coins");
}

}  // namespace
