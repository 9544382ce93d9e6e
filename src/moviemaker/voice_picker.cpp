/*
 * Puts a round voice button on a screen and a card of four voices over it, and keeps both showing
 * the voice the recorder holds. The recorder owns the choice; the picker remembers just what it
 * last displayed. A tap on the button opens the card, a tap on a choice writes the voice to the
 * recorder, refreshes the marks and closes the card. The per-frame update compares the recorder's
 * voice with the displayed one and redraws when they differ.
 */
#include "moviemaker/voice_picker.h"

#include "audio/app_audio.h"
#include "core/screen_kit.h"
#include "core/ui_icons.h"
#include "core/ui_text.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas.h"
#include "engine/ui/graphic.h"
#include "engine/ui/label.h"
#include "engine/ui/layout_group.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/theme.h"
#include "recording/record_keeper.h"

namespace {
using namespace engine::ui;

// The english text is what the button is created with; id is the translation key its label is then
// bound to.
struct VoiceText {
  Voice voice;
  const char* id;
  const char* english;
};
// What a child calls each voice.
constexpr VoiceText kVoiceTexts[] = {
    {Voice::Normal, "Voice_Normal", "My voice"},
    {Voice::High, "Voice_High", "Squeaky"},
    {Voice::Low, "Voice_Low", "Giant"},
    {Voice::Robot, "Voice_Robot", "Robot"},
};

constexpr float kCardWidth = 900, kCardHeight = 380;
// Four choices and three gaps of 24 need 4 * 190 + 3 * 24 = 832, which fits the row's 900 - 40 =
// 860. A fifth choice or wider ones would need a wider card.
constexpr float kChoiceWidth = 190, kChoiceHeight = 230;

}  // namespace

std::string VoicePicker::IconName(Voice aVoice) { return std::string("voice_") + VoiceEffect::Name(aVoice); }

// Without a recorder the answer is Normal, so the marks and the icon still have a voice to show.
Voice VoicePicker::Chosen() const {
  auto* keeper = recorder.get();
  return keeper ? keeper->voice : Voice::Normal;
}

bool VoicePicker::IsOpen() const {
  auto* c = card.get();
  return c && c->gameObject().ActiveSelf();
}

void VoicePicker::Open() {
  auto* c = card.get();
  // Opening twice would push a second back action, while Close pops just one.
  if (!c || IsOpen()) return;
  c->gameObject().SetActive(true);
  ShowChoice();
  ScreenKit::PushBackAction(this, [this] { Close(); });
}

void VoicePicker::Close() {
  // Returning early when the card is closed keeps a repeated call from popping a back action that
  // belongs to another screen.
  if (!IsOpen()) return;
  card->gameObject().SetActive(false);
  ScreenKit::PopBackAction();
}

void VoicePicker::Pick(Voice aVoice) {
  if (auto* keeper = recorder.get()) {
    // The recorder refuses nothing here, but a take under way keeps the voice it started with.
    if (!keeper->IsRecording()) keeper->voice = aVoice;
  }
  // The marks are read back from the recorder, not from aVoice, so a pick during a take leaves the
  // old voice marked. The card closes either way.
  ShowChoice();
  Close();
}

void VoicePicker::ShowChoice() {
  const Voice voice = Chosen();
  for (auto* marks : {&chosenMarks, &chosenTicks})
    for (auto& [v, mark] : *marks)
      if (auto* m = mark.get()) m->SetActive(v == voice);
  if (auto* icon = voiceButtonIcon.get()) UiIcons::SetIconPicture(icon, IconName(voice));
  // Remembering the displayed voice lets Update skip the work while nothing changes; shownOnce
  // forces the first refresh even if the voice happens to equal the initial value of shown.
  shown = voice;
  shownOnce = true;
}

void VoicePicker::Update() {
  // The recorder's voice may change behind the picker (a resumed movie, a test): the button follows.
  if (!shownOnce || Chosen() != shown) ShowChoice();
}

