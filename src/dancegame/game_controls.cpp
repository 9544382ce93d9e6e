#include "dancegame/game_controls.h"

#include <algorithm>
#include <cmath>

#include "core/screen_kit.h"
#include "dancegame/director_game.h"
#include "engine/audio/audio_clip.h"
#include "engine/audio/audio_source.h"
#include "engine/log.h"
#include "engine/random.h"
#include "engine/render/camera.h"
#include "engine/render/sprite_renderer.h"
#include "engine/time.h"
#include "engine/ui/button.h"
#include "engine/ui/graphic.h"
#include "engine/ui/label.h"
#include "localization/menu_translator.h"
#include "playerdata/persistent_game_data.h"

namespace DoruvEDed {

namespace {
float Ease(float aRate) { return std::clamp(engine::Time::DeltaTime() * aRate, 0.0f, 1.0f); }

engine::Color Lerp(engine::Color a, engine::Color b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

void EaseScaleTo(engine::Transform& aTransform, engine::Vector3 aTarget, float aRate) {
  const float k = Ease(aRate);
  engine::Vector3& s = aTransform.localScale;
  s.x += (aTarget.x - s.x) * k;
  s.y += (aTarget.y - s.y) * k;
  s.z += (aTarget.z - s.z) * k;
}

// A short synthesised sound: aNotes are frequencies played one after another, each aNoteSeconds long.
std::shared_ptr<engine::AudioClip> Tone(const std::string& aName, std::initializer_list<float> aNotes, float aNoteSeconds,
                                        float aNoise = 0, float aDecay = 6) {
  const int rate = 44100;
  const int perNote = static_cast<int>(aNoteSeconds * rate);
  const int frames = perNote * static_cast<int>(aNotes.size());
  auto clip = engine::AudioClip::Create(aName, frames, 1, rate);
  if (!clip) return nullptr;
  std::vector<float> pcm(static_cast<size_t>(frames));
  uint32_t seed = 12345;
  int at = 0;
  for (float f : aNotes) {
    double phase = 0;
    for (int i = 0; i < perNote; ++i, ++at) {
      const float t = static_cast<float>(i) / rate;
      const float envelope = std::min(1.0f, t * 200) * std::exp(-aDecay * t);
      phase += 2 * 3.14159265358979 * f / rate;
      seed = seed * 1664525u + 1013904223u;
      const float noise = (static_cast<float>(seed >> 9) / 4194304.0f - 1.0f) * aNoise;
      // A sine with a little of its octave: soft and bell-like.
      const float tone = f > 0 ? static_cast<float>(std::sin(phase) * 0.8 + std::sin(2 * phase) * 0.2) : 0;
      pcm[static_cast<size_t>(at)] = 0.35f * envelope * (tone * (1 - aNoise) + noise);
    }
  }
  clip->SetData(pcm, 0);
  return clip;
}
}  // namespace

DirectorGame* FindDirector(engine::Ref<DirectorGame>& aRef) {
  if (!aRef) aRef.Reset(engine::FindObjectOfType<DirectorGame>());
  return aRef.get();
}

// --- pads ----------------------------------------------------------------------------------------

void PadGlow::OnTrigger(const std::string& aName) {
  if (aName == "glow") amount = 1;
  else if (aName == "idle") amount = 0;
}

void PadGlow::Update() {
  amount = std::max(0.0f, amount - engine::Time::DeltaTime() * 2.5f);
  if (auto* image = face.get()) {
    image->color = Lerp(baseColor, engine::Color::White(), amount * 0.6f);
    image->transform().localScale = {1 + 0.12f * amount, 1 + 0.12f * amount, 1};
  }
}

void DNJ_UIMoveButton::Awake() {
  if (!thisButton) thisButton.Reset(gameObject().GetComponent<engine::ui::Button>());
  if (!animCtrl)
    if (auto* parent = transform().parent()) animCtrl.Reset(parent->gameObject().GetComponent<TriggerAnimator>());
}

void DNJ_UIMoveButton::Start() { FindDirector(gameDirector); }

void DNJ_UIMoveButton::Update() {
  auto* director = FindDirector(gameDirector);
  auto* button = thisButton.get();
  if (!director || !button) return;
  if (director->currentGamePhase == GamePhase::TAP_MOVES) button->interactable = true;
  else if (director->currentGamePhase == GamePhase::WATCH_DANCE_PATTERN) button->interactable = false;
  if (key != engine::KeyCode::None && engine::Input::GetKeyDown(key) && button->interactable &&
      gameObject().ActiveInHierarchy())
    button->Press();
}

void DNJ_UIMoveButton::ReportButtonPressed() {
  auto* director = FindDirector(gameDirector);
  if (!director || director->currentGamePhase != GamePhase::TAP_MOVES) return;
  director->ReportNewMove(moveType);
  if (director->currentGamePhase == GamePhase::TAP_MOVES) PulseButton();
}

void DNJ_UIMoveButton::PulseButton() {
  if (auto* anim = animCtrl.get()) anim->SetTrigger("glow");
}

// --- jam taps ------------------------------------------------------------------------------------

void FlashPulse::OnTrigger(const std::string& aName) {
  if (aName == "Pulse") life = 1;
}

void FlashPulse::Update() {
  auto* s = sprite.get();
  if (!s) return;
  life = std::max(0.0f, life - engine::Time::DeltaTime() * 2.2f);
  const float grow = 0.6f + (1 - life) * 0.8f;
  s->transform().localScale = {grow, grow, 1};
  s->color.a = life;
  if (life <= 0) gameObject().SetActive(false);
}

void JamTapController::Start() {
  FindDirector(gameDirector);
  if (animCtrlList.empty())
    for (auto& flash : flashObjectArray)
      if (auto* object = flash.get()) animCtrlList.emplace_back(object->GetComponent<TriggerAnimator>());
}

void JamTapController::Update() {
  if (!isTappingEnabled || flashObjectArray.empty()) return;
  // A press that began this frame: a touch (the mouse's left button is the first touch) or the
  // mouse's secondary button.
  bool pressed = false;
  engine::Vector2 at;
  for (const auto& touch : engine::Input::Touches())
    if (touch.phase == engine::TouchPhase::Began) {
      pressed = true;
      at = touch.position;
      break;
    }
  if (!pressed && engine::Input::GetMouseButtonDown(1)) {
    pressed = true;
    at = engine::Input::MousePosition();
  }
  if (!pressed) return;
  flashIndex = std::clamp(flashIndex, 0, static_cast<int>(flashObjectArray.size()) - 1);
  if (auto* flash = flashObjectArray[static_cast<size_t>(flashIndex)].get()) {
    flash->SetActive(true);
    auto* camera = refCam.get();
    if (!camera) camera = engine::Camera::main();
    worldPos = camera ? camera->ScreenToWorldPointOnPlane(at, 0) : engine::Vector3{};
    worldPos.z = 0;
    flash->transform.SetPosition(worldPos);
    flash->transform.localEulerAngles = {0, 0, engine::Random::Range(0.0f, 360.0f)};
    if (static_cast<size_t>(flashIndex) < animCtrlList.size())
      if (auto* anim = animCtrlList[static_cast<size_t>(flashIndex)].get()) anim->SetTrigger("Pulse");
  }
  if (auto* director = FindDirector(gameDirector)) director->ReportJamButtonPressed();
  flashIndex = (flashIndex + 1) % static_cast<int>(flashObjectArray.size());
}

// --- meter and labels ----------------------------------------------------------------------------

void JamMeterControl::Start() { FindDirector(gameDirector); }

void JamMeterControl::Update() {
  auto* director = FindDirector(gameDirector);
  if (!director) return;
  const float fill = director->jamMaximumPerRound <= 0
                         ? 0.0f
                         : static_cast<float>(director->jamCountPerRound) / static_cast<float>(director->jamMaximumPerRound);
  if (fill == prevValue) return;
  prevValue = fill;
  SetPercentFill(fill);
}

void JamMeterControl::SetPercentFill(float aNewFillAmount) {
  const float t = aNewFillAmount;
  if (auto* meter = meterRectTrans.get())
    meter->transform.localEulerAngles = {0, 0, meterFillAngleMin + (meterFillAngleMax - meterFillAngleMin) * t};
  if (auto* needle = needleRectTrans.get())
    needle->transform.localEulerAngles = {0, 0, needleAngleMin + (needleAngleMax - needleAngleMin) * t};
}

void UIGamePrompt::Start() { startScale = transform().localScale; }

void UIGamePrompt::Update() { EaseScaleTo(transform(), startScale, 6); }

void UIGamePrompt::PulseBox() { transform().localScale = {1.1f, 1.1f, 1}; }

void UIGamePrompt::SetGamePrompt(GamePromptType aNewType) {
  current = aNewType;
  auto* label = gamePrompt.get();
  auto* translator = menuTranslator.get();
  if (!label || !translator) return;
  label->SetText(aNewType == GamePromptType::REPEAT_ROUTINE ? translator->GetAltText("PROMPT_REPEAT")
                                                             : translator->GetAltText("PROMPT_WATCH"));
}

void UIScoreCounter::Start() { FindDirector(gameDirector); }

void UIScoreCounter::UpdateCounter() {
  auto* director = FindDirector(gameDirector);
  transform().localScale = {1.2f, 1.2f, 1};
  if (auto* label = scoreLabel.get()) label->SetText(std::to_string(director ? director->matchScore : 0));
}

void UIScoreCounter::Update() { EaseScaleTo(transform(), {1, 1, 1}, 4); }

void UICoinCounter::UpdateCoinCounter() {
  if (auto* label = totalCoinsCounter.get()) label->SetText(std::to_string(DirectorGame::PlayerCoins()));
  if (auto* label = roundCoinsCounter.get())
    label->SetText("+ " + std::to_string(gameDirector.get() ? gameDirector.get()->coinsPerRound : 0));
  transform().localScale = {1.2f, 1.2f, 1};
}

void UICoinCounter::Update() { EaseScaleTo(transform(), {1, 1, 1}, 4); }

void FXMusicAnim::ReportBeat(float aBeat) {
  if (pulseLogic.empty()) return;
  const long long beat = static_cast<long long>(aBeat);
  const long long n = static_cast<long long>(pulseLogic.size());
  pulseIndex = static_cast<int>(((beat % n) + n) % n);
  if (pulseLogic[static_cast<size_t>(pulseIndex)])
    if (auto* s = thisSprRend.get()) s->color = pulseColor;
}

void FXMusicAnim::Update() {
  if (auto* s = thisSprRend.get()) s->color = Lerp(s->color, steadyColor, std::min(1.0f, engine::Time::DeltaTime() * pulseFactor));
}

// --- sounds --------------------------------------------------------------------------------------

void GameAudioController::Awake() {
  // The designer's clips, or a bright little set made here.
  if (!danceMove1) danceMove1 = Tone("dnj_move1", {523.25f}, 0.28f);
  if (!danceMove2) danceMove2 = Tone("dnj_move2", {587.33f}, 0.28f);
  if (!danceMove3) danceMove3 = Tone("dnj_move3", {659.25f}, 0.28f);
  if (!danceMove4) danceMove4 = Tone("dnj_move4", {783.99f}, 0.28f);
  if (!danceMove5) danceMove5 = Tone("dnj_move5", {880.0f}, 0.28f);
  if (!pass) pass = Tone("dnj_pass", {659.25f, 783.99f, 1046.5f}, 0.1f);
  if (!miss) miss = Tone("dnj_miss", {196.0f, 164.81f}, 0.18f, 0.25f, 4);
  if (!gameOver) gameOver = Tone("dnj_gameover", {523.25f, 392.0f, 329.63f, 261.63f}, 0.16f, 0, 3);
  if (!cheer) cheer = Tone("dnj_cheer", {0}, 0.6f, 1.0f, 3);
  if (!coins) coins = Tone("dnj_coins", {1318.5f, 1760.0f}, 0.08f);
  if (!clap) clap = Tone("dnj_clap", {0}, 0.07f, 1.0f, 40);
  if (!begin) begin = Tone("dnj_begin", {392.0f, 523.25f, 659.25f, 783.99f}, 0.08f);
  if (!buttonPress) buttonPress = Tone("dnj_button", {880.0f}, 0.06f, 0, 20);
}

void GameAudioController::Start() {
  audioSrcArray.clear();
  for (auto* source : gameObject().GetComponents<engine::AudioSource>()) audioSrcArray.emplace_back(source);
  instance.Reset(this);
  engine::Log::Info("length: " + std::to_string(audioSrcArray.size()));
}

void GameAudioController::OnDestroy() {
  if (instance.get() == this) instance.Reset();
}

std::shared_ptr<engine::AudioClip> GameAudioController::GetSfxClip(GameSfxID aId) const {
  switch (aId) {
    case GameSfxID::DANCEMOVE_1: return danceMove1;
    case GameSfxID::DANCEMOVE_2: return danceMove2;
    case GameSfxID::DANCEMOVE_3: return danceMove3;
    case GameSfxID::DANCEMOVE_4: return danceMove4;
    case GameSfxID::DANCEMOVE_5: return danceMove5;
    case GameSfxID::PASS: return pass;
    case GameSfxID::MISS: return miss;
    case GameSfxID::GAMEOVER: return gameOver;
    case GameSfxID::CHEER: return cheer;
    case GameSfxID::COINS: return coins;
    case GameSfxID::CLAP: return clap;
    case GameSfxID::BEGIN: return begin;
    case GameSfxID::BUTTON_PRESS: return buttonPress;
    default: return nullptr;
  }
}

void GameAudioController::PlaySfxID(GameSfxID aId) {
  if (audioSrcArray.empty()) return;
  audioSrcIndex = std::clamp(audioSrcIndex, 0, static_cast<int>(audioSrcArray.size()) - 1);
  if (auto* source = audioSrcArray[static_cast<size_t>(audioSrcIndex)].get()) {
    source->SetClip(GetSfxClip(aId));
    source->loop = false;
    source->Play();
    source->volume = sfxVolume;
  }
  audioSrcIndex = (audioSrcIndex + 1) % static_cast<int>(audioSrcArray.size());
}

void GameAudioController::PlayUISfx() { PlaySfxID(GameSfxID::BUTTON_PRESS); }

// --- tutorial ------------------------------------------------------------------------------------

const char* UITutorialController::SlideTrigger(int aIndex) {
  switch (aIndex) {
    case 1: return "Slide2";
    case 2: return "Slide3";
    case 3: return "Slide4";
    default: return "Slide1";
  }
}

bool UITutorialController::IsShown() const {
  auto* root = tutorialRoot.get();
  return root && root->ActiveSelf();
}

void UITutorialController::ShowMenu() {
  const bool wasShown = IsShown();
  if (auto* root = tutorialRoot.get()) root->SetActive(true);
  currentSlideIndex = 0;
  ShowSlide();
  // The back key closes the slides first.
  if (!wasShown)
    ScreenKit::PushBackAction(this, [self = engine::Ref<UITutorialController>(this)] {
      if (auto* t = self.get()) t->ReportExitButtonPressed();
    });
}

void UITutorialController::ReportLeftButtonPressed() {
  engine::Log::Info("Left pressed");
  if (currentSlideIndex > 0) --currentSlideIndex;
  ShowSlide();
}

void UITutorialController::ReportRightButtonPressed() {
  engine::Log::Info("Right pressed");
  if (currentSlideIndex < static_cast<int>(slideObjectArray.size()) - 1) ++currentSlideIndex;
  ShowSlide();
}

void UITutorialController::ReportExitButtonPressed() {
  if (!IsShown()) return;
  if (auto* root = tutorialRoot.get()) root->SetActive(false);
  ScreenKit::PopBackAction();
}

void UITutorialController::ShowSlide() {
  for (size_t i = 0; i < slideObjectArray.size(); ++i)
    if (auto* slide = slideObjectArray[i].get()) slide->SetActive(static_cast<int>(i) == currentSlideIndex);
  if (auto* anim = tutorialSlideAnimCtrl.get()) anim->SetTrigger(SlideTrigger(currentSlideIndex));
}

// --- developer tools -----------------------------------------------------------------------------

#ifdef POMZEE_DEBUG_CHEATS
void DebugGamePhaseLabel::Update() {
  auto* director = FindDirector(gameDirector);
  if (!director || static_cast<int>(director->currentGamePhase) == shownPhase) return;
  shownPhase = static_cast<int>(director->currentGamePhase);
  if (auto* l = label.get()) l->SetText(std::string(PhaseName(director->currentGamePhase)) + "\n" + std::to_string(director->roundCount));
}

void DebugJamLabel::Update() {
  auto* director = FindDirector(gameDirector);
  if (!director || director->jamCountPerRound == shown) return;
  shown = director->jamCountPerRound;
  if (auto* l = label.get()) l->SetText("JAM " + std::to_string(shown));
}

void StageDancerTester::Update() {
  auto* anim = animator.get();
  if (!anim || !engine::Input::GetKey(engine::KeyCode::LeftShift)) return;
  static const engine::KeyCode keys[] = {engine::KeyCode::Alpha0, engine::KeyCode::Alpha1, engine::KeyCode::Alpha2,
                                         engine::KeyCode::Alpha3, engine::KeyCode::Alpha4, engine::KeyCode::Alpha5};
  static const char* const poses[] = {"Idle", "Pose_01", "Pose_02", "Pose_03", "Pose_04", "Pose_05"};
  for (int i = 0; i < 6; ++i)
    if (engine::Input::GetKeyDown(keys[i])) anim->SetTrigger(poses[i]);
}

void DebugCheats::Update() {
  if (engine::Input::GetKey(engine::KeyCode::LeftShift)) return;
  auto* data = PersistentGameData::Instance();
  if (!data) return;
  if (engine::Input::GetKeyDown(engine::KeyCode::Alpha1)) {
    data->Coins().AddValue(1000);
    data->MarkDirty();
  }
  if (engine::Input::GetKeyDown(engine::KeyCode::Alpha2)) data->SetMergedAccounts(true);
}
#endif

}  // namespace DoruvEDed
