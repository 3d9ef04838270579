/*
 * Runs one chat connection as a line protocol: bytes collect in Buffer, Update cuts one line at a
 * time, and ProcessPacket turns it into changes to Users, NickName and LoggedIn or into entries in
 * Messages. Outgoing text goes through WriteLine, which drops the connection when a write fails,
 * so a null Socket is the one sign of being offline. The order is Connect, Login, Join, since
 * Login pumps Update itself until the welcome arrives. The free functions at the end hold a single
 * shared client and do nothing, or just clear it, when there is none.
 */
#include "net/IRC.h"

#include <algorithm>
#include <exception>

#include "core/BitmapFont.h"
#include "core/Engine.h"
#include "core/Utils.h"
#include "core/Services.h"
#include "net/GameData.h"
#include "platform/Clock.h"
#include "platform/Random.h"
#include "platform/Text.h"

RF_REGISTER(TIRCMessage) {
  t.Field("FromUser", &TIRCMessage::FromUser);
  t.Field("ToUser", &TIRCMessage::ToUser);
  t.Field("Message", &TIRCMessage::Message);
  t.Field("MsgType", &TIRCMessage::MsgType);
  t.Field("PipedIn", &TIRCMessage::PipedIn);
  t.Field("ForcePipe", &TIRCMessage::ForcePipe);
  t.Field("Prerendered", &TIRCMessage::Prerendered);
  t.Method("Format", &TIRCMessage::Format);
}

RF_REGISTER(TIRCBot) {
  t.Field("Connected", &TIRCBot::Connected);
  t.Field("LoggedIn", &TIRCBot::LoggedIn);
  t.Field("JoinedChannel", &TIRCBot::JoinedChannel);
  t.Field("Server", &TIRCBot::Server);
  t.Field("Buffer", &TIRCBot::Buffer);
  t.Field("NickName", &TIRCBot::NickName);
  t.Field("Channel", &TIRCBot::Channel);
  t.Field("Users", &TIRCBot::Users);
  t.Field("UsernameInUse", &TIRCBot::UsernameInUse);
  t.Method("Connect", &TIRCBot::Connect);
  t.Method("Disconnect", &TIRCBot::Disconnect);
  t.Method("Login", &TIRCBot::Login);
  t.Method("Join", &TIRCBot::Join);
  t.Method("Update", &TIRCBot::Update);
  t.Method("ProcessPacket", &TIRCBot::ProcessPacket);
  t.Method("IsOp", &TIRCBot::IsOp);
  t.Method("ChangeNick", &TIRCBot::ChangeNick);
  t.Method("Send", &TIRCBot::Send);
  t.Method("SendInternal", &TIRCBot::SendInternal);
}

const char* const IRC_USER_HOST = "rotfall";

namespace {

constexpr int LOGIN_TIMEOUT_MS = 5000;
const std::string INTERNAL_MARK = "__RFINTERNAL__ ";
const std::string NOTICE_MARK = "__RFNOTICE__ ";
// The literal is split because a hex escape takes every hex digit that follows: written in one
// piece, "\x01ACTION" would swallow the A and C as well.
const std::string ACTION_MARK = "\x01" "ACTION ";
const char* const STATUS_PREFIXES[] = {"~", "@", "%", "+"};

// Connecting and logging in block the caller, so this keeps the loading screen moving meanwhile;
// it does nothing while there is no engine.
void ReportLoading() {
  if (GameEngine) GameEngine->UpdateLoadingScreen("", 0);
}

// A parameter of a command we send: one line, one word where it must be.
std::string OneLine(std::string_view text) {
  std::string out;
  for (char c : text)
    if (c != '\r' && c != '\n' && c != '\0') out += c;
  return out;
}
// Spaces separate IRC parameters and a colon opens the trailing one, so both are removed along
// with line ends: "#my room" becomes "#myroom". The result can be empty.
std::string OneWord(std::string_view text) {
  std::string out;
  for (char c : OneLine(text))
    if (c != ' ' && c != ':') out += c;
  return out;
}

std::string RandomSuffix() { return std::to_string(Rand(1000, 9000)); }

bool IsDigits(std::string_view s, size_t max) {
  if (s.empty() || s.size() > max) return false;
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Announcements come from any player's client: they keep their colour tags
// and nothing else of the markup (no pictures, no key names).
std::string KeepColourMarkup(std::string_view text) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '[') {
      size_t close = text.find(']', i);
      if (close != std::string_view::npos) {
        std::string_view tag = text.substr(i + 1, close - i - 1);
        bool keep = tag == "/c";
        if (!keep && tag.starts_with("c=")) {
          std::vector<std::string> rgb = SplitString(tag.substr(2), ",", 0);
          keep = rgb.size() == 3 && std::all_of(rgb.begin(), rgb.end(), [](const std::string& p) { return IsDigits(p, 3); });
        }
        if (keep) {
          out.append(text.substr(i, close - i + 1));
          i = close + 1;
          continue;
        }
      }
    }
    // Only one character is consumed when a tag is refused, so a good tag behind a stray bracket
    // is still found: in "[x[c=1,2,3]" the first "[" and the "x" are escaped and "[c=1,2,3]" is
    // kept.
    out += EscapeBBCode(text.substr(i, 1));
    ++i;
  }
  return out;
}

}  // namespace

