// BoutiqueController: the "Boutique" scene, where children design their own dolls. It opens on six
// slots (a filled slot shows its doll's icon and a delete button; an empty one invites a new doll);
// picking a slot opens the dressing view with that doll on its stand and a menu that steps through
// seven categories (skin, eyes, hair, eyebrows, clothes, lips, make-up), one button per colour or part.
//
// Saving is all-or-nothing: the icon is captured into a temporary file first; only when it is written
// is the blueprint replaced (atomically) and the icon moved into place, so a failed capture or a crash
// keeps the doll that was saved before. Leaving the dressing view waits for a capture under way.
// A doll opened from a blueprint keeps its own hair and outfit as the current parts, even when they are
// no longer offered, so saving without changes changes nothing. Deleting asks first and removes both
// slot files. Signed in, free slots also offer the dolls of the account's cloud copy this device
// lacks (CloudDolls), with a cloud badge; opening one fetches it first. The back key leaves the dressing view, or the scene from the slot screen. Main thread only.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "collection/custom_character.h"
#include "collection/custom_character_blueprint.h"
#include "core/scene_controller.h"
#include "engine/math.h"

class IconCapture;
namespace engine {
class Camera;
}
namespace engine::ui {
class Image;
class Label;
}  // namespace engine::ui

class BoutiqueController : public SceneController {
 public:
  static constexpr int kCategoryCount = 7;
  static constexpr float kCameraMoveSeconds = 0.75f;
  // Label keys of the categories, in order.
  static const char* const kCategoryKeys[kCategoryCount];

  CustomCharacterComponentInventory componentInventory;
  engine::Ref<CustomCharacter> currentCharacter;
  int currentComponentType = 0;
  int loadedSlot = -1;
  engine::Color currentSkinColor, currentEyeColor, currentEyeBrowColor, currentLipColor, currentMakeupColor;
  std::optional<CustomCharacterComponent> currentHairComponent, currentClothingComponent;
  engine::Vector3 cameraStartPosition, offsetCameraPosition;
  bool cameraIsOffset = true;
  bool isLoading = false;
  bool didSaveDoll = false;

  // Scene references.
  engine::Ref<engine::Camera> mainCamera;
  engine::Ref<IconCapture> iconCapture;
  engine::Ref<engine::GameObject> slotCanvas, dressingCanvas, dressingMenu, buttonAnchor, savingScreen;
  engine::Ref<engine::ui::Label> categoryLabel;
  engine::Ref<engine::ui::Image> slotIcons[CustomCharacterSlots::slotCount];
  engine::Ref<engine::GameObject> deleteButtons[CustomCharacterSlots::slotCount];
  // What an empty slot shows instead of an icon: the invitation to make a new doll.
  engine::Ref<engine::GameObject> newMarks[CustomCharacterSlots::slotCount];
  // Shown on a free slot that offers a doll of the account's cloud copy (fetched when opened).
  engine::Ref<engine::GameObject> cloudBadges[CustomCharacterSlots::slotCount];
  std::vector<engine::Ref<engine::GameObject>> hiddenWhileSaving;

  void LoadSlot(int aSlotNumber);
  // Asks first; the answer "yes" removes both slot files.
  void DeleteSlot(int aSlotNumber);
  void ConfirmDeleteSlot(int aSlotNumber);
  // The scissors: asks first; "yes" dresses the open doll in a new doll's look (the saved files stay
  // until the child saves).
  void StartDollOver();
  void ConfirmStartDollOver();
  void NextComponentType();
  void PreviousComponentType();
  void SelectComponentType(int aIndex);
  void SetColor(engine::Color aColor, CustomCharacter::ColorType aType);
  void AddComponent(const CustomCharacterComponent& aData, CustomCharacter::PartType aType);
  void SaveCharacterSlot();
  void ReturnToSlots();
  void ToggleSelectionMenu();
  void HandleBackButton();
  void GoToMainMenu();

  // The blueprint of the doll being dressed.
  CustomCharacterBlueprint CurrentBlueprint() const;
  bool IsSaving() const { return savingSlot >= 0; }
  bool IsReady() const { return ready; }
  void RefreshSlotIcon(int aSlot);

  void Awake() override;
  void Start() override;
  void Update() override;
  // The dressing menu's size for the screen's width (see the .cpp).
  void FitMenuBesideDoll();
  static constexpr float kMenuLeft = 150, kMenuSide = 640, kMenuMinScale = 0.6f;
  static constexpr float kDollHalfWidth = 120, kSaveButtonReach = 350;
  void OnDestroy() override;

 private:
  engine::Task SceneStart();
  void OnFinishedSavingIcon(int aSlot, bool aFailed);
  void ResetCurrent();
  // Gives the open doll the look a new doll starts with.
  void DressAsNewDoll();
  std::string TemporaryIconName(int aSlot) const;
  bool ready = false;
  int savingSlot = -1;
  int cloudListener = -1;
  int fetchingSlot = -1;
  bool captureFailed = false;
  // The latest part asked for, per part type, until its spawn answers.
  std::optional<CustomCharacterComponent> requestedPart[2];
  // The camera move under way (one at a time: a new one starts from where the camera is).
  bool cameraMoving = false;
  float cameraMoveTime = 0;
  engine::Vector3 cameraMoveFrom, cameraMoveTo;
};

// Builds the "Boutique" scene around a BoutiqueController.
void BuildBoutiqueScene();
