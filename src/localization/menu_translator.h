// Translated screens: every translated screen has one MenuTranslator, which names one translation file
// under "Localization/Text/", lists the screen's labels and images with their text ids, and refills them
// whenever the language changes. Code that composes texts at run time asks the same translator for
// the text of an id (GetAltText).
//
// The translator listens to LocalizationManager::OnLanguageChange, which fires inside
// SetCurrentLanguage, so a language switch refills every open translated screen in the same frame.
// Elements are weak handles: one destroyed with its object is skipped. A file that is missing or holds
// no entry leaves the screen's texts as they were.
//
// Ids named in code must exist in the app's translation file in every language; a test scans src/ for
// them. It finds the literal ids of these calls: GetAltText("Id"...), AddText(label, "Id"),
// AddRichText(label, "Id"), AddImage(image, "Id"), AddExtraText("Id") and `textId = "Id"`, so name
// ids as string literals at those places (or list them where the test can see them); a literal shaped
// like a screen-prefixed id ("Recording_Stop") is checked wherever it stands. Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/object_dictionaries.h"
#include "core/serializable_dictionary.h"
#include "core/system_language.h"
#include "engine/object.h"
#include "localization/localization_resources.h"
#include "localization/translation_container.h"

namespace engine::ui {
class Image;
class Label;
struct UiPicture;
}  // namespace engine::ui

// A plain label with its text id (the label defaults to the one on the same object).
class TranslatableText : public engine::Component {
 public:
  engine::Ref<engine::ui::Label> textBox;
  std::string textId;

  engine::ui::Label* TextBox() const;
  const std::string& TextId() const { return textId; }
};

// A rich-text label with its text id (the label defaults to the one on the same object).
class TranslatableRichText : public engine::Component {
 public:
  engine::Ref<engine::ui::Label> textBox;
  std::string textId;

  engine::ui::Label* TextBox() const;
  const std::string& TextId() const { return textId; }
};

// An image whose picture is named by the translation of its id: the path of a built-in picture, or
// nothing (the image then shows no picture).
class TranslatableImage : public engine::Component {
 public:
  engine::Ref<engine::ui::Image> imageUI;
  std::string textId;

  engine::ui::Image* ImageUI() const;
  const std::string& TextId() const { return textId; }

  // Finds the picture at a path: by default the built-in sprite of that name (engine::Resources);
  // tests set their own. None when there is no such picture.
  using PictureLoader = std::shared_ptr<engine::ui::UiPicture> (*)(const std::string& aPath);
  static void SetPictureLoader(PictureLoader aLoader);
  static std::shared_ptr<engine::ui::UiPicture> LoadPicture(const std::string& aPath);
};

class MenuTranslator : public engine::Component {
 public:
  // Translation file under "Localization/Text/"; every screen of the app shares the one app file.
  std::string fileName = LocalizationResources::kAppTextFile;
  std::vector<engine::Ref<TranslatableText>> allTranslatableText;
  std::vector<engine::Ref<TranslatableRichText>> allTranslatableRichText;
  std::vector<engine::Ref<TranslatableImage>> allTranslatableImages;
  // The ids code asks for, with their current texts; refilled on every language change. May be absent.
  std::optional<StringStringDictionary> allExtraText;

  // Listens to the language service and applies its language now; without the service it logs and
  // does nothing more.
  void Awake() override;
  void OnDestroy() override;

  // Listener of the service's change event; only the abbreviation is used.
  void OnLanguageChange(SystemLanguage aCurrentLanguage, const std::string& aLanguageAbbreviation);
  // Reads the file for a language and refills every element and allExtraText (nothing changes when
  // the table is empty).
  void ApplyLanguage(const std::string& aLanguageAbbreviation);

  // The current text of an id from allExtraText; the empty text (and an error line) for a key it
  // lacks, the empty text when allExtraText is absent.
  std::string GetAltText(const std::string& aKey) const;
  // The text of an id in a given language, read fresh from the file; none when absent.
  std::optional<std::string> GetAltText(const std::string& aKey, const std::string& aLanguageKey) const;

  // Code-built screens: put a translatable element on the widget's object, list it here and fill it
  // in the current language at once. The widget must not be null.
  TranslatableText* AddText(engine::ui::Label* aLabel, const std::string& aTextId);
  TranslatableRichText* AddRichText(engine::ui::Label* aLabel, const std::string& aTextId);
  TranslatableImage* AddImage(engine::ui::Image* aImage, const std::string& aTextId);
  // Adds an id to allExtraText (making it when absent) with its current text.
  void AddExtraText(const std::string& aTextId);

 private:
  void Refill(engine::ui::Label* aLabel, const std::string& aText);
  // The table of the current language, for elements added later; read again when fileName changed.
  const TranslationContainer& CurrentTable();
  TranslationContainer currentTable;
  std::string currentTableFile;
  std::string currentTableLanguage;
  int listenerId = 0;
};

// Text chosen by the device's language (not the app's), without a translation file: when created, a
// text for the system language replaces the label's designed text.
class OneOffTranslatableText : public engine::Component {
 public:
  engine::Ref<engine::ui::Label> textBox;
  LanguageStringDictionary translations;
  void Awake() override;
};

// Picture chosen by the device's language, the same way.
class OneOffTranslatableImage : public engine::Component {
 public:
  engine::Ref<engine::ui::Image> image;
  LanguageSpriteDictionary translations;
  void Awake() override;
};
