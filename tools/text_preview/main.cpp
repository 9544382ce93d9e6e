// pomzee-text_preview: draws a sample of the app's translated texts in one language, headless, and
// writes the frame as PNG, so the texts can be looked at as a user sees them (accents, length, wrap).
//
//   pomzee-text_preview --language es --out preview-es.png
#include <cstdio>
#include <string>
#include <vector>

#include "app/init_app.h"
#include "engine/engine.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/label.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/theme.h"
#include "core/utilities.h"
#include "localization/localization_manager.h"
#include "localization/menu_translator.h"

// Lays out one panel with a title, a body text, a grid of buttons and a stack of single lines,
// each tied to a text id. Every label starts empty and is registered with a MenuTranslator, which
// is given the id instead of a fixed string. The language is chosen before any label is made, then
// three frames are run and the engine is shut down.
int main(int argc, char** argv) {
  std::string language = "en", out = "text-preview.png";
  // Options are read in pairs: an unknown key is skipped together with its value, and a last key
  // without a value is ignored, leaving the default.
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string key = argv[i];
    if (key == "--language") language = argv[i + 1];
    else if (key == "--out") out = argv[i + 1];
  }
  engine::EngineConfig config;
  config.headless = true;
  config.audioDevice = false;
  config.fixedFps = 30;
  config.screenshotPath = out;
  if (!engine::Engine::Init(config)) return 1;
  InitApp();

  // The component has to be added before the next line, which reaches it through Instance().
  engine::GameObject::Create("LocalizationManager")->AddComponent<LocalizationManager>();
  LocalizationManager::Instance()->SetCurrentLanguage(Utilities::GetLanguageFromAbbreviation(language));

  auto* canvas = engine::ui::CreateCanvas("Preview");
  auto* translator = canvas->gameObject().AddComponent<MenuTranslator>();
  auto* root = &canvas->gameObject();

  auto* panel = engine::ui::CreatePanel(root, "Panel", {1180, 660});
  auto* panelObject = &panel->gameObject();
  auto* title = engine::ui::CreateTitle(panelObject, "Title", "");
  title->rectTransform()->Place(engine::ui::Anchor::Top, {0, 24}, {1100, 60});
  translator->AddText(title, "Consent_Title");
  auto* body = engine::ui::CreateLabel(panelObject, "Body", "");
  body->rectTransform()->Place(engine::ui::Anchor::Top, {0, 100}, {1000, 90});
  translator->AddText(body, "Consent_Body");

  const std::vector<std::vector<const char*>> rows = {
      {"Hub_Record", "Hub_SavedMovies", "Hub_HairSalon", "Hub_Gallery"},
      {"Recording_Characters", "Recording_Backgrounds", "Recording_Props", "Recording_Music"},
      {"Capsule_GoToStore", "Store_HowMany", "Dance_Tutorial", "Ratings_DontAsk"},
  };
  float y = 200;
  for (const auto& row : rows) {
    // Four columns at -420, -140, 140 and 420 are centred on the panel; 260 wide buttons in steps
    // of 280 leave gaps of 20.
    float x = -420;
    for (const char* id : row) {
      auto* button = engine::ui::CreateButton(panelObject, id, "", engine::ui::ButtonStyle::Primary, {260, 72});
      button->GetComponent<engine::ui::RectTransform>()->Place(engine::ui::Anchor::Top, {x, y}, {260, 72});
      // The translator needs the text inside the button, which is looked up as a child called
      // "Label"; if it isn't found, the button simply stays without text.
      if (auto* label = button->gameObject().transform.Find("Label")) {
        if (auto* text = label->gameObject().GetComponent<engine::ui::Label>()) translator->AddText(text, id);
      }
      x += 280;
    }
    y += 92;
  }
  // Carries on from the y the grid left: 200 + 3 * 92 = 476. Four lines of 40 end at 636, within
  // the panel's height of 660, so another row or line needs a taller panel.
  const char* lines[] = {"TutorialText0", "Recording_NoCustomCharacter", "PROMPT_REPEAT", "Dance_TutorialSlide4"};
  for (const char* id : lines) {
    auto* label = engine::ui::CreateLabel(panelObject, id, "");
    label->rectTransform()->Place(engine::ui::Anchor::Top, {0, y}, {1100, 40});
    translator->AddText(label, id);
    y += 40;
  }
  engine::Engine::Run(3);
  engine::Engine::Shutdown();
  std::printf("wrote %s\n", out.c_str());
  return 0;
}