// ---- TIRCMessage ----

std::string TIRCMessage::Format() {
  // Type 0 text is inserted as it stands so that colour tags in announcements work; whoever builds
  // such a message has to escape names in it first. Types 1 and 2 hold raw chat text and are
  // escaped here, so escaping them earlier would do it twice.
  switch (MsgType) {
    case 0:
      return "[c=144,238,144]" + Message + "[/c]";
    case 1:
      return "[c=138,43,226]" + EscapeBBCode(FromUser) + " " + EscapeBBCode(Message) + "[/c]";
    default:
      return "[c=255,255,255]<[c=180,207,211]" + EscapeBBCode(FromUser) + "[/c]> " + EscapeBBCode(Message) + "[/c]";
  }
}

// ---- TIRCBot ----

TIRCBot::~TIRCBot() {
  if (Socket) Socket->Close();
}

int TIRCBot::Connect(const std::string& host, int port) {
  Disconnect();
  try {
    NetStreamRef s = TNetStream::Connect(host, port);
    ReportLoading();
    if (!s) return 0;
    Socket = s;
    Server = host;
    // Half a line left from the previous connection would otherwise be glued to the first line of
    // the new one.
    Buffer.clear();
    return 1;
  } catch (const std::exception&) {
    Socket.reset();
    return 0;
  }
}

int TIRCBot::Disconnect() {
  if (Socket) Socket->Close();
  Socket.reset();
  return 1;
}

// Can reset Socket through Disconnect, so a caller must test IsConnected again before it touches
// Socket after a write.
void TIRCBot::WriteLine(const std::string& line) {
  if (!Socket) return;
  try {
    Socket->WriteLine(line);
  } catch (const std::exception&) {
    // The connection has failed; later operations report 0.
    Disconnect();
  }
}

int TIRCBot::Login(const std::string& nick) {
  if (!IsConnected()) return 0;
  std::string name = StripSpecialChars(StripBBCode(nick));
  if (name.empty()) name = "Unnamed_" + RandomSuffix();
  WriteLine("USER " + name + " " + IRC_USER_HOST + " " + OneWord(Server) + " :" + name);
  WriteLine("NICK " + name);
  // Set before the wait because Update may meet reply 433 during it, and ChangeNick("") then
  // builds the replacement from NickName.
  NickName = name;
  int start = MilliSecs();
  // LoggedIn changes only inside Update, when ProcessPacket sees 251. A lost connection resets
  // Socket there too, which ends the wait before the timeout.
  while (!LoggedIn && MilliSecs() - start < LOGIN_TIMEOUT_MS && IsConnected()) {
    Update();
    ReportLoading();
    Delay(1);
  }
  return LoggedIn ? 1 : 0;
}

int TIRCBot::Join(const std::string& channel) {
  if (!IsConnected()) return 0;
  Channel = OneWord(channel);
  WriteLine("JOIN " + Channel);
  return 1;
}

