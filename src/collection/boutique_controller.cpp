/*
 * Runs the scene in which the player picks a slot, dresses a doll and saves it as a blueprint with
 * an icon. SceneStart loads the bundles and the inventory and then sets ready, without which
 * LoadSlot does nothing. loadedSlot tells which screen is up: -1 for the slots, otherwise the slot
 * whose doll is open. SetColor and AddComponent change the doll and the current* fields together,
 * and a save is built from those fields, not read back from the doll. Button, dialog, cloud and
 * capture callbacks reach the controller through an engine::Ref and skip it once it is gone.
 */
#include "collection/boutique_controller.h"

#include "collection/cloud_dolls.h"

#include <algorithm>

#include "content/asset_bundle_manager.h"
#include "core/app_scenes.h"
#include "core/icon_capture.h"
#include "core/loading_controller.h"
#include "core/scene_names.h"
#include "core/screen_kit.h"
#include "core/ui_icons.h"
#include "core/ui_text.h"
#include "engine/files.h"
#include "engine/log.h"
#include "engine/render/camera.h"
#include "engine/render/texture.h"
#include "engine/task.h"
#include "engine/templates/object_template.h"
#include "engine/time.h"
#include "engine/ui/ui.h"
#include "online/analytics_manager.h"

using Analytics = Tessaro::Analytics::AnalyticsManager;

// Text ids of the category label. The order is shared with kCategoryEnglish and the cases of
// CategoryOf, so a category has to be added or moved in all three.
const char* const BoutiqueController::kCategoryKeys[kCategoryCount] = {"skin", "eyes", "hair", "eyebrows",
                                                                       "clothes", "lips", "makeup"};

namespace {
// Fallback texts handed to LookUpText together with the key of the same index.
const char* const kCategoryEnglish[BoutiqueController::kCategoryCount] = {"Skin", "Eyes", "Hair", "Eyebrows",
                                                                          "Clothes", "Lips", "Makeup"};
const char* const kPartBundles[] = {"custom_hair", "custom_outfits"};

// May give null, so callers test the result before using it.
AssetBundleManager* Bundles() { return AssetBundleManager::Instance(); }

// Which colour list or part list a category shows.
struct Category {
  // Decides which of the two fields below counts; the other one just keeps a filler value.
  bool isPart = false;
  CustomCharacter::ColorType color = CustomCharacter::ColorType::Skin;
  CustomCharacter::PartType part = CustomCharacter::PartType::Hair;
};
// Maps a category index to its list: 2 and 4 are the parts hair and clothing, the rest are
// colours. For index 4 the Skin in the result is filler, because isPart is true. The default case
// serves index 6; SelectComponentType has already turned away indexes outside the range.
Category CategoryOf(int aIndex) {
  using C = CustomCharacter::ColorType;
  using P = CustomCharacter::PartType;
  switch (aIndex) {
    case 0: return {false, C::Skin};
    case 1: return {false, C::Eyes};
    case 2: return {true, C::Skin, P::Hair};
    case 3: return {false, C::EyeBrows};
    case 4: return {true, C::Skin, P::Clothing};
    case 5: return {false, C::Lips};
    default: return {false, C::Makeup};
  }
}
}  // namespace

void BoutiqueController::Awake() {
  SceneController::Awake();
  onAndroidBackButton.AddListener(engine::OwnerToken(this), [this] { HandleBackButton(); });
  // Sets loadedSlot to -1, which HandleBackButton and LoadSlot read as "no doll is open".
  ResetCurrent();
}

// The setup waits for a frame and for bundles, so it runs as a task instead of blocking here.
void BoutiqueController::Start() { StartTask(SceneStart()); }

// Forgets the open doll without touching the object itself; ReturnToSlots destroys that first.
// Emptying requestedPart matters too: the onComponentLoaded listener records a part only while its
// request is still there.
void BoutiqueController::ResetCurrent() {
  currentSkinColor = currentEyeColor = currentEyeBrowColor = currentLipColor = currentMakeupColor = engine::Color(0, 0, 0, 1);
  currentHairComponent.reset();
  currentClothingComponent.reset();
  requestedPart[0].reset();
  requestedPart[1].reset();
  currentComponentType = 0;
  loadedSlot = -1;
}

// Prepares the scene in steps that depend on each other: bundles, inventory, slot pictures, ready,
// cloud sync, end of the loading screen. A missing manager, a bundle that fails to open or an
// unreadable inventory is not fatal; the remaining steps still run.
engine::Task BoutiqueController::SceneStart() {
  Analytics::LogEvent("boutique_opened");
  if (auto* s = slotCanvas.get()) s->SetActive(true);
  if (auto* d = dressingCanvas.get()) d->SetActive(false);
  if (auto* camera = mainCamera.get()) {
    // Both camera positions are measured before the camera moves. If the view spans x from -8 to
    // 8, the point at a quarter of the width is x = -4; with the camera there, the doll at x = 0
    // appears 4 units right of the centre, at three quarters of the width, which leaves the left
    // side to the menu.
    cameraStartPosition = camera->transform().localPosition;
    engine::Vector3 quarter = camera->ScreenToWorldPoint(
        {static_cast<float>(camera->pixelWidth()) / 4.0f, static_cast<float>(camera->pixelHeight()) / 2.0f, 0});
    offsetCameraPosition = cameraStartPosition;
    offsetCameraPosition.x = quarter.x;
    camera->transform().localPosition = offsetCameraPosition;
  }
  co_await engine::WaitEndOfFrame{};
  // The doll template and the inventory, then the part bundles, so that every part button has its
  // picture and a picked part goes on the doll at once.
  std::vector<std::string> bundles = {CustomCharacter::componentsBundleName};
  bundles.insert(bundles.end(), std::begin(kPartBundles), std::end(kPartBundles));
  for (const std::string& bundle : bundles) {
    // Fetched anew for each bundle, because other code runs during the co_await below and the
    // instance may have changed.
    auto* manager = Bundles();
    if (!manager) break;
    // The callback writes to these through references. They live in the coroutine's frame, so they
    // stay valid while the task is suspended, and the task does not leave this pass before
    // answered is set. A callback that comes at once works as well, since the condition is then
    // already true.
    bool answered = false, loaded = false;
    manager->LoadAssetBundle(bundle, [&answered, &loaded](bool aOk) { answered = true; loaded = aOk; }, true);
    engine::WaitUntil done([&answered] { return answered; });
    co_await done;
    if (!loaded) engine::Log::Error("BoutiqueController: the bundle " + bundle + " cannot be opened.");
  }
  std::shared_ptr<engine::TextAsset> text;
  if (auto* manager = Bundles()) text = manager->LoadTextAsset(CustomCharacter::componentsBundleName, "Inventory");
  std::optional<CustomCharacterComponentInventory> inventory;
  if (text) inventory = CustomCharacterComponentInventory::FromJson(text->text);
  // On failure componentInventory is left as it was.
  if (inventory) componentInventory = std::move(*inventory);
  else engine::Log::Error("BoutiqueController: the doll choices cannot be read; new dolls get the template's look.");
  for (int i = 0; i < CustomCharacterSlots::slotCount; ++i) RefreshSlotIcon(i);
  // Set only now, so a slot pressed during the loading above is ignored by LoadSlot instead of
  // opening a doll without its template or choices.
  ready = true;
  engine::Ref<BoutiqueController> self(this);
  // Registered before Sync, so that changes Sync reports are not missed. The id is kept because
  // OnDestroy has to take the listener off the shared CloudDolls event.
  cloudListener = CloudDolls::OnChanged().AddListener([self] {
    if (auto* c = self.get())
      for (int i = 0; i < CustomCharacterSlots::slotCount; ++i) c->RefreshSlotIcon(i);
  });
  CloudDolls::Sync();
  // Comes last, when the slots already show their pictures.
  if (auto* loading = LoadingController::Instance()) loading->FinishLoad();
}

