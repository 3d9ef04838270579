/*
 * Runs the message box through its life: opening splits the text into lines, and each update then
 * moves the box from opening to opened, types characters by the clock, answers the interact key
 * and finally closes. Long texts are shown in windows of up to three new lines. The tests move a
 * fake clock and read the shown text, the typed count and the sounds played, so the order of
 * update, poll and clock in a tick matters.
 */
#include "HUDFixture.h"

#include "game/ChatWindow.h"
#include "game/MessageBox.h"

namespace {

class HUDMessageBoxTest : public HUDTest {
 protected:
  // Ticks of 16 ms until the box is open.
  void OpenFully() {
    for (int i = 0; i < 20 && game->_messageBoxState != MESSAGE_BOX_OPENED; ++i) Step();
    ASSERT_EQ(game->_messageBoxState, MESSAGE_BOX_OPENED);
  }
  // One tick: the box's update, then the next poll of the input.
  void Step(int ms = 16) {
    UpdateMessageBox(*game);
    PollInput();
    clock->Advance(ms);
  }
  // The hit is set before the tick, and the tick updates the box before it polls, so the update
  // sees the hit while it is fresh.
  void Interact() {
    HitAction("interact");
    Step();
  }
  void TypeAll() {
    auto& st = HUDState(*game);
    // The text holds only the lines shown so far, so typing stops at the end of each window and
    // waits for a press.
    for (int i = 0; i < 2000 && st.MessageBoxCharIndex < int(st.MessageBoxText.size()); ++i) Step();
  }
};

TEST_F(HUDMessageBoxTest, SevenLinesTakeThreePressesThenClose) {
  OpenMessageBox(*game, "one~ntwo~nthree~nfour~nfive~nsix~nseven", -1, nullptr, -1);
  EXPECT_EQ(CountSound("open.wav"), 1);
  EXPECT_EQ(HUDState(*game).MessageBoxLines.size(), 7u);
  // The text grows from window to window: three lines, then six, then all seven. The third press
  // finds nothing more to show and closes the box.
  EXPECT_EQ(HUDState(*game).MessageBoxText, "one\ntwo\nthree");
  OpenFully();
  TypeAll();
  Interact();
  EXPECT_EQ(HUDState(*game).MessageBoxText, "one\ntwo\nthree\nfour\nfive\nsix");
  EXPECT_EQ(CountSound("next.wav"), 1);
  TypeAll();
  Interact();
  EXPECT_EQ(HUDState(*game).MessageBoxText, "one\ntwo\nthree\nfour\nfive\nsix\nseven");
  TypeAll();
  EXPECT_EQ(game->_messageBoxState, MESSAGE_BOX_OPENED);
  Interact();
  EXPECT_EQ(game->_messageBoxState, MESSAGE_BOX_CLOSING);
  EXPECT_EQ(CountSound("close.wav"), 1);
  for (int i = 0; i < 20; ++i) Step();
  EXPECT_EQ(IsMessageBoxOpen(*game), 0);
}

TEST_F(HUDMessageBoxTest, InteractWhileTypingShowsTheWholeWindow) {
  OpenMessageBox(*game, "a somewhat longer line", -1, nullptr, -1);
  OpenFully();
  // The line has 22 characters at about 40 ms each, so typing is far from done when the key is
  // hit.
  Interact();
  EXPECT_EQ(HUDState(*game).MessageBoxCharIndex, int(HUDState(*game).MessageBoxText.size()));
  EXPECT_EQ(game->_messageBoxState, MESSAGE_BOX_OPENED);
}

TEST_F(HUDMessageBoxTest, TenCharactersTakeAboutFourHundredMillisecondsAndFiveSounds) {
  OpenMessageBox(*game, "abcdefghij", -1, nullptr, -1);
  OpenFully();
  sounds.clear();
  const int start = MilliSecs();
  // Counting starts now, so time spent opening does not shorten the first character's wait.
  HUDState(*game).MessageBoxCharTimer = start;
  auto& st = HUDState(*game);
  while (st.MessageBoxCharIndex < 10) {
    UpdateMessageBox(*game);
    // Ticks of 1 ms keep the measurement fine; with 16 ms ticks each 40 ms wait would stretch to
    // 48.
    clock->Advance(1);
  }
  const int took = MilliSecs() - start;
  EXPECT_GE(took, 400);
  EXPECT_LE(took, 420);
  // One sound for every two characters.
  EXPECT_EQ(CountSound("char.wav"), 5);
}

TEST_F(HUDMessageBoxTest, AutoCloseIgnoresInteractAndClosesMidTyping) {
  OpenMessageBox(*game, "one~ntwo~nthree~nfour", -1, nullptr, 300);
  OpenFully();
  Interact();
  EXPECT_LT(HUDState(*game).MessageBoxCharIndex, int(HUDState(*game).MessageBoxText.size()));
  // The first window has 13 characters, about 520 ms of typing, so closing after 300 ms falls in
  // the middle of it.
  for (int i = 0; i < 40 && game->_messageBoxState == MESSAGE_BOX_OPENED; ++i) Step();
  EXPECT_EQ(game->_messageBoxState, MESSAGE_BOX_CLOSING);
  EXPECT_GE(MilliSecs(), HUDState(*game).MessageBoxAutoCloseTimer);
  EXPECT_LT(HUDState(*game).MessageBoxCharIndex, int(HUDState(*game).MessageBoxText.size()));
}

TEST_F(HUDMessageBoxTest, BothLineBreakFormsSplitLines) {
  // The second text holds a backslash and the letter n as two characters, not a real line break.
  for (const char* text : {"left~nright", "left\\nright"}) {
    OpenMessageBox(*game, text, 1, nullptr, -1);
    ASSERT_EQ(HUDState(*game).MessageBoxLines.size(), 2u) << text;
    EXPECT_EQ(HUDState(*game).MessageBoxLines[1], "right");
  }
}

TEST_F(HUDMessageBoxTest, MapDisposalClosesAtOnce) {
  OpenMessageBox(*game, "hello", -1, nullptr, -1);
  game->DisposeMap();
  EXPECT_EQ(IsMessageBoxOpen(*game), 0);
}

// The chat window glides up as the box opens (no jump), keeps its
// input strip above the box while it is open and comes back as it closes.
TEST_F(HUDMessageBoxTest, TheChatRisesWithTheBoxAndComesBack) {
  const float rest = ChatWindowY(*game);
  OpenMessageBox(*game, "one~ntwo", -1, nullptr, -1);
  float last = rest;
  for (int i = 0; i < 20 && game->_messageBoxState != MESSAGE_BOX_OPENED; ++i) {
    Step();
    const float y = ChatWindowY(*game);
    EXPECT_LE(y, last) << "tick " << i;
    // Smaller y is higher on the screen. A step of 8 pixels or more in one tick would be the jump
    // this test rules out.
    EXPECT_LT(last - y, 8) << "tick " << i;
    last = y;
  }
  ASSERT_EQ(game->_messageBoxState, MESSAGE_BOX_OPENED);
  const float open = ChatWindowY(*game);
  // The chat window is 55 high, so this is its lower edge.
  EXPECT_LT(open + 55, MessageBoxTop(*game));
  CloseMessageBox(*game);
  last = open;
  for (int i = 0; i < 20 && game->_messageBoxState != MESSAGE_BOX_CLOSED; ++i) {
    Step();
    const float y = ChatWindowY(*game);
    EXPECT_GE(y, last) << "tick " << i;
    last = y;
  }
  EXPECT_EQ(ChatWindowY(*game), rest);
}

}  // namespace
