/*
 * Checks that screens show their texts and pictures in the current language and follow it when it
 * changes. A MenuTranslator reads the table named by its fileName and fills the widgets registered
 * with it, which are either listed before it starts or added from code; a change announced by the
 * LocalizationManager makes it fill them again. The one-off components at the end carry their own
 * translations and go by the device's language instead. The shared world writes a small table,
 * offers three languages and can supply pictures that are recognisable by path.
 */
#include <gtest/gtest.h>

#include "support/app_world.h"
#include "engine/application.h"
#include "engine/files.h"
#include "engine/log.h"
#include "engine/templates/object_template.h"
#include "engine/render/texture.h"
#include "engine/test_world.h"
#include "engine/ui/graphic.h"
#include "engine/ui/label.h"
#include "localization/localization_manager.h"
#include "localization/localization_resources.h"
#include "localization/menu_translator.h"

namespace {

// Some gaps in this table are deliberate. Flag has an empty Portuguese text, which means no
// picture, whereas OnlyEnglish has no Spanish element at all, which means falling back to English.
// The escaped tags in Title become real markup once the XML is read.
constexpr const char* kMenuXml = R"(<?xml version="1.0" encoding="utf-8"?>
<Translations>
  <string><Id>Play</Id><en>Play</en><es>Jugar</es><pt>Jogar</pt></string>
  <string><Id>Title</Id><en>My &lt;b&gt;movie&lt;/b&gt;</en><es>Mi película</es><pt>Meu filme</pt></string>
  <string><Id>Series</Id><en>Series</en><es>Serie</es><pt>Série</pt></string>
  <string><Id>Flag</Id><en>flags/en</en><es>flags/es</es><pt></pt></string>
  <string><Id>OnlyEnglish</Id><en>Only English</en></string>
</Translations>
)";

// Pictures named by path, so a test can see which one an image shows.
std::shared_ptr<engine::ui::UiPicture> PictureNamed(const std::string& aPath) {
  // The map outlives the calls, so the same path gives the same pointer and another path a
  // different one. Tests can therefore compare pointers to learn which picture is shown.
  static std::map<std::string, std::shared_ptr<engine::ui::UiPicture>> pictures;
  auto& picture = pictures[aPath];
  if (!picture) picture = std::make_shared<engine::ui::UiPicture>();
  return picture;
}

// A headless world with the "Menu" table among its built-in resources, the three languages offered
// and a language service in place.
class TranslatorWorld {
 public:
  // The files, the picture loader and the device language are set before the service is created,
  // because it picks its language from them. Passing false leaves manager null, for the test of a
  // screen without the service.
  explicit TranslatorWorld(bool aWithService = true) {
    root = engine::MakeTempDirectory("pomzee-l10n");
    engine::Files::CreateDirectories(root + "/Localization/Text");
    engine::Files::WriteAtomic(root + "/Localization/Text/Menu.xml", std::string(kMenuXml));
    engine::Files::WriteAtomic(root + "/Localization/LocalizationConfig.json",
                               std::string(R"({"allowedLanguages": [10, 34, 28]})"));
    LocalizationResources::SetRootForTests(root);
    TranslatableImage::SetPictureLoader(&PictureNamed);
    engine::Application::SetSystemLanguageForTests("en");
    if (aWithService) manager = engine::GameObject::Create("LocalizationManager")->AddComponent<LocalizationManager>();
  }
  // The resource root, the picture loader and the device language are not part of the world, so
  // they are put back here. A null loader brings back the built-in resources.
  ~TranslatorWorld() {
    LocalizationResources::SetRootForTests("");
    TranslatableImage::SetPictureLoader(nullptr);
    engine::Application::SetSystemLanguageForTests("en");
    engine::Files::DeleteDirectory(root);
  }
  AppWorld world;
  std::string root;
  LocalizationManager* manager = nullptr;
};

// The designed text is what a label holds before translation; tests use it to tell an untouched
// label from a filled one. The label belongs to its new game object and not to the caller.
engine::ui::Label* MakeLabel(const std::string& aName, const std::string& aDesignedText) {
  auto* label = engine::GameObject::Create(aName)->AddComponent<engine::ui::Label>();
  label->text = aDesignedText;
  return label;
}