// Puts one slot into exactly one of three states: filled (picture and delete button), in the cloud
// (badge) or new (plus mark). It works everything out again from the files and CloudDolls, so it
// can be called after any change and in any order.
void BoutiqueController::RefreshSlotIcon(int aSlot) {
  if (!CustomCharacterSlots::IsValidSlot(aSlot)) return;
  // A slot shows as filled only when its doll can be opened and has its picture.
  std::shared_ptr<engine::Sprite> sprite;
  if (CustomCharacterSlots::IsSlotFilled(aSlot) && CustomCharacterSlots::ReadBlueprint(aSlot).has_value()) {
    sprite = CustomCharacterSlots::ReadIcon(aSlot);
    if (!sprite) engine::Log::Warning("BoutiqueController: the icon of slot " + std::to_string(aSlot) + " cannot be read.");
  }
  const bool filled = sprite != nullptr;
  if (auto* icon = slotIcons[aSlot].get()) {
    icon->sprite = filled ? sprite : nullptr;
    // Alpha 0 keeps an image without a picture from showing in an empty slot.
    icon->color = filled ? engine::Color::White() : engine::Color::White().WithAlpha(0);
  }
  // The local doll goes first: the cloud is asked only when the slot is not shown as filled, so
  // badge and delete button cannot appear together.
  const bool inCloud = !filled && !CloudDolls::CloudDollForSlot(aSlot).empty();
  if (auto* mark = newMarks[aSlot].get()) mark->SetActive(!filled && !inCloud);
  if (auto* badge = cloudBadges[aSlot].get()) badge->SetActive(inCloud);
  if (auto* del = deleteButtons[aSlot].get()) del->SetActive(filled);
}

void BoutiqueController::OnDestroy() {
  // A negative id counts as not registered, and storing -1 afterwards keeps a second call from
  // removing the listener again.
  if (cloudListener >= 0) CloudDolls::OnChanged().RemoveListener(cloudListener);
  cloudListener = -1;
}

