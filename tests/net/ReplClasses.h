// Replicated entity classes for the replication tests, with their snapshot
// classes (registered in replication_classes.cpp).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "net/NetworkEntity.h"
#include "net/WorldSnapshot.h"

class TReplCrate : public TNetworkEntity {
  RF_CLASS(TReplCrate, TNetworkEntity)
 public:
  float Health = 0;
  int32_t Ammo = 0;
  int32_t Mode = 0;
  int16_t Small = 0;
  uint8_t Lit = 0;
  int64_t Big = 0;
  double Ratio = 0;
  std::string Label;
  int Initialized = 0;
  std::vector<int> Events;                  // ids in the order they arrived
  std::vector<std::vector<uint8_t>> Args;   // each event's argument bytes
  int Initialize() override {
    ++Initialized;
    return 0;
  }
  int RecieveWorldEvent(const std::shared_ptr<TWorldEvent>& e) override {
    Events.push_back(e->ID);
    Args.push_back(e->Bank->Data());
    return 0;
  }
};

class TReplCrateSnapshot : public TNetworkEntitySnapshot {
  RF_CLASS(TReplCrateSnapshot, TNetworkEntitySnapshot)
 public:
  float X = 0, Y = 0;
  float Health = 0;
  int32_t Ammo = 0;
  int32_t Mode = 0;   // DoNotInterpolate
  int16_t Small = 0;
  uint8_t Lit = 0;    // DoNotInterpolate
  int64_t Big = 0;
  double Ratio = 0;
  std::string Label;
  int32_t NoNamesake = 7;  // no entity field of this name
};

// Adds no replicated field: keeps the crate's snapshot class.
class TReplCrateKind : public TReplCrate {
  RF_CLASS(TReplCrateKind, TReplCrate)
};

// Position and facing are the owner's own (RemoteOnly).
class TReplAvatar : public TNetworkEntity {
  RF_CLASS(TReplAvatar, TNetworkEntity)
 public:
  int32_t _direction = 0;
  float Health = 0;
  std::string _lastMessageText;  // the speech bubble
  int32_t _lastMessageAction = 0;
  int32_t _lastMessageTimer = 0;
};

class TReplAvatarSnapshot : public TNetworkEntitySnapshot {
  RF_CLASS(TReplAvatarSnapshot, TNetworkEntitySnapshot)
 public:
  float X = 0, Y = 0;
  int32_t _direction = 0;
  float Health = 0;
};

// Replicated without a snapshot class.
class TReplPlain : public TNetworkEntity {
  RF_CLASS(TReplPlain, TNetworkEntity)
};

// Little-endian bytes written by hand, to compare encodings against.
struct TBytes {
  std::vector<uint8_t> v;
  template <class T>
  TBytes& Put(T x) {
    uint8_t b[sizeof(T)];
    std::memcpy(b, &x, sizeof(T));
    v.insert(v.end(), b, b + sizeof(T));
    return *this;
  }
  TBytes& U8(int x) { return Put<uint8_t>(static_cast<uint8_t>(x)); }
  TBytes& U16(int x) { return Put<uint16_t>(static_cast<uint16_t>(x)); }
  TBytes& I32(int32_t x) { return Put(x); }
  TBytes& F32(float x) { return Put(x); }
  TBytes& I64(int64_t x) { return Put(x); }
  TBytes& F64(double x) { return Put(x); }
  TBytes& Text16(const std::string& s) {
    U16(static_cast<int>(s.size()));
    v.insert(v.end(), s.begin(), s.end());
    return *this;
  }
  TBytes& Raw(const std::vector<uint8_t>& b) {
    v.insert(v.end(), b.begin(), b.end());
    return *this;
  }
};
