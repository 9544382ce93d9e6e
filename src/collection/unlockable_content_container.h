// UnlockableContentContainer: the component on the object template of every character, background
// and prop that ties a placed object back to its catalogue item (type, rarity class, master-inventory
// flag and the catalogue entry itself). Authored with the content; the app only reads it.
//
// Template fields ("UnlockableContentContainer"): "myContentType": int (ContentType); "myRarity": int
// (Rarity); "includeInMasterInventory": bool; "contentData": an object with the UnlockableContent
// keys. Values out of the enumerations' ranges are read as Background / Common with a warning.
#pragma once

#include <cstdint>

#include "collection/unlockable_content.h"
#include "engine/object.h"

class UnlockableContentContainer : public engine::Component {
 public:
  enum class ContentType : int { Background = 0, Character = 1, Music = 2, Prop = 3 };
  enum class Rarity : int { Common = 0, Uncommon = 1, Rare = 2, MythicRare = 3, Custom = 4 };

  // The standard draw weight and refund of each rarity class; catalogue entries carry their own
  // values explicitly and the program reads those.
  static constexpr float commonWeight = 4;
  static constexpr float uncommonWeight = 3;
  static constexpr float rareWeight = 2;
  static constexpr float mythicRareWeight = 1;
  static constexpr int32_t commonRefundValue = 50;
  static constexpr int32_t uncommonRefundValue = 50;
  static constexpr int32_t rareRefundValue = 50;
  static constexpr int32_t mythicRareRefundValue = 50;

  ContentType myContentType = ContentType::Background;
  Rarity myRarity = Rarity::Common;
  bool includeInMasterInventory = false;
  UnlockableContent contentData;

  ContentType MyContentType() const { return myContentType; }
  Rarity MyRarity() const { return myRarity; }
  bool IncludeInMasterInventory() const { return includeInMasterInventory; }
  const UnlockableContent& ContentData() const { return contentData; }
};

// Registers the template readers of the collection components ("UnlockableContentContainer",
// "CustomCharacter"). Safe to call more than once.
void RegisterCollectionComponents();
