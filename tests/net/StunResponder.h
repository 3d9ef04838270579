// A scripted STUN server for tests: two sockets (127.0.0.1 and 127.0.0.2)
// answered from a thread, with the mapped address and whether to answer
// decided per request, so that every kind of NAT can be played.
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "net/NAT.h"
#include "platform/UdpSocket.h"

struct TStunRequestSeen {
  bool atChanged;  // arrived at the second address
  bool changeIP, changePort;
  uint32_t fromIp;
  int fromPort;
};

class TStunResponder {
 public:
  // The mapped address to report, or none to stay silent.
  using Rule = std::function<std::optional<std::pair<uint32_t, int>>(const TStunRequestSeen&)>;

  // junkFirst: datagrams sent before the first answer; wrongIdFirst: the
  // first answer carries another transaction id.
  // primary: the address it answers on (host order). strangerFirst: before
  // the first answer, a third address (127.0.0.3) sends the same answer with
  // another mapped address (203.0.113.99:1), as a spoofer that saw the
  // request would.
  explicit TStunResponder(Rule rule, std::vector<std::vector<uint8_t>> junkFirst = {}, bool wrongIdFirst = false,
                          uint32_t primary = 0x7F000001, bool strangerFirst = false)
      : JunkFirst(std::move(junkFirst)), WrongIdFirst(wrongIdFirst), StrangerFirst(strangerFirst),
        _rule(std::move(rule)) {
    _primary.Bind(0, primary);
    _changed.Bind(0, 0x7F000002);
    if (StrangerFirst) _stranger.Bind(0, 0x7F000003);
    _thread = std::thread([this] { Run(); });
  }
  ~TStunResponder() {
    _stop = true;
    _thread.join();
  }
  int Port() const { return _primary.LocalPort(); }
  int ChangedPort() const { return _changed.LocalPort(); }
  int Requests() const { return _requests; }
 private:
  std::vector<std::vector<uint8_t>> JunkFirst;
  bool WrongIdFirst = false;
  bool StrangerFirst = false;

  void Run() {
    while (!_stop) {
      for (TUdpSocket* s : {&_primary, &_changed}) {
        if (!s->Readable(1)) continue;
        uint8_t buf[600];
        uint32_t ip = 0;
        int port = 0;
        int n = s->ReceiveFrom(buf, ip, port);
        if (n < 0) continue;
        ++_requests;
        TSTUNMessage req;
        try {
          req.Parse(std::span<const uint8_t>(buf, size_t(n)));
        } catch (const TSTUNError&) {
          continue;
        }
        TStunRequestSeen seen{s == &_changed, req.ChangeRequestIP != 0, req.ChangeRequestPort != 0, ip, port};
        auto mapped = _rule(seen);
        if (!mapped) continue;
        for (auto& junk : JunkFirst) s->SendTo(ip, port, junk);
        JunkFirst.clear();
        std::vector<uint8_t> out = Response(req, mapped->first, mapped->second);
        if (WrongIdFirst) {
          WrongIdFirst = false;
          std::vector<uint8_t> wrong = out;
          wrong[4] ^= 0xFF;
          s->SendTo(ip, port, wrong);
          continue;  // the right answer only for the resent request
        }
        if (StrangerFirst) {
          StrangerFirst = false;
          _stranger.SendTo(ip, port, Response(req, 0xCB007163, 1));
        }
        s->SendTo(ip, port, out);
      }
    }
  }
  std::vector<uint8_t> Response(const TSTUNMessage& req, uint32_t host, int port) {
    std::vector<uint8_t> attrs;
    TSTUNMessage::StoreEndPoint(attrs, 0x0001, host, port);
    TSTUNMessage::StoreEndPoint(attrs, 0x0005, 0x7F000002, _changed.LocalPort());
    std::vector<uint8_t> out = {0x01, 0x01, uint8_t(attrs.size() >> 8), uint8_t(attrs.size())};
    out.insert(out.end(), req.TransactionID.begin(), req.TransactionID.end());
    out.insert(out.end(), attrs.begin(), attrs.end());
    return out;
  }

  Rule _rule;
  TUdpSocket _primary, _changed, _stranger;
  std::atomic<bool> _stop{false};
  std::atomic<int> _requests{0};
  std::thread _thread;
};
