#include "console/cp437.h"

#include <cstdlib>
#include <iterator>
#include <optional>
#include <string>

#include <gtest/gtest.h>

namespace tolvane {
namespace {

TEST(Cp437, ShowsTheConsoleGlyphs) {
  EXPECT_EQ(U'\u25BA', cp437_to_unicode(16));
  EXPECT_EQ(U'\u25C4', cp437_to_unicode(17));
  EXPECT_EQ(U'A', cp437_to_unicode('A'));
  EXPECT_EQ(U'\u2302', cp437_to_unicode(127));
  EXPECT_EQ(U'\u00C7', cp437_to_unicode(128));
  EXPECT_EQ(U'\u2591', cp437_to_unicode(176));
  EXPECT_EQ(U'\u03B1', cp437_to_unicode(224));
  EXPECT_EQ(U'\u00A0', cp437_to_unicode(255));
  EXPECT_EQ("J\xC3\xBCrgen Wei\xC3\x9F", cp437_to_utf8("J\x81rgen Wei\xE1"));
  EXPECT_EQ("\xE2\x96\xBA", cp437_to_utf8("\x10"));
  // An escape byte in a name becomes a glyph, never a terminal command.
  EXPECT_EQ("\xE2\x86\x90[2J", cp437_to_utf8("\x1B[2J"));
}

// The locale variables as they were, put back when the test ends, so that
// the tests after it see the environment they were started in.
class SavedLocale {
 public:
  SavedLocale() {
    for (std::size_t i = 0; i < std::size(kNames); ++i)
      if (const char* value = std::getenv(kNames[i])) saved_[i] = value;
  }
  ~SavedLocale() {
    for (std::size_t i = 0; i < std::size(kNames); ++i) {
      if (saved_[i])
        setenv(kNames[i], saved_[i]->c_str(), 1);
      else
        unsetenv(kNames[i]);
    }
  }

 private:
  static constexpr const char* kNames[] = {"LC_ALL", "LC_CTYPE", "LANG"};
  std::optional<std::string> saved_[std::size(kNames)];
};

TEST(Cp437, LocaleDecidesUtf8) {
  SavedLocale saved;
  struct Case {
    const char* lc_all;
    const char* lang;
    bool utf8;
  };
  for (Case c : {Case{"", "en_US.UTF-8", true}, Case{"C", "en_US.UTF-8", false},
                 Case{"de_DE.utf8", "C", true}, Case{"", "", false}}) {
    setenv("LC_ALL", c.lc_all, 1);
    unsetenv("LC_CTYPE");
    setenv("LANG", c.lang, 1);
    EXPECT_EQ(c.utf8, locale_is_utf8()) << c.lc_all << " / " << c.lang;
  }
}

// A user name holding escape sequences must not clear the sysop's screen
// or retitle the window.
TEST(Cp437, ConsoleTextNeverPassesControlBytes) {
  const std::string name = "J\x81rgen \x1b[2J\x1b]0;owned\x07\x9b" "1m\x7f";
  EXPECT_EQ("J\xc3\xbcrgen \xe2\x86\x90[2J\xe2\x86\x90]0;owned\xe2\x80\xa2\xc2\xa2" "1m\xe2\x8c\x82",
            console_text(name, true));
  EXPECT_EQ("J?rgen ?[2J?]0;owned??1m?", console_text(name, false));
  EXPECT_EQ("Ole Brandt \xe9", console_text("Ole Brandt \xe9", false));
}

}  // namespace
}  // namespace tolvane