TEST(MenuTranslator, SwitchingLanguageRefillsEveryOpenScreenInTheSameFrame) {
  TranslatorWorld env;
  // One screen built by hand the way designers lay it out (elements on their widgets, listed)...
  auto* hub = engine::GameObject::Create("Hub");
  auto* playLabel = MakeLabel("PlayLabel", "designed");
  auto* playElement = playLabel->gameObject().AddComponent<TranslatableText>();
  playElement->textId = "Play";
  auto* flagImage = engine::GameObject::Create("Flag")->AddComponent<engine::ui::Image>();
  auto* flagElement = flagImage->gameObject().AddComponent<TranslatableImage>();
  flagElement->textId = "Flag";
  MenuTranslator* hubTranslator;
  {
    // The file name and the lists are filled in before the translator starts, as they would be for
    // a screen loaded from a scene. No Add call is made for this screen, so its first texts depend
    // on that order.
    engine::ConstructionScope scope;
    hubTranslator = hub->AddComponent<MenuTranslator>();
    hubTranslator->fileName = "Menu";
    hubTranslator->allTranslatableText.emplace_back(playElement);
    hubTranslator->allTranslatableImages.emplace_back(flagElement);
    // allExtraText is optional and has to be created before a key can be set in it. The empty
    // value is a slot that the translator fills, as the check on "Series" shows.
    hubTranslator->allExtraText.emplace();
    hubTranslator->allExtraText->Set("Series", "");
  }
  // ...and one built in code.
  auto* gallery = engine::GameObject::Create("Gallery")->AddComponent<MenuTranslator>();
  // This translator gets its file name only after it was added, but still before the first
  // AddRichText, which needs the name to find the table.
  gallery->fileName = "Menu";
  auto* titleLabel = MakeLabel("TitleLabel", "designed");
  gallery->AddRichText(titleLabel, "Title");
  auto* goneLabel = MakeLabel("GoneLabel", "designed");
  gallery->AddText(goneLabel, "Play");
  // The gallery still lists this label when the language changes below, so a refill has to cope
  // with an entry whose widget is gone.
  engine::DestroyImmediate(&goneLabel->gameObject());

  EXPECT_EQ(playLabel->text, "Play");
  EXPECT_EQ(titleLabel->text, "My <b>movie</b>");
  EXPECT_EQ(hubTranslator->GetAltText("Series"), "Series");
  EXPECT_EQ(flagImage->picture, PictureNamed("flags/en"));

  struct Step {
    SystemLanguage language;
    const char* play;
    const char* title;
    const char* series;
    const char* flag;  // nullptr: no picture
  };
  // The steps start from English and end there, so each one is a real change and raises the event.
  // The Portuguese step expects no picture: an empty translation clears the image and does not
  // keep the Spanish flag or fall back to the English one.
  for (const Step& step : {Step{SystemLanguage::Spanish, "Jugar", "Mi película", "Serie", "flags/es"},
                           Step{SystemLanguage::Portuguese, "Jogar", "Meu filme", "Série", nullptr},
                           Step{SystemLanguage::English, "Play", "My <b>movie</b>", "Series", "flags/en"}}) {
    env.manager->SetCurrentLanguage(step.language);  // no frame runs between the switch and the checks
    EXPECT_EQ(playLabel->text, step.play);
    EXPECT_EQ(titleLabel->text, step.title);
    EXPECT_EQ(hubTranslator->GetAltText("Series"), step.series);
    EXPECT_EQ(flagImage->picture, step.flag ? PictureNamed(step.flag) : nullptr) << step.play;
  }
}

TEST(MenuTranslator, MissingIdInALanguageFallsBackToEnglish) {
  TranslatorWorld env;
  env.manager->SetCurrentLanguage(SystemLanguage::Spanish);
  auto* translator = engine::GameObject::Create("Screen")->AddComponent<MenuTranslator>();
  translator->fileName = "Menu";
  auto* label = MakeLabel("Label", "designed");
  // The capture opens before the label is added, so that it also catches errors logged while the
  // table is read.
  engine::ScopedLogCapture capture;
  translator->AddText(label, "OnlyEnglish");
  // The screen is filled for Spanish, where this id has no element. The label gets the English
  // text, and the gap is reported as an error.
  translator->ApplyLanguage("es");
  EXPECT_EQ(label->text, "Only English");
  EXPECT_TRUE(capture.Contains(engine::LogType::Error, "Translation for id: OnlyEnglish does not exits."));
}

