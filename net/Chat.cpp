/*
 * Carries chat lines from the input box through the network to the list on screen. ParseChat turns
 * typed text into a command or a message, and SendNetworkChat sends it: a client passes it to the
 * server and shows its own copy at once, while the server relays it to the other clients. Lines
 * arriving at the server are checked against their connection before being relayed. Text to be
 * shown ends in Create, which escapes player text, colours names and puts the line at the front of
 * the shared list, newest first.
 */
#include "net/Chat.h"

#include <algorithm>
#include <vector>

#include "core/BitmapFont.h"
#include "core/Log.h"
#include "core/Utils.h"
#include "net/IRC.h"
#include "net/NetHost.h"
#include "net/Packet.h"
#include "platform/Clock.h"
#include "platform/Text.h"
#include "world/Entity.h"

RF_REGISTER(TChatMessage) {
  t.Field("Message", &TChatMessage::Message);
  t.Field("Username", &TChatMessage::Username);
  t.Field("ToID", &TChatMessage::ToID);
  t.Field("FromID", &TChatMessage::FromID);
  t.Field("RecieveTime", &TChatMessage::RecieveTime);
  t.Field("Alpha", &TChatMessage::Alpha);
  t.Field("Action", &TChatMessage::Action);
  t.Method("Update", &TChatMessage::Update);
  t.Method("Dispose", &TChatMessage::Dispose);
}

std::deque<ChatMessageRef> TChatMessage::Messages;
int TChatMessage::Changed = 0;
std::string TChatMessage::LastInput;
// Row 0 is for senders that are not clients; rows 1 to 4 are shared out by client ID.
const std::array<std::array<int, 3>, 5> TChatMessage::PlayerColors = {
    {{128, 128, 128}, {248, 0, 0}, {24, 128, 248}, {16, 168, 64}, {255, 240, 25}}};

namespace {

constexpr const char* IRC_COLOR = "144,238,144";

// Colours every known name in one pass over the text: at each position the
// longest name that starts there is wrapped in its client's colour.
std::string ColourNames(const std::string& text, const std::vector<TNetPeer>& clients) {
  struct TName {
    std::string name, markup;
  };
  std::vector<TName> names;
  for (const TNetPeer& c : clients) {
    // Names are escaped because player text is already escaped when it is searched; a raw name
    // with brackets would not match.
    const std::string n = EscapeBBCode(c.Username);
    if (n.empty() || n.size() > TChatMessage::MAX_COLOURED_NAME) continue;
    names.push_back({n, "[c=" + TChatMessage::ColorText(c.ID) + "]" + n + "[/c]"});
  }
  // Longest first, so that with "Bob" and "Bobby" both present, "Bobby" is coloured whole and not
  // as "Bob" plus "by".
  std::sort(names.begin(), names.end(), [](const TName& a, const TName& b) { return a.name.size() > b.name.size(); });
  if (names.empty()) return text;
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const TName* hit = nullptr;
    for (const TName& n : names)
      if (text.compare(i, n.name.size(), n.name) == 0) {
        hit = &n;
        break;
      }
    if (hit) {
      out += hit->markup;
      // Jumps past the name and writes to a separate string, so the inserted markup is never
      // searched for names itself.
      i += hit->name.size();
    } else {
      out += text[i++];
    }
  }
  return out;
}

std::string CutTo(std::string text, size_t most) {
  if (text.size() > most) text.resize(most);
  return text;
}

bool KnownAction(int action) {
  return action == TChatMessage::ACTION_NORMAL || action == TChatMessage::ACTION_ACTION ||
         action == TChatMessage::ACTION_PLAIN;
}

// Closes a trailing unclosed "[" so the markup parser does not swallow the rest.
void CompleteBrackets(std::string& text) {
  size_t pos = 0;
  for (;;) {
    const size_t open = text.find('[', pos);
    if (open == std::string::npos) return;
    const size_t close = text.find(']', open + 1);
    if (close == std::string::npos) {
      text += ']';
      return;
    }
    pos = close + 2;
  }
}

// Goes straight to Create and not over the network, so only this machine shows it.
void Notice(const std::string& text) { TChatMessage::Create(text, -1, -1, TChatMessage::ACTION_NORMAL); }

std::string JoinFrom(const std::vector<std::string>& pieces, size_t first) {
  std::string out;
  for (size_t i = first; i < pieces.size(); ++i) {
    if (i > first) out += ' ';
    out += pieces[i];
  }
  return out;
}

// Finds the field by name, so chat needs no knowledge of the player's class, and an object without
// the field is left alone. The type test relies on the order of FieldType: kinds listed after
// String are skipped.
void SetFieldIfAny(TObject& object, std::string_view name, const TValue& value) {
  if (const TField* f = object.GetType().FindField(name)) {
    if (f->Type() <= FieldType::String) f->Set(object, value);
  }
}

}  // namespace

