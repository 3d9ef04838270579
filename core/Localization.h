// Captions by key in the language the player chose.
//
// One caption table for the process, loaded once at start-up from
// "pak::Bin\Config\Localization\English\" + language + ".ini"; menus, the
// HUD, scripts and the editor then ask for captions with GetText:
//
//   TLocalization::Load(settings.Game_Language);   // falls back to "English"
//   DrawText(TLocalization::GetText("menu_start"), x, y, font, 1);
//
// Caption file: lines beginning with "#" are comments; a line beginning with
// "[tag:" + key + "]" starts a caption; every other line is a line of the
// caption being collected.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

class TLocalization {
 public:
  // Loads the caption file of a language into the table (adding to and
  // replacing what is there). A language whose file is missing falls back
  // to "English"; 0 when English itself is missing, else 1.
  static int Load(std::string_view language);
  // Adds the captions of a caption file's text; returns how many were stored.
  static int Parse(std::string_view text);
  // The caption of key (any letter case), or "Invalid Key:" + LF + key.
  static std::string GetText(std::string_view key);
  static const std::string& Language();
  // Empties the table and sets the language back to "English" (tests).
  static void Reset();

 private:
  static std::unordered_map<std::string, std::string>& Table();
  static std::string& CurrentLanguage();
};
