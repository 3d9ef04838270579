/*
 * Lets the player's profile reach game data. Achievement notices go to the current game state and
 * are dropped without one, while item and weapon lookups need no state.
 */
#include "game/GameProfileHost.h"

#include "game/GameState.h"
#include "game/HUD.h"
#include "game/Item.h"
#include "game/Weapon.h"
#include "net/Achievement.h"

void TGameProfileHost::AchievementUnlocked(TAchievement& achievement) {
  // The leading :: selects the free function; without it the name would find this method.
  if (TGameState* game = CurrentGameState()) ::AchievementUnlocked(*game, achievement.shared_from_this());
}

void TGameProfileHost::AchievementStatus(TAchievement& achievement) {
  if (TGameState* game = CurrentGameState()) ::AchievementStatus(*game, achievement.shared_from_this());
}

std::vector<ObjectRef> TGameProfileHost::ItemList() {
  // The vector is a new one, so a caller may reorder or trim it without touching the game's list.
  return std::vector<ObjectRef>(::ItemList().begin(), ::ItemList().end());
}

ObjectRef TGameProfileHost::WeaponByName(const std::string& name) { return TWeapon::GetByName(name); }

ObjectRef TGameProfileHost::WeaponModifierByName(const std::string& name) { return TWeapon::GetModifierByName(name); }