// Opens a slot in one of three ways: it fetches the account's doll and calls itself again, dresses
// a new doll, or restores the saved one. Requests that cannot be served now are dropped without a
// message.
void BoutiqueController::LoadSlot(int aSlotNumber) {
  // An open doll blocks the call, since a second one would replace currentCharacter and leave the
  // first in the scene. isLoading blocks it once the way to the title screen has begun.
  if (!CustomCharacterSlots::IsValidSlot(aSlotNumber) || !ready || loadedSlot >= 0 || isLoading) return;
  // One fetch at a time: until it answers, presses on all slots are ignored.
  if (fetchingSlot >= 0) return;
  if (!CustomCharacterSlots::IsSlotFilled(aSlotNumber) && !CloudDolls::CloudDollForSlot(aSlotNumber).empty()) {
    // The account's doll comes down first, then opens as if it had always been here.
    fetchingSlot = aSlotNumber;
    engine::Ref<BoutiqueController> self(this);
    CloudDolls::Fetch(aSlotNumber, [self, aSlotNumber](bool aOk) {
      auto* c = self.get();
      if (!c) return;
      // Cleared before LoadSlot is called again, which would otherwise return at its own
      // fetchingSlot test.
      c->fetchingSlot = -1;
      c->RefreshSlotIcon(aSlotNumber);
      if (aOk) {
        // All the tests at the top run again here, so a doll that arrives after the player has
        // started to leave for the title screen is not opened.
        c->LoadSlot(aSlotNumber);
      } else {
        ScreenKit::Toast::ShowTextId("Boutique_FetchFailed", "This doll cannot be fetched right now. Try again later.");
      }
    });
    return;
  }
  CustomCharacterSlots::EnsureFolder();
  auto* manager = Bundles();
  auto doll = manager ? manager->LoadAsset<engine::ObjectTemplate>(CustomCharacter::componentsBundleName, CustomCharacter::templateName)
                      : nullptr;
  // Template and component are checked before the canvases are switched, so a failure leaves the
  // player on a working slot screen.
  if (!doll) {
    engine::Log::Error("BoutiqueController.LoadSlot: the doll template is missing; the slot stays closed.");
    return;
  }
  engine::GameObject* instance = engine::Instantiate(doll);
  CustomCharacter* character = instance ? instance->GetComponent<CustomCharacter>() : nullptr;
  if (!character) {
    // The object was already created in the scene, so it has to be removed when it turns out to be
    // unusable.
    if (instance) engine::Destroy(instance);
    engine::Log::Error("BoutiqueController.LoadSlot: the doll template has no CustomCharacter.");
    return;
  }
  if (auto* s = slotCanvas.get()) s->SetActive(false);
  if (auto* d = dressingCanvas.get()) d->SetActive(true);
  // The camera offset from SceneStart and the icon camera both count on the doll standing at x =
  // 0.
  instance->transform.localPosition = {0, -1.25f, 0};
  instance->transform.localScale = {1.5f, 1.5f, 1.5f};
  // Set before any dressing, because SetColor and AddComponent reach the doll through this
  // reference.
  currentCharacter.Reset(character);
  engine::Ref<BoutiqueController> self(this);
  // Finishes what AddComponent began for parts that arrive later. A success makes the requested
  // part the current one; a failure only drops the request, so the blueprint keeps the part chosen
  // before.
  character->onComponentLoaded.AddListener(engine::OwnerToken(this), [self](CustomCharacter::PartType aType, bool aOk) {
    auto* c = self.get();
    if (!c) return;
    auto& requested = c->requestedPart[static_cast<int>(aType)];
    if (aOk && requested) (aType == CustomCharacter::PartType::Hair ? c->currentHairComponent : c->currentClothingComponent) = *requested;
    requested.reset();
  });
  didSaveDoll = false;

  std::optional<CustomCharacterBlueprint> blueprint;
  // Only a slot the slot screen shows as filled opens its doll; an orphan or damaged blueprint gives
  // a new doll (saving it replaces the files).
  if (CustomCharacterSlots::IsSlotFilled(aSlotNumber)) blueprint = CustomCharacterSlots::ReadBlueprint(aSlotNumber);
  currentComponentType = 0;
  // From here on the back button returns to the slots, and SaveCharacterSlot knows where to write.
  loadedSlot = aSlotNumber;
  if (!blueprint) {
    DressAsNewDoll();
    SelectComponentType(0);
    Analytics::LogEvent("boutique_doll_created");
    return;
  }
  // The fields are filled directly and the doll gets the same blueprint through LoadBlueprint
  // below, so saving without a change writes the same colours back.
  currentSkinColor = blueprint->skinColor;
  currentEyeColor = blueprint->eyeColor;
  currentEyeBrowColor = blueprint->eyeBrowColor;
  currentLipColor = blueprint->lipColor;
  currentMakeupColor = blueprint->makeupColor;
  // The doll keeps the parts it was saved with, offered or not, so saving it unchanged changes nothing.
  auto partOf = [](const std::vector<CustomCharacterComponent>& aList, const std::string& aId,
                   const std::string& aBundle) -> std::optional<CustomCharacterComponent> {
    // An empty id means the doll was saved without this part. An id the inventory no longer lists
    // still gives an entry, made of the saved id and bundle, so the next save writes both back
    // unchanged.
    if (aId.empty()) return std::nullopt;
    int index = CustomCharacterComponentInventory::FindPart(aList, aId, aBundle);
    if (index >= 0) return aList[index];
    return CustomCharacterComponent{aId, "", aBundle};
  };
  currentHairComponent = partOf(componentInventory.hairTypes, blueprint->hairContentId, blueprint->hairContentAssetBundle);
  currentClothingComponent =
      partOf(componentInventory.clothingTypes, blueprint->clothingContentId, blueprint->clothingContentAssetBundle);
  // No request is pending at this point, so parts that arrive for this blueprint pass through the
  // onComponentLoaded listener without changing the fields set above.
  character->LoadBlueprint(*blueprint);
  SelectComponentType(0);
  Analytics::LogEvent("boutique_doll_selected");
}

// Gives the open doll the default colours and the first hair and clothing on offer. It serves new
// slots as well as starting over, and in the second case an empty list leaves the doll with the
// part it wears. Nothing is written to disk before SaveCharacterSlot.
void BoutiqueController::DressAsNewDoll() {
  CustomCharacterBlueprint b = componentInventory.DefaultBlueprint();
  using C = CustomCharacter::ColorType;
  SetColor(b.skinColor, C::Skin);
  SetColor(b.eyeColor, C::Eyes);
  SetColor(b.eyeBrowColor, C::EyeBrows);
  SetColor(b.lipColor, C::Lips);
  SetColor(b.makeupColor, C::Makeup);
  if (!componentInventory.hairTypes.empty()) AddComponent(componentInventory.hairTypes.front(), CustomCharacter::PartType::Hair);
  if (!componentInventory.clothingTypes.empty())
    AddComponent(componentInventory.clothingTypes.front(), CustomCharacter::PartType::Clothing);
}

// Only asks the question; the change happens in ConfirmStartDollOver once the player says yes.
void BoutiqueController::StartDollOver() {
  if (loadedSlot < 0 || IsSaving()) return;
  engine::Ref<BoutiqueController> self(this);
  ScreenKit::ConfirmDialog::Spec spec;
  spec.questionTextId = "Boutique_StartOverQuestion";
  spec.questionText = "Start this doll over?";
  spec.onYes = [self] {
    if (auto* c = self.get()) c->ConfirmStartDollOver();
  };
  ScreenKit::ConfirmDialog::Show(std::move(spec));
}

void BoutiqueController::ConfirmStartDollOver() {
  // Tested again, because time passes between the question and the answer and the doll may be
  // closed by then.
  if (loadedSlot < 0 || IsSaving() || !currentCharacter) return;
  DressAsNewDoll();
  // Shows the same category again, so the player stays where they were in the menu.
  SelectComponentType(currentComponentType);
}

