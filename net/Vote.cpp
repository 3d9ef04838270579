#include "net/Vote.h"

#include <algorithm>

#include "core/BitmapFont.h"
#include "core/Log.h"
#include "core/Pak.h"
#include "net/Chat.h"
#include "net/NetHost.h"
#include "net/Packet.h"
#include "platform/Clock.h"
#include "platform/Text.h"

int32_t TNetworkVote::VoteActive = 0;
int32_t TNetworkVote::VoteKind = 0;
std::string TNetworkVote::VoteArgument;
int32_t TNetworkVote::VoteCallerID = -1;
ObjectRef TNetworkVote::VoteCaller;
int32_t TNetworkVote::VoteStartTime = 0;
int32_t TNetworkVote::VoteYesCount = 0;
int32_t TNetworkVote::VoteNoCount = 0;
int32_t TNetworkVote::VoteEndTime = 0;
int32_t TNetworkVote::LocalHasVoted = 0;
std::map<int, TNetworkVote::TBallot> TNetworkVote::Ballots;

namespace {

// Server: a vote the server itself called (no client's) holds its yes.
bool hostCalled = false;

void Cue(const std::string& name) {
  NetHost().PlayCue(name);
}

int ConnectedClients() {
  const auto clients = NetClients();
  return static_cast<int>(std::count_if(clients.begin(), clients.end(), [](const TNetPeer& p) { return p.HasStream; }));
}

// A client id written as decimal digits only.
bool IsClientIDText(const std::string& text) {
  return !text.empty() && text.size() <= 3 && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void SendByte(int packetID, int value, int target = -1) {
  TBankStream payload;
  payload.WriteByte(value);
  NetSendPacket(packetID, *payload.Bank(), 0, target);
}

// A refused call: the caller shows its request as running until a result
// comes, and a running vote's own result will end it; without a vote the
// caller gets a failed result of its own, or it could never call again.
void RefuseCall(int callerID, const std::string& why) {
  SendNetworkChat(why, callerID, -1, TChatMessage::ACTION_PLAIN);
  if (TNetworkVote::VoteActive != 1) SendByte(TNetworkVote::PACKET_RESULT, 0, callerID);
}

}  // namespace

std::string VoteIDToMnemonic(int kind) {
  switch (kind) {
    case TNetworkVote::VOTE_RESTART_MAP: return "Restart Map";
    case TNetworkVote::VOTE_CHANGE_MAP: return "Change Map";
    case TNetworkVote::VOTE_KICK_PLAYER: return "Kick Player";
    default: return "";
  }
}

bool TNetworkVote::IsBareMapName(const std::string& name) {
  if (name.empty() || name.size() > 128 || name.find("..") != std::string::npos) return false;
  return std::none_of(name.begin(), name.end(), [](char c) {
    return static_cast<unsigned char>(c) < 32 || c == '\\' || c == '/' || c == ':';
  });
}

bool TNetworkVote::ServerHasMap(const std::string& name) {
  // A map only a mod provides may be missing on a client: not votable.
  return IsBareMapName(name) && BaseGameFileExists("pak::Bin\\Maps\\" + name + ".map") != 0;
}

std::map<int, int>& TNetworkVote::LastCallTimes() {
  static std::map<int, int> times;
  return times;
}

int TNetworkVote::VoterKey(int clientID) {
  const TNetPeer peer = NetFindClient(clientID);
  if (peer.ID == -1) return 0;
  return peer.AccountID > 0 ? peer.AccountID : -1 - peer.ID;
}

void TNetworkVote::Recount() {
  // A ballot counts while the client that cast it plays, as the account it
  // was cast for: one who left (or came back as another client) no longer
  // holds a vote.
  int yes = hostCalled ? 1 : 0, no = 0;
  for (const auto& [key, ballot] : Ballots) {
    if (VoterKey(ballot.ClientID) != key || !NetFindClient(ballot.ClientID).HasStream) continue;
    (ballot.Yes ? yes : no) += 1;
  }
  VoteYesCount = yes;
  VoteNoCount = no;
}

int TNetworkVote::CallVote(int kind, const std::string& argument, int callerID) {
  if (VoteActive == 1) return 0;
  const TNetPeer caller = NetFindClient(callerID);
  VoteKind = kind;
  VoteArgument = argument;
  VoteCallerID = callerID;
  VoteCaller = caller.Client;
  VoteStartTime = MilliSecs();
  VoteActive = 1;
  LocalHasVoted = 1;
  VoteYesCount = 1;
  VoteNoCount = 0;
  VoteEndTime = 0;
  Ballots.clear();
  hostCalled = false;

  if (NetIsServer()) {
    hostCalled = callerID < 0;
    if (const int key = callerID >= 0 ? VoterKey(callerID) : 0; key != 0) Ballots[key] = {callerID, true};
    Recount();
    TBankStream payload;
    payload.WriteByte(kind);
    WritePacketText(payload, argument, 1);
    payload.WriteByte(callerID);
    NetSendPacket(PACKET_CALL, *payload.Bank(), 0);
    SendNetworkChat(EscapeBBCode(caller.Username) + " called a [c=144,238,144]" + VoteIDToMnemonic(kind) + "[/c] vote!", -1, -1,
                    TChatMessage::ACTION_ACTION);
    // The caller's own vote completes a vote of one.
    if (ConnectedClients() == 1) VoteEndTime = MilliSecs();
  } else if (callerID == -1) {
    TBankStream payload;
    payload.WriteByte(kind);
    WritePacketText(payload, argument, 1);
    NetSendPacket(PACKET_CALL, *payload.Bank(), 0);
  } else {
    if (callerID != NetLocalClientID()) LocalHasVoted = 0;
    Cue("popup");
  }
  return 1;
}

int TNetworkVote::Cast(int voterID, bool yes) {
  if (VoteActive != 1) return 0;
  const int packetID = yes ? PACKET_YES : PACKET_NO;
  if (voterID == -1) {
    if (NetIsServer() || LocalHasVoted == 1) return 0;
    NetSendPacket(packetID, TBank(), 0);
    LocalHasVoted = 1;
    return 1;
  }
  if (NetIsServer()) {
    // One ballot per account among those present: another client of the
    // same account, or a client that left, holds none that counts.
    const int key = VoterKey(voterID);
    if (key == 0) return 0;
    if (auto cast = Ballots.find(key); cast != Ballots.end() && VoterKey(cast->second.ClientID) == key) return 0;
    Ballots[key] = {voterID, yes};
    Recount();
    SendByte(packetID, voterID);
    if (VoteYesCount + VoteNoCount >= ConnectedClients()) VoteEndTime = MilliSecs();
    return 1;
  }
  (yes ? VoteYesCount : VoteNoCount) += 1;
  Cue("click");
  return 1;
}

int TNetworkVote::VoteYes(int voterID) { return Cast(voterID, true); }
int TNetworkVote::VoteNo(int voterID) { return Cast(voterID, false); }

int TNetworkVote::VoteFinished(int result) {
  if (VoteActive != 1) return 0;
  const bool server = NetIsServer();
  if (server) Recount();
  // More yes than no, and yes from more than half the players present: a
  // caller alone among others does not win by waiting out the time.
  const bool passed =
      server ? VoteYesCount > VoteNoCount && VoteYesCount * 2 > std::max(1, ConnectedClients()) : result == 1;
  if (passed) VoteSuccess();
  else VoteFail();
  VoteActive = 0;
  // A left-over end time would end the next vote at its first update.
  VoteEndTime = 0;
  Ballots.clear();
  hostCalled = false;
  if (server) SendByte(PACKET_RESULT, passed ? 1 : 0);
  else Cue("popup_close");
  return 1;
}

int TNetworkVote::VoteSuccess() {
  if (!NetIsServer()) return 0;
  switch (VoteKind) {
    case VOTE_RESTART_MAP:
      NetHost().RestartMap();
      break;
    case VOTE_CHANGE_MAP:
      // Checked again: a map that went away since the call must not end the match.
      if (ServerHasMap(VoteArgument)) NetHost().ChangeMap(VoteArgument);
      break;
    case VOTE_KICK_PLAYER: {
      const TNetPeer target = NetFindClient(TextToInt(VoteArgument));
      if (target.ID == -1) break;  // left before the vote passed
      if (NetHost().InUsergroup(target.ID, "developer")) {
        SendNetworkChat("Developers cannot be vote kicked!", -1, -1, TChatMessage::ACTION_ACTION);
        return 1;
      }
      NetHost().Kick(target.ID, "You were vote-kicked from the game.");
      break;
    }
    default: break;
  }
  SendNetworkChat("Vote Succeeded!", -1, -1, TChatMessage::ACTION_ACTION);
  return 1;
}

int TNetworkVote::VoteFail() {
  if (!NetIsServer()) return 0;
  SendNetworkChat("Vote Failed!", -1, -1, TChatMessage::ACTION_ACTION);
  return 1;
}

int TNetworkVote::UpdateVoteing() {
  if (VoteActive != 1) return 0;
  const int now = MilliSecs();
  if (NetIsServer()) {
    Recount();
    // Everyone still here has voted once the others left.
    if (VoteEndTime == 0 && VoteYesCount + VoteNoCount >= std::max(1, ConnectedClients()) && !Ballots.empty())
      VoteEndTime = now;
  }
  if (now - VoteStartTime > VOTE_TIMEOUT) VoteFinished(0);
  if (VoteEndTime != 0 && now - VoteEndTime > VOTE_END_INTERVAL) {
    VoteFinished(0);
    VoteEndTime = 0;
  }
  return 0;
}

void TNetworkVote::RecieveVoteFromClient(int packetID, TStream& s, int senderID) {
  switch (packetID) {
    case PACKET_CALL: {
      const int kind = s.ReadByte();
      const std::string argument = ReadPacketText(s, 1);
      // A kick needs two players besides the one it names, and never names
      // the caller.
      const bool fewPlayers = kind == VOTE_KICK_PLAYER && ConnectedClients() - 1 < MIN_KICK_OTHERS;
      const bool valid = (kind == VOTE_RESTART_MAP) || (kind == VOTE_CHANGE_MAP && ServerHasMap(argument)) ||
                         (kind == VOTE_KICK_PLAYER && IsClientIDText(argument) &&
                          TextToInt(argument) != senderID && NetFindClient(TextToInt(argument)).ID != -1 &&
                          !fewPlayers);
      if (!valid) {
        Log("Ignored vote " + std::to_string(kind) + " '" + EscapeLogText(argument) + "' from client " +
                std::to_string(senderID) + ".",
            2);
        RefuseCall(senderID, fewPlayers ? KICK_REFUSED_TEXT : CALL_REFUSED_TEXT);
        return;
      }
      if (VoteActive == 1) return;
      // The cool-down is the account's: a new connection does not reset it.
      const int now = MilliSecs();
      const int voter = VoterKey(senderID);
      auto last = LastCallTimes().find(voter);
      if (last != LastCallTimes().end() && now - last->second < VOTE_CALL_COOLDOWN) {
        Log("Ignored vote " + std::to_string(kind) + " from client " + std::to_string(senderID) +
                ": it called one moments ago.",
            2);
        RefuseCall(senderID, COOLDOWN_TEXT);
        return;
      }
      LastCallTimes()[voter] = now;
      CallVote(kind, argument, senderID);
      break;
    }
    case PACKET_YES: VoteYes(senderID); break;
    case PACKET_NO: VoteNo(senderID); break;
    default: break;
  }
}

void TNetworkVote::RecieveVotePacket(int packetID, TStream& s) {
  switch (packetID) {
    case PACKET_CALL: {
      const int kind = s.ReadByte();
      const std::string argument = ReadPacketText(s, 1);
      const int caller = s.ReadByte();
      if (NetFindClient(caller).ID != -1) CallVote(kind, argument, caller);
      break;
    }
    case PACKET_YES:
    case PACKET_NO: {
      const int voter = s.ReadByte();
      if (NetFindClient(voter).ID == -1) break;
      if (packetID == PACKET_YES) VoteYes(voter);
      else VoteNo(voter);
      break;
    }
    case PACKET_RESULT: VoteFinished(s.ReadByte()); break;
    default: break;
  }
}

void TNetworkVote::Reset() {
  VoteActive = VoteKind = 0;
  VoteArgument.clear();
  VoteCallerID = -1;
  VoteCaller.reset();
  VoteStartTime = VoteYesCount = VoteNoCount = VoteEndTime = LocalHasVoted = 0;
  Ballots.clear();
  hostCalled = false;
  LastCallTimes().clear();
}
