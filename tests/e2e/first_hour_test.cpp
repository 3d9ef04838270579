// What a new player meets in the first hour, played by the shipped programs
// as the other whole-match suites play them (a master server, a dedicated
// server on a free port and a client in an Xvfb display of its own, each in
// a temporary folder): the chat line that holds the chat key's letter.
#include <gtest/gtest.h>

#include "support/MatchPrograms.h"

namespace {

using namespace fixtures;

class FirstHourMatch : public MatchPrograms {
 protected:
  // One player joined the depot and in play (the health bar shows).
  TClient& PlayerInTheDepot() {
    StartServer();
    TClient& a = StartClient();
    if (HasFatalFailure()) return a;
    CreateProfile(a, "nico", "pilot7");
    if (HasFatalFailure()) return a;
    EXPECT_TRUE(WaitFor([&] { return Joined(a); }, 60000)) << "the client did not join";
    EXPECT_TRUE(WaitFor(
        [&] {
          PixmapRef w = a.Window();
          return w && HealthBarShown(a, *w);
        },
        90000))
        << "no health bar";
    Sleep(1000);
    return a;
  }
};

// "T" opens the chat; a line with a "t" in it is sent with Return, and the
// chat stays shut: the next walk moves the avatar (the camera follows it).
TEST_F(FirstHourMatch, AChatLineWithTheChatKeysLetterLeavesTheChatShutAndTheAvatarWalks) {
  TClient& a = PlayerInTheDepot();
  if (HasFailure()) return;
  a.x->FocusLargestWindow();
  Press(a, "t", 600);
  TypeSlowly(a, "that");
  Press(a, "Return", 800);
  PixmapRef before = MapView(*a.Window());
  a.x->Tap("d", 800);
  Sleep(500);
  EXPECT_GT(Changed(*before, *MapView(*a.Window())), 0.001) << "the avatar did not move: the chat took the keys";
}

}  // namespace
