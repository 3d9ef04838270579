// Drawing helpers of the menu widgets (the current graphics context; all
// of them do nothing without one). Text is drawn with the menu font and
// markup.
#pragma once

#include <string>
#include <string_view>

#include "core/Image.h"  // SetImageHandle, GetImageHandle

void MenuSetColor(int r, int g, int b);
void MenuGetColor(int& r, int& g, int& b);
void MenuDrawRect(float x, float y, float w, float h);
void MenuSetScale(float x, float y);
// Clip to a virtual rectangle; MenuResetClip opens the whole virtual screen.
void MenuClip(float x, float y, float w, float h);
void MenuResetClip();
int MenuDrawText(std::string_view text, float x, float y);
int MenuTextWidth(std::string_view text);
int MenuTextHeight(std::string_view text);
// Text from outside (a map's name, a device's name) for one line of at most
// room pixels: its markup escaped, so that it is drawn as it stands, and cut
// to whole characters ending in "..." where it is wider.
std::string MenuFitText(std::string_view text, float room);
