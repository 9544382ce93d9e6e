/*
 * Fills a screen's labels and pictures from the translation table of the current language. Awake
 * subscribes to the language service and applies its language; later change events take the same
 * path through ApplyLanguage, which loads a table, refills the listed elements and keeps the
 * table. Elements added from code are filled from that kept table through CurrentTable, which
 * saves parsing the file for each one. Texts composed in code are served from allExtraText, so
 * their ids must be in it before they are asked for. The one-off components use neither the
 * service's current language nor a table.
 */
#include "localization/menu_translator.h"

#include "engine/application.h"
#include "engine/log.h"
#include "engine/templates/object_template.h"
#include "engine/ui/graphic.h"
#include "engine/ui/label.h"
#include "engine/ui/picture.h"
#include "localization/localization_manager.h"
#include "localization/translation_container.h"

namespace {

TranslatableImage::PictureLoader& CurrentPictureLoader() {
  static TranslatableImage::PictureLoader loader = nullptr;
  return loader;
}

// The image shows the picture (or no picture for none).
void ShowPicture(engine::ui::Image* aImage, std::shared_ptr<engine::ui::UiPicture> aPicture) {
  if (aImage) aImage->picture = std::move(aPicture);
}

template <typename T, typename W>
W* OwnOrLocal(const engine::Ref<W>& aRef, const T* aSelf) {
  // A reference set explicitly wins; the component on the same object is the fallback when the
  // reference is unset or its target is gone.
  if (W* set = aRef.get()) return set;
  return aSelf->template GetComponent<W>();
}

}  // namespace

engine::ui::Label* TranslatableText::TextBox() const { return OwnOrLocal(textBox, this); }
engine::ui::Label* TranslatableRichText::TextBox() const { return OwnOrLocal(textBox, this); }
engine::ui::Image* TranslatableImage::ImageUI() const { return OwnOrLocal(imageUI, this); }

void TranslatableImage::SetPictureLoader(PictureLoader aLoader) { CurrentPictureLoader() = aLoader; }

std::shared_ptr<engine::ui::UiPicture> TranslatableImage::LoadPicture(const std::string& aPath) {
  // An id the table lacks arrives here as an empty path, and the null result makes ShowPicture
  // clear the image.
  if (aPath.empty()) return nullptr;
  if (CurrentPictureLoader()) return CurrentPictureLoader()(aPath);
  return engine::ui::PictureFromSprite(engine::Resources::Load<engine::Sprite>(aPath));
}

void MenuTranslator::Awake() {
  auto* service = LocalizationManager::Instance();
  if (!service) {
    engine::Log::Info("LocalizationManager is null before setting initial language.");
    return;
  }
  // The callback captures this, so OnDestroy has to remove it. A nonzero listenerId also tells
  // CurrentTable that this translator follows the service.
  listenerId = service->OnLanguageChange.AddListener(
      engine::OwnerToken(this),
      [this](SystemLanguage aLanguage, std::string aAbbreviation) { OnLanguageChange(aLanguage, aAbbreviation); });
  // A language set before this object existed has already raised its event, so it is applied by
  // hand here.
  ApplyLanguage(service->CurrentLanguageAbbreviation());
}

void MenuTranslator::OnDestroy() {
  // The service is looked up again rather than remembered from Awake, because it may be gone by
  // now.
  if (auto* service = LocalizationManager::Instance(); service && listenerId)
    service->OnLanguageChange.RemoveListener(listenerId);
  listenerId = 0;
}

void MenuTranslator::OnLanguageChange(SystemLanguage aCurrentLanguage, const std::string& aLanguageAbbreviation) {
  ApplyLanguage(aLanguageAbbreviation);
}

void MenuTranslator::ApplyLanguage(const std::string& aLanguageAbbreviation) {
  auto table = TranslationContainer::FromResource(fileName, aLanguageAbbreviation);
  // File and language are recorded even when the table turns out empty. CurrentTable then sees a
  // match and does not read the same file again for each element added.
  currentTableFile = fileName;
  currentTableLanguage = aLanguageAbbreviation;
  if (table.IsEmpty()) {
    engine::Log::Info(gameObject().name + " empty translation.");
    // The labels keep their old texts, but the old table is dropped so that elements added later
    // are not filled in the previous language.
    currentTable.Clear();
    return;
  }
  // In a table that has entries, an id it lacks yields the empty text, so that label is blanked
  // instead of keeping its old text.
  for (auto& ref : allTranslatableText)
    if (auto* element = ref.get()) Refill(element->TextBox(), table[element->TextId()]);
  for (auto& ref : allTranslatableRichText)
    if (auto* element = ref.get()) Refill(element->TextBox(), table[element->TextId()]);
  for (auto& ref : allTranslatableImages)
    if (auto* element = ref.get()) ShowPicture(element->ImageUI(), TranslatableImage::LoadPicture(table[element->TextId()]));
  if (allExtraText)
    for (const auto& key : allExtraText->Keys()) allExtraText->Set(key, table[key]);
  // The move comes last because the loops above still read from the table.
  currentTable = std::move(table);
}

