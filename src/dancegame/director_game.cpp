/*
 * Runs a match of a repeat-the-pattern dance game timed by its music. Once per frame Update reads
 * how far the track moved, hands that to the step of the current phase, then advances the beat
 * clock, one of whose listeners starts a match. A round goes from watching to tapping to jamming
 * and back, with a pattern that grows up to a limit, until a wrong press ends the match. The steps
 * and the button reports share the move list, its indexes and the phase, which decides what input
 * counts. Update does nothing before BeginScene has run.
 */
#include "dancegame/director_game.h"

#include <algorithm>
#include <cmath>
#include <sstream>

#include "audio/audio_manager.h"
#include "core/android_back_button_controller.h"
#include "core/loading_controller.h"
#include "content/asset_bundle_manager.h"
#include "core/scene_names.h"
#include "dancegame/dance_tracks.h"
#include "engine/audio/audio_clip.h"
#include "dancegame/game_controls.h"
#include "dancegame/trigger_animator.h"
#include "engine/audio/audio_source.h"
#include "engine/log.h"
#include "engine/random.h"
#include "engine/render/sprite_renderer.h"
#include "engine/time.h"
#include "engine/ui/label.h"
#include "localization/menu_translator.h"
#include "online/analytics_manager.h"
#include "playerdata/persistent_game_data.h"