int TIRCBot::ChangeNick(const std::string& nick) {
  if (!IsConnected()) return 0;
  std::string name = OneWord(StripBBCode(nick));
  // An empty nick asks for a generated one: with NickName "LoggingIn" the result is like
  // "LoggingIn_4821". A second clash appends another number to that.
  if (name.empty()) name = NickName.empty() ? "Unnamed_" + RandomSuffix() : NickName + "_" + RandomSuffix();
  WriteLine("NICK " + name);
  UsernameInUse = 0;
  NickName = name;
  return 1;
}

int TIRCBot::Update() {
  if (!IsConnected()) return 0;
  try {
    int64_t avail = Socket->ReadAvail();
    // While Buffer is full the rest waits in the socket.
    int64_t room = MAX_IRC_BUFFER - int64_t(Buffer.size());
    if (avail > 0 && room > 0) {
      std::string chunk(size_t(std::min(avail, room)), '\0');
      int64_t n = Socket->Read(chunk.data(), int64_t(chunk.size()));
      Buffer.append(chunk.data(), size_t(std::max<int64_t>(n, 0)));
    }
    size_t end = Buffer.find_first_of("\r\n");
    if (end == std::string::npos) {
      // No line end within 4096 bytes means the line is too long. What has come is thrown away,
      // and the flag makes the code below drop the remainder up to the next line end instead of
      // taking it for a command.
      if (Buffer.size() >= size_t(MAX_IRC_LINE)) {
        Buffer.clear();
        _skippingLong = true;
      }
      // Checked only when no whole line is left in Buffer, so lines received before the server
      // closed are still processed, one per call.
      if (avail == 0 && !Socket->Connected()) Disconnect();
      return 0;
    }
    std::string line = Buffer.substr(0, end);
    size_t cut = end + 1;
    // "\r\n" counts as one line end. If the "\n" has not arrived yet, it later yields an empty
    // line, which ProcessPacket ignores.
    if (Buffer[end] == '\r' && cut < Buffer.size() && Buffer[cut] == '\n') ++cut;
    // The line leaves Buffer before it is processed; if ProcessPacket throws, the same line is not
    // met again on the next call.
    Buffer.erase(0, cut);
    bool tail = _skippingLong;
    _skippingLong = false;
    if (!tail && line.size() <= size_t(MAX_IRC_LINE)) ProcessPacket(line);
  } catch (const std::exception&) {
    // A damaged line is lost; the connection goes on.
  }
  return 0;
}

void TIRCBot::RemoveUser(const std::string& nick) {
  // Users entries may carry a status character, so nick "bob" removes "bob" and "@bob" but not
  // "bobby". The comparison is case-sensitive.
  std::erase_if(Users, [&](const std::string& u) {
    if (u == nick) return true;
    for (const char* p : STATUS_PREFIXES)
      if (u.size() == nick.size() + 1 && u[0] == p[0] && u.compare(1, std::string::npos, nick) == 0) return true;
    return false;
  });
}

int TIRCBot::IsOp(const std::string& nick) {
  for (const char* p : STATUS_PREFIXES)
    if (std::find(Users.begin(), Users.end(), p + nick) != Users.end()) return 1;
  return 0;
}

