// Zones of a map: the inside areas that TInsideMapMarker objects claim by
// flood fill, closed by wall tiles and zone-separating objects, and the
// check with TOutsideMapMarker objects that no zone leaks to the outside.
//
// TMap::CalculateAreas (world/Zones.cpp) runs at the end of every map load;
// the marker classes are the world's own (world/AreaMarkers.h).
//
// A marker's zone colour is written to its "AreaColorRed", "AreaColorGreen"
// and "AreaColorBlue" fields through the type registry.
#pragma once

#include "world/Entity.h"

// The colour of the n-th inside marker (n from 1).
void ZoneColour(int n, int& red, int& green, int& blue);
