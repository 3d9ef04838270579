// Server pings for the server browser: one ICMP echo request per listed
// server, answered without ever blocking.
//
// TGameInfo.GetGames calls PingServer for every row; the main loop calls
// TPingChecker::UpdateAll once per pass, which retires at most one finished
// check. The row's "Ping" field gets the milliseconds until the echo reply,
// or -1 when the server cannot be pinged (no ICMP socket, send failure,
// network or host unreachable, no reply within CHECK_TIMEOUT).
//
// A row is any registered object with the fields "IP" (text), "Port" (int)
// and "Ping" (int), as TGameInfo has; they are reached by name.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "platform/Icmp.h"
#include "platform/Object.h"

class TPingChecker : public TObject {
  RF_CLASS(TPingChecker, TObject)
 public:
  static constexpr const char* PAYLOAD = "Rotfall Ping Test";
  static constexpr int BUFFER_SIZE = 65536;
  // An unanswered check gives up after this long (ms), so that it neither
  // keeps its socket nor blocks a new check of the same server for ever.
  static constexpr int CHECK_TIMEOUT = 10000;

  ObjectRef Info;          // the row being measured
  int32_t Completed = 0;   // 1 once answered or failed
  int32_t RemoteIP = 0;    // host order
  std::string Data;        // the payload
  int32_t Size = 0;
  int32_t Timeout = 0;     // ms the socket is polled for: 0
  int32_t ProcessID = 0;
  std::vector<uint8_t> Buffer;
  int32_t Start = 0, Stop = 0;
  int32_t Result = 0;      // bytes of the last receive, -1 on failure
  int32_t SenderIP = 0, SenderPort = 0;
  int32_t IPSize = 0;      // IP header length of the received datagram
  int32_t SendSequence = 0;
  TICMPHeader ICMP;

  void Ping(const ObjectRef& row);
  // Sends the echo request; a failure finishes the check with Ping -1.
  void Begin();
  void Finish();
  void Error();
  // 1 when the check has finished, 0 while it waits.
  int Update();
  // Looks at one received datagram; 1 when it finished the check.
  int Receive(std::span<const uint8_t> datagram);
  void Dispose();

  static void UpdateAll();
  // 1 when a running check measures a row with the same IP text and Port.
  static int Exists(const ObjectRef& row);
  static std::vector<std::shared_ptr<TPingChecker>>& Checks();
  static int32_t SequenceCounter;

  // The socket kind the replies are read as (tests set it for Receive).
  TIcmpSocket::Kind SocketKind = TIcmpSocket::Kind::None;
  int32_t ExpectedIdentifier = 0;  // the id replies carry

 private:
  std::unique_ptr<TIcmpSocket> _socket;
};
using PingCheckerRef = std::shared_ptr<TPingChecker>;

// Starts a check of row unless one runs for its address and port. Returns 0.
int PingServer(const ObjectRef& row);
// The machine's external address from the engine's NAT classification;
// "127.0.0.1" before it ran.
std::string GetIP();
