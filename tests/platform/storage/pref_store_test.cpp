/*
 * Exercises a preference store that keeps typed values in memory and writes them to an SQLite file
 * on flush, commit or destruction. Most tests write through one store, close or break something,
 * then open a second store on the same path to see what really reached the disk. Damage comes from
 * hand-made databases, stray journals, blocked or read-only folders, file size limits, a competing
 * lock and a killed child process. Recent log lines are shared state, so tests clear them before
 * checking that an error was reported.
 */
#include "platform/storage/pref_store.h"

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

#include "platform/core/log.h"
#include "support/fault_folders.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using ragbox::test::readFile;
using ragbox::test::writeFile;

namespace {

// Builds an SQLite file with the given statements, as another program might have left it.
void makeDatabase(const fs::path& path, const std::string& sql) {
  // A failed ASSERT returns from this helper and not from the test that called it; the failure is
  // still recorded against that test.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
      << sqlite3_errmsg(db);
  sqlite3_close(db);
}

// A fresh folder per test, removed afterwards.
class PrefStoreTest : public ::testing::Test {
 protected:
  // Log lines outlive a test, so an older one could otherwise satisfy a search made here.
  void SetUp() override { rb::log::clearRecentLines(); }

  // True when an error line mentions every one of the given texts.
  static bool errorLogged(const std::vector<std::string>& texts) {
    for (const rb::log::Line& line : rb::log::recentLines()) {
      if (line.level != rb::log::Level::Error) continue;
      bool all = true;
      // All texts have to occur in the same line; matches spread over several lines do not count.
      for (const std::string& text : texts) all = all && line.text.find(text) != std::string::npos;
      if (all) return true;
    }
    return false;
  }
  // Runs `body` in a child process and returns its wait status. The child never returns into
  // the test runner: it leaves with _exit or a signal.
  static int inChild(const std::function<void()>& body) {
    // The child works on a copy of the fixture. Leaving through _exit skips the destructors of
    // that copy, so the temporary folder is still there for the parent to inspect.
    const pid_t pid = fork();
    if (pid == 0) {
      body();
      _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
  }

  // Declaration order is initialisation order: the folder must exist before the two paths derived
  // from it.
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
    // The explicit length of 34 keeps the text after the embedded zero byte, where a plain literal
    // would end at "a". The quotes and the SQL check that values are stored as data.
    store.setString("Odd", std::string("a\0b, 'quoted'; DROP TABLE prefs;--", 34));
    store.setInt("Gone", 1);
    EXPECT_TRUE(store.dirty());
    EXPECT_EQ(store.getInt("Coins", 500), -42);  // served before any flush
    ASSERT_TRUE(store.flush());
    EXPECT_FALSE(store.dirty());
    // From here on nothing is flushed by hand, so the delete and the type changes depend on the
    // destructor.
    store.deleteKey("Gone");
    store.setInt("Players", 3);  // a key changes type: the latest write wins
    store.setString("Players", "0,0,1");
  }  // the destructor writes the delete and the rewrite

  rb::PrefStore store(file_);
  EXPECT_EQ(store.getInt("Coins", 500), -42);
  EXPECT_EQ(store.getString("Players", ""), "0,0,1");
  EXPECT_TRUE(store.hasKey("Empty"));
  // An empty string is a stored value, distinct from a missing key, so the default is not used.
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
    // Distinct exit codes tell the parent which flush failed, and the assertion after the child
    // ends prints the code.
    if (!store.flush()) _exit(2);
    store.setInt("Coins", 600);
    store.setInt("SingleScore", 4);
    if (!store.flush()) _exit(3);
    store.setInt("Coins", 9999);  // never flushed
    store.setInt("Unflushed", 1);
    // SIGKILL cannot be caught, so no destructor gets the chance to write the pending values.
    raise(SIGKILL);
  });
  ASSERT_TRUE(WIFSIGNALED(status)) << "child exited with " << WEXITSTATUS(status);
  ASSERT_EQ(WTERMSIG(status), SIGKILL);

  rb::PrefStore store(file_);
  // 600 is the value of the second flush. 550 would mean that flush was lost, and 9999 that an
  // unflushed value had reached the file.
  EXPECT_EQ(store.getInt("Coins", 500), 600);
  EXPECT_EQ(store.getInt("SingleScore", 0), 4);
  EXPECT_EQ(store.getString("Players", ""), "0,0,1,1,1,1,1,1,1");
  EXPECT_FALSE(store.hasKey("Unflushed"));
  EXPECT_FALSE(store.setAsidePath().has_value());
}