TEST(MenuTranslator, MissingFileKeepsTheDesignedTexts) {
  TranslatorWorld env;
  auto* label = MakeLabel("Label", "designed");
  auto* element = label->gameObject().AddComponent<TranslatableText>();
  element->textId = "Play";
  // The capture has to surround the scope, since the translator may load its file as soon as the
  // scope closes.
  engine::ScopedLogCapture capture;
  {
    engine::ConstructionScope scope;
    auto* translator = engine::GameObject::Create("Lonely Screen")->AddComponent<MenuTranslator>();
    translator->fileName = "NoSuchFile";
    translator->allTranslatableText.emplace_back(element);
  }
  // A language change makes the translator try again. With no table to read, it must leave the
  // label as it is and not blank it.
  env.manager->SetCurrentLanguage(SystemLanguage::Spanish);
  EXPECT_EQ(label->text, "designed");
  EXPECT_TRUE(capture.Contains(engine::LogType::Log, "Failed to load: NoSuchFile"));
  EXPECT_TRUE(capture.Contains(engine::LogType::Log, "Lonely Screen empty translation."));
}

TEST(MenuTranslator, AltTextLookups) {
  TranslatorWorld env;
  auto* translator = engine::GameObject::Create("Screen")->AddComponent<MenuTranslator>();
  translator->fileName = "Menu";
  // Before any extra text is registered, the lookup gives an empty string even for an id that is
  // in the table.
  EXPECT_EQ(translator->GetAltText("Series"), "") << "without allExtraText";
  translator->AddExtraText("Series");
  EXPECT_EQ(translator->GetAltText("Series"), "Series");
  {
    engine::ScopedLogCapture capture;
    // The lookup without a language answers an unknown key with an empty string and an error. The
    // one with a language, used below, gives nullopt, so its callers can tell a missing text from
    // an empty one.
    EXPECT_EQ(translator->GetAltText("Nope"), "");
    EXPECT_TRUE(capture.Contains(engine::LogType::Error, "Nope key not detected for translation XML Menu"));
  }
  // Reads the Portuguese table directly; the app's language is still English and is not changed by
  // this.
  EXPECT_EQ(translator->GetAltText("Play", "pt"), std::optional<std::string>("Jogar"));
  EXPECT_EQ(translator->GetAltText("Nope", "pt"), std::nullopt);
  translator->fileName = "NoSuchFile";
  engine::ScopedLogCapture quiet;
  EXPECT_EQ(translator->GetAltText("Play", "pt"), std::nullopt);
}

TEST(MenuTranslator, WithoutTheServiceItLogsAndLeavesTheScreenAlone) {
  TranslatorWorld env(false);
  auto* label = MakeLabel("Label", "designed");
  engine::ScopedLogCapture capture;
  // Nothing here created a LocalizationManager, so the translator has no language to start from.
  // It logs that and leaves the designed text in place.
  auto* translator = engine::GameObject::Create("Screen")->AddComponent<MenuTranslator>();
  translator->fileName = "Menu";
  translator->AddText(label, "Play");
  EXPECT_EQ(label->text, "designed");
  EXPECT_TRUE(capture.Contains("LocalizationManager is null before setting initial language."));
}

TEST(MenuTranslator, DestroyedTranslatorStopsListening) {
  TranslatorWorld env;
  auto* translator = engine::GameObject::Create("Screen")->AddComponent<MenuTranslator>();
  translator->fileName = "Menu";
  translator->AddText(MakeLabel("Label", ""), "Play");
  // Adding a text registers no further listener: the translator listens once for the whole screen.
  EXPECT_EQ(env.manager->OnLanguageChange.ListenerCount(), 1);
  // Destruction has to remove the listener at once, since the next language change would otherwise
  // call into an object that no longer exists.
  engine::DestroyImmediate(&translator->gameObject());
  EXPECT_EQ(env.manager->OnLanguageChange.ListenerCount(), 0);
  env.manager->SetCurrentLanguage(SystemLanguage::Spanish);  // must not reach the destroyed translator
}

