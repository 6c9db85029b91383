// What an operation on files answers: done, or why not, in one shape. A
// failure carries a kind that callers may branch on (missing, a folder,
// refused, full, ...) and the message the program prints, such as
// "<path>: <what failed>: <reason>". Nothing is thrown.
#pragma once

#include <cassert>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

namespace tolvane {

class [[nodiscard]] Status {
 public:
  enum class Code {
    kOk,
    kNotFound,      // nothing of that name, or a folder on the way missing
    kIsFolder,      // a folder where a file was wanted
    kNoPermission,  // refused: rights, a read-only file or file system
    kNoRoom,        // the disk or a quota is full
    kExists,        // the name is taken already
    kBusy,          // another run of this program holds the file
    kLocked,        // another program holds a lock on it
    kOther,         // anything else: the message says what
  };

  // Done.
  Status() = default;
  Status(Code code, std::string message) : code_(code), message_(std::move(message)) {
    assert(code != Code::kOk);
  }

  bool ok() const { return code_ == Code::kOk; }
  Code code() const { return code_; }
  bool is(Code code) const { return code_ == code; }
  // What went wrong, ready to print; "" when done.
  const std::string& message() const { return message_; }

 private:
  Code code_ = Code::kOk;
  std::string message_;
};

// A value, or the Status that says why there is none.
template <class T>
class [[nodiscard]] Result {
 public:
  template <class U = T>
    requires std::is_convertible_v<U&&, T> && (!std::is_same_v<std::decay_t<U>, Status>) &&
             (!std::is_same_v<std::decay_t<U>, Result>)
  Result(U&& value) : value_(std::forward<U>(value)) {}
  Result(Status status) : status_(std::move(status)) { assert(!status_.ok()); }

  bool ok() const { return value_.has_value(); }
  const Status& status() const { return status_; }
  // The message of a failure; "" for a value.
  const std::string& message() const { return status_.message(); }
  bool is(Status::Code code) const { return status_.is(code); }

  T& value() {
    assert(ok());
    return *value_;
  }
  const T& value() const {
    assert(ok());
    return *value_;
  }
  T& operator*() { return value(); }
  const T& operator*() const { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T value_or(T fallback) const { return ok() ? *value_ : std::move(fallback); }

 private:
  std::optional<T> value_;
  Status status_;
};

}  // namespace tolvane
