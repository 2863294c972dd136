#include "support/fault_folders.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <system_error>
#include <vector>

namespace ragbox::test {
namespace {

// The user and group ids of "nobody" on Debian; no file of the tests belongs to them.
constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;

std::string lastError(const char* what) {
  return std::string(what) + ": " + std::strerror(errno);
}

}  // namespace

bool privateMounts() {
  static const bool ok = [] {
    if (::unshare(CLONE_NEWNS) != 0) return false;
    // Mounts made from here on must not travel back to the namespace the process came from.
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
  }();
  return ok;
}

ReadOnlyFolder::ReadOnlyFolder(std::filesystem::path dir) : dir_(std::move(dir)) {
  std::error_code ec;
  if (::geteuid() != 0) {
    std::filesystem::permissions(
        dir_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec, ec);
    if (!ec)
      how_ = How::Permissions;
    else
      why_ = "cannot change the folder's permissions: " + ec.message();
    return;
  }
  if (privateMounts()) {
    if (::mount(dir_.c_str(), dir_.c_str(), nullptr, MS_BIND, nullptr) == 0) {
      // A bind mount takes its read-only flag only from a remount.
      if (::mount(nullptr, dir_.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0) {
        how_ = How::BindMount;
        return;
      }
      why_ = lastError("read-only remount");
      ::umount2(dir_.c_str(), MNT_DETACH);
    } else {
      why_ = lastError("bind mount");
    }
  } else {
    why_ = lastError("no mount namespace of our own");
  }
  // The unprivileged user must be able to read the folder and what is in it, as a player can
  // read their own saves.
  std::filesystem::permissions(
      dir_,
      std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
          std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
          std::filesystem::perms::others_exec,
      ec);
  if (::setegid(kNoGroup) == 0 && ::seteuid(kNobody) == 0) {
    how_ = How::Nobody;
    return;
  }
  ::setegid(0);
  why_ += "; " + lastError("acting as nobody");
}

void ReadOnlyFolder::restore() {
  switch (how_) {
    case How::None:
      break;
    case How::Permissions:
      std::filesystem::permissions(dir_, std::filesystem::perms::owner_all);
      break;
    case How::BindMount:
      ::umount2(dir_.c_str(), MNT_DETACH);
      break;
    case How::Nobody:
      // The real and saved ids are still root's, so the effective ones can go back.
      if (::seteuid(0) != 0 || ::setegid(0) != 0) std::abort();
      break;
  }
  how_ = How::None;
}

ReadOnlyFolder::~ReadOnlyFolder() {
  restore();
}

SmallDisk::SmallDisk(std::filesystem::path dir, int kilobytes) : dir_(std::move(dir)) {
  std::filesystem::create_directories(dir_);
  if (!privateMounts()) return;
  const std::string options = "size=" + std::to_string(kilobytes) + "k,mode=0755";
  mounted_ = ::mount("tmpfs", dir_.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

SmallDisk::~SmallDisk() {
  free();
  if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
}

void SmallDisk::fill() {
  if (!mounted_) {
    // Writing past the limit raises SIGXFSZ, which must fail the write instead of the process.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    savedLimit_ = limit.rlim_cur;
    limit.rlim_cur = 0;
    limited_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    return;
  }
  const std::filesystem::path filler = dir_ / "filler";
  const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (fd < 0) return;
  std::vector<char> block(4096, 'f');
  // Whole blocks first, then single bytes, until not one more byte fits.
  for (std::size_t size : {block.size(), std::size_t{1}}) {
    while (::write(fd, block.data(), size) == static_cast<ssize_t>(size)) {
    }
  }
  ::close(fd);
}

void SmallDisk::free() {
  if (limited_) {
    rlimit limit{};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = static_cast<rlim_t>(savedLimit_);
    ::setrlimit(RLIMIT_FSIZE, &limit);
    limited_ = false;
  }
  std::error_code ec;
  if (mounted_) std::filesystem::remove(dir_ / "filler", ec);
}

}  // namespace ragbox::test
