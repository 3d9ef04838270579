#include "world/Map.h"

// Zone flood fill: filled in by the collision and zones work.
int TMap::CalculateAreas() { return 0; }