int TIRCBot::ProcessPacket(const std::string& line) {
  if (!IsConnected() || Trim(line).empty()) return 0;
  std::string s = line;
  // Only a line that begins with ":" carries a prefix (the sender).
  bool hasPrefix = s[0] == ':';
  if (hasPrefix) s.erase(0, 1);
  // The first colon after the prefix starts the free text. ":bob!u@h PRIVMSG #room :hi there"
  // gives the words "bob!u@h", "PRIVMSG", "#room", the trailing text "hi there" and the sender
  // "bob".
  size_t colon = s.find(':');
  std::string head = Trim(s.substr(0, colon));
  std::string trailing = colon == std::string::npos ? "" : s.substr(colon + 1);
  std::vector<std::string> words;
  for (const std::string& w : SplitString(head, " ")) words.push_back(w);
  // An empty sender word keeps the command at index 1 and the target at index 2 for lines without
  // a prefix, such as "PING :abc".
  if (!hasPrefix) words.insert(words.begin(), "");
  if (words.size() < 2) return 0;
  const std::string& command = words[1];
  std::string target = words.size() > 2 ? words[2] : "";
  std::string sender = hasPrefix ? Trim(words[0].substr(0, words[0].find('!'))) : "";
  std::string shownSender = EscapeBBCode(sender);
  auto status = [&](const std::string& text) { AddMessage(text, "Server", "", 0, 0, 0); };
  auto isSelf = [&](const std::string& nick) { return ToLower(nick) == ToLower(NickName); };

  if (command == "NOTICE") {
    if (target != "AUTH") AddMessage(trailing, sender, "", 0, 0, 0);
  } else if (command == "PRIVMSG") {
    if (sender.empty()) sender = NickName;
    if (trailing.starts_with(ACTION_MARK)) {
      std::string text = trailing.substr(ACTION_MARK.size());
      if (size_t close = text.find('\x01'); close != std::string::npos) text.resize(close);
      AddMessage(text, sender, target, 1, 0, 0);
    } else if (trailing.starts_with(INTERNAL_MARK)) {
      AddMessage(KeepColourMarkup(trailing.substr(INTERNAL_MARK.size())), "Server", "", 0, 1, 0);
    } else if (trailing.starts_with(NOTICE_MARK)) {
      // From a sender without a status prefix in Users the notice is dropped silently, so this
      // depends on the name list from 353 having arrived.
      if (IsOp(sender)) AddMessage(trailing.substr(NOTICE_MARK.size()), "Server", "", 0, 0, 1);
    } else {
      AddMessage(trailing, sender, target, 2, 0, 0);
    }
  } else if (command == "PART" || command == "QUIT") {
    if (!isSelf(sender)) RemoveUser(sender);
    status(shownSender + " has left.");
  } else if (command == "JOIN") {
    if (!isSelf(sender)) {
      // Removing first keeps a nick from being listed twice when it joins again.
      RemoveUser(sender);
      if (Users.size() < size_t(MAX_IRC_USERS)) Users.push_back(sender);
    }
    status(shownSender + " has joined.");
  } else if (command == "KICK") {
    // The kicked nick is the fourth word, as in ":op!u@h KICK #room bob :reason"; the sender is
    // the one who kicked.
    if (words.size() < 4) return 0;
    const std::string& kicked = words[3];
    AddMessage(isSelf(kicked) ? "You were kicked." : EscapeBBCode(kicked) + " was kicked.", "Server", "", 2, 0, 0);
    RemoveUser(kicked);
  } else if (command == "433") {
    status("Username is already in use, you have been assigned a random name!");
    UsernameInUse = 1;
    ChangeNick("");
  } else if (command == "PING") {
    // The token goes back with its spaces and colons, so OneLine is used and not OneWord. It may
    // come as trailing text or as a plain parameter.
    WriteLine("PONG " + OneLine(trailing.empty() ? target : trailing));
  } else if (command == "ERROR") {
    Disconnect();
  } else if (command == "NICK") {
    std::string newNick = Trim(trailing.empty() ? target : trailing);
    if (newNick.empty()) return 0;
    if (isSelf(sender) || NickName.empty()) {
      NickName = OneWord(newNick);
      status("Changed name to " + EscapeBBCode(newNick) + ".");
    } else {
      status(shownSender + " has changed name to " + EscapeBBCode(newNick) + ".");
    }
    // The user keeps its channel status under the new name.
    std::string prefix;
    // Has to run before RemoveUser erases the entry: "@bob" renamed to "rob" is listed as "@rob",
    // and IsOp still recognises it.
    for (const std::string& u : Users)
      if (u.size() == sender.size() + 1 && u.compare(1, std::string::npos, sender) == 0) prefix = u.substr(0, 1);
    RemoveUser(sender);
    if (Users.size() < size_t(MAX_IRC_USERS)) Users.push_back(prefix + newNick);
  } else if (command == "332") {
    status(EscapeBBCode(trailing));
  } else if (command == "353") {
    // A long list comes in several replies, closed by 366.
    if (!_namesOpen) Users.clear();
    // Later 353 replies add to the list instead of clearing it, until 366 resets the flag. Names
    // keep their status prefix, which IsOp looks for.
    _namesOpen = true;
    for (const std::string& u : SplitString(trailing, " "))
      if (Users.size() < size_t(MAX_IRC_USERS)) Users.push_back(u);
  } else if (command == "366") {
    _namesOpen = false;
  } else if (command == "251") {
    LoggedIn = 1;
  }
  return 1;
}

