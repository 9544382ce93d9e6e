// DirectorGame: the dance game's director. One per "DanceAndJam" scene; it runs the beat clock, the
// phases of a match, the pattern, scoring, the jam meter's count, the coins and the stored high score.
// The pads, meter and labels (game_controls.h) read its state every frame and call its Report...
// operations.
//
// Time: the beat clock follows the music source's play position, never frame counts, and the phase
// timers advance by how far the music moved this frame, so moves land on the beats that are heard.
// When the music is paused the game waits with it; when there is no music at all (no clip) a clock
// of its own stands in, so a match can always be played. Main thread only.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "core/scene_controller.h"
#include "dancegame/dance_types.h"
#include "engine/events.h"
#include "engine/math.h"
#include "engine/object.h"

namespace engine {
class AudioSource;
class SpriteRenderer;
namespace ui {
class Label;
}
}  // namespace engine

class MenuTranslator;

namespace DoruvEDed {

class TriggerAnimator;
class FXMusicAnim;
class JamTapController;
class UIScoreCounter;
class UICoinCounter;
class UIGamePrompt;
class DNJ_UIMoveButton;
class UITutorialController;

// The scene's controller too: the back key returns to the hub.
class DirectorGame : public SceneController {
 public:
  // --- designer settings ------------------------------------------------------------------------
  // Tempo of the music track; values outside 20..400 (0 included) use the default.
  float BPM = 130;
  int moveLimit = 50;
  int scorePerCorrectMove = 150;
  int scorePerJamTap = 50;
  // Coins a full jam meter adds to a round.
  int coinsPool = 10;
  // Bundle of the dance tracks; trackName picks one of them (empty: one at random).
  std::string musicBundleName = "dance_music";
  std::string trackName;
  // Seconds to wait for the music before the game goes on with its own clock.
  float musicLoadTimeoutSeconds = 5;
  // Jam taps closer together than this count once: no finger taps faster, an auto-clicker does.
  float minSecondsBetweenJamTaps = 0.05f;

  // --- state read by the controls -----------------------------------------------------------------
  float secondsPerBeat = 60.0f / 130;
  float currentBGMTime = 0;
  float beatTime = 0;
  int prevBeat = -1;
  float nextBeatTimeStamp = 0;
  // Raised once per beat with the beat time.
  engine::Event<float> OnBeatTrigger;

  GamePhase currentGamePhase = GamePhase::LOADING;
  std::vector<MoveType> playMoveList;
  int currentLimitIndex = 3;
  int currentWatchIndex = 0, tapIndex = 0, currentJamIndex = 0;
  float watchTimer = 0, watchThreshold = 0;
  float tapTimer = 0;
  float jamTimer = 0, jamThreshold = 0;
  int roundCount = 1;
  int jamCountPerRound = 0;
  int jamMaximumPerRound = 65;
  int matchScore = 0;
  int prizeCoinsPerRound = 1;
  int coinsPerRound = 0;
  int coinsPerGame = 0;
  bool hasNeutraled = false;

  // --- designer references --------------------------------------------------------------------
  engine::Ref<engine::AudioSource> mBGMAudioSource;
  engine::Ref<engine::SpriteRenderer> tempColorSprRend;
  std::array<engine::Ref<DNJ_UIMoveButton>, kMoveCount> moveButtonArr;
  engine::Ref<TriggerAnimator> stageDancerAnimCtrl;
  std::vector<engine::Ref<TriggerAnimator>> crowdAnimCtrls;  // crowd and stage
  engine::Ref<TriggerAnimator> roundBannerAnimCtrl;
  engine::Ref<TriggerAnimator> jamMeterAnimCtrl;
  engine::Ref<TriggerAnimator> danceMovesAnimCtrl;
  engine::Ref<TriggerAnimator> gameOverAnimCtrl;
  // Show/hide groups.
  engine::Ref<engine::GameObject> startMenuObj, highScorePanelObj, tutorialButtonObj, tutorialObj, gameOverObj,
      inGameScoreObj, jamMeterObj, coinLabelObj, gamePromptObj, tapPromptObj, danceMovesObj;
  engine::Ref<engine::ui::Label> highScoreLabel, highestRoundLabel, roundLabel;
  // On the results panel: the coins the match paid.
  engine::Ref<engine::ui::Label> resultCoinsLabel;
  std::vector<engine::Ref<FXMusicAnim>> beatEffects;
  engine::Ref<JamTapController> jamTapController;
  engine::Ref<UIScoreCounter> scoreCounter;
  engine::Ref<UICoinCounter> coinCounter;
  engine::Ref<UIGamePrompt> gamePrompt;
  engine::Ref<UITutorialController> tutorial;
  engine::Ref<MenuTranslator> translator;

  // --- operations -----------------------------------------------------------------------------
  // A move pad was pressed; acted on only in TAP_MOVES.
  void ReportButtonPressed(MoveType aMoveType);
  void ReportNewMove(MoveType aMove);
  // A tap during the jam session.
  void ReportJamButtonPressed();
  void ReportPlayButtonPressed();
  void ReportTutorialButtonPressed();
  // Leaves for the hub (also the back key).
  void ReportReturnToHubButtonPressed();

  // The bundle store is ready and the music chosen (the stage's other content loads after this).
  bool IsMusicReady() const { return musicReady; }
  // The track being played; none while loading or without music.
  const std::string& playingTrack() const { return playingTrackName; }
  // The beat the music is on, as a fraction (what beatTime holds after this frame's clock step).
  float MusicBeat() const { return beatTime; }
  // The player's coins, from the save data.
  static int PlayerCoins();

  void Awake() override;
  void Start() override;
  void Update() override;
  void OnDestroy() override;

 private:
  engine::Task LoadMusicThenStart();
  void BeginScene();
  void StepBeatClock(float aMusicDelta);
  void NewBeat();
  // Music seconds passed since last frame (frame time when there is no music, 0 while it is paused).
  float MusicDelta();
  void SetPhase(GamePhase aPhase);
  void PrepareMatch();
  void StartMatch();
  void StepWatch(float aDelta);
  void StepTap(float aDelta);
  void StepJam(float aDelta);
  void CompletePattern();
  void EndRound();
  void LoseGame();
  void Flash(engine::Color aColor, float aScale);
  void SetDancer(MoveType aMove);
  void SetDancerTrigger(const std::string& aTrigger);
  void SetCrowd(const std::string& aTrigger);
  void ResetMoveButtons();
  void RefreshRoundLabel();
  void RefreshHighScore();
  void Show(const engine::Ref<engine::GameObject>& aObject, bool aShown);
  void Fire(const engine::Ref<TriggerAnimator>& aAnimator, const std::string& aTrigger);
  void Play(GameSfxID aId);
  float SafeBPM() const;
  engine::Task SetCrowdAfter(float aSeconds, std::string aTrigger);

  std::string playingTrackName;
  bool sceneBegun = false;
  bool musicReady = false;
  int startListener = 0;
  bool startPending = false;
  // Music time of the last frame, to measure how far it moved; negative: none yet.
  float lastMusicTime = -1;
  float fallbackMusicTime = 0;
  double lastJamTapTime = -1;
  bool warnedTempo = false;
  // Counts scene-crowd "Jam" tasks so a round that ended meanwhile cancels a late one.
  int jamCueSerial = 0;
};

// The jam session's coins for a tap count: the round's prize plus the full meter's share of the pool.
int JamCoins(int aPrize, int aJamCount, int aJamMaximum, int aCoinsPool);
// The coin-bracket event of a lost match.
const char* CoinBracketEvent(int aCoinsPerGame);

}  // namespace DoruvEDed