std::string TChatMessage::ColorText(int clientID) {
  // IDs 0 to 3 give rows 1 to 4 and ID 4 starts again at row 1. The remainder keeps the sign, so
  // -1 gives row 0, but -4 would give row 1; hence the separate test for IDs below -1.
  int entry = clientID % 4 + 1;
  if (entry < 0 || entry > 4 || clientID < -1) entry = 0;
  const auto& c = PlayerColors[static_cast<size_t>(entry)];
  // Doubled for brightness on the dark chat box, but a channel stays within 0..255.
  auto channel = [](int v) { return std::to_string(std::clamp(v * 2, 0, 255)); };
  // Client 0 has 248, 0, 0, which doubles to 496 and is capped, giving "255,0,0".
  return channel(c[0]) + "," + channel(c[1]) + "," + channel(c[2]);
}

ChatMessageRef TChatMessage::Create(const std::string& text, int toID, int fromID, int action) {
  const std::vector<TNetPeer> clients = NetClients();
  // Player text is cut before escaping, so the limit counts what was typed and cannot split an
  // escape sequence. Text from a negative sender keeps its markup and has its own limit.
  const std::string coloured = ColourNames(
      fromID >= 0 ? EscapeBBCode(CutTo(text, MAX_CHAT_TEXT)) : CutTo(text, MAX_NOTICE_TEXT), clients);

  auto line = NewObject<TChatMessage>();
  line->RecieveTime = MilliSecs();
  line->Alpha = 1.0f;
  Messages.push_front(line);
  while (static_cast<int>(Messages.size()) > MAX_CHAT_MESSAGES) Messages.pop_back();
  Changed = 1;

  line->Message = coloured;
  line->ToID = toID;
  line->FromID = fromID;
  line->Action = action;
  for (const TNetPeer& c : clients) {
    if (c.ID != fromID) continue;
    // The name is copied, so the line keeps it after the sender leaves. It is stored raw and
    // escaped in GetDisplayText, whereas Message is stored ready for display and must not be
    // escaped again.
    line->Username = c.Username;
    if (c.Player) {
      // The avatar's speech bubble.
      SetFieldIfAny(*c.Player, "_lastMessageText", coloured);
      SetFieldIfAny(*c.Player, "_lastMessageAction", int64_t{action});
      SetFieldIfAny(*c.Player, "_lastMessageTimer", int64_t{MilliSecs()});
    }
  }
  if (line->Username.empty()) line->Username = "Server";
  return line;
}

// A normal line "hi" from client 0 named Bob becomes "<[c=255,0,0]Bob[/c]> hi". An unknown action
// gives an empty string.
std::string TChatMessage::GetDisplayText() const {
  const std::string c = Username.compare(0, 3, "IRC") == 0 ? IRC_COLOR : ColorText(FromID);
  const std::string pm = ToID != -1 ? "(PM) " : "";
  std::string text;
  switch (Action) {
    case ACTION_NORMAL: text = "<[c=" + c + "]" + pm + EscapeBBCode(Username) + "[/c]> " + Message; break;
    case ACTION_ACTION: text = "[c=" + c + "]* " + EscapeBBCode(Username) + " " + Message + " *[/c]"; break;
    case ACTION_PLAIN: text = "[c=" + c + "]* " + Message + " *[/c]"; break;
    default: return "";
  }
  CompleteBrackets(text);
  return text;
}

int TChatMessage::ParseChat(const std::string& text) {
  // Stored before the blank test, so blank input replaces the last input too.
  LastInput = text;
  if (Trim(text).empty()) return 0;
  const int self = NetLocalClientID();
  // Only a slash in the very first place makes a command; with a space before it the text is sent
  // as chat. The blank test above ensures that there is a first character.
  if (text[0] != '/') {
    SendNetworkChat(text, -1, self, ACTION_NORMAL);
    return 0;
  }
  const std::vector<std::string> pieces = SplitString(std::string_view(text).substr(1), " ", 1);
  const std::string command = pieces.empty() ? "" : ToLower(pieces[0]);
  if (command == "irc") {
    if (pieces.size() < 2) return Notice("Invalid number of parameters."), 0;
    const bool sent = IRCClient() && IRCClient()->Send(JoinFrom(pieces, 1)) != 0;
    if (!sent) Notice("Not connected to IRC.");
  } else if (command == "msg") {
    if (pieces.size() < 3) return Notice("Invalid number of parameters."), 0;
    const std::string& user = pieces[1];
    if (EqualsNoCase(user, NetFindClient(self).Username)) return Notice("You can't pm yourself, stupid!"), 0;
    bool found = false;
    // The loop does not stop at a match: each client whose name fits, ignoring case, gets the
    // message.
    for (const TNetPeer& c : NetClients()) {
      if (!EqualsNoCase(c.Username, user)) continue;
      found = true;
      SendNetworkChat(JoinFrom(pieces, 2), c.ID, self, ACTION_NORMAL);
    }
    if (!found) Notice("Username not found.");
  } else if (command == "action" || command == "me") {
    if (pieces.size() < 2) return Notice("Invalid number of parameters."), 0;
    SendNetworkChat(JoinFrom(pieces, 1), -1, self, ACTION_ACTION);
  } else {
    Notice("Unknown command.");
  }
  return 0;
}

