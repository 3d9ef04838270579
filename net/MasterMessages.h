// The master-server protocol: every message class and its wire form.
//
// A message is a class derived directly from TMasterMessage; its class name,
// hashed with StringToHashCode, is its id on the wire, and its registered
// fields (base first, so TransactionID leads) are its payload, each as the
// hash of the field's name followed by the value:
//
//   auto ping = NewObject<TPingMessage>();
//   ping->Send(*stream, nullptr);             // 41 DD 05 5D, size, fields
//   int size; auto m = TMasterMessage::RecvHeader(*in, size);
//   m->RecvPayload(*in, size);
//
// Process is the reaction on receipt. Messages the game receives (S->C)
// react only on a connection to a master server; messages the master server
// receives (C->S) are handled only on a connection the master server
// accepted (net/MasterServer.cpp), so neither side can make the other run
// its half. Replies carry the TransactionID of the request they answer.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/Object.h"
#include "platform/Stream.h"

class TMasterConnection;
class TGameProfile;

// Raised for a frame that cannot be decoded: unknown message or field id, a
// bank or payload size outside the frame or the limit. The connection that
// read it is dropped.
class TMasterProtocolError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Traffic counters of this process (the master side reads them).
struct TMasterTraffic {
  int64_t MessagesSent = 0, MessagesReceived = 0, BytesSent = 0, BytesReceived = 0;
};
TMasterTraffic& MasterTraffic();

class TMasterMessage : public TObject {
  RF_CLASS(TMasterMessage, TObject)
 public:
  static constexpr int HEADER_SIZE = 8;
  // Payloads above this are refused (the connection is dropped) rather
  // than buffered: the largest real message is a cloud profile or a mod chunk.
  static constexpr int MAX_PAYLOAD_SIZE = 16 * 1024 * 1024;

  TMasterMessage();
  int32_t TransactionID = 0;  // random 0..9999999; a reply copies its request's

  // Reads the 8-byte header, stores the payload size and creates the
  // message of the class (derived directly from TMasterMessage) whose name
  // hashes to the id. Throws TMasterProtocolError "Invalid message ID
  // recieved." for an unknown id.
  static std::shared_ptr<TMasterMessage> RecvHeader(TStream& stream, int& payloadSize);
  // The reaction on receipt, on the connection it arrived on.
  virtual int Process(TMasterConnection& connection) = 0;
  // Reads exactly size bytes and decodes the fields they hold. Throws
  // TMasterProtocolError for an unknown field id or a bank running past the
  // payload; a text whose count does not fit is skipped (the field keeps its
  // value). Returns 0.
  int RecvPayload(TStream& stream, int size);
  // Encodes every field and writes header and payload in one write, then
  // flushes. With replyTo set, first takes its TransactionID. A failed write
  // leaves the socket closed (the connection then reports itself dead).
  // Returns 0.
  int Send(TStream& stream, const TMasterMessage* replyTo = nullptr);

  // The wire id of a class name, and the encoded frame of this message.
  static int32_t MessageID(const std::string& className);
  std::vector<uint8_t> Encode() const;
  // The frame with the bank or text field named streamed holding
  // streamedSize bytes that are not given here: the bytes before them
  // (header, the field's id and length) and, in tail, the bytes after them.
  // Empty when the message has no bank or text field of that name.
  std::vector<uint8_t> EncodeAround(const char* streamed, int64_t streamedSize, std::vector<uint8_t>& tail) const;
};
using MasterMessageRef = std::shared_ptr<TMasterMessage>;

// Declares one message class; the fields follow in the class body.
#define RF_MASTER_MESSAGE(Name)                            \
  class Name : public TMasterMessage {                     \
    RF_CLASS(Name, TMasterMessage)                         \
   public:                                                 \
    int Process(TMasterConnection& connection) override;

// ---- Keep-alive ----
RF_MASTER_MESSAGE(TPingMessage)
};
RF_MASTER_MESSAGE(TPongMessage)
};

