#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

struct sqlite3;

namespace rb {

// The persistent key-value preference store: ints and strings by key, a default per read,
// writes held in memory until a flush, and a flush that is one durable transaction.
class PrefStore {
 public:
  // Opens or creates the store file. This never fails: a file that is not a readable store is
  // moved aside (its new name is kept in setAsidePath()) and the store starts empty; a folder
  // that cannot be written leaves the store working in memory only. Both are logged as errors.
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

  // Writes every change since the last flush in one transaction. Returns false, with an error
  // logged, when the disk refuses; the values stay in memory and a later flush tries again.
  bool flush();
  bool dirty() const { return !pending_.empty(); }

  bool persistent() const { return db_ != nullptr; }
  const std::filesystem::path& file() const { return file_; }
  const std::optional<std::filesystem::path>& setAsidePath() const { return setAside_; }

 private:
  using Value = std::variant<int, std::string>;
  // Opens the file for writing, moving a bad file aside first; false leaves the store in memory.
  bool open();
  // Reads every stored value into memory, except keys changed since the last flush.
  bool load(sqlite3* db);
  // Reads a store that cannot be opened for writing, so its values still serve this run.
  void loadReadOnly();
  // Writes pending_ in one transaction; returns an SQLite result code and, on failure, says why.
  int writePending(std::string& why);
  void close();
  bool setAsideCorrupt(std::string_view why);
  bool moveOrphanWal();

  std::filesystem::path file_;
  sqlite3* db_ = nullptr;
  std::map<std::string, Value, std::less<>> values_;
  // Keys changed since the last flush; a key mapped to nothing was deleted.
  std::map<std::string, std::optional<Value>, std::less<>> pending_;
  std::optional<std::filesystem::path> setAside_;
  bool loadedFromDisk_ = false;
};

// The store the game reads and writes. Set by the application at start-up and by tests;
// before that it is an in-memory store, so a read never fails.
PrefStore& preferences();
void setPreferences(PrefStore* store);

}  // namespace rb