const TranslationContainer& MenuTranslator::CurrentTable() {
  auto* service = LocalizationManager::Instance();
  if (!service || !listenerId) return currentTable;  // not listening: the screen keeps its texts
  const std::string& language = service->CurrentLanguageAbbreviation();
  // Reloads when fileName was changed after the last load, or when the service has switched
  // language but its event has not reached this translator yet. The service updates its
  // abbreviation before it raises the event, so an element added by an earlier listener is still
  // filled in the new language.
  if (currentTableFile != fileName || currentTableLanguage != language) {
    currentTable = TranslationContainer::FromResource(fileName, language);
    currentTableFile = fileName;
    currentTableLanguage = language;
  }
  return currentTable;
}

void MenuTranslator::Refill(engine::ui::Label* aLabel, const std::string& aText) {
  if (aLabel) aLabel->text = aText;
}

std::string MenuTranslator::GetAltText(const std::string& aKey) const {
  if (!allExtraText) return {};
  std::string text;
  // A key that is present with an empty text counts as found and logs nothing.
  if (allExtraText->TryGetValue(aKey, text)) return text;
  engine::Log::Error(aKey + " key not detected for translation XML " + fileName);
  return {};
}

// Parses the file on every call, so it is costly in a loop. An entry without the asked language
// holds its English text in the table, so the result is then English and not none.
std::optional<std::string> MenuTranslator::GetAltText(const std::string& aKey, const std::string& aLanguageKey) const {
  auto table = TranslationContainer::FromResource(fileName, aLanguageKey);
  if (table.IsEmpty() || !table.Contains(aKey)) return std::nullopt;
  return table[aKey];
}

TranslatableText* MenuTranslator::AddText(engine::ui::Label* aLabel, const std::string& aTextId) {
  auto* element = aLabel->gameObject().AddComponent<TranslatableText>();
  element->textBox = aLabel;
  element->textId = aTextId;
  allTranslatableText.emplace_back(element);
  // With an empty table the label keeps its designed text. The element is listed either way, so a
  // later language change can still fill it.
  if (const auto& table = CurrentTable(); !table.IsEmpty()) Refill(aLabel, table[aTextId]);
  return element;
}

TranslatableRichText* MenuTranslator::AddRichText(engine::ui::Label* aLabel, const std::string& aTextId) {
  auto* element = aLabel->gameObject().AddComponent<TranslatableRichText>();
  element->textBox = aLabel;
  element->textId = aTextId;
  allTranslatableRichText.emplace_back(element);
  if (const auto& table = CurrentTable(); !table.IsEmpty()) Refill(aLabel, table[aTextId]);
  return element;
}

TranslatableImage* MenuTranslator::AddImage(engine::ui::Image* aImage, const std::string& aTextId) {
  auto* element = aImage->gameObject().AddComponent<TranslatableImage>();
  element->imageUI = aImage;
  element->textId = aTextId;
  allTranslatableImages.emplace_back(element);
  // An id missing from a table with entries clears the picture, whereas an empty table leaves it
  // alone.
  if (const auto& table = CurrentTable(); !table.IsEmpty())
    ShowPicture(aImage, TranslatableImage::LoadPicture(table[aTextId]));
  return element;
}

void MenuTranslator::AddExtraText(const std::string& aTextId) {
  if (!allExtraText) allExtraText.emplace();
  // The key is stored even when the table has no text for it, so ApplyLanguage can fill it on a
  // later language change.
  allExtraText->Set(aTextId, CurrentTable()[aTextId]);
}

// Runs once and subscribes to nothing, so switching the app's language later does not change this
// label. Without an entry for the device's language the designed text stays.
void OneOffTranslatableText::Awake() {
  auto* label = OwnOrLocal(textBox, this);
  std::string text;
  if (label && translations.TryGetValue(LocalizationManager::DeviceLanguage(), text)) label->text = text;
}

void OneOffTranslatableImage::Awake() {
  auto* target = OwnOrLocal(image, this);
  std::shared_ptr<engine::Sprite> sprite;
  if (target && translations.TryGetValue(LocalizationManager::DeviceLanguage(), sprite))
    ShowPicture(target, engine::ui::PictureFromSprite(sprite));
}
