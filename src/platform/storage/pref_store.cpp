#include "platform/storage/pref_store.h"

#include <sqlite3.h>

#include <cstdint>
#include <cstring>
#include <ctime>
#include <limits>
#include <system_error>
#include <utility>

#include "platform/core/log.h"
#include "platform/storage/persistent_storage.h"

namespace rb {
namespace {

// Bump this when the layout of the store changes, and teach inspect() to upgrade older files.
constexpr int kSchemaVersion = 1;

// How long a flush waits for another process that holds the file (a second copy of the game)
// before it gives up and keeps the values for the next flush.
constexpr int kBusyTimeoutMs = 2000;

// A prepared statement that is finalised however the function that made it returns.
class Statement {
 public:
  Statement(sqlite3* db, std::string_view sql) {
    rc_ = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, nullptr);
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement() { sqlite3_finalize(stmt_); }

  bool ok() const { return rc_ == SQLITE_OK && stmt_ != nullptr; }
  int rc() const { return rc_; }
  sqlite3_stmt* get() const { return stmt_; }
  int step() { return rc_ = sqlite3_step(stmt_); }
  void reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  std::string columnText(int column) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    if (text == nullptr) return {};
    return std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
  int rc_ = SQLITE_OK;
};

std::string describe(sqlite3* db, int rc) {
  if (db != nullptr && sqlite3_extended_errcode(db) == rc) {
    // The operating system's reason ("Not a directory", "No space left") is what a player or
    // maintainer can act on, so it goes with SQLite's own message.
    const int osError = sqlite3_system_errno(db);
    if (osError != 0) {
      return fmt::format("{} (code {}): {}", sqlite3_errmsg(db), rc, std::strerror(osError));
    }
    return fmt::format("{} (code {})", sqlite3_errmsg(db), rc);
  }
  return fmt::format("{} (code {})", sqlite3_errstr(rc), rc);
}

// The two statements a flush writes with; the check at open runs the very same ones.
constexpr std::string_view kUpsertSql =
    "INSERT INTO prefs (key, value) VALUES (?1, ?2) "
    "ON CONFLICT (key) DO UPDATE SET value = excluded.value";
constexpr std::string_view kDeleteSql = "DELETE FROM prefs WHERE key = ?1";

// A real store is at least one page long (SQLite's smallest page is 512 bytes); anything
// shorter but not empty is some other file, or a store cut short, and is kept for inspection.
constexpr std::uintmax_t kSmallestStore = 512;

// A file that SQLite says is not a database or is damaged is ours to move aside; any other
// failure (locked by another process, an I/O error, no permission) says nothing about the file
// and must never cost the player their saved values.
bool isDamage(int rc) {
  const int primary = rc & 0xff;
  return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

// A write refused by the file's own schema (no key to upsert on, a constraint, a trigger that
// aborts, a view where the table should be) fails the same way on every try, so such a file is
// moved aside like a damaged one. Locks, full disks and I/O errors pass and are never the
// file's fault.
bool isSchemaRefusal(int rc) {
  const int primary = rc & 0xff;
  return primary == SQLITE_ERROR || primary == SQLITE_CONSTRAINT || primary == SQLITE_MISMATCH;
}

// Runs a statement that returns no rows we need, for pragmas and transaction control.
int execute(sqlite3* db, std::string_view sql) {
  Statement statement(db, sql);
  if (!statement.ok()) return statement.rc();
  int rc;
  while ((rc = statement.step()) == SQLITE_ROW) {
  }
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

std::string timestamp() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
  return text;
}

// A name beside `file` that does not exist yet, so that a second set-aside within the same
// second never overwrites the first.
std::filesystem::path freeAsideName(const std::filesystem::path& file, std::string_view label) {
  const std::string base = fmt::format("{}.{}-{}", file.string(), label, timestamp());
  std::filesystem::path candidate = base;
  std::error_code ec;
  for (int n = 2; std::filesystem::exists(candidate, ec) ||
                  std::filesystem::exists(candidate.string() + "-wal", ec);
       ++n) {
    candidate = fmt::format("{}-{}", base, n);
  }
  return candidate;
}

std::filesystem::path sidecar(const std::filesystem::path& file, std::string_view suffix) {
  return std::filesystem::path(file.string() + std::string(suffix));
}

// SQLite's file: URIs need the few characters that mean something in a URI escaped.
std::string fileUri(const std::filesystem::path& file, std::string_view query) {
  std::string uri = "file:";
  for (unsigned char c : std::filesystem::absolute(file).string()) {
    if (c == '%' || c == '?' || c == '#' || c < 0x20 || c >= 0x7f) {
      uri += fmt::format("%{:02X}", static_cast<unsigned>(c));
    } else {
      uri += static_cast<char>(c);
    }
  }
  uri += '?';
  uri += query;
  return uri;
}

// Writes, updates and deletes a value of each kind the game stores inside a transaction that
// is rolled back, with the statements a flush uses, so a store whose schema reads well but
// refuses every write is found at start rather than at the first save. Returns the first
// refusal's result code (SQLITE_OK when every write went through) and says why. When the file
// cannot be locked for writing now (another copy of the game holds it), nothing can be learnt
// and SQLITE_OK is returned: the flush will find out.
int probeWrites(sqlite3* db, std::string& why) {
  // The probe must not keep the game waiting at start-up for another process's lock.
  sqlite3_busy_timeout(db, 0);
  int rc = execute(db, "BEGIN IMMEDIATE");
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  if (rc != SQLITE_OK) return SQLITE_OK;

  static constexpr char kProbeKey[] = "ragbox.writeProbe";
  Statement upsert(db, kUpsertSql);
  Statement remove(db, kDeleteSql);
  rc = !upsert.ok() ? upsert.rc() : !remove.ok() ? remove.rc() : SQLITE_OK;
  // The second write updates the first, so triggers and checks on updates are tried too.
  for (int step = 0; rc == SQLITE_OK && step < 3; ++step) {
    Statement& statement = step < 2 ? upsert : remove;
    sqlite3_bind_text(statement.get(), 1, kProbeKey, -1, SQLITE_STATIC);
    if (step == 0) sqlite3_bind_int(statement.get(), 2, 1);
    if (step == 1) sqlite3_bind_text(statement.get(), 2, "probe", -1, SQLITE_STATIC);
    rc = statement.step();
    rc = rc == SQLITE_DONE ? SQLITE_OK : rc;
    statement.reset();
  }
  if (rc != SQLITE_OK) why = describe(db, rc);
  execute(db, "ROLLBACK");
  return isSchemaRefusal(rc) ? rc : SQLITE_OK;
}

enum class Verdict { Ours, Fresh, Foreign, Unusable };

// Decides whether an open connection holds our store, a brand-new empty file, something that
// is not ours (another program's database, a damaged file), or a file that cannot be read right
// now for reasons that are not the file's fault.
Verdict inspect(sqlite3* db, std::string& why) {
  auto fail = [&](int rc) {
    why = describe(db, rc);
    return isDamage(rc) ? Verdict::Foreign : Verdict::Unusable;
  };

  Statement version(db, "PRAGMA user_version");
  if (!version.ok()) return fail(version.rc());
  if (version.step() != SQLITE_ROW) return fail(version.rc());
  const int userVersion = sqlite3_column_int(version.get(), 0);

  Statement tables(db, "SELECT count(*) FROM sqlite_master");
  if (!tables.ok()) return fail(tables.rc());
  if (tables.step() != SQLITE_ROW) return fail(tables.rc());
  const int tableCount = sqlite3_column_int(tables.get(), 0);

  if (userVersion == 0 && tableCount == 0) return Verdict::Fresh;
  if (userVersion != kSchemaVersion) {
    why = userVersion == 0 ? std::string("it is a database of another program")
                           : fmt::format("its schema version is {}, this game knows {}",
                                         userVersion, kSchemaVersion);
    return Verdict::Foreign;
  }

  Statement columns(db, "SELECT name FROM pragma_table_info(?1)");
  if (!columns.ok()) return fail(columns.rc());
  sqlite3_bind_text(columns.get(), 1, "prefs", -1, SQLITE_STATIC);
  bool hasKey = false;
  bool hasValue = false;
  int rc;
  while ((rc = columns.step()) == SQLITE_ROW) {
    const std::string name = columns.columnText(0);
    hasKey = hasKey || name == "key";
    hasValue = hasValue || name == "value";
  }
  if (rc != SQLITE_DONE) return fail(rc);
  if (!hasKey || !hasValue) {
    why = "it has no table of preferences";
    return Verdict::Foreign;
  }

  // The file is tiny, so a full structural check on every start costs nothing and catches a
  // damaged page before a read stumbles on it halfway through the values.
  Statement check(db, "PRAGMA quick_check");
  if (!check.ok()) return fail(check.rc());
  if (check.step() != SQLITE_ROW) return fail(check.rc());
  const std::string verdict = check.columnText(0);
  if (verdict != "ok") {
    why = "it is damaged: " + verdict;
    return Verdict::Foreign;
  }
  return Verdict::Ours;
}

// Keeps a service's statements to its own tables: the preference table is read into memory at
// start and written only by flush, so a statement that touched it would make the two disagree.
// Pragmas, attachments and transactions would change the connection the preferences share.
int guardServiceStatement(void*, int action, const char* first, const char* second, const char*,
                          const char*) {
  switch (action) {
    case SQLITE_PRAGMA:
    case SQLITE_ATTACH:
    case SQLITE_DETACH:
    case SQLITE_TRANSACTION:
    case SQLITE_SAVEPOINT:
      return SQLITE_DENY;
    default:
      break;
  }
  auto isPrefs = [](const char* name) {
    return name != nullptr && sqlite3_stricmp(name, "prefs") == 0;
  };
  return isPrefs(first) || isPrefs(second) ? SQLITE_DENY : SQLITE_OK;
}

// Table names are put into statements as they are, so only plain identifiers are accepted.
bool plainIdentifier(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
    const bool digit = c >= '0' && c <= '9';
    if (!letter && !(digit && i > 0)) return false;
  }
  return true;
}

// Runs one guarded statement of a service with its parameters; returns an SQLite result code
// and, on failure, says why.
int runGuarded(sqlite3* db, std::string_view sql, const std::vector<PrefStore::SqlValue>& params,
               std::vector<PrefStore::SqlRow>& rows, std::string& why) {
  // The guard stays installed until the statement is finalised, because a step that finds the
  // schema changed prepares the statement again and asks the guard again.
  struct GuardScope {
    sqlite3* db;
    sqlite3_stmt* statement = nullptr;
    explicit GuardScope(sqlite3* d) : db(d) {
      sqlite3_set_authorizer(db, guardServiceStatement, nullptr);
    }
    ~GuardScope() {
      sqlite3_finalize(statement);
      sqlite3_set_authorizer(db, nullptr, nullptr);
    }
  } scope(db);

  const char* tail = nullptr;
  int rc =
      sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &scope.statement, &tail);
  if (rc != SQLITE_OK || scope.statement == nullptr) {
    if (rc == SQLITE_OK) rc = SQLITE_MISUSE;
    why = (rc & 0xff) == SQLITE_AUTH
              ? std::string("the statement reaches outside the service tables")
              : describe(db, rc);
    return rc;
  }
  // Only the first statement of a text is compiled; anything after it would be dropped unseen.
  for (const char* rest = tail; rest != nullptr && rest < sql.data() + sql.size(); ++rest) {
    if (*rest != ' ' && *rest != '\t' && *rest != '\n' && *rest != '\r' && *rest != ';') {
      why = "the text holds more than one statement";
      return SQLITE_MISUSE;
    }
  }
  const int expected = sqlite3_bind_parameter_count(scope.statement);
  if (expected != static_cast<int>(params.size())) {
    why =
        fmt::format("the statement takes {} parameter(s), {} were given", expected, params.size());
    return SQLITE_MISUSE;
  }
  for (std::size_t i = 0; i < params.size(); ++i) {
    const int index = static_cast<int>(i) + 1;
    const PrefStore::SqlValue& value = params[i];
    if (const auto* number = std::get_if<std::int64_t>(&value)) {
      sqlite3_bind_int64(scope.statement, index, *number);
    } else if (const auto* real = std::get_if<double>(&value)) {
      sqlite3_bind_double(scope.statement, index, *real);
    } else if (const auto* text = std::get_if<std::string>(&value)) {
      sqlite3_bind_text(scope.statement, index, text->data(), static_cast<int>(text->size()),
                        SQLITE_TRANSIENT);
    } else {
      sqlite3_bind_null(scope.statement, index);
    }
  }
  const int columns = sqlite3_column_count(scope.statement);
  while ((rc = sqlite3_step(scope.statement)) == SQLITE_ROW) {
    PrefStore::SqlRow row;
    row.reserve(static_cast<std::size_t>(columns));
    for (int c = 0; c < columns; ++c) {
      switch (sqlite3_column_type(scope.statement, c)) {
        case SQLITE_INTEGER:
          row.emplace_back(static_cast<std::int64_t>(sqlite3_column_int64(scope.statement, c)));
          break;
        case SQLITE_FLOAT:
          row.emplace_back(sqlite3_column_double(scope.statement, c));
          break;
        case SQLITE_TEXT:
        case SQLITE_BLOB: {
          const auto* bytes = static_cast<const char*>(sqlite3_column_blob(scope.statement, c));
          const int size = sqlite3_column_bytes(scope.statement, c);
          row.emplace_back(bytes != nullptr ? std::string(bytes, static_cast<std::size_t>(size))
                                            : std::string());
          break;
        }
        default:
          row.emplace_back(std::monostate{});
          break;
      }
    }
    rows.push_back(std::move(row));
  }
  if (rc != SQLITE_DONE) {
    why = describe(db, rc);
    return rc;
  }
  return SQLITE_OK;
}

// Creates one service table and checks that it has the primary key that moving rows between
// the file and memory relies on.
bool createTable(sqlite3* db, const std::string& name, const std::string& sql,
                 const std::string& label) {
  std::vector<PrefStore::SqlRow> rows;
  std::string why;
  if (runGuarded(db, sql, {}, rows, why) != SQLITE_OK) {
    log::error("Cannot make the table {} in the preference store {}: {}", name, label, why);
    return false;
  }
  Statement keys(db, "SELECT count(*) FROM pragma_table_info(?1) WHERE pk > 0");
  if (!keys.ok()) {
    log::error("Cannot check the table {} in the preference store {}: {}", name, label,
               describe(db, keys.rc()));
    return false;
  }
  sqlite3_bind_text(keys.get(), 1, name.data(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
  if (keys.step() != SQLITE_ROW || sqlite3_column_int(keys.get(), 0) == 0) {
    log::error(
        "The table {} in the preference store {} does not exist after its statement or has no "
        "primary key",
        name, label);
    return false;
  }
  return true;
}

}  // namespace

PrefStore::PrefStore() = default;

PrefStore::PrefStore(std::filesystem::path file) : file_(std::move(file)) {
  if (!open()) {
    log::error(
        "The preferences cannot be saved to {}; the game keeps them in memory and tries "
        "again at the next save",
        file_.string());
    return;
  }
  // A store moved aside because it could not be written leaves what could be read of it in
  // memory; the new file gets it at once, so the next start has it even if this run ends badly.
  if (dirty()) flush();
}

PrefStore::~PrefStore() {
  if (dirty()) flush();
  // Service rows made while the file could not be written get one last chance to reach it.
  if (memoryTables_ != nullptr && db_ == nullptr && !file_.empty()) open();
  close();
  sqlite3_close_v2(memoryTables_);
  memoryTables_ = nullptr;
}

int PrefStore::getInt(std::string_view key, int defaultValue) const {
  const auto it = values_.find(key);
  if (it == values_.end()) return defaultValue;
  const int* value = std::get_if<int>(&it->second);
  if (value == nullptr) {
    reportWrongType(key, "a number");
    return defaultValue;
  }
  return *value;
}

std::string PrefStore::getString(std::string_view key, std::string_view defaultValue) const {
  const auto it = values_.find(key);
  if (it == values_.end()) return std::string(defaultValue);
  const std::string* value = std::get_if<std::string>(&it->second);
  if (value == nullptr) {
    reportWrongType(key, "text");
    return std::string(defaultValue);
  }
  return *value;
}

void PrefStore::reportWrongType(std::string_view key, std::string_view wanted) const {
  // Reads come every frame; one line per key and run says it without flooding the log.
  if (!wrongTypeReported_.emplace(key).second) return;
  log::error("The preference {} in {} does not hold {}; it reads as its default", key, label(),
             wanted);
}

bool PrefStore::hasKey(std::string_view key) const {
  return values_.find(key) != values_.end();
}

void PrefStore::setInt(std::string_view key, int value) {
  values_.insert_or_assign(std::string(key), Value(value));
  pending_.insert_or_assign(std::string(key), Value(value));
}

void PrefStore::setString(std::string_view key, std::string_view value) {
  values_.insert_or_assign(std::string(key), Value(std::string(value)));
  pending_.insert_or_assign(std::string(key), Value(std::string(value)));
}

void PrefStore::deleteKey(std::string_view key) {
  const auto it = values_.find(key);
  if (it != values_.end()) values_.erase(it);
  pending_.insert_or_assign(std::string(key), std::nullopt);
}

bool PrefStore::flush() {
  if (pending_.empty()) return true;
  // A store made without a file lives in memory by design, so it has nothing to write.
  if (file_.empty()) {
    pending_.clear();
    return true;
  }
  if (db_ == nullptr && !open()) {
    log::error("Could not save {} preference change(s) to {}; they are kept in memory",
               pending_.size(), file_.string());
    return false;
  }

  std::string why;
  int rc = writePending(why);
  if (rc != SQLITE_OK && (isDamage(rc) || isSchemaRefusal(rc))) {
    // The file was damaged under us, or its schema was changed so that it refuses our writes.
    // Keep it for inspection and write everything we hold into a fresh one, so the flush the
    // caller asked for still happens.
    close();
    if (setAsideCorrupt(why) && open()) rc = writePending(why);
  }
  if (rc != SQLITE_OK) {
    log::error("Could not save {} preference change(s) to {}: {}; they are kept in memory",
               pending_.size(), file_.string(), why);
    // Drop the connection so that the next flush starts from a clean open, which also copes
    // with a folder that was removed or remounted meanwhile.
    close();
    return false;
  }
  pending_.clear();
  syncPersistentStorage();
  return true;
}

bool PrefStore::commit(const std::vector<std::pair<std::string, Value>>& changes) {
  // What each key held, in memory and among the pending changes, so a refusal can put it back.
  struct Before {
    std::string key;
    std::optional<Value> value;
    std::optional<std::optional<Value>> pending;
  };
  std::vector<Before> before;
  before.reserve(changes.size());
  for (const auto& [key, value] : changes) {
    Before saved{key, std::nullopt, std::nullopt};
    if (const auto it = values_.find(key); it != values_.end()) saved.value = it->second;
    if (const auto it = pending_.find(key); it != pending_.end()) saved.pending = it->second;
    before.push_back(std::move(saved));
    values_.insert_or_assign(key, value);
    pending_.insert_or_assign(key, value);
  }
  if (flush()) return true;
  // Put back in reverse order, so a key named twice ends as it was before the first.
  for (auto it = before.rbegin(); it != before.rend(); ++it) {
    if (it->value) {
      values_.insert_or_assign(it->key, *it->value);
    } else {
      values_.erase(it->key);
    }
    if (it->pending) {
      pending_.insert_or_assign(it->key, *it->pending);
    } else {
      pending_.erase(it->key);
    }
  }
  log::error("{} change(s) to {} were refused by the disk and undone", changes.size(), label());
  return false;
}

int PrefStore::writePending(std::string& why) {
  if (db_ == nullptr) {
    why = "the store is not open";
    return SQLITE_CANTOPEN;
  }
  int rc = execute(db_, "BEGIN IMMEDIATE");
  if (rc != SQLITE_OK) {
    why = describe(db_, rc);
    return rc;
  }

  Statement upsert(db_, kUpsertSql);
  Statement remove(db_, kDeleteSql);
  rc = !upsert.ok() ? upsert.rc() : !remove.ok() ? remove.rc() : SQLITE_OK;

  for (auto it = pending_.begin(); rc == SQLITE_OK && it != pending_.end(); ++it) {
    const std::string& key = it->first;
    Statement& statement = it->second ? upsert : remove;
    sqlite3_bind_text(statement.get(), 1, key.data(), static_cast<int>(key.size()),
                      SQLITE_TRANSIENT);
    if (it->second) {
      if (const int* number = std::get_if<int>(&*it->second)) {
        sqlite3_bind_int(statement.get(), 2, *number);
      } else {
        const std::string& text = std::get<std::string>(*it->second);
        sqlite3_bind_text(statement.get(), 2, text.data(), static_cast<int>(text.size()),
                          SQLITE_TRANSIENT);
      }
    }
    rc = statement.step();
    rc = rc == SQLITE_DONE ? SQLITE_OK : rc;
    statement.reset();
  }

  if (rc == SQLITE_OK) rc = execute(db_, "COMMIT");
  if (rc != SQLITE_OK) {
    // Describe the failure before the rollback replaces the connection's error.
    why = describe(db_, rc);
    if (!sqlite3_get_autocommit(db_)) execute(db_, "ROLLBACK");
  }
  return rc;
}

bool PrefStore::open() {
  if (file_.empty()) return false;
  std::error_code ec;
  if (!moveOrphanWal()) return false;
  if (file_.has_parent_path()) std::filesystem::create_directories(file_.parent_path(), ec);

  // The second pass runs on a fresh file after a bad one was moved aside.
  for (int pass = 0; pass < 2; ++pass) {
    switch (openOnce()) {
      case OpenAttempt::Opened:
        return true;
      case OpenAttempt::Failed:
        return false;
      case OpenAttempt::Again:
        break;
    }
  }
  return false;
}

PrefStore::OpenAttempt PrefStore::openOnce() {
  std::error_code ec;
  // SQLite takes an empty or very short file for a new database and writes over it without a
  // word; either is a save that was lost or is not ours, and the player should hear of it.
  std::optional<std::uintmax_t> sizeBefore;
  if (std::filesystem::is_regular_file(file_, ec)) {
    const std::uintmax_t size = std::filesystem::file_size(file_, ec);
    if (!ec) sizeBefore = size;
  }
  if (sizeBefore && *sizeBefore > 0 && *sizeBefore < kSmallestStore) {
    if (!setAsideCorrupt(
            fmt::format("it is {} byte(s) long, too short to be a store", *sizeBefore))) {
      loadReadOnly();
      return OpenAttempt::Failed;
    }
    return OpenAttempt::Again;
  }
  sqlite3* db = nullptr;
  int rc =
      sqlite3_open_v2(file_.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK) {
    log::error("Cannot open the preference store {}: {}", file_.string(), describe(db, rc));
    sqlite3_close_v2(db);
    loadReadOnly();
    return OpenAttempt::Failed;
  }
  sqlite3_extended_result_codes(db, 1);
  sqlite3_busy_timeout(db, kBusyTimeoutMs);
  // SQLite quietly opens a write-protected file for reading only; we want to know.
  if (sqlite3_db_readonly(db, "main") == 1) {
    log::error("The preference store {} is write-protected", file_.string());
    sqlite3_close_v2(db);
    loadReadOnly();
    return OpenAttempt::Failed;
  }

  std::string why;
  const Verdict verdict = inspect(db, why);
  if (verdict == Verdict::Foreign) {
    sqlite3_close_v2(db);
    if (!setAsideCorrupt(why)) return OpenAttempt::Failed;
    return OpenAttempt::Again;
  }
  if (verdict == Verdict::Unusable) {
    log::error("Cannot open the preference store {} for writing: {}", file_.string(), why);
    sqlite3_close_v2(db);
    loadReadOnly();
    return OpenAttempt::Failed;
  }
  if (verdict == Verdict::Fresh && sizeBefore && *sizeBefore == 0) {
    log::error(
        "The preference store {} was an empty file, so any progress saved in it is gone; a "
        "new store is started in its place",
        file_.string());
  }
  if (verdict == Verdict::Ours) {
    const int refused = probeWrites(db, why);
    if (refused != SQLITE_OK) {
      // What the file holds still serves this run and goes into the new file.
      load(db);
      loadedFromDisk_ = true;
      sqlite3_close_v2(db);
      if (!setAsideCorrupt(fmt::format("it refuses every write: {}", why))) {
        loadReadOnly();
        return OpenAttempt::Failed;
      }
      return OpenAttempt::Again;
    }
  }

  rc = prepareConnection(db, verdict == Verdict::Fresh);
  if (rc != SQLITE_OK) {
    log::error("Cannot prepare the preference store {}: {}", file_.string(), describe(db, rc));
    sqlite3_close_v2(db);
    return OpenAttempt::Failed;
  }

  db_ = db;
  if (!load(db_)) {
    // Reading failed halfway (an I/O error); what was read stays, the rest reads as defaults.
    log::error("Could not read every preference from {}", file_.string());
  }
  loadedFromDisk_ = true;
  createTables(db_);
  if (memoryTables_ != nullptr) moveMemoryTablesToFile();
  return OpenAttempt::Opened;
}

int PrefStore::prepareConnection(sqlite3* db, bool fresh) {
  // WAL with synchronous=FULL makes every commit durable once it returns, and a crash
  // mid-write leaves the last committed state intact. A file system without shared memory
  // (the browser's) refuses WAL; the rollback journal is just as safe, only slower.
  {
#if defined(__EMSCRIPTEN__)
    // The browser's file system has no shared memory, and a WAL would be two more files to
    // write back to the page's storage after every commit.
    Statement mode(db, "PRAGMA journal_mode=DELETE");
#else
    Statement mode(db, "PRAGMA journal_mode=WAL");
#endif
    if (mode.ok() && mode.step() == SQLITE_ROW && mode.columnText(0) != "wal") {
      log::info("The preference store {} uses journal mode {}", file_.string(),
                mode.columnText(0));
    }
  }
  int rc = execute(db, "PRAGMA synchronous=FULL");
  if (rc == SQLITE_OK && fresh) {
    // The table and the version number go in one transaction, so a file never has one
    // without the other.
    rc = execute(db, "BEGIN IMMEDIATE");
    if (rc == SQLITE_OK) {
      rc = execute(
          db,
          "CREATE TABLE IF NOT EXISTS prefs (key TEXT PRIMARY KEY NOT NULL, value NOT NULL) "
          "WITHOUT ROWID");
    }
    if (rc == SQLITE_OK)
      rc = execute(db, fmt::format("PRAGMA user_version = {}", kSchemaVersion));
    if (rc == SQLITE_OK) rc = execute(db, "COMMIT");
    if (rc != SQLITE_OK && !sqlite3_get_autocommit(db)) execute(db, "ROLLBACK");
  }
  return rc;
}

bool PrefStore::load(sqlite3* db) {
  Statement rows(db, "SELECT key, value FROM prefs");
  if (!rows.ok()) return false;
  int rc;
  while ((rc = rows.step()) == SQLITE_ROW) {
    std::string key = rows.columnText(0);
    // A change made in this run and not yet written is newer than what the file holds.
    if (pending_.find(key) != pending_.end()) continue;
    switch (sqlite3_column_type(rows.get(), 1)) {
      case SQLITE_INTEGER: {
        const sqlite3_int64 number = sqlite3_column_int64(rows.get(), 1);
        constexpr sqlite3_int64 lowest = std::numeric_limits<int>::min();
        constexpr sqlite3_int64 highest = std::numeric_limits<int>::max();
        if (number < lowest || number > highest) {
          // A number too large for the game is closest to what was meant at the end of the
          // range; the readers of each key keep their own, narrower, bounds.
          const int clamped = static_cast<int>(number < lowest ? lowest : highest);
          log::error(
              "The preference {} in {} holds {}, outside the range this game reads; it "
              "reads as {}",
              key, file_.string(), number, clamped);
          values_.insert_or_assign(std::move(key), Value(clamped));
          continue;
        }
        values_.insert_or_assign(std::move(key), Value(static_cast<int>(number)));
        continue;
      }
      case SQLITE_TEXT:
        values_.insert_or_assign(std::move(key), Value(rows.columnText(1)));
        continue;
      default:
        break;
    }
    log::error(
        "The preference {} in {} holds a value this game cannot read; it reads as its "
        "default",
        key, file_.string());
  }
  return rc == SQLITE_DONE;
}

void PrefStore::loadReadOnly() {
  // Values already read from the file must not be read again over newer ones.
  if (loadedFromDisk_) return;
  std::error_code ec;
  if (!std::filesystem::is_regular_file(file_, ec)) return;
  // A folder we cannot write may still hold a good store: read it so the player keeps their
  // progress for this run. WAL needs its shared-memory file, which a read-only folder may not
  // let us create; the immutable mode reads the main file without it.
  for (const char* query : {"mode=ro", "immutable=1"}) {
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(fileUri(file_, query).c_str(), &db,
                                   SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    if (rc == SQLITE_OK) {
      std::string why;
      const Verdict verdict = inspect(db, why);
      if (verdict == Verdict::Ours && load(db)) {
        loadedFromDisk_ = true;
        sqlite3_close_v2(db);
        log::info("Read the preferences from {} without being able to save them", file_.string());
        return;
      }
      if (verdict == Verdict::Foreign) {
        log::error(
            "The preference store {} is unreadable ({}) and cannot be moved aside; the "
            "game starts on default settings and leaves the file as it is",
            file_.string(), why);
        sqlite3_close_v2(db);
        return;
      }
    }
    sqlite3_close_v2(db);
  }
}

void PrefStore::close() {
  if (db_ != nullptr) {
    // Closing the last connection checkpoints the WAL into the main file and removes it.
    sqlite3_close_v2(db_);
    db_ = nullptr;
  }
}

bool PrefStore::setAsideCorrupt(std::string_view why) {
  const std::filesystem::path aside = freeAsideName(file_, "corrupt");
  std::error_code ec;
  std::filesystem::rename(file_, aside, ec);
  if (ec) {
    log::error(
        "The preference store {} is unreadable ({}) and could not be moved aside to {}: "
        "{}; the game keeps its settings in memory and leaves the file as it is",
        file_.string(), why, aside.string(), ec.message());
    return false;
  }
  // The journal files belong to the old file: left in place they would be read as part of the
  // new one. They travel with it under matching names, so the pair can still be opened later.
  for (const char* suffix : {"-wal", "-shm"}) {
    const std::filesystem::path from = sidecar(file_, suffix);
    if (!std::filesystem::exists(from, ec)) continue;
    std::filesystem::rename(from, sidecar(aside, suffix), ec);
    if (ec) {
      log::error("Could not move {} aside to {}: {}", from.string(),
                 sidecar(aside, suffix).string(), ec.message());
    }
  }
  setAside_ = aside;
  log::error(
      "The preference store {} is unreadable ({}); it was moved aside to {} and a new "
      "store is started in its place",
      file_.string(), why, aside.string());
  // Whatever this run holds must reach the new file, not only the changes since the last flush.
  for (const auto& [key, value] : values_) pending_.try_emplace(key, value);
  return true;
}

bool PrefStore::moveOrphanWal() {
  std::error_code ec;
  const std::filesystem::path wal = sidecar(file_, "-wal");
  if (std::filesystem::exists(file_, ec) || !std::filesystem::exists(wal, ec)) return true;
  // A journal whose store is gone would be replayed into the new empty file as if it belonged
  // to it. Keep it for inspection under a name SQLite does not look for.
  const std::filesystem::path aside = freeAsideName(wal, "orphan");
  std::filesystem::rename(wal, aside, ec);
  if (ec) {
    log::error(
        "Found the journal {} without its preference store and could not move it aside "
        "to {}: {}",
        wal.string(), aside.string(), ec.message());
    return false;
  }
  log::error("Found the journal {} without its preference store; it was moved aside to {}",
             wal.string(), aside.string());
  return true;
}

bool PrefStore::addTable(std::string_view name, std::string_view createStatement) {
  if (!plainIdentifier(name) || sqlite3_strnicmp(name.data(), "sqlite_", 7) == 0 ||
      sqlite3_stricmp(std::string(name).c_str(), "prefs") == 0) {
    log::error("A service table may not be called \"{}\"", name);
    return false;
  }
  for (const auto& [known, sql] : tables_) {
    if (known == name) return true;
  }
  tables_.emplace_back(std::string(name), std::string(createStatement));
  // Reaching the connection makes the table in it when the connection is new; an existing one
  // gets it here.
  sqlite3* db = serviceConnection();
  if (db == nullptr) return true;
  if (!createTable(db, tables_.back().first, tables_.back().second, label())) {
    tables_.pop_back();
    return false;
  }
  return true;
}

bool PrefStore::runStatement(std::string_view sql, const std::vector<SqlValue>& params,
                             std::vector<SqlRow>* rows) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    sqlite3* db = serviceConnection();
    if (db == nullptr) {
      log::error("The service tables of the preference store {} cannot be reached", label());
      return false;
    }
    std::vector<SqlRow> found;
    std::string why;
    const int rc = runGuarded(db, sql, params, found, why);
    if (rc == SQLITE_OK) {
      if (rows != nullptr) {
        for (auto& row : found) rows->push_back(std::move(row));
      }
      if (db == db_) syncPersistentStorage();
      return true;
    }
    if (attempt == 0 && db == db_ && isDamage(rc)) {
      // The file was damaged under us. As a flush does, keep it for inspection, start a fresh
      // one with every preference this run holds, and try the statement once more there.
      close();
      if (setAsideCorrupt(why)) {
        if (open()) flush();
        continue;
      }
    }
    log::error("A statement on the service tables of the preference store {} failed: {}", label(),
               why);
    return false;
  }
  return false;
}

std::string PrefStore::label() const {
  return file_.empty() ? std::string("(in memory)") : file_.string();
}

bool PrefStore::createTables(sqlite3* db) {
  bool ok = true;
  for (const auto& [name, sql] : tables_) ok = createTable(db, name, sql, label()) && ok;
  return ok;
}

sqlite3* PrefStore::serviceConnection() {
  // Once the tables live in memory they stay there until a flush opens the file again, which
  // moves them over; trying the file on every statement would repeat its errors each time.
  if (memoryTables_ != nullptr) return memoryTables_;
  if (db_ != nullptr) return db_;
  if (!file_.empty() && open()) return db_;
  return openMemoryTables() ? memoryTables_ : nullptr;
}

bool PrefStore::openMemoryTables() {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
      SQLITE_OK) {
    log::error("Cannot keep the service tables of the preference store {} in memory", label());
    sqlite3_close_v2(db);
    return false;
  }
  sqlite3_extended_result_codes(db, 1);

