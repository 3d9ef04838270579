// The shipped client's log-in form while our master server is slow to
// answer: the master server is stopped (SIGSTOP) just before "Confirm" and
// let go again after a while, as a loaded machine delays its answer.
#include <gtest/gtest.h>

#include <signal.h>

#include <string>

#include "support/MatchPrograms.h"

namespace {

using namespace fixtures;

class CoopMatchLogIn : public MatchPrograms {
 protected:
  // Fills the log-in form up to its focused "Confirm"; the settled picture
  // of the form, null when the form never showed.
  PixmapRef FillTheForm(TClient& c, const std::string& user, const std::string& password) {
    return FillLogInForm(c, user, password) ? Settled(c) : nullptr;
  }
  // Looks at the window every half second for ms: false when it was ever
  // black (a drawn menu has dozens of colours).
  static bool NeverBlack(TClient& c, int ms) {
    bool drawn = true;
    for (int t = 0; t < ms; t += 500) {
      Sleep(500);
      PixmapRef w = c.Window();
      drawn = drawn && w && Colours(*w) > 20;
    }
    return drawn;
  }
  static int LogIns(TClient& c) { return CountContaining(c.Log(), "Logged in as 'nico'"); }

  // Freezes the master server for frozenMs from the form's "Confirm" on;
  // answered: its answer then still comes within the form's wait.
  void ConfirmWhileFrozen(int frozenMs, bool answered) {
    ASSERT_TRUE(master->Account("nico", "pilot7"));
    TClient& c = StartClient(false);
    PixmapRef form = FillTheForm(c, "nico", "pilot7");
    ASSERT_TRUE(form) << "no log-in form";
    const int pid = master->Process()->Pid();
    ASSERT_EQ(kill(pid, SIGSTOP), 0);
    Press(c, "space", 0);
    const bool drawn = NeverBlack(c, frozenMs);
    ASSERT_EQ(kill(pid, SIGCONT), 0);
    EXPECT_TRUE(drawn) << "the window went black while the client waited";
    if (!answered) {
      // The answer of the first request reaches a client that gave up on it:
      // it answers no later request, and the form stays as it was.
      EXPECT_TRUE(NeverBlack(c, 3000)) << "the window went black after the wait";
      EXPECT_EQ(LogIns(c), 0) << "an answer that came too late logged in";
      EXPECT_LT(Changed(*form, *Settled(c)), 0.02) << "the form did not stay";
      Press(c, "space", 0);
    }
    EXPECT_TRUE(WaitFor([&] { return LogIns(c) == 1; }, 30000)) << "no log-in";
    EXPECT_TRUE(WaitFor([&] { return Changed(*form, *c.Window()) > 0.05; }, 10000)) << "no message";
    EXPECT_TRUE(NeverBlack(c, 1500)) << "the window went black after the log-in";
  }
};

// The answer comes 3 s late: the window shows the form all along and the
// late answer logs in.
TEST_F(CoopMatchLogIn, ALateAnswerLogsInAndTheWindowStaysDrawn) { ConfirmWhileFrozen(3000, true); }

// The answer comes only after the form gave up waiting (10 s): the form
// stays, drawn, and the next "Confirm" logs in with its own answer.
TEST_F(CoopMatchLogIn, AnAnswerAfterTheWaitIsNoOnesAndConfirmingAgainLogsIn) { ConfirmWhileFrozen(12500, false); }

}  // namespace