// Shows a category: sets the heading and rebuilds the grid of choice buttons from the inventory.
// It does not store the index, so callers set currentComponentType themselves. An index outside
// the range changes nothing.
void BoutiqueController::SelectComponentType(int aIndex) {
  if (aIndex < 0 || aIndex >= kCategoryCount) return;
  using namespace engine::ui;
  if (auto* label = categoryLabel.get()) {
    label->text = LookUpText(kCategoryKeys[aIndex], kCategoryEnglish[aIndex]);
    BindText(label, kCategoryKeys[aIndex]);
  }
  engine::GameObject* anchor = buttonAnchor.get();
  if (!anchor) return;
  // The previous category's buttons go first, because the new ones are placed on the same spots
  // from index 0 on. Every child of the anchor is removed, so nothing lasting may be put under it.
  for (auto* child : anchor->transform.children()) engine::Destroy(&child->gameObject());
  const Category category = CategoryOf(aIndex);
  engine::Ref<BoutiqueController> self(this);
  // Four columns of 150 fill the 600 width that BuildBoutiqueScene gives the Choices object, and
  // three rows fit into its 480 height.
  constexpr int kColumns = 4;
  constexpr float kCell = 150;
  auto place = [&](Button* aButton, int aIndexInList) {
    // Index 6 gives column 2 and row 1, so the button sits at 310, 160; with a side of 130 it
    // leaves a margin of 10 around it in its cell.
    int column = aIndexInList % kColumns, row = aIndexInList / kColumns;
    RectOf(&aButton->gameObject())->Place(Anchor::TopLeft, {column * kCell + 10, row * kCell + 10}, {kCell - 20, kCell - 20});
  };
  if (!category.isPart) {
    // The switch covers all five colour types, so the pointer is set before the loop reads it.
    const std::vector<engine::Color>* list = nullptr;
    switch (category.color) {
      case CustomCharacter::ColorType::Skin: list = &componentInventory.skinColors; break;
      case CustomCharacter::ColorType::Eyes: list = &componentInventory.eyeColors; break;
      case CustomCharacter::ColorType::EyeBrows: list = &componentInventory.eyeBrowColors; break;
      case CustomCharacter::ColorType::Lips: list = &componentInventory.lipColors; break;
      case CustomCharacter::ColorType::Makeup: list = &componentInventory.makeupColors; break;
    }
    for (size_t i = 0; i < list->size(); ++i) {
      engine::Color color = (*list)[i];
      Button* button = CreateButton(anchor, "Choice " + std::to_string(i), "", ButtonStyle::Plain, {kCell - 20, kCell - 20});
      place(button, static_cast<int>(i));
      Image* swatch = CreateImage(&button->gameObject(), "Swatch", color, (kCell - 50) / 2);
      RectOf(&swatch->gameObject())->Place(Anchor::Center, {0, 0}, {kCell - 50, kCell - 50});
      // Lets a press go through the picture to the button under it.
      swatch->raycastTarget = false;
      // Colour and type are captured by value, as the button is pressed long after this loop has
      // ended.
      button->onClick.AddListener([self, color, type = category.color] {
        if (auto* c = self.get()) c->SetColor(color, type);
      });
    }
    return;
  }
  const auto& parts = category.part == CustomCharacter::PartType::Hair ? componentInventory.hairTypes : componentInventory.clothingTypes;
  for (size_t i = 0; i < parts.size(); ++i) {
    // A copy, which the click listener below copies again, so the button does not depend on the
    // inventory's vector staying in place.
    const CustomCharacterComponent part = parts[i];
    Button* button = CreateButton(anchor, "Choice " + std::to_string(i), "", ButtonStyle::Plain, {kCell - 20, kCell - 20});
    place(button, static_cast<int>(i));
    Image* icon = CreateImage(&button->gameObject(), "Icon", engine::Color::White());
    RectOf(&icon->gameObject())->Place(Anchor::Center, {0, 0}, {kCell - 36, kCell - 36});
    icon->keepAspect = true;
    icon->raycastTarget = false;
    // The picture is taken only from a bundle that is already loaded. Without one the icon is made
    // transparent, but the button remains and still asks for its part when pressed.
    if (auto* manager = Bundles(); manager && manager->IsBundleLoaded(part.assetBundleName) && !part.iconName.empty())
      icon->sprite = manager->LoadAsset<engine::Sprite>(part.assetBundleName, part.iconName);
    if (!icon->sprite) icon->color = engine::Color::White().WithAlpha(0);
    button->onClick.AddListener([self, part, type = category.part] {
      if (auto* c = self.get()) c->AddComponent(part, type);
    });
  }
}

// Wraps from the last category to the first: (6 + 1) % 7 is 0.
void BoutiqueController::NextComponentType() {
  currentComponentType = (currentComponentType + 1) % kCategoryCount;
  SelectComponentType(currentComponentType);
}

void BoutiqueController::PreviousComponentType() {
  // Adding kCategoryCount before the remainder keeps the value from going negative: from 0 it is
  // (0 + 7 - 1) % 7 = 6. A plain -1 % 7 is -1 in C++, which SelectComponentType would ignore.
  currentComponentType = (currentComponentType + kCategoryCount - 1) % kCategoryCount;
  SelectComponentType(currentComponentType);
}

// Changes the doll and the matching field in one step. The field is what CurrentBlueprint saves,
// so a colour set on the doll alone would be lost.
void BoutiqueController::SetColor(engine::Color aColor, CustomCharacter::ColorType aType) {
  if (auto* doll = currentCharacter.get()) doll->SetColor(aColor, aType);
  using C = CustomCharacter::ColorType;
  switch (aType) {
    case C::Skin: currentSkinColor = aColor; break;
    case C::Eyes: currentEyeColor = aColor; break;
    case C::EyeBrows: currentEyeBrowColor = aColor; break;
    case C::Lips: currentLipColor = aColor; break;
    case C::Makeup: currentMakeupColor = aColor; break;
  }
}