int TIRCBot::AddMessage(const std::string& message, const std::string& fromUser, const std::string& toUser, int msgType,
                        int pipedIn, int forcePipe) {
  auto m = std::make_shared<TIRCMessage>();
  m->Message = message;
  m->FromUser = fromUser;
  m->ToUser = toUser;
  m->MsgType = msgType;
  m->PipedIn = pipedIn;
  m->ForcePipe = forcePipe;
  // Catches the local copy of an announcement, which Send passes on with the mark still in front.
  // It then looks like one received from another player: type 0 with no sender.
  if (m->Message.starts_with(INTERNAL_MARK)) {
    m->Message.erase(0, INTERNAL_MARK.size());
    m->PipedIn = 1;
  }
  if (m->PipedIn == 1) {
    m->MsgType = 0;
    m->FromUser = "";
  }
  Messages.push_back(m);
  while (Messages.size() > size_t(MAX_MESSAGE_COUNT)) Messages.erase(Messages.begin());
  return 1;
}

int TIRCBot::Send(const std::string& text) {
  if (!IsConnected()) return 0;
  std::string body = text;
  int type = 2;
  if (body.starts_with("/")) {
    body.erase(0, 1);
    size_t space = body.find(' ');
    std::string command = ToLower(body.substr(0, space));
    body = space == std::string::npos ? "" : body.substr(space + 1);
    if (command == "me" || command == "action") type = 1;
  }
  // Cleaned before the empty test, so text made only of line ends returns 0, as does "/me" without
  // text.
  body = OneLine(body);
  if (body.empty()) return 0;
  if (type == 1)
    WriteLine("PRIVMSG " + Channel + " :" + ACTION_MARK + body + "\x01");
  else
    WriteLine("PRIVMSG " + Channel + " :" + body);
  // An IRC server does not return a client's own PRIVMSG, so the sender's copy is added here.
  AddMessage(body, NickName, "", type, 0, 0);
  return 1;
}

int TIRCBot::SendInternal(const std::string& text) {
  std::string t = text;
  // The search resumes after the inserted name, so a nick that itself contains "{username}" cannot
  // make the loop run forever.
  for (size_t p = 0; (p = t.find("{username}", p)) != std::string::npos; p += NickName.size()) t.replace(p, 10, NickName);
  // The mark in front also keeps an announcement that begins with "/" from being read as a command
  // by Send.
  return Send(INTERNAL_MARK + t);
}

// ---- The engine's client ----

IRCBotRef& IRCClient() {
  static IRCBotRef client;
  return client;
}

void UpdateIRC() {
  if (IRCClient()) IRCClient()->Update();
}

void DisconnectIRC() {
  // Closed explicitly because other holders of the shared pointer could keep the object, and with
  // it the socket, alive after the reset.
  if (IRCClient()) IRCClient()->Disconnect();
  IRCClient().reset();
}

IRCBotRef ConnectIRCClient(const std::string& host, int port, const std::string& channel) {
  auto bot = std::make_shared<TIRCBot>();
  // Stored before connecting and kept even when a step fails, so a non-null client does not mean a
  // connected one; its calls then return 0.
  IRCClient() = bot;
  if (bot->Connect(host, port) && bot->Login("LoggingIn")) bot->Join(channel);
  return bot;
}

void TNetGameDataService::ConnectIRC(const std::string& host, int port, const std::string& channel) {
  ConnectIRCClient(host, port, channel);
}

void AnnounceOnIRC(const std::string& text) {
  if (IRCClient()) IRCClient()->SendInternal(text);
}
