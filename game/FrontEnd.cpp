/*
 * Keeps one unowned pointer; while it is null, callers get a static do-nothing object.
 */
#include "game/FrontEnd.h"

namespace {
TFrontEnd* g_installed = nullptr;
}  // namespace

TFrontEnd& FrontEnd() {
  static TNoFrontEnd absent;
  return g_installed ? *g_installed : absent;
}

void SetFrontEnd(TFrontEnd* frontEnd) { g_installed = frontEnd; }

bool FrontEndInstalled() { return g_installed != nullptr; }
