// Zones of a map: the inside areas that TInsideMapMarker objects claim by
// flood fill, closed by wall tiles and zone-separating objects, and the
// check with TOutsideMapMarker objects that no zone leaks to the outside.
//
// TMap::CalculateAreas (world/Zones.cpp) runs at the end of every map load.
// The fill needs to recognise the two marker classes; ZoneMarkerKinds holds
// how, and the marker classes' module fills it in (when world/AreaMarkers.h
// exists it is filled in here):
//
//   ZoneMarkerKinds().AsInside = [](const EntityRef& e) {
//     return std::dynamic_pointer_cast<TInsideMapMarker>(e);
//   };
//
// A marker's zone colour is written to its "AreaColorRed", "AreaColorGreen"
// and "AreaColorBlue" fields through the type registry.
#pragma once

#include <functional>
#include <memory>

#include "world/Entity.h"

struct TZoneMarkerKinds {
  // The entity as an inside marker, or null when it is none.
  std::function<std::shared_ptr<TInsideMapMarker>(const EntityRef&)> AsInside;
  std::function<bool(const TEntity&)> IsOutside;
};

TZoneMarkerKinds& ZoneMarkerKinds();
// Back to what the build provides (tests).
void ResetZoneMarkerKinds();

// The colour of the n-th inside marker (n from 1).
void ZoneColour(int n, int& red, int& green, int& blue);
