// Helpers for running prog48-sim in the tests: its launch in a test's folder,
// how often a line was said, and, through the pty harness, the menu as it looks when freshly shown and
// typing an entry below its prompt.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pty_harness.h"

namespace prog48 {

inline constexpr std::string_view BANNER[3] = {
    "8748/49 programmer by Brennolux",
    "Insert MicroProcessor",
    "<W>rite <R>ead <C>ompare <Q>uit",
};
inline constexpr int ANSWER_ROW = 3;

// prog48-sim with these arguments, started in the test's folder.
inline Launch simLaunch(const TempDir& dir, std::vector<std::string> args = {}) {
  Launch launch;
  launch.program = PROG48_SIM_PATH;
  launch.args = std::move(args);
  launch.workingDirectory = dir.path();
  return launch;
}

// prog48-sim in a folder of the test's own, run to its end without a
// terminal: the end-to-end tests' usual fixture.
struct SimFolder {
  explicit SimFolder(std::string_view prefix) : dir(prefix) {}
  Launch launch(std::vector<std::string> args) const {
    Launch l = simLaunch(dir, std::move(args));
    l.stdinFrom = stdinFrom;
    return l;
  }
  DetachedResult run(std::vector<std::string> args) const { return runToEnd(launch(std::move(args)), deadline); }

  TempDir dir;
  std::chrono::milliseconds deadline = DEFAULT_DEADLINE;  // of run(args)
  std::optional<std::filesystem::path> stdinFrom;         // none: as runToEnd gives it
};

// How many times part stands in text: a line said once, not twice.
inline std::size_t countOf(std::string_view text, std::string_view part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// The menu just shown on a cleared screen, the answer line holding `typed`
// (keys already waiting when the line editor started) and the cursor behind it.
inline bool menuShown(const ScreenShot& s, std::string_view typed = "") {
  for (int r = 0; r < 3; ++r) {
    if (s.rows[static_cast<std::size_t>(r)] != BANNER[r]) return false;
  }
  return s.rows[ANSWER_ROW] == typed && s.blank(ANSWER_ROW + 1, static_cast<int>(s.rows.size())) &&
         s.cursorRow == ANSWER_ROW && s.cursorColumn == static_cast<int>(typed.size());
}

inline ::testing::AssertionResult waitMenu(PtySession& pty, std::string_view typed = "") {
  if (pty.waitForScreen([&](const ScreenShot& s) { return menuShown(s, typed); })) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "menu (answer line \"" << typed << "\") never shown:\n" << pty.screen();
}

// Waits for the prompt with the cursor at the start of the line below it, then
// types the entry and Enter.
inline ::testing::AssertionResult enter(PtySession& pty, std::string_view prompt, std::string_view entry) {
  const std::string wanted(prompt);
  const bool shown = pty.waitForScreen([&](const ScreenShot& s) {
    const int row = s.rowOf(wanted);
    return row >= 0 && s.rows[static_cast<std::size_t>(row)] == wanted && s.cursorRow == row + 1 && s.cursorColumn == 0;
  });
  if (!shown) {
    return ::testing::AssertionFailure() << "prompt \"" << prompt << "\" never shown:\n" << pty.screen();
  }
  pty.type(std::string(entry) + "\r");
  return ::testing::AssertionSuccess();
}

// At the menu: the answer, then each entry typed below its prompt.
inline ::testing::AssertionResult answerAndEnter(
    PtySession& pty, std::string_view answer,
    std::initializer_list<std::pair<std::string_view, std::string_view>> entries) {
  if (auto shown = waitMenu(pty); !shown) return shown;
  pty.type(std::string(answer) + "\r");
  for (const auto& [prompt, entry] : entries) {
    if (auto typed = enter(pty, prompt, entry); !typed) return typed;
  }
  return ::testing::AssertionSuccess();
}

// The bytes the program drew right after the echo of `entry` and its line end,
// up to its next escape sequence (the menu's screen clearing) or the end.
inline std::string drawnAfterEntry(const std::string& transcript, std::string_view entry) {
  const std::string echo = std::string(entry) + "\r\n";
  const auto at = transcript.rfind(echo);
  if (at == std::string::npos) return "<entry \"" + std::string(entry) + "\" not echoed>";
  const auto from = at + echo.size();
  const auto to = transcript.find('\x1b', from);
  return transcript.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

}  // namespace prog48
