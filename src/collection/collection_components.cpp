// Template readers of the collection components.
#include "collection/custom_character.h"
#include "collection/unlockable_content_container.h"
#include "engine/templates/object_template.h"

namespace {

// Reads an enum stored as a number. aLast is the highest value allowed, itself included, and a
// missing key gives aDefault without a warning. With aLast 4, a stored 4 is taken, while 5 or -1
// is warned about and becomes aDefault, so no value outside the range reaches the cast.
template <typename E>
E ReadEnum(const engine::ComponentFields& aFields, const char* aKey, int aLast, E aDefault) {
  int value = aFields.Int(aKey, static_cast<int>(aDefault));
  if (value < 0 || value > aLast) {
    aFields.Warn(std::string("\"") + aKey + "\" is out of range: " + std::to_string(value));
    return aDefault;
  }
  return static_cast<E>(value);
}

}  // namespace

void RegisterCollectionComponents() {
  engine::ComponentRegistry::Register<UnlockableContentContainer>(
      "UnlockableContentContainer", [](UnlockableContentContainer& aContainer, const engine::ComponentFields& aFields) {
        using C = UnlockableContentContainer;
        // The limits 3 and 4 are written out by hand. An enumerator added to the end of either
        // enum needs its limit raised too, or templates using it fall back to the default.
        aContainer.myContentType = ReadEnum(aFields, "myContentType", 3, C::ContentType::Background);
        aContainer.myRarity = ReadEnum(aFields, "myRarity", 4, C::Rarity::Common);
        aContainer.includeInMasterInventory = aFields.Bool("includeInMasterInventory");
        engine::ComponentFields data = aFields.Object("contentData");
        UnlockableContent& c = aContainer.contentData;
        c.myGuid = data.String("myGuid");
        c.contentName = data.String("contentName");
        c.iconName = data.String("iconName");
        c.assetBundleName = data.String("assetBundleName");
        // This is a number of its own, read as a float from "contentData". It is separate from the
        // container's myRarity above, which is an enum, and neither is checked against the other.
        c.myRarity = data.Float("myRarity");
        c.myRefundValue = data.Int("myRefundValue");
        c.translationBase = data.String("translationBase");
      });
  engine::ComponentRegistry::Register<CustomCharacter>("CustomCharacter", [](CustomCharacter& aDoll, const engine::ComponentFields& aFields) {
    // Kept as paths and looked up when the doll wakes: the skin is a list, and the paths may be
    // written with or without the leading "@".
    auto paths = std::make_unique<CustomCharacter::Paths>();
    paths->skin = aFields.Strings("skin");
    paths->eyes = aFields.String("eyes");
    paths->eyeBrows = aFields.String("eyeBrows");
    paths->lips = aFields.String("lips");
    paths->makeup = aFields.String("makeup");
    paths->hairAnchor = aFields.String("hairAnchor");
    paths->clothingAnchor = aFields.String("clothingAnchor");
    // The doll now owns the paths. CustomCharacter::Awake turns them into references and then
    // frees them.
    aDoll.paths = std::move(paths);
  });
}