namespace DoruvEDed {

namespace {
using Tessaro::Analytics::AnalyticsManager;

constexpr float kDefaultBPM = 130;
constexpr float kMinBPM = 20, kMaxBPM = 400;

// The share of the remaining distance to cover this frame: 0.025 s at rate 8 gives 0.2. The clamp
// makes a long frame land on the target instead of overshooting it.
float EaseFactor(float aRate) { return std::clamp(engine::Time::DeltaTime() * aRate, 0.0f, 1.0f); }
}  // namespace

// The button index is the move's enum value minus one, so moveButtonArr has to be filled in enum
// order.
MoveLook LookOf(MoveType aMove) {
  switch (aMove) {
    case MoveType::BLUE: return {{0, 1, 1, 1}, "Pose_01", GameSfxID::DANCEMOVE_1, 0};
    case MoveType::YELLOW: return {{1, 0.92f, 0.016f, 1}, "Pose_02", GameSfxID::DANCEMOVE_2, 1};
    case MoveType::PINK: return {{1, 0, 1, 1}, "Pose_03", GameSfxID::DANCEMOVE_3, 2};
    case MoveType::GREEN: return {{0, 1, 0, 1}, "Pose_04", GameSfxID::DANCEMOVE_4, 3};
    case MoveType::RED: return {{1, 0, 0, 1}, "Pose_05", GameSfxID::DANCEMOVE_5, 4};
    default: return {engine::Color::White(), "Idle", GameSfxID::NONE, -1};
  }
}

const char* PhaseName(GamePhase aPhase) {
  switch (aPhase) {
    case GamePhase::LOADING: return "LOADING";
    case GamePhase::IDLE: return "IDLE";
    case GamePhase::INTRO: return "INTRO";
    case GamePhase::WATCH_DANCE_PATTERN: return "WATCH_DANCE_PATTERN";
    case GamePhase::TAP_MOVES: return "TAP_MOVES";
    case GamePhase::PLAY_JAM_SESSION: return "PLAY_JAM_SESSION";
    case GamePhase::CELEBRATE: return "CELEBRATE";
    case GamePhase::LOSE: return "LOSE";
    case GamePhase::WIN: return "WIN";
  }
  return "UNKNOWN";
}

// The pool's share is cut to whole coins: a prize of 2 with 20 of 40 taps and a pool of 15 gives 2
// + int(7.5) = 9. A negative pool counts as empty, and a meter without a size pays just the prize.
int JamCoins(int aPrize, int aJamCount, int aJamMaximum, int aCoinsPool) {
  if (aJamMaximum <= 0) return aPrize;
  // The meter's share of the pool: nothing for no taps, the whole pool for a full meter.
  const float share = static_cast<float>(std::clamp(aJamCount, 0, aJamMaximum)) / static_cast<float>(aJamMaximum);
  return aPrize + static_cast<int>(share * static_cast<float>(std::max(0, aCoinsPool)));
}

const char* CoinBracketEvent(int aCoinsPerGame) {
  static const char* const kBrackets[] = {"doruveded_coin_0-30",    "doruveded_coin_30-60",   "doruveded_coin_60-90",
                                          "doruveded_coin_90-120",  "doruveded_coin_120-150", "doruveded_coin_150-180",
                                          "doruveded_coin_180-210", "doruveded_coin_210-240", "doruveded_coin_240-270"};
  if (aCoinsPerGame <= 30) return kBrackets[0];
  if (aCoinsPerGame > 270) return "doruveded_coin_270+";
  // 31..60 -> 1, ..., 241..270 -> 8
  return kBrackets[(aCoinsPerGame - 1) / 30];
}

int DirectorGame::PlayerCoins() {
  auto* data = PersistentGameData::Instance();
  return data ? data->Coins().Value() : 0;
}

// The beat length is computed from this value and not from BPM, so a zero, NaN or infinite tempo
// cannot reach the division.
float DirectorGame::SafeBPM() const {
  if (std::isfinite(BPM) && BPM >= kMinBPM && BPM <= kMaxBPM) return BPM;
  return kDefaultBPM;
}

void DirectorGame::Awake() {
  SceneController::Awake();
  onAndroidBackButton.AddListener(engine::OwnerToken(this), [this] { ReportReturnToHubButtonPressed(); });
  if (auto* audio = AudioManager::Instance()) audio->StopChannel(AudioManager::kMusicChannel);
}

void DirectorGame::Start() {
  SetPhase(GamePhase::LOADING);
  // The task ends in BeginScene whether or not the music was found, so the game also starts
  // without a track.
  StartTask(LoadMusicThenStart());
}

// Gets the clip and its tempo in stages: bundle set-up, bundle load, then the table and the clip
// it names. Both waits have their own limit of musicLoadTimeoutSeconds, so with a limit of 5 they
// take about 10 seconds together at worst.
engine::Task DirectorGame::LoadMusicThenStart() {
  auto* bundles = AssetBundleManager::Instance();
  auto* music = mBGMAudioSource.get();
  if (bundles && !bundles->IsInitialized()) {
    // Started on its own (not through the download screen): the shipped bundles are enough here.
    // Answers land in shared state: a scene left meanwhile takes this task with it, not the answer.
    auto ready = std::make_shared<bool>(false);
    bundles->InitializeDefaultAssetBundles([ready](AssetBundleManager::InitializeResults) { *ready = true; });
    const double giveUpAt = engine::Time::UnscaledTime() + musicLoadTimeoutSeconds;
    engine::WaitUntil tableBuilt([ready, giveUpAt] { return *ready || engine::Time::UnscaledTime() > giveUpAt; });
    co_await tableBuilt;
  }
  // A clip already set on the source is kept, together with the current BPM.
  if (bundles && music && !music->clip()) {
    bundles->UnloadAllBundles();
    struct Answer {
      bool done = false, loaded = false;
    };
    auto answer = std::make_shared<Answer>();
    bundles->LoadAssetBundle(musicBundleName, [answer](bool aLoaded) { answer->done = true, answer->loaded = aLoaded; }, true);
    const double giveUpAt = engine::Time::UnscaledTime() + musicLoadTimeoutSeconds;
    engine::WaitUntil answered([answer, giveUpAt] { return answer->done || engine::Time::UnscaledTime() > giveUpAt; });
    co_await answered;
    std::optional<std::vector<DanceTrack>> tracks;
    if (answer->loaded)
      if (auto text = bundles->LoadTextAsset(musicBundleName, kDanceTracksAsset)) tracks = ParseDanceTracks(text->text);
    if (tracks && !tracks->empty()) {
      // A random track is drawn first, then an entry named trackName replaces it; an unknown
      // trackName leaves the draw standing. The upper bound has to be exclusive, or the index
      // could run past the end.
      const DanceTrack* chosen = &(*tracks)[static_cast<size_t>(engine::Random::Range(0, static_cast<int>(tracks->size())))];
      for (const auto& t : *tracks)
        if (t.name == trackName) chosen = &t;
      // Clip and tempo change together: if the clip cannot be loaded, BPM stays as it was.
      if (auto clip = bundles->LoadAsset<engine::AudioClip>(musicBundleName, chosen->name)) {
        music->SetClip(clip);
        BPM = chosen->bpm;
        playingTrackName = chosen->name;
      }
    }
    if (playingTrackName.empty())
      engine::Log::Warning("DirectorGame: the dance music (" + musicBundleName + ") could not be had.");
  }
  musicReady = true;
  BeginScene();
}

void DirectorGame::BeginScene() {
  sceneBegun = true;
  secondsPerBeat = 60.0f / SafeBPM();
  SetPhase(GamePhase::IDLE);
  SetCrowd("Neutral");
  Show(startMenuObj, true);
  Show(highScorePanelObj, true);
  Show(tutorialButtonObj, true);
  Show(jamMeterObj, true);
  Show(danceMovesObj, false);
  Show(tutorialObj, false);
  Show(gameOverObj, false);
  Show(inGameScoreObj, false);
  Show(coinLabelObj, false);
  Show(gamePromptObj, false);
  Show(tapPromptObj, false);
  if (auto* tap = jamTapController.get()) tap->isTappingEnabled = false;
  // With -1 a beat time of 0 already counts as a new beat, so the clock's first step announces
  // one.
  prevBeat = -1;
  if (auto* music = mBGMAudioSource.get()) {
    music->loop = true;
    if (music->clip()) music->Play();
    else engine::Log::Warning("DirectorGame.Start: no music track; the beat follows the game's own clock.");
  }
  OnBeatTrigger.AddListener(engine::OwnerToken(this), [this](float aBeat) {
    for (auto& effect : beatEffects)
      if (auto* e = effect.get()) e->ReportBeat(aBeat);
  });
  RefreshHighScore();

  if (auto* loading = LoadingController::Instance()) loading->FinishLoad();
  AnalyticsManager::LogEvent("doruveded_startgame");
  // The flag is saved right after the event is logged, so the first-time event is not repeated for
  // the same save data.
  if (auto* data = PersistentGameData::Instance(); data && !data->doruvEDedSaveData.hasFirstLoggedIn) {
    AnalyticsManager::LogEvent("doruveded_startgame_firsttime");
    data->doruvEDedSaveData.hasFirstLoggedIn = true;
    data->Save();
  }
}

void DirectorGame::OnDestroy() {
  if (auto* music = mBGMAudioSource.get()) music->Stop();
}

// --- the beat clock ---------------------------------------------------------------------------

float DirectorGame::MusicDelta() {
  // Returns the music time passed since the last call; the phase timers add it up, so they follow
  // the track and not the frame clock. It also sets currentBGMTime, so it has to run before the
  // frame's other steps.
  auto* music = mBGMAudioSource.get();
  if (!music || !music->clip() || music->clip()->length() <= 0) {
    // No track: the game's own clock stands in so the beats keep coming.
    fallbackMusicTime += engine::Time::DeltaTime();
    currentBGMTime = fallbackMusicTime;
    float delta = lastMusicTime < 0 ? 0 : currentBGMTime - lastMusicTime;
    lastMusicTime = currentBGMTime;
    return delta;
  }
  // The track loops for as long as the scene lasts; something that stopped it (not a pause) is undone.
  if (!music->IsPlaying() && !music->isPaused()) music->Play();
  currentBGMTime = music->time();
  float delta = 0;
  if (lastMusicTime >= 0) {
    // In a 10 s track, going from 9.9 to 0.1 gives -9.8, and adding the length turns that into
    // 0.2.
    delta = currentBGMTime - lastMusicTime;
    // Went back: the track wrapped round its loop.
    if (delta < 0) delta += music->clip()->length();
  }
  lastMusicTime = currentBGMTime;
  return delta;
}

void DirectorGame::StepBeatClock(float aMusicDelta) {
  secondsPerBeat = 1.0f / (SafeBPM() / 60.0f);
  // A replaced tempo always differs from BPM, because the default lies inside the accepted range
  // and NaN equals nothing.
  if (!warnedTempo && SafeBPM() != BPM) {
    warnedTempo = true;
    engine::Log::Warning("DirectorGame: a tempo of " + std::to_string(BPM) + " BPM cannot be played; using " +
                         std::to_string(static_cast<int>(kDefaultBPM)) + ".");
  }
  // At 120 BPM a beat lasts 0.5 s, so 1.6 s of music is beat time 3.2; with prevBeat at 2 that
  // announces beat 3. A frame that skips several beats announces once, with the latest.
  beatTime = currentBGMTime / secondsPerBeat;
  if (beatTime >= static_cast<float>(prevBeat + 1)) {
    NewBeat();
  } else if (prevBeat >= 0 && beatTime < static_cast<float>(prevBeat)) {
    // The track looped (it may be shorter than a handful of beats): announce at once so the
    // listeners never stall.
    engine::Log::Info("We looped");
    NewBeat();
  }
  (void)aMusicDelta;
}

void DirectorGame::NewBeat() {
  // Both values are set before the listeners run, because StartMatch reads prevBeat. StartMatch
  // also removes its own listener during this call, so OnBeatTrigger has to allow that.
  prevBeat = static_cast<int>(beatTime);
  nextBeatTimeStamp = secondsPerBeat * static_cast<float>(prevBeat + 1);
  OnBeatTrigger.Invoke(beatTime);
}

// --- the frame ---------------------------------------------------------------------------------

void DirectorGame::Update() {
  if (!sceneBegun) return;
  // The track is read first because the steps need the new time. The beat clock runs last, so a
  // match begun by a beat takes its first step in the next frame.
  const float delta = MusicDelta();
  switch (currentGamePhase) {
    case GamePhase::WATCH_DANCE_PATTERN: StepWatch(delta); break;
    case GamePhase::TAP_MOVES: StepTap(delta); break;
    case GamePhase::PLAY_JAM_SESSION: StepJam(delta); break;
    default: break;
  }
  // The flash eases back to normal size only in these phases; elsewhere it keeps the scale Flash
  // gave it.
  if (currentGamePhase == GamePhase::WATCH_DANCE_PATTERN || currentGamePhase == GamePhase::TAP_MOVES ||
      currentGamePhase == GamePhase::PLAY_JAM_SESSION) {
    if (auto* flash = tempColorSprRend.get()) {
      engine::Vector3& s = flash->transform().localScale;
      const float k = EaseFactor(8);
      s.x += (1 - s.x) * k;
      s.y += (1 - s.y) * k;
    }
  }
  StepBeatClock(delta);
}

void DirectorGame::SetPhase(GamePhase aPhase) { currentGamePhase = aPhase; }

// Shows one move per watchThreshold of music, then waits one threshold more before the player's
// turn, so the last move gets its full time too.
void DirectorGame::StepWatch(float aDelta) {
  watchTimer += aDelta;
  if (watchTimer <= watchThreshold) return;
  if (currentWatchIndex < currentLimitIndex) {
    const MoveType move = playMoveList[static_cast<size_t>(currentWatchIndex)];
    const MoveLook look = LookOf(move);
    if (look.buttonIndex >= 0)
      if (auto* button = moveButtonArr[static_cast<size_t>(look.buttonIndex)].get()) button->PulseButton();
    Flash(look.color, 1.4f);
    SetDancer(move);
    ++currentWatchIndex;
    // Subtracting instead of zeroing keeps the overshoot: 1.02 s against a threshold of 1 leaves
    // 0.02, so late frames do not add up to drift.
    watchTimer -= watchThreshold;
    return;
  }
  std::ostringstream pattern;
  for (int i = 0; i < currentLimitIndex; ++i) pattern << ' ' << static_cast<int>(playMoveList[static_cast<size_t>(i)]);
  engine::Log::Info("Tap round:" + pattern.str());
  SetPhase(GamePhase::TAP_MOVES);
  // The dancer still holds the last pose shown. hasNeutraled has been false since the round began,
  // so StepTap releases that pose after half a beat.
  tapTimer = 0;
  ResetMoveButtons();
  if (auto* prompt = gamePrompt.get()) {
    prompt->SetGamePrompt(UIGamePrompt::GamePromptType::REPEAT_ROUTINE);
    prompt->PulseBox();
  }
  Flash(engine::Color::White(), 1);
}

void DirectorGame::StepTap(float aDelta) {
  tapTimer += aDelta;
  if (!hasNeutraled && tapTimer > secondsPerBeat / 2) {
    hasNeutraled = true;
    SetDancerTrigger("Idle");
  }
}

// Replays the pattern at one move per beat and ends the round a beat after the last move. Taps
// arrive through ReportJamButtonPressed and do not change how long the jam lasts.
void DirectorGame::StepJam(float aDelta) {
  jamTimer += aDelta;
  if (jamTimer <= jamThreshold) return;
  jamTimer -= jamThreshold;
  if (currentJamIndex < currentLimitIndex) {
    const MoveType move = playMoveList[static_cast<size_t>(currentJamIndex)];
    Flash(LookOf(move).color, 1.2f);
    SetDancer(move);
    ++currentJamIndex;
    return;
  }
  EndRound();
}

// --- a match -------------------------------------------------------------------------------------

void DirectorGame::ReportPlayButtonPressed() {
  engine::Log::Info("Play new round pressed");
  if (auto* t = tutorial.get(); t && t->IsShown()) return;
  // PrepareMatch moves to LOADING, so a second press while the match waits for its beat is
  // ignored.
  if (currentGamePhase != GamePhase::IDLE && currentGamePhase != GamePhase::LOSE && currentGamePhase != GamePhase::WIN)
    return;
  Play(GameSfxID::BEGIN);
  PrepareMatch();
}

// Resets the match's counters and screen, but leaves the start itself to the next beat, so that
// the pattern lines up with the music.
void DirectorGame::PrepareMatch() {
  SetPhase(GamePhase::LOADING);
  // currentLimitIndex starts at 3 and bounds the reads of playMoveList, so the list must hold at
  // least that many moves.
  moveLimit = std::max(moveLimit, 3);
  playMoveList.clear();
  // The whole list is drawn up front from the values 1 to 5; each round then uses a longer stretch
  // of the same list.
  for (int i = 0; i < moveLimit; ++i) playMoveList.push_back(static_cast<MoveType>(engine::Random::Range(1, 6)));
  currentLimitIndex = 3;
  currentWatchIndex = tapIndex = currentJamIndex = 0;
  roundCount = 1;
  jamTimer = 0;
  watchTimer = -2 * secondsPerBeat;
  coinsPerGame = coinsPerRound = 0;
  matchScore = 0;
  if (auto* score = scoreCounter.get()) score->UpdateCounter();
  prizeCoinsPerRound = 1;
  Flash(engine::Color::White(), 1);

  Show(highScorePanelObj, false);
  Show(tutorialButtonObj, false);
  Show(startMenuObj, false);
  Show(danceMovesObj, true);
  Fire(danceMovesAnimCtrl, "show");
  SetDancerTrigger("Idle");
  Show(gameOverObj, false);
  Show(inGameScoreObj, true);
  Show(coinLabelObj, false);
  Show(gamePromptObj, false);

  jamThreshold = secondsPerBeat;
  watchThreshold = 2 * secondsPerBeat;
  if (!startPending) {
    startPending = true;
    startListener = OnBeatTrigger.AddListener(engine::OwnerToken(this), [this](float) { StartMatch(); });
  }
}

void DirectorGame::StartMatch() {
  // Without the removal, each later beat would start the match again.
  OnBeatTrigger.RemoveListener(startListener);
  startPending = false;
  SetCrowd("Neutral");
  Show(gamePromptObj, true);
  Fire(roundBannerAnimCtrl, "Open");
  SetPhase(GamePhase::WATCH_DANCE_PATTERN);
  hasNeutraled = false;
  roundCount = 1;
  // Counted from the beat itself rather than from the frame that noticed it, so the moves fall on
  // the beats that are heard.
  watchTimer = -2 * secondsPerBeat + std::max(0.0f, currentBGMTime - static_cast<float>(prevBeat) * secondsPerBeat);
  jamMaximumPerRound = 65;
  RefreshRoundLabel();
  if (auto* prompt = gamePrompt.get()) {
    prompt->SetGamePrompt(UIGamePrompt::GamePromptType::WATCH_MOVES);
    prompt->PulseBox();
  }
  if (auto* coins = coinCounter.get()) coins->UpdateCoinCounter();
  ResetMoveButtons();
}

void DirectorGame::ReportButtonPressed(MoveType aMoveType) { ReportNewMove(aMoveType); }

// Compares a press with the next move of the pattern. A right one advances tapIndex, a wrong one
// ends the match at once, and the press that reaches currentLimitIndex completes the pattern.
void DirectorGame::ReportNewMove(MoveType aMove) {
  if (currentGamePhase != GamePhase::TAP_MOVES) return;
  if (tapIndex < 0 || tapIndex >= static_cast<int>(playMoveList.size())) return;
  if (aMove != playMoveList[static_cast<size_t>(tapIndex)]) {
    Play(GameSfxID::MISS);
    Flash(engine::Color::Black(), 1.4f);
    LoseGame();
    return;
  }
  const MoveLook look = LookOf(aMove);
  Flash(look.color, 1.4f);
  matchScore += scorePerCorrectMove;
  if (auto* score = scoreCounter.get()) score->UpdateCounter();
  SetDancer(aMove);
  Play(look.sound);
  ++tapIndex;
  // The dancer goes back to neutral half a beat after each right press.
  tapTimer = 0;
  hasNeutraled = false;
  if (tapIndex < currentLimitIndex) return;
  CompletePattern();
}

void DirectorGame::CompletePattern() {
  currentWatchIndex = tapIndex = currentJamIndex = jamCountPerRound = 0;
  // The negative start is the lead-in. At 120 BPM with the next beat 0.2 s away it is -1.2, and
  // with a threshold of 0.5 the first jam move comes after 1.7 s, three beats past that next beat.
  jamTimer = -(2 * secondsPerBeat + (nextBeatTimeStamp - currentBGMTime));
  StartTask(SetCrowdAfter(secondsPerBeat, "Jam"));
  SetPhase(GamePhase::PLAY_JAM_SESSION);
  Play(GameSfxID::CHEER);
  Play(GameSfxID::PASS);
  watchTimer = 0;
  // Round 4 is worth 4 coins before any tap. prizeCoinsPerRound keeps this base, from which each
  // counted tap works out coinsPerRound afresh.
  prizeCoinsPerRound = coinsPerRound = roundCount;
  Fire(jamMeterAnimCtrl, "Open");
  Show(coinLabelObj, true);
  Show(tapPromptObj, true);
  Show(danceMovesObj, false);
  Show(gamePromptObj, false);
  if (auto* tap = jamTapController.get()) tap->isTappingEnabled = true;
  // A negative time means no tap yet, so the spacing check cannot hold back a jam's first tap.
  lastJamTapTime = -1;
  if (auto* coins = coinCounter.get()) coins->UpdateCoinCounter();
}

engine::Task DirectorGame::SetCrowdAfter(float aSeconds, std::string aTrigger) {
  // Each cue takes a new number and EndRound raises it as well, so a cue left over from an earlier
  // jam finds a different number and does nothing.
  const int serial = ++jamCueSerial;
  co_await engine::WaitSeconds(aSeconds);
  // Only while the jam this cue belongs to still runs.
  if (serial == jamCueSerial && currentGamePhase == GamePhase::PLAY_JAM_SESSION) SetCrowd(aTrigger);
}

void DirectorGame::ReportJamButtonPressed() {
  if (currentGamePhase != GamePhase::PLAY_JAM_SESSION) return;
  // A full meter scores no more, and taps faster than any finger count once.
  if (jamCountPerRound >= jamMaximumPerRound) return;
  const double now = engine::Time::time();
  if (lastJamTapTime >= 0 && now - lastJamTapTime < minSecondsBetweenJamTaps) return;
  lastJamTapTime = now;
  matchScore += scorePerJamTap;
  jamCountPerRound = std::min(jamCountPerRound + 1, jamMaximumPerRound);
  coinsPerRound = JamCoins(prizeCoinsPerRound, jamCountPerRound, jamMaximumPerRound, coinsPool);
  Play(GameSfxID::CLAP);
  if (auto* coins = coinCounter.get()) coins->UpdateCoinCounter();
  if (auto* score = scoreCounter.get()) score->UpdateCounter();
}

// Pays out the jam and sets up the next watch phase. Coins reach the player's balance here, round
// by round, so a later wrong press does not take them back.
void DirectorGame::EndRound() {
  currentJamIndex = 0;
  Flash(engine::Color::White(), 1);
  // Growth stops at moveLimit, the length of the drawn list; rounds after that repeat the full
  // pattern.
  if (currentLimitIndex < moveLimit) ++currentLimitIndex;
  jamCountPerRound = 0;
  ++roundCount;
  SetDancerTrigger("Idle");

  SetPhase(GamePhase::WATCH_DANCE_PATTERN);
  coinsPerGame += coinsPerRound;
  if (auto* data = PersistentGameData::Instance()) {
    data->Coins().AddValue(coinsPerRound);
    data->MarkDirty();
  }
  if (coinsPerRound > 0) Play(GameSfxID::COINS);
  coinsPerRound = 0;
  hasNeutraled = false;
  ++jamCueSerial;

  RefreshRoundLabel();
  Fire(roundBannerAnimCtrl, "Open");
  Show(tapPromptObj, false);
  Show(gamePromptObj, true);
  if (auto* prompt = gamePrompt.get()) {
    prompt->SetGamePrompt(UIGamePrompt::GamePromptType::WATCH_MOVES);
    prompt->PulseBox();
  }
  ResetMoveButtons();
  SetCrowd("Dance");
  Play(GameSfxID::CHEER);

  // The lead-in is the time to the next beat plus one second. At 120 BPM with that beat 0.3 s away
  // the timer starts at -1.3, and the first move shows after 2.3 s.
  watchTimer = -((nextBeatTimeStamp - currentBGMTime) + 1);
  Fire(jamMeterAnimCtrl, "Close");
  Show(coinLabelObj, false);
  Show(danceMovesObj, true);
  Fire(danceMovesAnimCtrl, "show");
  if (auto* tap = jamTapController.get()) tap->isTappingEnabled = false;
}

// Ends the match in LOSE, a phase from which the play button can start another. No coins are added
// here: EndRound has already paid them, and the label just shows the match's total.
void DirectorGame::LoseGame() {
  tapIndex = 0;
  SetPhase(GamePhase::LOSE);
  Show(danceMovesObj, false);
  Show(startMenuObj, false);
  Show(gamePromptObj, false);
  Show(highScorePanelObj, true);
  Show(gameOverObj, true);
  Fire(gameOverAnimCtrl, "Open");
  Show(inGameScoreObj, true);
  SetCrowd("Neutral");
  if (auto* score = scoreCounter.get()) score->UpdateCounter();
  Play(GameSfxID::MISS);
  Play(GameSfxID::GAMEOVER);
  if (auto* data = PersistentGameData::Instance()) {
    auto& saved = data->doruvEDedSaveData;
    if (matchScore > saved.highScore) saved.highScore = matchScore;
    if (roundCount > saved.highestRound) saved.highestRound = roundCount;
    data->MarkDirty();
  }
  RefreshHighScore();
  if (auto* label = resultCoinsLabel.get()) label->SetText("+ " + std::to_string(coinsPerGame));
  AnalyticsManager::LogEvent(CoinBracketEvent(coinsPerGame));
}

void DirectorGame::ReportTutorialButtonPressed() {
  auto* t = tutorial.get();
  if (!t || t->IsShown()) return;
  t->ShowMenu();
}

void DirectorGame::ReportReturnToHubButtonPressed() {
  AnalyticsManager::LogEvent("arcade_returnfrom_doruveded");
  auto* loading = LoadingController::Instance();
  // While a load is under way nothing more happens, so the bundles are not unloaded during it and
  // no second load is asked for.
  if (!loading || loading->IsLoading) return;
  if (auto* bundles = AssetBundleManager::Instance()) bundles->UnloadAllBundles();
  loading->StartLoadToScene(SceneNames::kTitleScreen);
}

// --- looks ---------------------------------------------------------------------------------------

void DirectorGame::Flash(engine::Color aColor, float aScale) {
  auto* flash = tempColorSprRend.get();
  if (!flash) return;
  flash->color = {aColor.r, aColor.g, aColor.b, flash->color.a};
  flash->transform().localScale = {aScale, aScale, 1};
}

void DirectorGame::SetDancer(MoveType aMove) {
  // An Idle trigger set shortly before is cleared, so that it does not compete with the new pose.
  if (auto* dancer = stageDancerAnimCtrl.get()) dancer->ResetTrigger("Idle");
  SetDancerTrigger(LookOf(aMove).dancerTrigger);
}

void DirectorGame::SetDancerTrigger(const std::string& aTrigger) { Fire(stageDancerAnimCtrl, aTrigger); }

void DirectorGame::SetCrowd(const std::string& aTrigger) {
  for (auto& crowd : crowdAnimCtrls) Fire(crowd, aTrigger);
}

void DirectorGame::ResetMoveButtons() {
  for (auto& ref : moveButtonArr)
    if (auto* button = ref.get())
      if (auto* anim = button->animCtrl.get()) {
        anim->ResetTrigger("glow");
        anim->SetTrigger("idle");
      }
}

void DirectorGame::RefreshRoundLabel() {
  auto* label = roundLabel.get();
  if (!label) return;
  // The fallback word ends in a space because the number is appended directly.
  const std::string word = translator.get() ? translator.get()->GetAltText("ROUND_TEXT") : "Round ";
  label->SetText(word + std::to_string(roundCount));
}

void DirectorGame::RefreshHighScore() {
  auto* data = PersistentGameData::Instance();
  const int best = data ? data->doruvEDedSaveData.highScore : 0;
  const int round = data ? data->doruvEDedSaveData.highestRound : 0;
  if (auto* label = highScoreLabel.get()) label->SetText(std::to_string(best));
  if (auto* label = highestRoundLabel.get()) label->SetText(std::to_string(round));
}

void DirectorGame::Show(const engine::Ref<engine::GameObject>& aObject, bool aShown) {
  if (auto* object = aObject.get()) object->SetActive(aShown);
}

void DirectorGame::Fire(const engine::Ref<TriggerAnimator>& aAnimator, const std::string& aTrigger) {
  if (auto* anim = aAnimator.get()) anim->SetTrigger(aTrigger);
}

void DirectorGame::Play(GameSfxID aId) {
  if (auto* sfx = GameAudioController::Instance()) sfx->PlaySfxID(aId);
}

}  // namespace DoruvEDed
