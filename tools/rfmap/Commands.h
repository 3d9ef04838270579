// rfmap, the developer tool for map files: one function per command, run
// by the table in rfmap.cpp. A command gets its arguments after the command
// name (files already made absolute) and returns the process exit status.
//
//   rfmap [-C DIR] info FILE [--objects]
//   rfmap [-C DIR] roundtrip IN OUT
//   rfmap [-C DIR] build SOURCE OUT
//   rfmap [-C DIR] render FILE OUT.png [--cam X,Y] [--night] [--size WxH]
//
// -C DIR takes DIR as the installation whose "pak::" content (data\game.dat
// and loose files under DIR) resolves image locations; without it, or
// when a location is missing, an image stands in by its location only, so
// that maps can be inspected and rewritten without the game's data.
#pragma once

#include <string>
#include <vector>

#include "core/Image.h"

class TMap;

using RfmapArgs = std::vector<std::string>;

int InfoCommand(const RfmapArgs& args);
int RoundtripCommand(const RfmapArgs& args);
int BuildCommand(const RfmapArgs& args);
// Options follow the two files: "--cam" "X,Y", "--night", "--size" "WxH".
int RenderCommand(const RfmapArgs& args);

// Loads a map file into map, the entities into EntityList; prints the
// reason and returns false when it cannot.
bool LoadMapFile(TMap& map, const std::string& path);
bool SaveMapFile(TMap& map, const std::string& path);
// An image from the data, or a stand-in that keeps only its location.
ImageRef LoadToolImage(std::string_view location);