// Asks the doll for a part and records it as current only once it is really there. Until then the
// part waits in requestedPart, one entry per part type, and the blueprint goes on naming the
// previous part.
void BoutiqueController::AddComponent(const CustomCharacterComponent& aData, CustomCharacter::PartType aType) {
  CustomCharacter* doll = currentCharacter.get();
  if (!doll) return;
  const int index = static_cast<int>(aType);
  // Compared with the count after the call to tell the outcomes apart: 0 before and 1 after means
  // the part is still loading, 0 and 0 means it is already on the doll.
  const int pendingBefore = doll->PendingComponentLoads();
  // Stored before LoadComponent, so that the onComponentLoaded listener finds the request even
  // when it is called from inside that function. It then empties the entry itself, which is why
  // the test further down looks at the entry too.
  requestedPart[index] = aData;
  if (!doll->LoadComponent(aData.contentName, aData.assetBundleName, aType)) {
    // Refused or not in its bundle: the doll keeps its part, and so does the blueprint.
    requestedPart[index].reset();
    return;
  }
  // Spawned at once: the part is current now. Otherwise it becomes current when it arrives
  // (onComponentLoaded), and a later choice replaces this request.
  if (doll->PendingComponentLoads() <= pendingBefore && requestedPart[index]) {
    (aType == CustomCharacter::PartType::Hair ? currentHairComponent : currentClothingComponent) = aData;
    requestedPart[index].reset();
  }
}

// Builds the data to save from the current* fields. A part that is still loading is not in it, and
// a part that was never set leaves its id and bundle at the blueprint's defaults.
CustomCharacterBlueprint BoutiqueController::CurrentBlueprint() const {
  CustomCharacterBlueprint b;
  b.skinColor = currentSkinColor;
  b.eyeColor = currentEyeColor;
  b.eyeBrowColor = currentEyeBrowColor;
  b.lipColor = currentLipColor;
  b.makeupColor = currentMakeupColor;
  if (currentHairComponent) {
    b.hairContentId = currentHairComponent->contentName;
    b.hairContentAssetBundle = currentHairComponent->assetBundleName;
  }
  if (currentClothingComponent) {
    b.clothingContentId = currentClothingComponent->contentName;
    b.clothingContentAssetBundle = currentClothingComponent->assetBundleName;
  }
  return b;
}

// Slot 3 gives "icon_3.saving.png". The capture writes under this name so that the slot's existing
// icon stays untouched until OnFinishedSavingIcon renames the new one over it.
std::string BoutiqueController::TemporaryIconName(int aSlot) const { return "icon_" + std::to_string(aSlot) + ".saving.png"; }

// Starts a save: it puts up the saving screen and has the icon captured. The doll's files are
// written later, in OnFinishedSavingIcon. A second press during a save is ignored.
void BoutiqueController::SaveCharacterSlot() {
  if (!CustomCharacterSlots::IsValidSlot(loadedSlot) || IsSaving()) return;
  if (!CustomCharacterSlots::EnsureFolder()) {
    ScreenKit::Toast::ShowTextId("Boutique_SaveFailed", "Your doll could not be saved. Please try again.");
    return;
  }
  IconCapture* capture = iconCapture.get();
  // Checked before any saving state is set, so there is nothing to undo when returning here.
  if (!capture) {
    engine::Log::Error("BoutiqueController.SaveCharacterSlot: there is no icon camera; the doll is not saved.");
    return;
  }
  // Marks the save as under way; OnFinishedSavingIcon sets it back to -1.
  savingSlot = loadedSlot;
  captureFailed = false;
  for (auto& ref : hiddenWhileSaving)
    if (auto* o = ref.get()) o->SetActive(false);
  if (auto* screen = savingScreen.get()) screen->SetActive(true);
  engine::Ref<BoutiqueController> self(this);
  const int slot = savingSlot;
  // The finish callback carries no result, so a failed capture is noted through this event and
  // read from captureFailed at the end.
  int failListener = capture->onOutOfMemory.AddListener([self] {
    if (auto* c = self.get()) c->captureFailed = true;
  });
  engine::Ref<IconCapture> captureRef(capture);
  capture->SaveIcon(CustomCharacterSlots::FolderPath(), TemporaryIconName(slot), [self, slot, captureRef, failListener] {
    // Taken off after each capture, or every save would leave one more listener on the camera.
    // This happens even when the controller itself is gone.
    if (auto* cap = captureRef.get()) cap->onOutOfMemory.RemoveListener(failListener);
    if (auto* c = self.get()) c->OnFinishedSavingIcon(slot, c->captureFailed);
  });
}

// Ends a save, whether it worked or not: it replaces the slot's files if the capture succeeded,
// removes the temporary picture, brings the controls back and tells the player. The doll stays
// open in both cases, so the player can try again or carry on.
void BoutiqueController::OnFinishedSavingIcon(int aSlot, bool aFailed) {
  const std::string temporary = engine::Files::Join(CustomCharacterSlots::FolderPath(), TemporaryIconName(aSlot));
  bool saved = false;
  if (!aFailed) {
    // The new pair replaces the old one only when both are written; the blueprint first, so a crash
    // in between leaves the new doll with its previous picture rather than no doll.
    saved = CustomCharacterSlots::WriteBlueprint(aSlot, CurrentBlueprint()) &&
            engine::Files::Rename(temporary, CustomCharacterSlots::IconPath(aSlot));
    if (!saved) engine::Log::Error("BoutiqueController: slot " + std::to_string(aSlot) + " could not be saved.");
  } else {
    engine::Log::Error("BoutiqueController: the icon of slot " + std::to_string(aSlot) +
                       " could not be written; the doll saved before is kept.");
  }
  // After a successful rename the temporary file no longer exists, so this only clears up after a
  // save that failed part of the way.
  if (engine::Files::Exists(temporary)) engine::Files::DeleteFile(temporary);
  savingSlot = -1;
  for (auto& ref : hiddenWhileSaving)
    if (auto* o = ref.get()) o->SetActive(true);
  if (auto* screen = savingScreen.get()) screen->SetActive(false);
  RefreshSlotIcon(aSlot);
  if (!saved) {
    ScreenKit::Toast::ShowTextId("Boutique_SaveFailed", "Your doll could not be saved. Please try again.");
    return;
  }
  // Keeps ReturnToSlots from reporting the doll as not saved.
  didSaveDoll = true;
  ScreenKit::Toast::ShowTextId("Boutique_Saved", "Your doll is saved!");
  // Called only after both files are in place, so the sync finds the new doll.
  CloudDolls::Sync();
  Analytics::LogEvent("boutique_doll_saved",
                      std::vector<Tessaro::Analytics::AnalyticsParameter>{
                          {"hairstyle_id", currentHairComponent ? currentHairComponent->contentName : std::string()},
                          {"outfit_id", currentClothingComponent ? currentClothingComponent->contentName : std::string()}});
}

