// NAT classification over STUN (RFC 3489) and UDP hole punching.
//
// The engine classifies the NAT in front of the machine at start-up; hosting,
// joining and the connection tester classify the port they are about to
// use. The result decides whether the player can host and travels to the
// master server:
//
//   NATResultRef nat = TNATPunch::DetermineNATType("stun.example", 3478, nullptr, 0);
//   if (nat->CanHost()) ...
//
// When the master server brokers a meeting of two players behind NATs, each
// side sends short datagrams to the other's external address from the game
// socket for two seconds (THolePunch), polled from the main loop.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/Object.h"
#include "platform/UdpSocket.h"

class TNATResult : public TObject {
  RF_CLASS(TNATResult, TObject)
 public:
  TNATResult();

  int32_t NatType = -2;
  std::string ExternalHost = "127.0.0.1";
  int32_t ExternalPort = 0;
  std::string LocalHost;  // first IPv4 address of "localhost"
  int32_t LocalPort = 0;

  // 1 when games hosted behind this NAT can be joined from outside.
  int CanHost();
  std::string GetText();
  // "Closed", "Indeterminate", "Open", ... "UNKNOWN" for codes outside the table.
  static std::string NatTypeToString(int code);
  static std::shared_ptr<TNATResult> Create(int code, const std::string& externalHost, int externalPort);
};
using NATResultRef = std::shared_ptr<TNATResult>;

// A malformed STUN datagram.
class TSTUNError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class TSTUNMessage : public TObject {
  RF_CLASS(TSTUNMessage, TObject)
 public:
  TSTUNMessage();

  int32_t MsgType = 1;
  std::array<uint8_t, 16> TransactionID{};
  int32_t MappedAddress = 0, MappedAddressHost = 0, MappedAddressPort = 0;
  int32_t ResponseAddress = 0, ResponseAddressHost = 0, ResponseAddressPort = 0;
  int32_t ChangeRequest = 0, ChangeRequestIP = 0, ChangeRequestPort = 0;
  int32_t SourceAddress = 0, SourceAddressHost = 0, SourceAddressPort = 0;
  int32_t ChangedAddress = 0, ChangedAddressHost = 0, ChangedAddressPort = 0;
  std::string Username;
  std::string Password;
  int32_t ErrorCode = 0;
  std::string ErrorCodeReason;
  int32_t ErrorCodeCode = 0;
  int32_t ReflectedAddress = 0, ReflectedAddressHost = 0, ReflectedAddressPort = 0;
  std::string ServerName;

  // The request on the wire: header and, when ChangeRequest is set, the
  // CHANGE-REQUEST attribute.
  std::vector<uint8_t> ToBytes() const;
  // Appends an address attribute (IPv4, host-order address).
  static void StoreEndPoint(std::vector<uint8_t>& out, int type, uint32_t host, int port);
  // Reads a whole datagram; throws TSTUNError ("Invalid STUN response!",
  // "Invalid STUN message type!") and never reads past its end.
  void Parse(std::span<const uint8_t> bytes);
  // Reads one attribute at pos and returns the position after it.
  size_t ParseAttribute(std::span<const uint8_t> bytes, size_t pos);
  static void ParseEndPoint(std::span<const uint8_t> value, int32_t& host, int32_t& port);
  static bool CompareTransactionID(const TSTUNMessage& a, const TSTUNMessage& b);
};
using STUNMessageRef = std::shared_ptr<TSTUNMessage>;

class TNATPunch {
 public:
  static constexpr int TIMEOUT = 3000;  // ms per STUN transaction
  // The transaction wait in force (TIMEOUT; tests shorten it).
  static int TransactionTimeout;

  // Classifies the NAT seen from localPort (0: any port) through the STUN
  // server. socket: a bound socket to test from, or null to make one (which
  // is closed again before the result). Blocks up to four transactions.
  static NATResultRef DetermineNATType(const std::string& stunHost, int stunPort, TUdpSocket* socket, int localPort);
  // Sends the request until the matching response arrives or the wait
  // ends; null then. Malformed and foreign datagrams are dropped.
  static STUNMessageRef DoTransaction(const TSTUNMessage& request, TUdpSocket& socket, uint32_t ip, int port);
};

// The engine's classification at start-up; null before it ran.
NATResultRef& EngineNATResult();
// The classification of the game port, made when hosting or joining.
NATResultRef& GameSocketNATResult();
// The master service's start-up step: classifies from any port with the
// settings' STUN server and stores the engine's result. May throw.
void DetermineEngineNATType(const std::string& stunHost, int stunPort);
// Hosting or joining: classifies from the game's local port (blocking) and
// stores GameSocketNATResult().
void DetermineGameSocketNATType(const std::string& stunHost, int stunPort, int localPort);

class THolePunch : public TObject {
  RF_CLASS(THolePunch, TObject)
 public:
  static constexpr int PUNCH_DURATION = 2000;
  static constexpr int PACKET_INTERVAL = 100;
  static constexpr const char* PUNCH_TEXT = "RF-UDP-PUNCH-THROUGH";

  THolePunch();

  int32_t IP = 0;  // host order
  int32_t Port = 0;
  int32_t StartTime = 0;
  int32_t LastPunchTimer = 0;

  // A punch towards ip:port (host order), already in the running list.
  static std::shared_ptr<THolePunch> Create(uint32_t ip, int port);
  // Leaves the running list.
  void Dispose();
  // 1 once PUNCH_DURATION has passed since creation.
  int IsOpen();
  void SendPacket();
  void Poll();
  static void PollAll();
  static std::vector<std::shared_ptr<THolePunch>>& ActivePunches();

  // How a punch datagram leaves: from the game socket (the socket layer
  // installs ENet_SendRawPacket); 0 when it was not sent. Without a sender
  // the datagrams are dropped.
  using TSender = std::function<int(uint32_t ip, int port, const std::string& text)>;
  static void SetSender(TSender sender);
};
using HolePunchRef = std::shared_ptr<THolePunch>;