// Each case leaves a file that is not our store where the store should be.
struct BadFileCase {
  const char* name;
  std::function<void(const fs::path&)> make;
};

class BadStoreFileTest : public PrefStoreTest, public ::testing::WithParamInterface<BadFileCase> {};

TEST_P(BadStoreFileTest, IsMovedAsideIntactAndTheGameStartsOnDefaults) {
  GetParam().make(file_);
  // Taken before any store opens the file, so the copy set aside can be compared byte for byte.
  const std::string before = readFile(file_);
  {
    rb::PrefStore store(file_);
    ASSERT_TRUE(store.setAsidePath().has_value());
    const fs::path aside = *store.setAsidePath();
    EXPECT_EQ(aside.parent_path(), dir_);
    EXPECT_EQ(aside.filename().string().rfind("prefs.db.corrupt-", 0), 0u) << aside;
    EXPECT_EQ(readFile(aside), before);
    // One error line must name both the original path and the new one, so the moved file can be
    // found.
    EXPECT_TRUE(errorLogged({file_.string(), aside.string()}));

    EXPECT_TRUE(store.persistent());
    EXPECT_FALSE(store.hasKey("Coins"));
    EXPECT_EQ(store.getInt("Coins", 500), 500);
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
                                    // Since 37 is odd, the low byte runs through all 256 values
                                    // within the first 256 steps. Step 7, for example, gives 259,
                                    // which is stored as 3.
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
                                    // The table has the expected name but neither the key nor the
                                    // value column, and SQLite leaves user_version at 0 when it is
                                    // not set.
                                    makeDatabase(f, "CREATE TABLE prefs (id INTEGER);");
                                  }},
                      BadFileCase{"NewerSchemaVersion",
                                  [](const fs::path& f) {
                                    // The columns are right but the version is 2, while the stores
                                    // accepted in these tests carry version 1.
                                    makeDatabase(f,
                                                 "CREATE TABLE prefs (key TEXT PRIMARY KEY, value);"
                                                 "PRAGMA user_version = 2;");
                                  }},
                      BadFileCase{"StoreCutShort",
                                  [](const fs::path& f) {
                                    {
                                      // The inner scope closes the store before the file is cut.
                                      // 2000 values of 100 characters make it large enough that
                                      // half of it still begins like a valid database while later
                                      // pages are gone.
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
  // A uniform, recognisable filling makes it possible to tell this journal from one that the
  // database creates itself.
  writeFile(wal, std::string(4096, '\x5a'));
  {
    rb::PrefStore store(file_);
    EXPECT_TRUE(store.persistent());
    // A journal may exist again under this name, since the open store can create its own, but it
    // must not hold the old bytes.
    EXPECT_FALSE(fs::exists(wal) && readFile(wal) == std::string(4096, '\x5a'));
    std::vector<fs::path> orphans;
    for (const auto& entry : fs::directory_iterator(dir_)) {
      if (entry.path().filename().string().rfind("prefs.db-wal.orphan-", 0) == 0) {
        orphans.push_back(entry.path());
      }
    }
    // The stray journal is renamed and not deleted: exactly one orphan, with its content
    // unchanged.
    ASSERT_EQ(orphans.size(), 1u);
    EXPECT_EQ(readFile(orphans[0]), std::string(4096, '\x5a'));
    EXPECT_TRUE(errorLogged({wal.string(), orphans[0].string()}));
    store.setInt("Coins", 520);
  }
  // Garbage journals beside a good store are ignored by the database and cost nothing.
  writeFile(dir_ / "prefs.db-wal", std::string(5000, '\x11'));
  writeFile(dir_ / "prefs.db-shm", std::string(32768, '\x7f'));
  // Opens the store that received 520 when the block above ended, now with garbage in place of
  // both side files.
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
    // Construction succeeds even though the file cannot be made; the store then works from memory.
    rb::PrefStore store(file);
    EXPECT_FALSE(store.persistent());
    EXPECT_TRUE(errorLogged({file.string()}));
    store.setInt("Coins", 450);
  }  // an orderly exit with a failing flush must not crash either
  rb::PrefStore store(file);
  store.setInt("Coins", 460);
  store.setString("Players", "0,0,1,1,1,1,1,1,1");
  // Opening has already logged this path, so the lines are cleared to prove that the failed flush
  // reports by itself.
  rb::log::clearRecentLines();
  EXPECT_FALSE(store.flush());
  EXPECT_TRUE(errorLogged({file.string()}));
  // After a failed flush the changes stay pending and readable, which is what allows a later flush
  // to retry them.
  EXPECT_TRUE(store.dirty());
  EXPECT_EQ(store.getInt("Coins", 500), 460);
  EXPECT_EQ(readFile(blocker), "in the way");

  // Once the folder can be made, the next flush writes everything that waited.
  fs::remove(blocker);
  fs::create_directory(blocker);
  // The same store object tries to open its file again during the flush and becomes persistent
  // from then on.
  EXPECT_TRUE(store.flush());
  EXPECT_TRUE(store.persistent());
  rb::PrefStore reopened(file);
  EXPECT_EQ(reopened.getInt("Coins", 500), 460);
  EXPECT_EQ(reopened.getString("Players", ""), "0,0,1,1,1,1,1,1,1");
}

TEST_F(PrefStoreTest, ReadOnlyFolderStillServesTheStoredValues) {
  {
    rb::PrefStore store(file_);
    store.setInt("Coins", 770);
  }
  ragbox::test::ReadOnlyFolder readOnly(dir_);
  // Where write protection cannot be put into effect, the test is skipped with the reason, as its
  // expectations would not hold.
  if (!readOnly.active()) GTEST_SKIP() << readOnly.why();
  rb::PrefStore store(file_);
  EXPECT_EQ(store.getInt("Coins", 500), 770);
  EXPECT_FALSE(store.persistent());
  store.setInt("Coins", 780);
  EXPECT_FALSE(store.flush());
  // Being unable to write is not treated as damage, so the file is not moved aside.
  EXPECT_FALSE(store.setAsidePath().has_value());

  readOnly.restore();
  EXPECT_TRUE(store.flush());
  EXPECT_EQ(rb::PrefStore(file_).getInt("Coins", 500), 780);
}

TEST_F(PrefStoreTest, FullDiskFailsTheFlushWithoutLosingValues) {
  // A file size limit stands in for a full disk: writes past it fail as they would there.
  const std::string big(1 << 20, 'b');
  const int status = inChild([&] {
    // By default this signal ends the process when the limit is exceeded. Ignoring it turns the
    // event into an ordinary write error that the store can handle.
    signal(SIGXFSZ, SIG_IGN);
    rb::PrefStore store(file_);
    store.setInt("Coins", 640);
    if (!store.flush()) _exit(2);

    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    // Just the soft limit is changed, so it can be raised again later without privileges. The
    // limit applies to the whole process, which is why this runs in a child.
    const rlim_t unlimited = limit.rlim_cur;
    limit.rlim_cur = 64 * 1024;
    setrlimit(RLIMIT_FSIZE, &limit);
    store.setString("Big", big);
    if (store.flush()) _exit(3);
    // Both the value that did not fit and the one flushed earlier must still be served after the
    // failure.
    if (store.getString("Big", "") != big || store.getInt("Coins", 0) != 640) _exit(4);

    limit.rlim_cur = unlimited;
    setrlimit(RLIMIT_FSIZE, &limit);
    // With the limit lifted, the same pending value is written without being set again.
    if (!store.flush()) _exit(5);
  });
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  rb::PrefStore store(file_);
  EXPECT_FALSE(store.setAsidePath().has_value());
  EXPECT_EQ(store.getInt("Coins", 500), 640);
  EXPECT_EQ(store.getString("Big", ""), big);
}

// The social service's scores, as a service would keep them beside the preferences.
constexpr const char* kScoresTable =
    "CREATE TABLE IF NOT EXISTS scores (board TEXT NOT NULL, user TEXT NOT NULL, value INTEGER "
    "NOT NULL, PRIMARY KEY (board, user)) WITHOUT ROWID";

// Sorting by value gives the rows a fixed order, so callers can compare whole lists.
std::vector<rb::PrefStore::SqlRow> selectScores(rb::PrefStore& store) {
  std::vector<rb::PrefStore::SqlRow> rows;
  EXPECT_TRUE(
      store.runStatement("SELECT board, user, value FROM scores ORDER BY value", {}, &rows));
  return rows;
}

rb::PrefStore::SqlRow scoreRow(const std::string& board, const std::string& user,
                               std::int64_t value) {
  return {board, user, value};
}

// Values are bound as parameters and do not become part of the SQL text. A second score for the
// same board and user replaces the first, because that pair is the primary key.
bool insertScore(rb::PrefStore& store, const std::string& board, const std::string& user,
                 std::int64_t value) {
  return store.runStatement("INSERT OR REPLACE INTO scores VALUES (?1, ?2, ?3)",
                            {board, user, value});
}

TEST_F(PrefStoreTest, ServiceTablesLiveInTheSameFileAndStayOutOfThePreferences) {
  const std::string odd = "o'brien\"; DROP TABLE prefs;--";
  {
    rb::PrefStore store(file_);
    store.setInt("Coins", 610);
    // Flushing first leaves nothing pending, so the later check of dirty() shows that service rows
    // do not count as waiting preferences.
    ASSERT_TRUE(store.flush());
    ASSERT_TRUE(store.addTable("scores", kScoresTable));
    EXPECT_TRUE(store.addTable("scores", kScoresTable));  // a second registration is harmless
    // 9000000000 does not fit in 32 bits, so it checks that service values keep their full 64-bit
    // range.
    EXPECT_TRUE(insertScore(store, "board1", odd, 9000000000LL));
    EXPECT_TRUE(insertScore(store, "board1", "ann", 12));
    EXPECT_FALSE(store.dirty());
  }
  // The rows were committed by their statements: they are there after a restart, beside the
  // preferences, and the file is still a store that opens without a set-aside.
  rb::PrefStore store(file_);
  EXPECT_FALSE(store.setAsidePath().has_value());
  EXPECT_EQ(store.getInt("Coins", 500), 610);
  // The table is registered again on the new store object. The rows survive because the statement
  // creates the table just when it is absent.
  ASSERT_TRUE(store.addTable("scores", kScoresTable));
  EXPECT_EQ(selectScores(store),
            (std::vector<rb::PrefStore::SqlRow>{scoreRow("board1", "ann", 12),
                                                scoreRow("board1", odd, 9000000000LL)}));

  struct Refusal {
    const char* sql;
    std::vector<rb::PrefStore::SqlValue> params;
    const char* why;
  };
  const std::vector<Refusal> refusals = {
      {"SELECT * FROM prefs", {}, "outside the service tables"},
      {"UPDATE prefs SET value = 1", {}, "outside the service tables"},
      {"DELETE FROM scores WHERE user IN (SELECT key FROM prefs)", {}, "outside the service"},
      {"DROP TABLE prefs", {}, "outside the service tables"},
      {"PRAGMA user_version = 7", {}, "outside the service tables"},
      {"BEGIN", {}, "outside the service tables"},
      {"ATTACH DATABASE 'other.db' AS other", {}, "outside the service tables"},
      {"DELETE FROM scores; DELETE FROM prefs", {}, "more than one statement"},
      {"SELECT * FROM scores WHERE board = ?1", {}, "takes 1 parameter(s), 0 were given"},
      {"SELEC nonsense", {}, "syntax error"},
  };
  for (const Refusal& refusal : refusals) {
    rb::log::clearRecentLines();
    EXPECT_FALSE(store.runStatement(refusal.sql, refusal.params)) << refusal.sql;
    EXPECT_TRUE(errorLogged({file_.string(), refusal.why})) << refusal.sql;
  }
  // Both rows are still present, so the pair of deletes was refused before its first, otherwise
  // acceptable, half could run.
  EXPECT_EQ(selectScores(store).size(), 2u);
  EXPECT_EQ(store.getInt("Coins", 500), 610);

  // The preference table's own name cannot be claimed by a service, and a name containing a space
  // is not accepted.
  EXPECT_FALSE(store.addTable("prefs", "CREATE TABLE IF NOT EXISTS prefs (a PRIMARY KEY)"));
  EXPECT_FALSE(store.addTable("bad name", "CREATE TABLE IF NOT EXISTS x (a PRIMARY KEY)"));
  rb::log::clearRecentLines();
  // A service table without a primary key is refused, and the message says so.
  EXPECT_FALSE(store.addTable("loose", "CREATE TABLE IF NOT EXISTS loose (a, b)"));
  EXPECT_TRUE(errorLogged({"loose", "primary key"}));
}

TEST_F(PrefStoreTest, ServiceTablesWaitInMemoryUntilTheFileCanBeWritten) {
  const fs::path blocker = dir_ / "data";
  writeFile(blocker, "in the way");
  const fs::path file = blocker / "prefs.db";
  rb::PrefStore store(file);
  ASSERT_FALSE(store.persistent());
  ASSERT_TRUE(store.addTable("scores", kScoresTable));
  EXPECT_TRUE(insertScore(store, "board1", "ann", 40));
  // The row can be read back at once, although there is no file yet.
  EXPECT_EQ(selectScores(store).size(), 1u);

  // The flush that finally opens the file carries the rows across with the preferences.
  fs::remove(blocker);
  fs::create_directory(blocker);
  store.setInt("Coins", 470);
  ASSERT_TRUE(store.flush());
  // No flush follows this insert, yet the reopened store sees the row: once the file is open, a
  // service statement commits directly to it.
  EXPECT_TRUE(insertScore(store, "board1", "bob", 41));
  rb::PrefStore reopened(file);
  ASSERT_TRUE(reopened.addTable("scores", kScoresTable));
  EXPECT_EQ(selectScores(reopened),
            (std::vector<rb::PrefStore::SqlRow>{scoreRow("board1", "ann", 40),
                                                scoreRow("board1", "bob", 41)}));
}

TEST_F(PrefStoreTest, ServiceTablesOfAReadOnlyStoreServeTheirRowsAndLeaveTheFileAlone) {
  {
    rb::PrefStore store(file_);
    ASSERT_TRUE(store.addTable("scores", kScoresTable));
    ASSERT_TRUE(insertScore(store, "board1", "ann", 50));
  }
  const std::string before = readFile(file_);
  ragbox::test::ReadOnlyFolder readOnly(dir_);
  if (!readOnly.active()) GTEST_SKIP() << readOnly.why();
  {
    // The inner scope makes the store's destructor run while the folder is still read-only, so
    // closing is covered by the final comparison too.
    rb::PrefStore store(file_);
    ASSERT_TRUE(store.addTable("scores", kScoresTable));
    EXPECT_EQ(selectScores(store).size(), 1u);
    // The insert is accepted and visible in this session, but it lives in memory. The unchanged
    // file bytes at the end show that it was not written.
    EXPECT_TRUE(insertScore(store, "board1", "bob", 51));
    EXPECT_EQ(selectScores(store).size(), 2u);
  }
  readOnly.restore();
  EXPECT_EQ(readFile(file_), before);
}

// Each schema passes the start-up check (our version number, a table with both columns) and
// reads well, but refuses the writes a flush makes.
struct UnwritableSchemaCase {
  const char* name;
  const char* sql;
};

class UnwritableSchemaTest : public PrefStoreTest,
                             public ::testing::WithParamInterface<UnwritableSchemaCase> {};

TEST_P(UnwritableSchemaTest, IsSetAsideAndTheNewStoreHoldsWhatCouldBeRead) {
  // The version is appended here so that every schema in the list carries the accepted number 1.
  makeDatabase(file_, std::string(GetParam().sql) + "PRAGMA user_version = 1;");
  const std::string before = readFile(file_);
  {
    rb::PrefStore store(file_);
    // The fault is found while opening, not at the first flush, so the player's changes do not
    // first meet a file that cannot take them.
    ASSERT_TRUE(store.setAsidePath().has_value());
    EXPECT_EQ(readFile(*store.setAsidePath()), before);
    EXPECT_TRUE(errorLogged({file_.string(), "refuses every write"}));
    EXPECT_TRUE(store.persistent());
    EXPECT_FALSE(store.dirty()) << "what was read is in the new file already";
    // These are the seed values, read from the old file and carried over to its replacement.
    EXPECT_EQ(store.getInt("Coins", 500), 730);
    EXPECT_EQ(store.getString("Players", ""), "0,0,1,1,1,1,1,1,1");
    store.setInt("Coins", 740);
    EXPECT_TRUE(store.flush());
  }
  rb::PrefStore store(file_);
  EXPECT_FALSE(store.setAsidePath().has_value());
  EXPECT_EQ(store.getInt("Coins", 500), 740);
  EXPECT_EQ(store.getString("Players", ""), "0,0,1,1,1,1,1,1,1");
}

// Adjacent string literals are joined, so each schema holds the same two rows that the test
// expects to be rescued.
#define RAGBOX_SEED_ROWS "('Coins', 730), ('Players', '0,0,1,1,1,1,1,1,1')"
// The schemas block writes in different ways: a required column that gets no value, a view that
// cannot be inserted into, a trigger that aborts inserts. The check constraint still lets Coins
// and Players be rewritten, so it is exposed just by trying a key outside those two.
INSTANTIATE_TEST_SUITE_P(
    Schemas, UnwritableSchemaTest,
    ::testing::Values(
        UnwritableSchemaCase{"NoPrimaryKey",
                             "CREATE TABLE prefs (key TEXT, value);"
                             "INSERT INTO prefs VALUES " RAGBOX_SEED_ROWS ";"},
        UnwritableSchemaCase{
            "ExtraNotNullColumn",
            "CREATE TABLE prefs (key TEXT PRIMARY KEY, value, owner NOT NULL);"
            "INSERT INTO prefs SELECT column1, column2, 'x' FROM (VALUES " RAGBOX_SEED_ROWS ");"},
        UnwritableSchemaCase{"TableIsAView",
                             "CREATE TABLE data (k, v); INSERT INTO data VALUES " RAGBOX_SEED_ROWS
                             ";"
                             "CREATE VIEW prefs (key, value) AS SELECT k, v FROM data;"},
        UnwritableSchemaCase{"AbortingTrigger",
                             "CREATE TABLE prefs (key TEXT PRIMARY KEY, value) WITHOUT ROWID;"
                             "INSERT INTO prefs VALUES " RAGBOX_SEED_ROWS ";"
                             "CREATE TRIGGER frozen BEFORE INSERT ON prefs "
                             "BEGIN SELECT RAISE(ABORT, 'frozen'); END;"},
        UnwritableSchemaCase{"CheckConstraint",
                             "CREATE TABLE prefs (key TEXT PRIMARY KEY "
                             "CHECK (key IN ('Coins', 'Players')), value);"
                             "INSERT INTO prefs VALUES " RAGBOX_SEED_ROWS ";"}),
    [](const ::testing::TestParamInfo<UnwritableSchemaCase>& info) { return info.param.name; });
#undef RAGBOX_SEED_ROWS

TEST_F(PrefStoreTest, EmptyAndTinyFilesAreReportedAndATinyOneIsKept) {
  struct Case {
    const char* name;
    std::string bytes;
    bool setAside;
  };
  // SQLite takes an empty file for a new database, so nothing needs saving and it is reported
  // without a set-aside. Its smallest page is 512 bytes, so 511 cannot be a whole one, and those
  // bytes are kept.
  const std::vector<Case> cases = {{"empty", "", false},
                                   {"one byte", "x", true},
                                   {"one short of a page", std::string(511, 'y'), true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ragbox::test::TempDir dir;
    const fs::path file = dir / "prefs.db";
    writeFile(file, c.bytes);
    rb::log::clearRecentLines();
    {
      rb::PrefStore store(file);
      EXPECT_TRUE(store.persistent());
      EXPECT_TRUE(errorLogged({file.string()}));
      ASSERT_EQ(store.setAsidePath().has_value(), c.setAside);
      if (c.setAside) {
        EXPECT_EQ(readFile(*store.setAsidePath()), c.bytes);
      }
      store.setInt("Coins", 10);
    }
    // The first opening logged an error for this path. Clearing it lets the second opening prove
    // that the replacement raises none.
    rb::log::clearRecentLines();
    rb::PrefStore store(file);
    EXPECT_EQ(store.getInt("Coins", 500), 10);
    EXPECT_FALSE(errorLogged({file.string()})) << "the new store is a good one";
  }
}

TEST_F(PrefStoreTest, StoredValuesOfTheWrongTypeOrRangeAreReported) {
  // The value column has no declared type, so SQLite keeps text as text and numbers as numbers,
  // which lets the wrong types reach the store.
  makeDatabase(file_,
               "CREATE TABLE prefs (key TEXT PRIMARY KEY NOT NULL, value NOT NULL) WITHOUT ROWID;"
               "PRAGMA user_version = 1;"
               "INSERT INTO prefs VALUES ('Coins', 'lots'), ('Players', 12), "
               "('High', 9000000000), ('Low', -9000000000);");
  rb::PrefStore store(file_);
  struct Case {
    const char* key;
    std::function<bool()> readsAsExpected;
    std::vector<std::string> logged;
  };
  // A wrong type yields the default, while a number outside the int range is clamped: 9000000000
  // reads as 2147483647. The lowest int is written as a subtraction because 2147483648 does not
  // fit in an int.
  const std::vector<Case> cases = {
      {"Coins", [&] { return store.getInt("Coins", 500) == 500; }, {"Coins", "a number"}},
      {"Players", [&] { return store.getString("Players", "d") == "d"; }, {"Players", "text"}},
      {"High", [&] { return store.getInt("High", 0) == 2147483647; }, {"High", "9000000000"}},
      {"Low", [&] { return store.getInt("Low", 0) == -2147483647 - 1; }, {"Low", "-9000000000"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_TRUE(c.readsAsExpected());
    EXPECT_TRUE(errorLogged(c.logged));
  }
  // A value read every frame is reported once, not every frame.
  rb::log::clearRecentLines();
  EXPECT_EQ(store.getInt("Coins", 500), 500);
  EXPECT_FALSE(errorLogged({"Coins"}));
}

TEST_F(PrefStoreTest, ARefusedCommitLeavesMemoryAsTheFileHoldsIt) {
  {
    rb::PrefStore store(file_);
    store.setInt("Coins", 500);
    ASSERT_TRUE(store.flush());
  }
  rb::PrefStore store(file_);
  // Kept apart from the purchase below: a refused commit undoes its own values but must leave this
  // earlier change pending.
  store.setInt("sound", 0);  // a change that waits for the next flush
  const std::vector<std::pair<std::string, rb::PrefStore::Value>> purchase = {
      {"Coins", 0}, {"Players", std::string("0,0,1,1,1,1,1,1,1")}};

  // Another copy of the game holds the write lock for longer than a flush waits.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(file_.c_str(), &other), SQLITE_OK);
  // BEGIN IMMEDIATE takes the write lock at once, without waiting for the first write, so the
  // commit below meets a locked file.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_FALSE(store.commit(purchase));
  EXPECT_TRUE(errorLogged({file_.string(), "undone"}));
  // Memory goes back to the 500 in the file. Keeping the 0 would show a purchase that was not
  // saved.
  EXPECT_EQ(store.getInt("Coins", -1), 500);
  EXPECT_FALSE(store.hasKey("Players"));
  EXPECT_TRUE(store.dirty()) << "the waiting change still waits";
  EXPECT_EQ(store.getInt("sound", 1), 0);
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);

  {
    rb::PrefStore reread(file_);
    EXPECT_EQ(reread.getInt("Coins", -1), 500);
    // The default of 1 shows that the waiting change did not slip into the file during the refused
    // commit.
    EXPECT_EQ(reread.getInt("sound", 1), 1);
  }
  // Once the lock is gone, a commit writes its values and what waited, together.
  EXPECT_TRUE(store.commit(purchase));
  EXPECT_FALSE(store.dirty());
  rb::PrefStore reread(file_);
  EXPECT_EQ(reread.getInt("Coins", -1), 0);
  EXPECT_EQ(reread.getString("Players", ""), "0,0,1,1,1,1,1,1,1");
  EXPECT_EQ(reread.getInt("sound", 1), 0);
}

TEST_F(PrefStoreTest, PreferencesFallsBackToAMemoryStore) {
  rb::PrefStore& fallback = rb::preferences();
  EXPECT_FALSE(fallback.persistent());
  fallback.setInt("Coins", 1);
  // A memory store has no file to fail on, so its flush succeeds, unlike that of a store whose
  // path cannot be written.
  EXPECT_TRUE(fallback.flush());

  rb::PrefStore store(file_);
  rb::setPreferences(&store);
  EXPECT_EQ(&rb::preferences(), &store);
  EXPECT_EQ(rb::preferences().getInt("Coins", 500), 500);
  // The global keeps a pointer to a store local to this test, so it is reset before that store is
  // destroyed.
  rb::setPreferences(nullptr);
  EXPECT_EQ(&rb::preferences(), &fallback);
  // The fallback is the same object as before and outlives this test, so the key is removed to
  // keep it from reaching other tests.
  fallback.deleteKey("Coins");
}

}  // namespace
