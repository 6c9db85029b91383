// A keyboard that gives the keys of a script, one a read, and then ESC for
// every read, as a keyboard does at the end of its input: the editor's
// tests drive it with one, and may keep the screen as it stood when the
// editor waited for a key after the script.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "console/console.h"
#include "support/memory_console.h"

namespace tolvane::testing {

class ScriptedKeys final : public Keyboard {
 public:
  explicit ScriptedKeys(std::vector<Key> keys = {}) : keys_(std::move(keys)) {}
  // Keeps `screen` in `waiting` at the first read past the script.
  ScriptedKeys(const MemoryConsole& screen, std::vector<Key> keys) : ScriptedKeys(std::move(keys)) {
    at_end = [this, &screen] { waiting = screen; };
  }
  ScriptedKeys(const ScriptedKeys&) = delete;
  ScriptedKeys& operator=(const ScriptedKeys&) = delete;

  Key read_key() override {
    if (auto hook = before.find(given_); hook != before.end()) hook->second();
    if (given_ < keys_.size()) return keys_[given_++];
    if (!ended_) {
      ended_ = true;
      if (at_end) at_end();
    }
    return Key::kEscape;
  }

  // `before[i]` runs just before key i is given (and, for i past the
  // script, before every ESC after it): a test changes the file system or
  // looks at the screen between two keys.
  std::map<std::size_t, std::function<void()>> before;
  // Runs once, at the first read past the script: the editor then waits
  // for a key with every scripted key done.
  std::function<void()> at_end;
  // The screen before the first ESC, when one was given to keep.
  std::optional<MemoryConsole> waiting;

 private:
  std::vector<Key> keys_;
  std::size_t given_ = 0;
  bool ended_ = false;
};

}  // namespace tolvane::testing
