// The chat lobby: an IRC client that joins one channel.
//
// Every client connects while the game data loads (TNetGameDataService::
// ConnectIRC), logs in as "LoggingIn" and joins "IRC:Channel"; after an
// account log-in it logs in again under the account's name. The main loop
// calls UpdateIRC once per pass, which cuts at most one received line and
// acts on it. The IRC menu and the in-game chat read Messages and Users and
// send through Send; the network service posts announcements with
// SendInternal ("{username} ranked up ...").
//
// Everything the server sends is outside input: lines are bounded
// (MAX_IRC_LINE), unread input waits in the socket while Buffer is full,
// and names and topics shown in status lines have their markup escaped.
// Nothing we send can carry a line end, so no text adds an IRC command.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/NetSocket.h"
#include "platform/Object.h"

constexpr int MAX_MESSAGE_COUNT = 19;
// Longest line kept; a longer one is dropped whole.
constexpr int MAX_IRC_LINE = 4096;
// Received bytes held before reading pauses.
constexpr int MAX_IRC_BUFFER = 65536;
// Most names kept in Users.
constexpr int MAX_IRC_USERS = 4096;
// The host-name word of the USER command.
extern const char* const IRC_USER_HOST;

class TIRCMessage : public TObject {
  RF_CLASS(TIRCMessage, TObject)
 public:
  // The line with colour markup for the bitmap fonts.
  virtual std::string Format();

  std::string FromUser;  // sender's nick, "Server" for status lines, "" for internal lines
  std::string ToUser;    // the channel or a nick; "" for status lines
  std::string Message;
  int32_t MsgType = 0;   // 0 status or internal, 1 action, 2 chat
  int32_t PipedIn = 0;   // 1: a game announcement, not repeated by the game chat
  int32_t ForcePipe = 0; // 1: an operator's notice, shown in the game chat always
  int32_t Prerendered = 0;
};
using IRCMessageRef = std::shared_ptr<TIRCMessage>;

class TIRCBot : public TObject {
  RF_CLASS(TIRCBot, TObject)
 public:
  ~TIRCBot() override;
  // Closes an earlier connection, connects to host and port. 1 on success.
  virtual int Connect(const std::string& host, int port);
  virtual int Disconnect();
  // Sends USER and NICK with the cleaned nick and waits up to 5000 ms of
  // the game clock for the server's welcome (reply 251). 1 when logged in.
  virtual int Login(const std::string& nick);
  virtual int Join(const std::string& channel);
  // Reads what the server sent and processes at most one line.
  virtual int Update();
  // Acts on one received line.
  virtual int ProcessPacket(const std::string& line);
  // 1 when Users lists nick with a status prefix ("~", "@", "%", "+").
  virtual int IsOp(const std::string& nick);
  virtual int ChangeNick(const std::string& nick);
  // A chat line to the channel; "/me text" or "/action text" sends an action,
  // any other "/word text" just the text.
  virtual int Send(const std::string& text);
  // An announcement: "{username}" becomes NickName.
  virtual int SendInternal(const std::string& text);
  virtual int AddMessage(const std::string& message, const std::string& fromUser, const std::string& toUser, int msgType,
                         int pipedIn, int forcePipe);

  NetStreamRef Socket;  // the connection (line output and byte input)
  std::vector<IRCMessageRef> Messages;
  int32_t Connected = 0;
  int32_t LoggedIn = 0;
  int32_t JoinedChannel = 0;
  std::string Server;
  std::string Buffer;
  std::string NickName;
  std::string Channel;
  std::vector<std::string> Users;
  int32_t UsernameInUse = 0;

 private:
  bool IsConnected() const { return Socket != nullptr; }
  void WriteLine(const std::string& line);
  void RemoveUser(const std::string& nick);
  bool _namesOpen = false;     // a 353 list is arriving
  bool _skippingLong = false;  // dropping the rest of an over-long line
};
using IRCBotRef = std::shared_ptr<TIRCBot>;

// The engine's chat client (GameEngine.IRC); null until ConnectIRC made it.
IRCBotRef& IRCClient();
// Once per main-loop pass: updates the chat client when there is one.
void UpdateIRC();
// Engine clean-up: disconnects and drops the chat client.
void DisconnectIRC();
// The network service's announcements (rank-ups, achievements) in the chat
// lobby (TIRCBot.SendInternal); nothing without a chat client.
void AnnounceOnIRC(const std::string& text);
// Start-up: a new client that connects, logs in as "LoggingIn" and joins
// channel; each failing step skips the later ones. Returns the client.
IRCBotRef ConnectIRCClient(const std::string& host, int port, const std::string& channel);
