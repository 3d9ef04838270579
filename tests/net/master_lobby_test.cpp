// Matchmaking lobbies of the shipped master server, driven by guests over
// real sockets: what the master server says of a lobby its members leave.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "net/MasterMessages.h"
#include "platform/TempDir.h"
#include "support/MasterServerProcess.h"
#include "tests/net/RawPeer.h"

namespace {

class MasterLobbyTest : public TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    // The allocator scribbles over what is freed (no per-thread cache): a
    // lobby read after it was freed shows, instead of reading as it was.
    master = std::make_unique<fixtures::MasterServerProcess>(
        std::vector<std::string>{"--db", root + "/master.db", "--log", root + "/master.log"},
        std::vector<std::string>{"env", "GLIBC_TUNABLES=glibc.malloc.tcache_count=0:glibc.malloc.perturb=165"});
    ASSERT_GT(master->Port(), 0);
  }
  void TearDown() override {
    master.reset();
    TempDirTest::TearDown();
  }
  std::vector<std::string> LogLines() {
    std::vector<std::string> lines;
    std::ifstream in(root + "/master.log");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  int Count(const std::string& text) {
    int n = 0;
    for (const std::string& line : LogLines()) n += line.find(text) != std::string::npos;
    return n;
  }
  // Waits until the master server's log holds at least n lines with text;
  // false at once when the master server has ended.
  bool LogUntil(const std::string& text, int n) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (Count(text) < n) {
      if (std::chrono::steady_clock::now() >= end || !master->Process()->Status()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  std::unique_ptr<fixtures::MasterServerProcess> master;
};

// Both members of a lobby go at once: the lobby is closed for want of
// members before they are let go, so the last one let go held it last. The
// master server reports each leave with the lobby's own map and lives on.
TEST_F(MasterLobbyTest, GuestsLeavingTogetherLeaveTheLobbyWhole) {
  // Longer than a short string's room: its letters live apart from the lobby.
  const std::string map = "The Long Abandoned Warehouse District";
  const std::string normalised = "thelongabandonedwarehousedistrict";
  const int rounds = 20;
  for (int round = 0; round < rounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<fixtures::RawPeer> guests;
    for (const char* from : {"127.0.0.31", "127.0.0.32"}) {
      guests.push_back(fixtures::RawPeer::To(master->Port(), from));
      ASSERT_TRUE(guests.back().Socket());
      TMatchmakingStartMessage start;
      start.Map = map;
      start.MinPlayers = 3;  // the lobby keeps gathering
      start.MaxPlayers = 4;
      guests.back().Send(start);
    }
    for (auto& g : guests) {
      std::shared_ptr<TMatchmakingStatusMessage> status;
      do status = g.NextOf<TMatchmakingStatusMessage>(10000);
      while (status && status->CurrentPlayers < 2);
      ASSERT_TRUE(status) << "a guest never heard of a lobby of two";
    }
    // The lobbies' pass runs at most every 10 ms: a leave well after the
    // last one meets a pass that finds the lobby empty before the two are
    // let go. (Sooner, they are let go first; that way is sound too.)
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    for (auto& g : guests) g.Socket()->Close();
    ASSERT_TRUE(LogUntil("' left lobby.", 2 * (round + 1)))
        << "the master server " << (master->Process()->Status() ? "runs on" : "has ended");
    ASSERT_TRUE(LogUntil("Closing lobby.", round + 1));
  }
  int leaves = 0;
  for (const std::string& line : LogLines()) {
    if (line.find("' left lobby.") == std::string::npos) continue;
    ++leaves;
    EXPECT_NE(line.find("left lobby. Map:'" + normalised + "'"), std::string::npos) << line;
  }
  EXPECT_EQ(leaves, 2 * rounds);
  EXPECT_TRUE(master->Process()->Status()) << "the master server ended";
}

}  // namespace
