// The staged console configuration script: every key it names exists in the
// key-name table, and every action the game reads is bound.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/Input.h"

namespace {

// A missing file yields an empty list, which the caller has to check for. Splitting on whitespace
// also drops a trailing carriage return that binary mode keeps, and the w.empty() test must come
// first because a blank line has no w[0].
std::vector<std::vector<std::string>> ScriptLines() {
  std::ifstream in(std::string(ROTFALL_BINARY_DIR) + "/game/cfg/console.cfg", std::ios::binary);
  std::vector<std::vector<std::string>> lines;
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    if (!w.empty() && w[0][0] != ';') lines.push_back(w);
  }
  return lines;
}

TEST(ConsoleConfig, BindsEveryActionToKnownKeys) {
  std::vector<std::vector<std::string>> lines = ScriptLines();
  ASSERT_FALSE(lines.empty()) << "no staged cfg/console.cfg";
  std::map<std::string, int> bound;  // action -> bindings
  std::map<int, std::string> byKey;
  for (const auto& w : lines) {
    std::string command = w[0];
    std::transform(command.begin(), command.end(), command.begin(), ::tolower);
    if (command == "unbindall") continue;
    ASSERT_EQ(command, "bind") << "unexpected command " << w[0];
    ASSERT_GE(w.size(), 3u);
    int key = KeyFromIdent(w[1]);
    EXPECT_NE(key, 0) << "unknown key " << w[1];
    std::string action = w[2];
    // Joins the remaining words with single spaces, so "bind KEY console weaponslot 0" gives the
    // action "console weaponslot 0", spelled as in the list below. Only the command was
    // lowercased, so actions must match that list's case.
    for (size_t i = 3; i < w.size(); ++i) action += " " + w[i];
    // emplace keeps the first action and reports false on a repeat. The map is keyed by code, so
    // two names for one key clash too, as do two unknown names, both being 0.
    EXPECT_TRUE(byKey.emplace(key, action).second) << w[1] << " is bound twice";
    ++bound[action];
  }
  for (const char* action : {"up", "down", "left", "right", "fire", "altfire", "interact", "strafe", "escape", "say",
                             "voteyes", "voteno", "openconsole", "scrollconsoleup", "scrollconsoledown",
                             "console cycleweaponforward", "console cycleweaponbackward", "console weaponslot 0"})
    EXPECT_GT(bound[action], 0) << action << " has no key";
}

}  // namespace