void TChatMessage::UpdateOnScreen() {
  // Works on a copy that holds references, so a line removed from Messages during the pass neither
  // upsets the loop nor disappears under it.
  const std::deque<ChatMessageRef> lines = Messages;
  for (const ChatMessageRef& line : lines) line->Update();
}

int TChatMessage::Update() {
  const int age = MilliSecs() - RecieveTime;
  // Fades over one second after the delay: 250 ms past it Alpha is 0.75, at 1000 ms it is 0, and
  // then it goes negative. The line itself stays in Messages.
  if (age > CHAT_FADE_DELAY) Alpha = 1.0f - static_cast<float>(age - CHAT_FADE_DELAY) / 1000.0f;
  return 0;
}

int TChatMessage::Dispose() {
  auto it = std::find_if(Messages.begin(), Messages.end(), [this](const ChatMessageRef& m) { return m.get() == this; });
  // The list may hold the last reference, so no member may be touched after this.
  if (it != Messages.end()) Messages.erase(it);
  return 0;
}

void TChatMessage::Reset() {
  Messages.clear();
  Changed = 0;
  LastInput.clear();
}

void SendNetworkChat(const std::string& message, int toID, int fromID, int action) {
  const TNetPeer from = NetFindClient(fromID), to = NetFindClient(toID);
  // -1 is the server itself (votes, joins); an id nobody has is unknown.
  const std::string fromName = fromID == -1 ? "Server" : from.ID == -1 ? "Unknown" : from.Username;
  const std::string toName = to.ID == -1 ? "Broadcast" : to.Username;
  Log(EscapeLogText(fromName) + "(" + EscapeLogText(toName) + "): " + EscapeLogText(message), 3);

  TBankStream payload;
  // Both receiving functions read these four fields in this order and with the same text setting;
  // a change here has to be made there too.
  payload.WriteInt(toID);
  payload.WriteInt(fromID);
  WritePacketText(payload, message, 4);
  payload.WriteByte(action);
  if (!NetIsServer()) {
    NetSendPacket(TChatMessage::PACKET_ID, *payload.Bank(), 0);
    // The server leaves the sender out when it relays, so the client has to add its own line here.
    TChatMessage::Create(message, toID, fromID, action);
    return;
  }
  for (const TNetPeer& c : NetClients()) {
    // Skips clients without a stream, everyone but the addressee of a private message, and the
    // sender.
    if (!c.HasStream || (toID != -1 && c.ID != toID) || c.ID == fromID) continue;
    NetSendPacket(TChatMessage::PACKET_ID, *payload.Bank(), 0, c.ID, -1);
  }
}

void RecieveChatFromClient(TStream& s, int senderID) {
  const int toID = s.ReadInt();
  const int fromID = s.ReadInt();
  const std::string message = ReadPacketText(s, 4);
  const int action = s.ReadByte();
  // The ID in the packet must be that of the connection, because receivers show the line under its
  // name and -1 would appear as "Server".
  if (fromID != senderID) {
    Log("Dropped a chat line from client " + std::to_string(senderID) + " that named sender " + std::to_string(fromID) + ".", 2);
    return;
  }
  // ACTION_PLAIN shows no sender name, so it is not accepted from a client.
  if (action != TChatMessage::ACTION_NORMAL && action != TChatMessage::ACTION_ACTION) {
    Log("Dropped a chat line from client " + std::to_string(senderID) + " in style " + std::to_string(action) + ".", 2);
    return;
  }
  SendNetworkChat(CutTo(message, TChatMessage::MAX_CHAT_TEXT), toID, fromID, action);
}

// Returns null for an unknown action and adds nothing to the list, so callers must allow for null.
ChatMessageRef RecieveChat(TStream& s) {
  const int toID = s.ReadInt();
  const int fromID = s.ReadInt();
  const std::string message = ReadPacketText(s, 4);
  const int action = s.ReadByte();
  if (!KnownAction(action)) return nullptr;
  return TChatMessage::Create(message, toID, fromID, action);
}