// Closes the doll and shows the slots. Changes since the last save are dropped without a question.
// During a save it does nothing, because the doll and the current* fields are still needed.
void BoutiqueController::ReturnToSlots() {
  if (loadedSlot < 0 || IsSaving()) return;
  if (auto* s = slotCanvas.get()) s->SetActive(true);
  if (auto* d = dressingCanvas.get()) d->SetActive(false);
  // Has to come before ResetCurrent, which sets loadedSlot to -1; RefreshSlotIcon would then do
  // nothing.
  RefreshSlotIcon(loadedSlot);
  if (auto* doll = currentCharacter.get()) engine::Destroy(&doll->gameObject());
  currentCharacter.Reset(nullptr);
  ResetCurrent();
  // didSaveDoll covers the whole time the doll was open, so one save is enough to skip this event,
  // even if the doll was changed afterwards.
  if (!didSaveDoll) Analytics::LogEvent("boutique_doll_not_saved");
}

// Asks before deleting, and only on the slot screen, so that the files of an open doll are not
// removed under it.
void BoutiqueController::DeleteSlot(int aSlotNumber) {
  if (!CustomCharacterSlots::IsValidSlot(aSlotNumber) || loadedSlot >= 0) return;
  engine::Ref<BoutiqueController> self(this);
  ScreenKit::ConfirmDialog::Spec spec;
  spec.questionTextId = "Boutique_DeleteQuestion";
  spec.questionText = "Delete this doll?";
  spec.onYes = [self, aSlotNumber] {
    if (auto* c = self.get()) c->ConfirmDeleteSlot(aSlotNumber);
  };
  ScreenKit::ConfirmDialog::Show(std::move(spec));
}

void BoutiqueController::ConfirmDeleteSlot(int aSlotNumber) {
  if (!CustomCharacterSlots::IsValidSlot(aSlotNumber)) return;
  if (!engine::Files::IsDirectory(CustomCharacterSlots::FolderPath())) return;
  // A file that is not there counts as deleted, and a failure with one path is logged without
  // skipping the other.
  for (const std::string& path : {CustomCharacterSlots::BlueprintPath(aSlotNumber), CustomCharacterSlots::IconPath(aSlotNumber)})
    if (engine::Files::Exists(path) && !engine::Files::DeleteFile(path)) engine::Log::Error("BoutiqueController: cannot delete " + path);
  CloudDolls::SlotDeleted(aSlotNumber);
  // Works out from what is left whether the slot now shows the plus mark or the cloud badge.
  RefreshSlotIcon(aSlotNumber);
}

// Shows or hides the menu at once and starts the matching camera move, which Update carries out.
// With the menu the doll stands to the right; without it the camera returns to its start and the
// doll to the centre. If there is no camera, the menu still switches.
void BoutiqueController::ToggleSelectionMenu() {
  engine::Camera* camera = mainCamera.get();
  cameraIsOffset = !cameraIsOffset;
  if (auto* menu = dressingMenu.get()) menu->SetActive(cameraIsOffset);
  if (!camera) return;
  // A move under way is replaced: the new one starts where the camera is now.
  cameraMoveFrom = camera->transform().localPosition;
  cameraMoveTo = cameraIsOffset ? offsetCameraPosition : cameraStartPosition;
  cameraMoveTime = 0;
  cameraMoving = true;
}

void BoutiqueController::Update() {
  // Runs every frame, before the early return, so the menu also follows a change of the canvas
  // size while the camera is still.
  FitMenuBesideDoll();
  if (!cameraMoving) return;
  engine::Camera* camera = mainCamera.get();
  if (!camera) {
    cameraMoving = false;
    return;
  }
  cameraMoveTime += engine::Time::DeltaTime();
  // The clamp stops a long frame from carrying the camera past its target. Halfway through the
  // time t is 0.5, so a move from x = 0 to x = -4 has reached -2.
  float t = std::clamp(cameraMoveTime / kCameraMoveSeconds, 0.0f, 1.0f);
  camera->transform().localPosition = cameraMoveFrom + (cameraMoveTo - cameraMoveFrom) * t;
  if (t >= 1) {
    // Lands on the exact target instead of a sum that may be off by rounding.
    camera->transform().localPosition = cameraMoveTo;
    cameraMoving = false;
  }
}

void BoutiqueController::FitMenuBesideDoll() {
  // The menu keeps its left edge and shrinks on a narrow screen (4:3) so that it covers neither the
  // doll, which the offset camera shows at three quarters of the width, nor the Save button.
  engine::GameObject* menu = dressingMenu.get();
  engine::GameObject* root = dressingCanvas.get();
  auto* rect = root ? engine::ui::RectOf(root) : nullptr;
  if (!menu || !rect) return;
  const float width = rect->size().x;
  // A canvas without a width yet would give a meaningless scale, so the menu keeps the one it has.
  if (width <= 0) return;
  // The limit further to the left wins. If that leaves 540 for a menu with a side of 600, the
  // scale is 0.9. It does not exceed 1, so a wide screen does not enlarge the menu, nor drop below
  // kMenuMinScale, however narrow the canvas is.
  const float right = std::min(width * 0.75f - kDollHalfWidth, width - kSaveButtonReach);
  const float scale = std::clamp((right - kMenuLeft) / kMenuSide, kMenuMinScale, 1.0f);
  menu->transform.localScale = {scale, scale, 1};
}

// Undoes one layer for each press: an open dialog is answered with no, then an open doll is
// closed, and only from the slots does it leave the scene.
void BoutiqueController::HandleBackButton() {
  if (auto* dialog = ScreenKit::ConfirmDialog::Current(); dialog && dialog->IsOpen()) {
    dialog->No();
    return;
  }
  if (loadedSlot < 0) GoToMainMenu();
  else ReturnToSlots();
}

void BoutiqueController::GoToMainMenu() {
  if (isLoading || IsSaving()) return;
  auto* loading = LoadingController::Instance();
  if (!loading) return;
  // Set only when a LoadingController exists to do the work; otherwise the flag would block this
  // button and LoadSlot for good.
  isLoading = true;
  loading->StartLoadToScene(SceneNames::kTitleScreen);
}

