#pragma once

#include <filesystem>
#include <string>

// Folders that fail the way a player's device can: read-only, or on a disk that is full. As
// root (which CI is) permissions mean nothing, so these use a mount namespace of the test
// process's own, where a mount is seen by this process and its children only and goes when it
// ends, or else an unprivileged user; a test skips only when neither is possible.
namespace ragbox::test {

// True once this process has a mount namespace of its own, so that mounts made by the helpers
// below stay private to it. Tried once; false where the process may not have one.
bool privateMounts();

// Makes a folder read-only for this process until the object goes (or restore() is called):
// through its permissions for an ordinary user, through a read-only bind mount onto itself for
// root, or, for a root that may not mount, by acting as the user "nobody" meanwhile.
class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(std::filesystem::path dir);
  ~ReadOnlyFolder();
  ReadOnlyFolder(const ReadOnlyFolder&) = delete;
  ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

  // False when no way worked; why() then says why, for GTEST_SKIP.
  bool active() const { return how_ != How::None; }
  const std::string& why() const { return why_; }
  // Makes the folder writable again now.
  void restore();

 private:
  enum class How { None, Permissions, BindMount, Nobody };
  std::filesystem::path dir_;
  How how_ = How::None;
  std::string why_;
};

// A small disk mounted on a folder, which fill() makes full and free() gives room again.
// Where mounting is not possible, fill() instead limits the size of every file this process
// writes to nothing, so every write fails as it would on a full disk.
class SmallDisk {
 public:
  SmallDisk(std::filesystem::path dir, int kilobytes);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool mounted() const { return mounted_; }
  void fill();
  void free();

 private:
  std::filesystem::path dir_;
  bool mounted_ = false;
  bool limited_ = false;
  unsigned long long savedLimit_ = 0;
};

}  // namespace ragbox::test
