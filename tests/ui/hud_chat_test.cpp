/*
 * Drives the chat window frame by frame and checks the game state it leaves behind. Keys and text
 * are queued by the fixture, a poll takes them in, and the call that draws the chat also does its
 * work: it edits the input line, scrolls, lays out the history and brings in IRC messages. Nothing
 * changes between frames, so each test acts, runs a frame and then looks. The IRC client, the
 * engine and the message list are globals shared by the tests and the chat code.
 */
#include "HUDFixture.h"

#include "core/BitmapFont.h"
#include "net/IRC.h"
#include "game/ChatWindow.h"

namespace {

class ChatWindowTest : public HUDTest {
 protected:
  void Frame() {
    // The poll must come first so that a key pressed just before is seen in this same frame.
    PollInput();
    RenderChatMessages(*game, 5, 140, 213, 55);
  }
  void TearDown() override {
    // The client is global; left in place, its messages would be piped into the next test's chat.
    IRCClient().reset();
    HUDTest::TearDown();
  }
};

TEST_F(ChatWindowTest, EnterWithEmptyInputClosesAndHandsAnEmptyLine) {
  // A marker that is neither empty nor typed, so the empty line below proves that Enter wrote it.
  TChatMessage::LastInput = "untouched";
  game->_chatWindowInvisible = 0;
  Press(SDL_SCANCODE_RETURN);
  Frame();
  EXPECT_EQ(game->_chatWindowInvisible, 1);
  EXPECT_EQ(TChatMessage::LastInput, "");
}

TEST_F(ChatWindowTest, TypedMarkupIsShownLiterally) {
  game->_chatWindowInvisible = 0;
  Type("[c=255,0,0]hi");
  Frame();
  EXPECT_EQ(game->_chatInput, EscapeBBCode("[c=255,0,0]hi"));
  EXPECT_EQ(game->_chatInput.find('['), std::string::npos);
  Press(SDL_SCANCODE_BACKSPACE);
  Frame();
  // One backspace takes off one typed character, the "i", and leaves the escaped brackets whole.
  EXPECT_EQ(game->_chatInput, EscapeBBCode("[c=255,0,0]h"));
}

TEST_F(ChatWindowTest, HistoryIsNewestFirstAndReadingOlderLinesIsNotJumped) {
  for (int i = 0; i < 12; ++i) TChatMessage::Create("line " + std::to_string(i), -1, -1, TChatMessage::ACTION_PLAIN);
  Frame();
  ASSERT_FALSE(game->_chatMessageLines.empty());
  EXPECT_NE(game->_chatMessageLines.front().find("line 11"), std::string::npos);
  // At the newest lines a new message keeps the view there.
  TChatMessage::Create("newer", -1, -1, TChatMessage::ACTION_PLAIN);
  Frame();
  EXPECT_EQ(game->_chatScrollOffset, 0);
  // Scrolled up more than 32 pixels: the view moves with the new line.
  game->_chatScrollOffset = 40;
  TChatMessage::Create("newest", -1, -1, TChatMessage::ACTION_PLAIN);
  Frame();
  EXPECT_GT(game->_chatScrollOffset, 40);
}

TEST_F(ChatWindowTest, IRCLinesArePipedOnceAndLabelled) {
  IRCClient() = std::make_shared<TIRCBot>();
  auto add = [](const std::string& from, const std::string& text, int force) {
    auto m = std::make_shared<TIRCMessage>();
    m->FromUser = from;
    m->Message = text;
    m->MsgType = 2;
    m->ForcePipe = force;
    IRCClient()->Messages.push_back(m);
  };
  auto engine = std::make_shared<TGameEngine>();
  GameEngine = engine;
  engine->Config().IRC_Pipe = 0;
  add("alice", "hello lobby", 0);
  add("Server", "maintenance at noon", 1);
  // Two frames, to show that a line is taken once. With piping off just the forced line passes,
  // under the plain name "IRC".
  Frame();
  Frame();
  ASSERT_EQ(TChatMessage::Messages.size(), 1u);
  EXPECT_EQ(TChatMessage::Messages.front()->Username, "IRC");
  engine->Config().IRC_Pipe = 1;
  add("bob", "anyone up? [c=255,0,0]", 0);
  Frame();
  // Two and not three: alice's line was passed over while piping was off and is not fetched
  // afterwards.
  ASSERT_EQ(TChatMessage::Messages.size(), 2u);
  EXPECT_EQ(TChatMessage::Messages.front()->Username, "IRC - bob");
  // A user's markup is drawn as the text it is.
  EXPECT_EQ(TChatMessage::Messages.front()->Message, EscapeBBCode("anyone up? [c=255,0,0]"));
  GameEngine = nullptr;
}

TEST_F(ChatWindowTest, ScrollingStaysWithinTheHistory) {
  for (int i = 0; i < 30; ++i) TChatMessage::Create("line " + std::to_string(i), -1, -1, TChatMessage::ACTION_PLAIN);
  BindKey(38, "up");
  BindKey(40, "down");
  game->_chatWindowInvisible = 0;
  Frame();
  Hold(SDL_SCANCODE_UP, true);
  // Far more frames than the history needs, so the view is pushed against its limit in both
  // directions.
  for (int i = 0; i < 500; ++i) Frame();
  Hold(SDL_SCANCODE_UP, false);
  const int top = game->_chatScrollOffset;
  EXPECT_GT(top, 0);
  Hold(SDL_SCANCODE_DOWN, true);
  for (int i = 0; i < 500; ++i) Frame();
  Hold(SDL_SCANCODE_DOWN, false);
  EXPECT_EQ(game->_chatScrollOffset, 0);
}

// "W" and "S" move a player, but in the chat line they are letters.
TEST_F(ChatWindowTest, LettersBoundToMovesAreTypedNotScrolled) {
  for (int i = 0; i < 30; ++i) TChatMessage::Create("line " + std::to_string(i), -1, -1, TChatMessage::ACTION_PLAIN);
  BindKey(87, "up");
  BindKey(83, "down");
  game->_chatWindowInvisible = 0;
  Frame();
  // SDL reports a key and the text it makes as separate events, so each stroke has to supply both.
  struct Stroke {
    int scancode;
    const char* text;
  } strokes[] = {{SDL_SCANCODE_W, "w"}, {SDL_SCANCODE_S, "s"}, {SDL_SCANCODE_W, "w"}};
  for (const Stroke& k : strokes) {
    Hold(k.scancode, true);
    Type(k.text);
    // The key stays down for 20 frames but its text comes once, so the letter must appear once and
    // the view must not scroll.
    for (int i = 0; i < 20; ++i) Frame();
    Hold(k.scancode, false);
  }
  EXPECT_EQ(game->_chatInput, "wsw");
  EXPECT_EQ(game->_chatScrollOffset, 0);
}

// "T" opens the chat; a "t" typed into the line, or into the console, is
// text there and must not open the chat again afterwards.
TEST_F(ChatWindowTest, ATypedSayLetterDoesNotReopenTheChat) {
  auto engine = std::make_shared<TGameEngine>();
  GameEngine = engine;
  BindKey(KeyFromIdent("T"), "say");
  struct Case {
    const char* name;
    bool console;
  } cases[] = {{"sent chat line", false}, {"console line", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (int i = 0; i < 3; ++i) Frame();
    if (c.console) {
      engine->_inputDisabled = 1;  // the console holds the keyboard
    } else {
      Press(SDL_SCANCODE_T);
      // The press that opens the chat brings its own "t" as text. It must not land in the line, or
      // the result would be "ttht" instead of "tht".
      Type("t");
      Frame();
      Frame();
      ASSERT_EQ(game->_chatWindowInvisible, 0);
    }
    for (const char* letter : {"t", "h", "t"}) {
      // The say key is pressed for every letter, even the "h", so three presses are there to
      // reopen the chat if they were remembered.
      Press(SDL_SCANCODE_T);
      Type(letter);
      Frame();
    }
    if (c.console) {
      engine->_inputDisabled = 0;
      Frame();
    } else {
      EXPECT_EQ(game->_chatInput, "tht");
      Press(SDL_SCANCODE_RETURN);
      Frame();
    }
    // Idle frames give a leftover press the chance to open the chat before the check.
    for (int i = 0; i < 5; ++i) Frame();
    EXPECT_EQ(game->_chatWindowInvisible, 1);
    EXPECT_EQ(engine->_inputDisabled, 0);
  }
  // The key itself still opens it.
  Press(SDL_SCANCODE_T);
  Frame();
  Frame();
  EXPECT_EQ(game->_chatWindowInvisible, 0);
  GameEngine = nullptr;
}

}  // namespace
