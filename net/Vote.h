// Votes of the network game: restart the map, change the map, kick a player.
//
// Any player may call a vote and every account votes once; only the server
// counts (the ballots of players still present), decides and carries the
// result out, and clients mirror the
// running vote from packets 40 to 43. At most one vote runs at a time.
//
//   TNetworkVote::CallVote(2, "hub", -1);   // the local player asks for a map change
//   TNetworkVote::VoteYes(-1);              // the local player's yes
//
// Voters and callers are client ids; -1 means the local player (on a
// client) or none. The network service calls UpdateVoteing at the start of
// every network update and hands packets 40 to 43 to RecieveVotePacket
// (client) and RecieveVoteFromClient (server).
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "net/Packet.h"
#include "platform/Object.h"
#include "platform/Stream.h"

class TNetworkVote {
 public:
  static constexpr int VOTE_TIMEOUT = 30000;      // ms a vote may run
  static constexpr int VOTE_END_INTERVAL = 2000;  // ms after the last vote before deciding
  static constexpr int VOTE_CALL_COOLDOWN = 60000;  // ms before the same account may call again
  static constexpr int MIN_KICK_OTHERS = 2;         // players besides the one a kick names
  // What a refused call tells its caller (a private notice from the server).
  static constexpr const char* KICK_REFUSED_TEXT = "A kick vote needs at least three players in the game.";
  static constexpr const char* COOLDOWN_TEXT = "You called a vote moments ago: wait a minute before calling another.";
  static constexpr const char* CALL_REFUSED_TEXT = "That vote cannot be called.";
  static constexpr int VOTE_RESTART_MAP = 1, VOTE_CHANGE_MAP = 2, VOTE_KICK_PLAYER = 3;
  static constexpr int PACKET_CALL = PACKET_VOTE_CALL, PACKET_YES = PACKET_VOTE_YES, PACKET_NO = PACKET_VOTE_NO,
                       PACKET_RESULT = PACKET_VOTE_RESULT;

  static int32_t VoteActive;
  static int32_t VoteKind;
  static std::string VoteArgument;
  static int32_t VoteCallerID;  // the calling client, -1 for a vote the local player requested
  static ObjectRef VoteCaller;  // its network client object, when known
  static int32_t VoteStartTime;
  static int32_t VoteYesCount;  // the caller's vote included; server: of the players present
  static int32_t VoteNoCount;
  static int32_t VoteEndTime;   // server: when every client had voted; 0 when not pending
  static int32_t LocalHasVoted;
  // Server: the ballots cast, the caller's included, by who cast them (see
  // VoterKey): the client that cast it and its yes.
  struct TBallot {
    int ClientID = -1;
    bool Yes = false;
  };
  static std::map<int, TBallot> Ballots;

  // Starts a vote unless one runs. Server (caller given): announces it to
  // every client and in the chat. Client with caller -1: asks the server.
  // Client with a caller: mirrors the server's announcement.
  static int CallVote(int kind, const std::string& argument, int callerID);
  static int VoteYes(int voterID);
  static int VoteNo(int voterID);
  // Ends the running vote: the server decides by the counts (a tie fails)
  // and tells every client; a client takes result as given.
  static int VoteFinished(int result);
  static int VoteSuccess();
  static int VoteFail();
  // Time-out after VOTE_TIMEOUT, decision VOTE_END_INTERVAL after the last vote.
  static int UpdateVoteing();

  // Server: packets 40 to 42 from a client. A call with a kind other than
  // 1 to 3, a map that is not a bare map name, or a kick argument that is
  // not a client id is refused: the caller alone gets a notice why and, when
  // no vote runs, a failed result that ends the request it shows. Throws
  // TStreamReadException when malformed.
  static void RecieveVoteFromClient(int packetID, TStream& payload, int senderID);
  // Client: packets 40 to 43 from the server.
  static void RecieveVotePacket(int packetID, TStream& payload);
  // A bare map name whose "pak::Bin\Maps\<name>.map" this server has.
  static bool ServerHasMap(const std::string& name);
  // A map name that names a map of the maps folder and nothing else.
  static bool IsBareMapName(const std::string& name);

  static void Reset();
  // Server: when each voter (by VoterKey) last called a vote (MilliSecs).
  static std::map<int, int>& LastCallTimes();
  // Who a client votes as: its account, or the client itself without one
  // (a negative key); 0 for a client not present.
  static int VoterKey(int clientID);

 private:
  static int Cast(int voterID, bool yes);
  // Server: the counts from the ballots of players still present.
  static void Recount();
};

// "Restart Map", "Change Map", "Kick Player"; "" for any other kind.
std::string VoteIDToMnemonic(int kind);
