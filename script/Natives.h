// Registration of script natives.
//
// Natives are host functions named "sf_" + their script name that take the
// calling TScriptThread and return 0; scripts call them by name, compared
// without regard to case. Each family of natives (core, files, entities,
// media, game rules, ...) lists its natives in a static table in its own
// .cpp and hands it to a TNativeFamily object, so that families in other
// folders register themselves:
//
//   static const TNativeEntry kEntries[] = {{"CreateList", sf_CreateList}, ...};
//   static const TNativeFamily kFamily("core", 100, kEntries);
//
// At start-up, before any script is compiled, RegisterNatives() registers
// every family with TVirtualMachine::RegisterFunction, in the order of the
// families' order keys and, within a family, in table order. An order key is
// the place of the family's block in the game's registration list, counted
// in tens (the core block 10, files 20, the type natives 30, ...).
#pragma once

#include <span>
#include <string>
#include <vector>

#include "script/VirtualMachine.h"

struct TNativeEntry {
  const char* Name;  // the script name
  TNativeCallback Callback;
};

class TNativeFamily {
 public:
  // Keeps the table (static storage) under its family name and order key.
  TNativeFamily(const char* name, int order, std::span<const TNativeEntry> entries);
  const char* Name;
  int Order;
  std::span<const TNativeEntry> Entries;

  // Every family constructed so far, in construction order.
  static const std::vector<const TNativeFamily*>& All();
  static const TNativeFamily* Find(std::string_view name);
};

// Registers every family's natives; returns how many registrations were made.
int RegisterNatives();
// Registers one family by name; returns its registrations (0 when unknown).
int RegisterNativeFamily(std::string_view name);

// The core family (lists, maths, text, conversion, random, time, types):
// its number of natives (58), and registering only it.
int CoreNativeCount();
int RegisterCoreNatives();