VoicePicker* BuildVoicePicker(engine::GameObject* aScreen, RecordKeeper* aRecorder, engine::Vector2 aPosition, float aDiameter) {
  const Theme& theme = CurrentTheme();
  Button* open = CreateRoundButton(aScreen, "Voice Button", "", ButtonStyle::Accent, aDiameter);
  RectOf(&open->gameObject())->Place(Anchor::BottomRight, aPosition, {aDiameter, aDiameter});
  open->pressSound = AppSounds::kOpen;
  Image* icon = UiIcons::SetButtonIcon(open, VoicePicker::IconName(aRecorder ? aRecorder->voice : Voice::Normal));
  // The picker sits on the button, not on the card, so hiding the card does not deactivate it and
  // the icon keeps following the recorder.
  auto* picker = open->gameObject().AddComponent<VoicePicker>();
  picker->recorder = aRecorder;
  picker->voiceButton = open;
  picker->voiceButtonIcon = icon;
  // The listeners hold a Ref and check it on each tap, so they do nothing once the picker is gone.
  engine::Ref<VoicePicker> self(picker);
  open->onClick.AddListener([self] {
    if (auto* p = self.get()) p->Open();
  });

  Canvas* canvas = CreateCanvas("Voice Card Canvas", ScreenKit::kDialogOrder - 20);
  picker->card = canvas;
  // A dim veil over the stage: a tap on it closes the card without a change.
  Button* veil = CreateButton(&canvas->gameObject(), "Voice Veil", "", ButtonStyle::Plain);
  RectOf(&veil->gameObject())->Stretch();
  if (auto* veilImage = veil->gameObject().GetComponent<Image>()) {
    veilImage->color = engine::Color{0, 0, 0, 0.35f};
    veilImage->cornerRadius = 0;
    // A plain button's outline and shadow would leave the screen's edges undimmed.
    veilImage->outlineWidth = 0;
    veilImage->shadowOffset = {};
  }
  veil->colors.normal = veil->colors.highlighted = veil->colors.pressed = engine::Color::White();
  if (auto* label = ScreenKit::LabelOf(veil)) label->gameObject().SetActive(false);
  veil->pressSound = AppSounds::kSilentPress;
  veil->onClick.AddListener([self] {
    if (auto* p = self.get()) p->Close();
  });

  Image* panel = ScreenKit::CreatePanel(&canvas->gameObject(), "Voice Card", {kCardWidth, kCardHeight});
  Label* title = CreateLabel(&panel->gameObject(), "Voice Title", "Pick a voice!", theme.titleFontSize);
  RectOf(&title->gameObject())->Place(Anchor::Top, {0, 24}, {kCardWidth - 40, 64});
  title->alignment = TextAlign::Center;
  title->bold = true;
  title->raycastTarget = false;
  BindText(title, "Recording_PickVoice");

  Image* row = CreateImage(&panel->gameObject(), "Voice Choices", engine::Color{0, 0, 0, 0});
  RectOf(&row->gameObject())->Place(Anchor::Bottom, {0, -28}, {kCardWidth - 40, kChoiceHeight});
  row->raycastTarget = false;
  auto* layout = row->gameObject().AddComponent<LayoutGroup>();
  layout->axis = LayoutAxis::Horizontal;
  layout->spacing = 24;
  layout->childAlignment = TextAlign::Center;
  // Choices keep their preferred width and are centred: the spare 860 - 832 = 28 leaves 14 at
  // either end.
  layout->expandChildren = false;

  // Styles are matched to kVoiceTexts by position, so a voice added there needs a style here too,
  // or the index runs past the end.
  const ButtonStyle styles[] = {ButtonStyle::Primary, ButtonStyle::Secondary, ButtonStyle::Success, ButtonStyle::Accent};
  int index = 0;
  for (const VoiceText& text : kVoiceTexts) {
    // Each choice is a holder in the row: behind the button a ring in the success colour and over
    // it a tick, both shown while the voice is the chosen one (as the content tiles show a choice).
    Image* holder = CreateImage(&row->gameObject(), std::string("Voice Choice ") + VoiceEffect::Name(text.voice), engine::Color{0, 0, 0, 0});
    holder->raycastTarget = false;
    auto* element = holder->gameObject().AddComponent<LayoutElement>();
    element->preferredWidth = kChoiceWidth;
    element->preferredHeight = kChoiceHeight;
    Image* ring = CreateImage(&holder->gameObject(), "Chosen", theme.success, theme.cornerRadius + 8);
    // Negative insets push the ring 9 beyond the holder on each side, 208 by 248 around a 190 by
    // 230 button, so a rim shows from behind.
    RectOf(&ring->gameObject())->Stretch(-9, -9, -9, -9);
    ring->raycastTarget = false;
    Button* choice = CreateButton(&holder->gameObject(), std::string("Voice ") + VoiceEffect::Name(text.voice), text.english,
                                  styles[index++], {kChoiceWidth, kChoiceHeight});
    RectOf(&choice->gameObject())->Place(Anchor::Center, {0, 0}, {kChoiceWidth, kChoiceHeight});
    UiIcons::SetButtonIcon(choice, VoicePicker::IconName(text.voice), engine::Color{0, 0, 0, 0}, UiIcons::IconPlacement::Above);
    if (auto* label = ScreenKit::LabelOf(choice)) {
      // One size for all four, so no word looks more important than another.
      label->fontSize = 30;
      label->bestFit = true;
      label->minFontSize = 20;
      BindText(label, text.id);
    }
    Image* badge = CreateImage(&holder->gameObject(), "Tick", theme.success, 26);
    // The offset moves the badge 14 out past the top right corner. Its radius of 26 is half its
    // size of 52, which makes it round.
    RectOf(&badge->gameObject())->Place(Anchor::TopRight, {14, -14}, {52, 52});
    badge->raycastTarget = false;
    Image* tick = CreateImage(&badge->gameObject(), "Symbol", engine::Color::White());
    RectOf(&tick->gameObject())->Stretch(9, 9, 9, 9);
    tick->raycastTarget = false;
    UiIcons::SetIconPicture(tick, "yes");
    picker->chosenMarks[text.voice] = &ring->gameObject();
    // The badge is stored, not the symbol, because hiding the badge hides the symbol inside it.
    picker->chosenTicks[text.voice] = &badge->gameObject();
    const Voice voice = text.voice;
    choice->onClick.AddListener([self, voice] {
      if (auto* p = self.get()) p->Pick(voice);
    });
  }
  canvas->gameObject().SetActive(false);
  // Called after both maps are filled, so the new rings and ticks are cut down to the chosen
  // voice's before the card is first opened.
  picker->Update();
  return picker;
}