// ---- Client registration and bans ----
RF_MASTER_MESSAGE(TClientRegistrationMessage)
  std::string GameName;
  int32_t GameVersion = 0;
  std::string Platform, Username, Fingerprint, LocalIP;
  int32_t LocalPort = 0;
  std::string RemoteIP;
  int32_t RemotePort = 0;
  int32_t NatType = 0;
};
RF_MASTER_MESSAGE(TCrashUploadMessage)
  std::string Data;  // the crash report text
};
RF_MASTER_MESSAGE(TBannedMessage)
};
RF_MASTER_MESSAGE(TPlayerUsergroupMessage)
  std::string Fingerprint;
};
RF_MASTER_MESSAGE(TPlayerUsergroupReplyMessage)
  std::string Usergroups;  // group names joined by "|"
};

// ---- Updates and mod uploads ----
RF_MASTER_MESSAGE(TUpdateInfoMessage)
};
RF_MASTER_MESSAGE(TUpdateInfoReplyMessage)
  int32_t Version = -1;
  std::string File;  // download location of the update archive
};
RF_MASTER_MESSAGE(TModLinkMessage)
};
RF_MASTER_MESSAGE(TModLinkReplyMessage)
  std::string Link;  // public location the uploaded mod will have
};
RF_MASTER_MESSAGE(TModLinkChunkMessage)
  std::string Data;       // next piece of the mod file, one byte per character
  int32_t Completed = 0;  // 1 on the last piece
};

// ---- Server advertising and the server list ----
RF_MASTER_MESSAGE(TServerRegistrationMessage)
  std::string Name, Map;
  int32_t Port = 0;
  std::string IP;
  int32_t CurrentPlayers = 0, TotalPlayers = 0;
  std::string Password;
  int32_t DoNotAdvertise = 0, Dedicated = 0, FromLobby = 0;
};
RF_MASTER_MESSAGE(TServerDeregistrationMessage)
};
RF_MASTER_MESSAGE(TServerListMessage)
};
RF_MASTER_MESSAGE(TServerListReplyMessage)
  // One line per server ended by "\n": address|name|total|current|map|port|
  // password, then |dedicated|NAT type for requesters of version 328 and up.
  std::string ServerList;
};

// ---- Statistics ----
RF_MASTER_MESSAGE(TStatisticMessage)
  BankRef Data;  // entries of Int length, name, Float value
};
RF_MASTER_MESSAGE(TRetrieveStatsMessage)
};
RF_MASTER_MESSAGE(TRetrieveStatsReplyMessage)
  BankRef Data;  // entries of Int length, name, Double value
};

// ---- Accounts ----
RF_MASTER_MESSAGE(TRegisterProfileMessage)
  std::string Username, Password, Email;
};
RF_MASTER_MESSAGE(TRegisterProfileReplyMessage)
  int32_t Result = 0;  // 0 registered, 1 user name taken, 2 e-mail taken, 3 rejected
  int32_t ProfileID = 0;
};
RF_MASTER_MESSAGE(TLoginProfileMessage)
  std::string Username, Password;
};
RF_MASTER_MESSAGE(TLoginProfileReplyMessage)
  int32_t Result = 0;  // 0 logged in, 1 no such account, 2 wrong password, 3 rejected, 4 banned
  int32_t ProfileID = 0;
};
RF_MASTER_MESSAGE(TRecoverProfileMessage)
  std::string Email;
};
RF_MASTER_MESSAGE(TRecoverProfileReplyMessage)
  // 0 taken (a mail goes to the address when an account has it; the answer
  // does not tell), 2 rejected (malformed, or too many requests).
  int32_t Result = 0;
};
RF_MASTER_MESSAGE(TGetProfileDataMessage)
  int32_t ProfileID = 0;
};
RF_MASTER_MESSAGE(TGetProfileDataReplyMessage)
  int32_t Exists = 0;
  int32_t Profile_ID = 0;
  std::string Hardware_ID, Last_Active_IP;
  int32_t Last_Active_Time = 0;
  std::string Last_Active_Platform;
  int32_t Last_Active_Nat = 0, Is_Banned = 0;
  std::string Username;
  int32_t Register_Time = 0;
  std::string User_Groups;  // names joined by "|"
  // Only in the answer to a confirmed join token: the account's progress
  // copy (its cloud "profile.save"), Progress_Exists 0 when it has none.
  int32_t Progress_Exists = 0;
  BankRef Progress = std::make_shared<TBank>();
  // The account record; null when Exists is 0.
  std::shared_ptr<TGameProfile> CreateProfile();
};

