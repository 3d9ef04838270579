// Path finding over a layer's tile grid and the entity side that follows a
// path (the methods are declared in world/Map.h and world/Entity.h).
//
// TMap::CalculatePath is A* with 10/14 step costs, crowding weights from the
// paths entities follow, blocking objects, no cutting of corners past
// blocking tiles and a time budget on the high-resolution clock:
//
//   auto path = map->CalculatePath(x1, y1, x2, y2, layer, {0}, 1, 5.0f);
//   if (!path.empty()) entity->SetPath(path, 2.0f, target, 1);
//
// A search keeps its scratch (scores, lists, blocked cells, weights) in a
// table per layer whose entries carry the number of the search that wrote
// them, so no search walks the whole layer to reset it; the tiles' own A*
// fields are left alone. The open list is a heap ordered by score, then by
// the order tiles joined the list, which picks the same tile as a scan for
// the first lowest score. Paths are searched and followed on the server only.
#pragma once

// Drops every layer's scratch table (tests, map unload).
void ResetPathScratch();