  // A file that can still be read holds the rows the player already has; they serve this run.
  bool seeded = false;
  std::error_code ec;
  if (!file_.empty() && std::filesystem::is_regular_file(file_, ec)) {
    for (const char* query : {"mode=ro", "immutable=1"}) {
      sqlite3* source = nullptr;
      if (sqlite3_open_v2(fileUri(file_, query).c_str(), &source,
                          SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) == SQLITE_OK) {
        std::string why;
        if (inspect(source, why) == Verdict::Ours) {
          if (sqlite3_backup* backup = sqlite3_backup_init(db, "main", source, "main")) {
            seeded = sqlite3_backup_step(backup, -1) == SQLITE_DONE;
            sqlite3_backup_finish(backup);
          }
        }
      }
      sqlite3_close_v2(source);
      if (seeded) break;
    }
  }
  createTables(db);
  memoryTables_ = db;
  if (!file_.empty()) {
    log::error(
        "The preference store {} cannot be written; the service tables are kept in memory{} "
        "until it can",
        file_.string(), seeded ? ", starting from what the file holds," : "");
  }
  return true;
}

void PrefStore::moveMemoryTablesToFile() {
  if (memoryTables_ == nullptr || db_ == nullptr) return;
  int rc = execute(db_, "BEGIN IMMEDIATE");
  std::size_t moved = 0;
  for (auto table = tables_.begin(); rc == SQLITE_OK && table != tables_.end(); ++table) {
    Statement select(memoryTables_, fmt::format("SELECT * FROM \"{}\"", table->first));
    if (!select.ok()) {
      rc = select.rc();
      break;
    }
    const int columns = sqlite3_column_count(select.get());
    std::string placeholders;
    for (int c = 0; c < columns; ++c) placeholders += c == 0 ? "?" : ", ?";
    Statement insert(
        db_, fmt::format("INSERT OR REPLACE INTO \"{}\" VALUES ({})", table->first, placeholders));
    if (!insert.ok()) {
      rc = insert.rc();
      break;
    }
    int step;
    while ((step = select.step()) == SQLITE_ROW) {
      for (int c = 0; c < columns; ++c)
        sqlite3_bind_value(insert.get(), c + 1, sqlite3_column_value(select.get(), c));
      const int written = insert.step();
      insert.reset();
      if (written != SQLITE_DONE) {
        step = written;
        break;
      }
      ++moved;
    }
    rc = step == SQLITE_DONE ? SQLITE_OK : step;
  }
  if (rc == SQLITE_OK) rc = execute(db_, "COMMIT");
  if (rc != SQLITE_OK) {
    const std::string why = describe(db_, rc);
    if (!sqlite3_get_autocommit(db_)) execute(db_, "ROLLBACK");
    log::error("Could not move the service tables kept in memory into {}: {}; they stay in memory",
               file_.string(), why);
    return;
  }
  sqlite3_close_v2(memoryTables_);
  memoryTables_ = nullptr;
  log::info("Moved {} service row(s) kept in memory into {}", moved, file_.string());
}

namespace {
PrefStore* currentStore = nullptr;
}  // namespace

PrefStore& preferences() {
  if (currentStore != nullptr) return *currentStore;
  static PrefStore memoryOnly;
  return memoryOnly;
}

void setPreferences(PrefStore* store) {
  currentStore = store;
}

}  // namespace rb
