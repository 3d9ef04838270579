// The network game's chat: the lines this machine shows, what the local
// player types, and the routing of a line through the server.
//
// A client's line goes to the server as packet 7 and shows at once on the
// sender's screen; the server passes it on to every addressed client but
// the speaker. The chat window draws TChatMessage::Messages (newest first,
// at most 20) with GetDisplayText, and hands typed lines to ParseChat:
//
//   TChatMessage::ParseChat("/msg Alice  see you");   // private line to Alice
//   SendNetworkChat("Bob joined the game.", -1, -1, TChatMessage::ACTION_PLAIN);
//
// The network service calls SendNetworkChat for TNetwork::SendChat,
// RecieveChatFromClient for packet 7 on the server and RecieveChat for
// packet 7 on a client.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "net/Packet.h"
#include "platform/Object.h"
#include "platform/Stream.h"

class TChatMessage;
using ChatMessageRef = std::shared_ptr<TChatMessage>;

class TChatMessage : public TObject {
  RF_CLASS(TChatMessage, TObject)
 public:
  static constexpr int ACTION_NORMAL = 0;  // a spoken line
  static constexpr int ACTION_ACTION = 1;  // an emote
  static constexpr int ACTION_PLAIN = 2;   // a notice without a speaker
  static constexpr int CHAT_FADE_DELAY = 7000;  // ms before a line fades
  static constexpr int CHAT_LIFETIME = 8000;    // ms when the fade reaches 0
  static constexpr int MAX_CHAT_MESSAGES = 20;
  static constexpr int CHARACTER_REVEAL_SPEED = 10;  // ms per revealed character
  static constexpr int PACKET_ID = PACKET_CHAT;
  // Longest line a player may say, and longest line a server may show
  // (its notices carry markup); the rest is cut off where it enters.
  static constexpr size_t MAX_CHAT_TEXT = 256;
  static constexpr size_t MAX_NOTICE_TEXT = 1024;
  // Names are coloured up to this length; a longer one is left plain.
  static constexpr size_t MAX_COLOURED_NAME = 64;

  std::string Message;   // the line with each known player's name coloured
  std::string Username;  // the speaker's account name; "Server" for no known client
  int32_t ToID = 0;      // -1 for everyone, else the one addressed client
  int32_t FromID = 0;    // the speaker's client id, -1 for the server
  int32_t RecieveTime = 0;  // game clock when made
  float Alpha = 0;       // 1, fading after CHAT_FADE_DELAY (not clamped)
  int32_t Action = 0;

  // The lines, newest first.
  static std::deque<ChatMessageRef> Messages;
  // Set whenever a line is added; the chat window clears it.
  static int Changed;
  // The last text handed to ParseChat.
  static std::string LastInput;
  // Red, green, blue per entry; client id n takes entry (n mod 4) + 1, the
  // server (-1) entry 0.
  static const std::array<std::array<int, 3>, 5> PlayerColors;

  // A line shown on this machine: a player's words (fromID >= 0) escaped so
  // that they draw as they were typed, names coloured in one pass, added at
  // the front, the oldest beyond 20 removed; the speaker's avatar gets it as
  // its speech bubble. Only the server's lines (fromID -1) keep markup.
  static ChatMessageRef Create(const std::string& text, int toID, int fromID, int action);
  // "<name> text", "* name text *" or "* text *" with colour markup, "(PM) "
  // for a private line; an unclosed "[" gets its "]".
  std::string GetDisplayText() const;
  // What the local player typed: a line, or a slash command ("/msg", "/me",
  // "/action", "/irc"); mistakes give local notices from "Server". Returns 0.
  static int ParseChat(const std::string& text);
  // Fades every line.
  static void UpdateOnScreen();
  int Update();
  // Removes the line from the list.
  int Dispose();

  // The colour markup text of a client id: each channel of its table entry
  // doubled and held to 255 ("255,0,0" for id 0). Ids that name no entry
  // take the server's.
  static std::string ColorText(int clientID);
  // Empties the lines and the globals (tests, leaving a game).
  static void Reset();
};

// Routes a chat line: logs it as "from(to): message"; a client sends it to
// the server and shows it; the server sends it to every connected client
// that is addressed (toID, or everyone for -1) and is not the speaker.
void SendNetworkChat(const std::string& message, int toID, int fromID, int action);
// Server, packet 7 from a client: a line whose from-id is not the sender's
// own id, or whose action is not a spoken line or an emote (the notice style
// is the server's), is dropped; a long line is cut to MAX_CHAT_TEXT; the
// rest is routed. Throws TStreamReadException on a
// malformed payload (the caller drops that client's packet).
void RecieveChatFromClient(TStream& payload, int senderID);
// Client, packet 7 from the server: shows the line (cut to its cap; an
// unknown action is dropped).
ChatMessageRef RecieveChat(TStream& payload);