TEST(MenuTranslator, TranslatedImagesShowTheBuiltInSpriteTheTranslationNames) {
  TranslatorWorld env;
  TranslatableImage::SetPictureLoader(nullptr);  // the built-in resources, as in the app
  // The two flags differ in width, 4 and 6, so the later check on the width shows that the picture
  // was rebuilt from the Spanish sprite and not just relabelled.
  auto englishFlag = engine::Sprite::FromTexture(engine::Texture::Solid(4, 4, engine::Color::White()));
  auto spanishFlag = engine::Sprite::FromTexture(engine::Texture::Solid(6, 4, engine::Color::White()));
  engine::Resources::table()->Add<engine::Sprite>("flags/en", englishFlag);
  engine::Resources::table()->Add<engine::Sprite>("flags/es", spanishFlag);
  auto* translator = engine::GameObject::Create("Screen")->AddComponent<MenuTranslator>();
  translator->fileName = "Menu";
  auto* image = engine::GameObject::Create("Flag")->AddComponent<engine::ui::Image>();
  translator->AddImage(image, "Flag");
  ASSERT_TRUE(image->picture);
  // keepAlive holds the sprite that the picture was made from, so comparing it tells which
  // resource was loaded.
  EXPECT_EQ(image->picture->keepAlive, englishFlag);
  env.manager->SetCurrentLanguage(SystemLanguage::Spanish);
  ASSERT_TRUE(image->picture);
  EXPECT_EQ(image->picture->keepAlive, spanishFlag);
  EXPECT_EQ(image->picture->width, 6);
  env.manager->SetCurrentLanguage(SystemLanguage::Portuguese);  // empty translation: no picture
  EXPECT_EQ(image->picture, nullptr);
  // The flags were added to the shared resource table, so it is reset here to keep them out of
  // later tests.
  engine::Resources::Reset();
}

TEST(OneOffTranslatable, FollowsTheDeviceLanguageNotTheAppLanguage) {
  TranslatorWorld env;
  // The app is set to Portuguese and the device to Spanish, so the result shows which of the two
  // was followed. The text has entries for both languages.
  env.manager->SetCurrentLanguage(SystemLanguage::Portuguese);
  engine::Application::SetSystemLanguageForTests("es");
  auto spanishBanner = engine::Sprite::FromTexture(engine::Texture::Solid(8, 4, engine::Color::White()));
  auto englishBanner = engine::Sprite::FromTexture(engine::Texture::Solid(16, 4, engine::Color::White()));
  auto* object = engine::GameObject::Create("Banner");
  auto* label = object->AddComponent<engine::ui::Label>();
  label->text = "designed";
  auto* image = object->AddComponent<engine::ui::Image>();
  {
    // The components choose their translation when they start, so the entries have to be set
    // before the scope closes. They fill the label and the image on the same object.
    engine::ConstructionScope scope;
    auto* text = object->AddComponent<OneOffTranslatableText>();
    text->translations.Set(SystemLanguage::Spanish, "¡Hola!");
    text->translations.Set(SystemLanguage::Portuguese, "Olá!");
    auto* picture = object->AddComponent<OneOffTranslatableImage>();
    picture->translations.Set(SystemLanguage::Spanish, spanishBanner);
    picture->translations.Set(SystemLanguage::English, englishBanner);
  }
  EXPECT_EQ(label->text, "¡Hola!");
  ASSERT_TRUE(image->picture);
  EXPECT_EQ(image->picture->keepAlive, spanishBanner);
  EXPECT_EQ(image->picture->width, 8);

  // French has no entry in the component below. Its only entry is Spanish, which must not be used
  // as a substitute.
  engine::Application::SetSystemLanguageForTests("fr");
  auto* other = engine::GameObject::Create("Other");
  auto* otherLabel = other->AddComponent<engine::ui::Label>();
  otherLabel->text = "designed";
  {
    engine::ConstructionScope scope;
    other->AddComponent<OneOffTranslatableText>()->translations.Set(SystemLanguage::Spanish, "¡Hola!");
  }
  EXPECT_EQ(otherLabel->text, "designed") << "no entry for the device's language: left as designed";
}

}  // namespace
