// The dance game's screen pieces: the five move pads (finger, mouse and keyboard), the full-screen jam
// tap area with its tap flashes, the jam meter, the score, coin and prompt labels, the beat-pulsing
// decorations, the game's own sound player and the tutorial slides. Each reads the director's state
// every frame and calls its Report... operations; none keeps a copy of the game's state.
//
// Developer tools (phase and jam labels, the pose tester, the coin cheats) are compiled only when the
// build sets POMZEE_DEBUG_CHEATS; a build for users has none of them. Main thread only.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "dancegame/dance_types.h"
#include "dancegame/trigger_animator.h"
#include "engine/input.h"
#include "engine/math.h"
#include "engine/object.h"

namespace engine {
class AudioClip;
class AudioSource;
class Camera;
class SpriteRenderer;
namespace ui {
class Button;
class Image;
class Label;
}  // namespace ui
}  // namespace engine

class MenuTranslator;

namespace DoruvEDed {

class DirectorGame;

// A pad's look: "glow" lights it up and lets it fade; "idle" settles it at once.
class PadGlow : public TriggerAnimator {
 public:
  engine::Color baseColor = engine::Color::White();
  engine::Ref<engine::ui::Image> face;
  float glow() const { return amount; }
  void Update() override;

 protected:
  void OnTrigger(const std::string& aName) override;

 private:
  float amount = 0;
};

class DNJ_UIMoveButton : public engine::Component {
 public:
  MoveType moveType = MoveType::NONE;
  engine::Ref<DirectorGame> gameDirector;
  engine::Ref<engine::ui::Button> thisButton;
  engine::Ref<TriggerAnimator> animCtrl;
  // The key that presses this pad too (None: no key).
  engine::KeyCode key = engine::KeyCode::None;

  // Bound to the pad: reports the move in TAP_MOVES and glows when the game goes on.
  void ReportButtonPressed();
  void PulseButton();

  void Awake() override;
  void Start() override;
  void Update() override;
};

// A tap flash: "Pulse" shows it at full size and lets it grow and fade.
class FlashPulse : public TriggerAnimator {
 public:
  engine::Ref<engine::SpriteRenderer> sprite;
  void Update() override;

 protected:
  void OnTrigger(const std::string& aName) override;

 private:
  float life = 0;
};

class JamTapController : public engine::Component {
 public:
  engine::Ref<DirectorGame> gameDirector;
  bool isTappingEnabled = false;
  std::vector<engine::Ref<engine::GameObject>> flashObjectArray;
  std::vector<engine::Ref<TriggerAnimator>> animCtrlList;
  int flashIndex = 0;
  engine::Ref<engine::Camera> refCam;
  engine::Vector3 worldPos;

  void Start() override;
  void Update() override;
};

class JamMeterControl : public engine::Component {
 public:
  engine::Ref<engine::GameObject> meterRectTrans;
  engine::Ref<engine::GameObject> needleRectTrans;
  float meterFillAngleMin = 180, meterFillAngleMax = 0;
  float needleAngleMin = 90, needleAngleMax = -90;
  float prevValue = -1;
  engine::Ref<DirectorGame> gameDirector;

  void SetPercentFill(float aNewFillAmount);
  void Start() override;
  void Update() override;
};

class UIGamePrompt : public engine::Component {
 public:
  enum class GamePromptType { WATCH_MOVES = 0, REPEAT_ROUTINE = 1 };
  engine::Vector3 startScale{1, 1, 1};
  engine::Ref<engine::ui::Label> gamePrompt;
  engine::Ref<MenuTranslator> menuTranslator;

  void SetGamePrompt(GamePromptType aNewType);
  void PulseBox();
  GamePromptType shown() const { return current; }
  void Start() override;
  void Update() override;

 private:
  GamePromptType current = GamePromptType::WATCH_MOVES;
};

class UIScoreCounter : public engine::Component {
 public:
  engine::Ref<engine::ui::Label> scoreLabel;
  engine::Ref<DirectorGame> gameDirector;
  void UpdateCounter();
  void Start() override;
  void Update() override;
};

class UICoinCounter : public engine::Component {
 public:
  engine::Ref<engine::ui::Label> totalCoinsCounter;
  engine::Ref<engine::ui::Label> roundCoinsCounter;
  engine::Ref<DirectorGame> gameDirector;
  void UpdateCoinCounter();
  void Update() override;
};

// A decoration that lights up on the beats its pattern marks and fades back between them.
class FXMusicAnim : public engine::Component {
 public:
  std::vector<bool> pulseLogic{true};
  int pulseIndex = 0;
  engine::Ref<engine::SpriteRenderer> thisSprRend;
  engine::Color pulseColor = engine::Color::White();
  engine::Color steadyColor{1, 1, 1, 0.3f};
  float pulseFactor = 1;

  void ReportBeat(float aBeat);
  void Update() override;
};

// The game's sound effects, played round robin on a small pool of sources of its own (not through
// the app's audio channels). The clips are made here when none are set.
class GameAudioController : public engine::Component {
 public:
  static GameAudioController* Instance() { return instance.get(); }
  std::vector<engine::Ref<engine::AudioSource>> audioSrcArray;
  int audioSrcIndex = 0;
  std::shared_ptr<engine::AudioClip> danceMove1, danceMove2, danceMove3, danceMove4, danceMove5, pass, miss, gameOver,
      cheer, coins, clap, begin, buttonPress;
  float sfxVolume = 0.6f;

  void PlaySfxID(GameSfxID aId);
  std::shared_ptr<engine::AudioClip> GetSfxClip(GameSfxID aId) const;
  // Bound to the menu buttons.
  void PlayUISfx();

  void Awake() override;
  void Start() override;
  void OnDestroy() override;

 private:
  static inline engine::Ref<GameAudioController> instance;
};

// The "how to play" slides: one shown at a time, stepped with left and right, closed with exit.
class UITutorialController : public engine::Component {
 public:
  std::vector<engine::Ref<engine::GameObject>> slideObjectArray;
  int currentSlideIndex = 0;
  engine::Ref<TriggerAnimator> tutorialSlideAnimCtrl;
  // The tutorial's own root, shown by ShowMenu and hidden by exit.
  engine::Ref<engine::GameObject> tutorialRoot;

  void ShowMenu();
  void ReportLeftButtonPressed();
  void ReportRightButtonPressed();
  void ReportExitButtonPressed();
  bool IsShown() const;
  static const char* SlideTrigger(int aIndex);

 private:
  void ShowSlide();
};

#ifdef POMZEE_DEBUG_CHEATS
// Developer tools; a build for users leaves them out.
class DebugGamePhaseLabel : public engine::Component {
 public:
  engine::Ref<DirectorGame> gameDirector;
  engine::Ref<engine::ui::Label> label;
  void Update() override;

 private:
  int shownPhase = -1;
};

class DebugJamLabel : public engine::Component {
 public:
  engine::Ref<DirectorGame> gameDirector;
  engine::Ref<engine::ui::Label> label;
  void Update() override;

 private:
  int shown = -1;
};

class StageDancerTester : public engine::Component {
 public:
  engine::Ref<TriggerAnimator> animator;
  void Update() override;
};

class DebugCheats : public engine::Component {
 public:
  void Update() override;
};
#endif

// Finds the scene's director when a reference is empty.
DirectorGame* FindDirector(engine::Ref<DirectorGame>& aRef);

}  // namespace DoruvEDed
