#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

namespace rb {

// The saved state of a running game at one step, as raw bytes: what a rollback keeps for each
// step of its window and puts back when a late input shows the game took a wrong turn. The
// bytes never leave the process that wrote them (pointers are not written, but layouts are
// this build's own), so they are no file format and carry no version.
class StateWriter {
 public:
  explicit StateWriter(std::vector<std::uint8_t>& out) : out_(out) {}

  template <typename T>
  void put(const T& value) {
    // Plain values: vectors and matrices with their own copy constructors are still just
    // numbers, so only what owns memory is kept out.
    static_assert(std::is_trivially_destructible_v<T>, "only plain values are written as bytes");
    const std::size_t at = out_.size();
    out_.resize(at + sizeof(T));
    std::memcpy(out_.data() + at, static_cast<const void*>(&value), sizeof(T));
  }
  void putString(const std::string& text) {
    put(static_cast<std::uint32_t>(text.size()));
    out_.insert(out_.end(), text.begin(), text.end());
  }
  template <typename T>
  void putVector(const std::vector<T>& values) {
    static_assert(std::is_trivially_destructible_v<T>, "only plain values are written as bytes");
    put(static_cast<std::uint32_t>(values.size()));
    const std::size_t at = out_.size();
    out_.resize(at + values.size() * sizeof(T));
    if (!values.empty())
      std::memcpy(out_.data() + at, static_cast<const void*>(values.data()), values.size() * sizeof(T));
  }
  template <typename... T>
  void putAll(const T&... values) {
    (put(values), ...);
  }
  std::size_t size() const { return out_.size(); }

 private:
  std::vector<std::uint8_t>& out_;
};

// Reads what a StateWriter wrote, in the same order. A read past the end, or a count that does
// not fit in what is left, sets the failed flag and leaves the value as it was, so a restore
// that does not match its save is refused instead of reading beyond the buffer.
class StateReader {
 public:
  StateReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  explicit StateReader(const std::vector<std::uint8_t>& bytes)
      : StateReader(bytes.data(), bytes.size()) {}

  template <typename T>
  bool get(T& value) {
    static_assert(std::is_trivially_destructible_v<T>, "only plain values are read as bytes");
    if (failed_ || size_ - at_ < sizeof(T)) return fail();
    std::memcpy(static_cast<void*>(&value), data_ + at_, sizeof(T));
    at_ += sizeof(T);
    return true;
  }
  template <typename T>
  T take() {
    T value{};
    get(value);
    return value;
  }
  bool getString(std::string& text) {
    std::uint32_t n = 0;
    if (!get(n) || size_ - at_ < n) return fail();
    text.assign(reinterpret_cast<const char*>(data_ + at_), n);
    at_ += n;
    return true;
  }
  template <typename T>
  bool getVector(std::vector<T>& values) {
    std::uint32_t n = 0;
    if (!get(n) || (size_ - at_) / sizeof(T) < n) return fail();
    values.resize(n);
    if (n) std::memcpy(static_cast<void*>(values.data()), data_ + at_, n * sizeof(T));
    at_ += n * sizeof(T);
    return true;
  }
  template <typename... T>
  bool getAll(T&... values) {
    (get(values), ...);
    return !failed_;
  }
  bool fail() {
    failed_ = true;
    return false;
  }
  bool failed() const { return failed_; }
  bool atEnd() const { return at_ == size_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
  bool failed_ = false;
};

}  // namespace rb