// Creates the cameras, the controller and the three canvases, and connects the buttons. SceneStart
// passes over references that are not set, so the camera and canvases have to be assigned before
// it runs.
void BuildBoutiqueScene() {
  using namespace engine::ui;
  const Theme& theme = CurrentTheme();

  // The stand: the doll in the world, seen by the main camera; the icon camera frames it square.
  auto* cameraObject = engine::GameObject::Create("Main Camera");
  cameraObject->tag = "MainCamera";
  cameraObject->transform.localPosition = {0, 0, -10};
  auto* camera = cameraObject->AddComponent<engine::Camera>();
  camera->orthographicSize = 5;
  camera->backgroundColor = theme.background;
  auto* iconObject = engine::GameObject::Create("Icon Camera");
  // This camera stays at x = 0, where the doll stands, and ToggleSelectionMenu does not move it,
  // so the icon is centred whether the menu is open or not.
  iconObject->transform.localPosition = {0, 0.9f, -10};
  auto* iconCamera = iconObject->AddComponent<engine::Camera>();
  iconCamera->orthographicSize = 3.4f;
  iconCamera->depth = -1;
  iconCamera->backgroundColor = theme.highlight;
  auto* capture = iconObject->AddComponent<IconCapture>();
  capture->iconCamera = iconCamera;

  auto* controller = engine::GameObject::Create("BoutiqueController")->AddComponent<BoutiqueController>();
  engine::Ref<BoutiqueController> self(controller);
  controller->mainCamera = camera;
  controller->iconCapture = capture;
  // For actions without an argument; the slot and delete buttons need their index and have their
  // own listeners.
  auto bind = [self](Button* aButton, void (BoutiqueController::*aAction)()) {
    aButton->onClick.AddListener([self, aAction] {
      if (auto* c = self.get()) (c->*aAction)();
    });
  };
  auto fontOf = [](Button* aButton, float aSize) {
    if (auto* label = ScreenKit::LabelOf(aButton)) label->fontSize = aSize;
  };

  // ---- the slot screen ----
  Canvas* slots = CreateCanvas("Slot Canvas", 10);
  engine::GameObject* slotRoot = &slots->gameObject();
  Image* background = CreateImage(slotRoot, "Background", theme.background);
  RectOf(&background->gameObject())->Stretch();
  background->raycastTarget = false;
  Button* exit = CreateRoundButton(slotRoot, "Exit", "⌂", ButtonStyle::Secondary, 96);
  RectOf(&exit->gameObject())->Place(Anchor::TopLeft, {32, 28}, {96, 96});
  bind(exit, &BoutiqueController::GoToMainMenu);
  Label* title = CreateLabel(slotRoot, "Title", "Boutique", 72);
  RectOf(&title->gameObject())->Place(Anchor::Top, {0, 30}, {900, 100});
  title->bold = true;
  title->color = theme.accent;
  title->raycastTarget = false;
  BindText(title, "Boutique_Title");
  Label* pick = CreateLabel(slotRoot, "PickSlot", "Pick a spot for your new doll!", 40);
  RectOf(&pick->gameObject())->Place(Anchor::Top, {0, 130}, {1200, 60});
  pick->color = theme.textMuted;
  pick->raycastTarget = false;
  BindText(pick, "Boutique_PickSlot");
  constexpr float kSlotSize = 220, kSlotGap = 30;
  for (int i = 0; i < CustomCharacterSlots::slotCount; ++i) {
    const int column = i % 3, row = i / 3;
    // Three slots to a row, 250 apart, with y growing downward. Slot 0 is at -250, -35 and slot 4,
    // column 1 of row 1, at 0, 215.
    const engine::Vector2 at{(column - 1) * (kSlotSize + kSlotGap), -35 + row * (kSlotSize + kSlotGap)};
    Button* slot = CreateButton(slotRoot, "Slot " + std::to_string(i), "", ButtonStyle::Plain, {kSlotSize, kSlotSize});
    RectOf(&slot->gameObject())->Place(Anchor::Center, at, {kSlotSize, kSlotSize});
    slot->onClick.AddListener([self, i] {
      if (auto* c = self.get()) c->LoadSlot(i);
    });
    Image* icon = CreateImage(&slot->gameObject(), "Icon", engine::Color::White(), 24);
    RectOf(&icon->gameObject())->Place(Anchor::Center, {0, 0}, {kSlotSize - 30, kSlotSize - 30});
    icon->keepAspect = true;
    icon->raycastTarget = false;
    // Index i in this array and the three others filled in this loop is the slot number that
    // RefreshSlotIcon uses.
    controller->slotIcons[i].Reset(icon);
    Label* plus = CreateLabel(&slot->gameObject(), "New", "+", 100);
    RectOf(&plus->gameObject())->Place(Anchor::Center, {0, -25}, {200, 120});
    plus->color = theme.primary;
    plus->raycastTarget = false;
    // A child of the plus mark, so switching newMarks hides both together.
    Label* newDoll = CreateLabel(&plus->gameObject(), "NewDoll", "New doll", 34);
    RectOf(&newDoll->gameObject())->Place(Anchor::Bottom, {0, 50}, {210, 50});
    newDoll->color = theme.textMuted;
    newDoll->raycastTarget = false;
    newDoll->wrap = false;
    newDoll->bestFit = true;  // "Nueva muñeca" is wider than the slot
    BindText(newDoll, "Boutique_NewDoll");
    controller->newMarks[i].Reset(&plus->gameObject());
    Image* badge = CreateImage(&slot->gameObject(), "CloudBadge", theme.secondary, 40);
    RectOf(&badge->gameObject())->Place(Anchor::Center, {0, -25}, {110, 110});
    badge->raycastTarget = false;
    Image* cloud = CreateImage(&badge->gameObject(), "Cloud", engine::Color::White());
    RectOf(&cloud->gameObject())->Stretch(14, 14, 14, 14);
    cloud->keepAspect = true;
    cloud->raycastTarget = false;
    UiIcons::SetIconPicture(cloud, "cloud");
    Label* inCloud = CreateLabel(&badge->gameObject(), "InCloud", "In the cloud", 30);
    RectOf(&inCloud->gameObject())->Place(Anchor::Bottom, {0, 50}, {210, 50});
    inCloud->color = theme.textMuted;
    inCloud->raycastTarget = false;
    BindText(inCloud, "Boutique_InCloud");
    // Hidden until RefreshSlotIcon has looked at the slot for the first time.
    badge->gameObject().SetActive(false);
    controller->cloudBadges[i].Reset(&badge->gameObject());
    // Placed under the canvas rather than under the slot's button, and created after it, as a
    // control of its own. For slot 0 the offset comes to -160, -125, over the top right corner of
    // the slot.
    Button* del = CreateRoundButton(slotRoot, "Delete Slot " + std::to_string(i), "✖", ButtonStyle::Danger, 80);
    RectOf(&del->gameObject())->Place(Anchor::Center, {at.x + kSlotSize / 2 - 20, at.y - kSlotSize / 2 + 20}, {80, 80});
    del->onClick.AddListener([self, i] {
      if (auto* c = self.get()) c->DeleteSlot(i);
    });
    controller->deleteButtons[i].Reset(&del->gameObject());
  }
  controller->slotCanvas.Reset(slotRoot);

  // ---- the dressing view: the doll on the right, the menu on the left ----
  Canvas* dressing = CreateCanvas("Dressing Canvas", 10);
  engine::GameObject* dressRoot = &dressing->gameObject();
  Button* back = CreateRoundButton(dressRoot, "Back To Slots", "←", ButtonStyle::Secondary, 96);
  RectOf(&back->gameObject())->Place(Anchor::TopLeft, {32, 28}, {96, 96});
  bind(back, &BoutiqueController::ReturnToSlots);
  Button* save = ScreenKit::CreateIconButton(dressRoot, {"Save Doll", "✔", "Boutique_Save", "Save", ButtonStyle::Success, {300, 110}});
  RectOf(&save->gameObject())->Place(Anchor::BottomRight, {-40, -40}, {300, 110});
  fontOf(save, 44);
  bind(save, &BoutiqueController::SaveCharacterSlot);
  // The scissors above it start the doll over (clear of the menu on a 4:3 tablet too).
  Button* cut = CreateRoundButton(dressRoot, "Cut Button", "✂", ButtonStyle::Danger, 110);
  // The Save button takes up 40 to 150 from the bottom edge, so starting at 175 leaves a gap of 25
  // above it.
  RectOf(&cut->gameObject())->Place(Anchor::BottomRight, {-40, -175}, {110, 110});
  bind(cut, &BoutiqueController::StartDollOver);
  // Belongs to the canvas and not to the menu, so it is still there to bring the menu back after
  // hiding it.
  Button* toggle = ScreenKit::CreateIconButton(dressRoot, {"Toggle Menu", "☰", "", "", ButtonStyle::Accent, {96, 96}});
  RectOf(&toggle->gameObject())->Place(Anchor::TopRight, {-32, 28}, {96, 96});
  bind(toggle, &BoutiqueController::ToggleSelectionMenu);

  Image* menu = ScreenKit::CreatePanel(dressRoot, "Selection Menu", {BoutiqueController::kMenuSide, BoutiqueController::kMenuSide});
  // The same constants go into FitMenuBesideDoll; a position or size written here as a plain
  // number would put its scale out of step.
  RectOf(&menu->gameObject())->Place(Anchor::Left, {BoutiqueController::kMenuLeft, 20}, {BoutiqueController::kMenuSide, BoutiqueController::kMenuSide});
  engine::GameObject* menuObject = &menu->gameObject();
  Button* previous = CreateRoundButton(menuObject, "Previous Category", "◀", ButtonStyle::Primary, 100);
  RectOf(&previous->gameObject())->Place(Anchor::TopLeft, {24, 24}, {100, 100});
  bind(previous, &BoutiqueController::PreviousComponentType);
  Button* next = CreateRoundButton(menuObject, "Next Category", "▶", ButtonStyle::Primary, 100);
  RectOf(&next->gameObject())->Place(Anchor::TopRight, {-24, 24}, {100, 100});
  bind(next, &BoutiqueController::NextComponentType);
  Label* category = CreateLabel(menuObject, "Category", "Skin", 56);
  RectOf(&category->gameObject())->Place(Anchor::Top, {0, 30}, {380, 90});
  category->bold = true;
  category->color = theme.accent;
  category->raycastTarget = false;
  // The label's first text is a placeholder, since LoadSlot calls SelectComponentType before the
  // view is used.
  controller->categoryLabel.Reset(category);
  auto* anchor = engine::GameObject::Create("Choices", menuObject);
  RectOf(anchor)->Place(Anchor::Top, {0, 140}, {600, 480});
  controller->buttonAnchor.Reset(anchor);
  controller->dressingMenu.Reset(menuObject);

  Canvas* savingCanvas = CreateCanvas("Saving Canvas", 40);
  engine::GameObject* savingRoot = &savingCanvas->gameObject();
  Image* veil = CreateImage(savingRoot, "Veil", theme.text.WithAlpha(0.35f));
  RectOf(&veil->gameObject())->Stretch();
  Label* saving = CreateLabel(savingRoot, "Saving", "Saving your doll...", 56);
  RectOf(&saving->gameObject())->Place(Anchor::Center, {0, 0}, {1000, 100});
  saving->bold = true;
  saving->color = engine::Color::White();
  BindText(saving, "Boutique_Saving");
  // Shown by SaveCharacterSlot and hidden again by OnFinishedSavingIcon.
  savingRoot->SetActive(false);
  controller->savingScreen.Reset(savingRoot);
  // The icon shows the doll alone: the controls are out of its picture anyway (they are drawn by the
  // screen's canvases), and the saving veil is shown only after the capture's frame would show it.
  controller->dressingCanvas.Reset(dressRoot);
  // Starts hidden, leaving the slot screen in view until LoadSlot has a doll to show.
  dressRoot->SetActive(false);
}
