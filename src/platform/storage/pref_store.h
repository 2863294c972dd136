#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

struct sqlite3;

namespace rb {

// The persistent key-value preference store: ints and strings by key, a default per read,
// writes held in memory until a flush, and a flush that is one durable transaction.
class PrefStore {
 public:
  // Opens or creates the store file. This never fails: a file that is not a readable store is
  // moved aside (its new name is kept in setAsidePath()) and the store starts empty; a store
  // that reads but whose schema refuses every write is moved aside the same way, and the new
  // file starts with what could be read from it; a folder that cannot be written leaves the
  // store working in memory only. Each is logged as an error, as is an empty file.
  explicit PrefStore(std::filesystem::path file);
  // A store that never touches the disk.
  PrefStore();
  PrefStore(const PrefStore&) = delete;
  PrefStore& operator=(const PrefStore&) = delete;
  ~PrefStore();  // flushes

  int getInt(std::string_view key, int defaultValue) const;
  std::string getString(std::string_view key, std::string_view defaultValue) const;
  bool hasKey(std::string_view key) const;
  void setInt(std::string_view key, int value);
  void setString(std::string_view key, std::string_view value);
  void deleteKey(std::string_view key);

  // A value as the store keeps it.
  using Value = std::variant<int, std::string>;

  // Writes every change since the last flush in one transaction. Returns false, with an error
  // logged, when the disk refuses; the values stay in memory and a later flush tries again.
  bool flush();
  // Sets each key to its value and writes them, with every change still pending, in one
  // durable transaction. When the disk refuses, the keys go back to what they held before (so
  // what the game shows stays what the file holds) and false is returned with an error logged;
  // the other pending changes stay pending for the next flush. Callers that show the player a
  // result (a purchase, a reward) commit first and show after.
  bool commit(const std::vector<std::pair<std::string, Value>>& changes);
  bool dirty() const { return !pending_.empty(); }

  // A column value or a statement parameter of a service table.
  using SqlValue = std::variant<std::monostate, std::int64_t, double, std::string>;
  using SqlRow = std::vector<SqlValue>;

  // Platform services (the social service's scores and achievements) keep tables of their own
  // in the store's file, so their data is as durable as the preferences and follows the file
  // when a damaged one is moved aside. The statement creates the table if it is missing
  // ("CREATE TABLE IF NOT EXISTS <name> ..."); the table needs a primary key. It runs now and
  // again whenever the store starts a new file. Registering a name again does nothing.
  // Returns false with an error logged when the table cannot be made.
  bool addTable(std::string_view name, std::string_view createStatement);
  // Runs one statement on the service tables, with ?1, ?2, ... bound to params in order, and
  // appends the rows it returns to *rows. Each statement is committed when it returns. The
  // preference table, pragmas, attachments and transactions are out of bounds, so a service
  // can never leave the preferences' copy in memory out of date. When the file cannot be
  // written, the tables live in memory (seeded from the file while it can still be read) and
  // reach the file once it can be opened, as the preferences do. Returns false with an error
  // logged on failure.
  bool runStatement(std::string_view sql, const std::vector<SqlValue>& params = {},
                    std::vector<SqlRow>* rows = nullptr);

  bool persistent() const { return db_ != nullptr; }
  const std::filesystem::path& file() const { return file_; }
  const std::optional<std::filesystem::path>& setAsidePath() const { return setAside_; }

 private:
  // Opens the file for writing, moving a bad file aside first; false leaves the store in memory.
  bool open();
  // One attempt at opening the file: done (open, or given up with the store in memory), or
  // again after a bad file was moved aside for a fresh one.
  enum class OpenAttempt { Opened, Failed, Again };
  OpenAttempt openOnce();
  // Makes a freshly opened connection durable (WAL, synchronous=FULL) and gives a new file its
  // table; `fresh` says the file is new. Returns an SQLite result code.
  int prepareConnection(sqlite3* db, bool fresh);
  // Reads every stored value into memory, except keys changed since the last flush.
  bool load(sqlite3* db);
  // Reads a store that cannot be opened for writing, so its values still serve this run.
  void loadReadOnly();
  // Logs, once per key and run, a stored value whose type is not the one a read asks for.
  void reportWrongType(std::string_view key, std::string_view wanted) const;
  // Writes pending_ in one transaction; returns an SQLite result code and, on failure, says why.
  int writePending(std::string& why);
  void close();
  bool setAsideCorrupt(std::string_view why);
  bool moveOrphanWal();
  // Creates every registered service table in a connection; false when one cannot be made.
  bool createTables(sqlite3* db);
  // The connection the service tables live on now, opening or making one when needed.
  sqlite3* serviceConnection();
  // Makes the in-memory stand-in for the file, seeded from the file when it can be read.
  bool openMemoryTables();
  // Copies the in-memory service tables into the file once it is open, then drops them.
  void moveMemoryTablesToFile();
  // The file's name for messages, or a note that the store lives in memory.
  std::string label() const;

  std::filesystem::path file_;
  sqlite3* db_ = nullptr;
  std::map<std::string, Value, std::less<>> values_;
  // Keys changed since the last flush; a key mapped to nothing was deleted.
  std::map<std::string, std::optional<Value>, std::less<>> pending_;
  std::optional<std::filesystem::path> setAside_;
  bool loadedFromDisk_ = false;
  // The service tables by name, with the statement that creates each.
  std::vector<std::pair<std::string, std::string>> tables_;
  // Holds the service tables while the file cannot be written.
  sqlite3* memoryTables_ = nullptr;
  // Keys whose stored type did not match a read, already reported in this run.
  mutable std::set<std::string, std::less<>> wrongTypeReported_;
};

// The store the game reads and writes. Set by the application at start-up and by tests;
// before that it is an in-memory store, so a read never fails.
PrefStore& preferences();
void setPreferences(PrefStore* store);

}  // namespace rb