// ---- Cloud files of an account ----
RF_MASTER_MESSAGE(TGetProfileCloudMessage)
  std::string Name;
};
RF_MASTER_MESSAGE(TGetProfileCloudReplyMessage)
  int32_t Version = 0;
  BankRef Data = std::make_shared<TBank>();
  int32_t Exists = 0;
};
RF_MASTER_MESSAGE(TSetProfileCloudMessage)
  std::string Name;
  BankRef Data = std::make_shared<TBank>();
  int32_t Version = 0;
};
RF_MASTER_MESSAGE(TSetProfileCloudReplyMessage)
  int32_t NewEntry = 0;  // 1 created, 0 replaced
  int32_t Refused = 0;   // 1: not stored (not logged in, or over the account's limits)
};

// ---- Proven identity for joins ----
// A logged-in player asks for a join token for the game server it dials
// (its address and port; empty when refused or when no registered server
// answers to them) and hands it to that server, which asks the master
// server to confirm it and is answered with a TGetProfileDataReplyMessage
// (Exists 0: unknown, used, expired, or asked by another peer than the
// server it was given for). A token counts once, for a minute.
RF_MASTER_MESSAGE(TJoinTokenMessage)
  std::string ServerIP;
  int32_t ServerPort = 0;
};
RF_MASTER_MESSAGE(TJoinTokenReplyMessage)
  std::string Token;
};
RF_MASTER_MESSAGE(TConfirmJoinTokenMessage)
  std::string Token;
};

// ---- Matchmaking ----
RF_MASTER_MESSAGE(TMatchmakingStartMessage)
  std::string Map;
  int32_t MinPlayers = 0, MaxPlayers = 0;
};
RF_MASTER_MESSAGE(TMatchmakingCancelMessage)
};
RF_MASTER_MESSAGE(TMatchmakingVoteForEarlyStartMessage)
};
RF_MASTER_MESSAGE(TMatchmakingStatusMessage)
  int32_t Status = 0, CurrentPlayers = 0, MinPlayers = 0, MaxPlayers = 0, EarlyStartVotes = 0, YouHaveVoted = 0;
};
RF_MASTER_MESSAGE(TMatchmakingCheckNATMessage)
  std::string IP;
  int32_t Port = 0, IsServer = 0;
};
RF_MASTER_MESSAGE(TMatchmakingCheckNatReplyMessage)
  uint8_t Success = 0;
  float Ping = 0;
};
RF_MASTER_MESSAGE(TMatchmakingJoinGameMessage)
  std::string IP;
  int32_t Port = 0, IsServer = 0;
  std::string Map;
  int32_t MinPlayers = 0, MaxPlayers = 0;
};

// ---- Hole punching (IPv4 addresses as host-order integers) ----
RF_MASTER_MESSAGE(THolePunchRequestMessage)
  int32_t ServerExternalHost = 0, ServerExternalPort = 0, LocalExternalHost = 0, LocalExternalPort = 0;
};
RF_MASTER_MESSAGE(TStartPunchRequestMessage)
  int32_t ExternalHost = 0, ExternalPort = 0, Success = 0;
};
