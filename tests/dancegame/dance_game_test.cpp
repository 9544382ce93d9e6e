// The dance game played as a child would: the real scene, a fixed 60 fps clock, the music source's
// own play position, and taps on the pads (or the arrow keys) injected frame by frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/android_back_button_controller.h"
#include "core/loading_controller.h"
#include "core/scene_names.h"
#include "content/asset_bundle_manager.h"
#include "dancegame/dance_tracks.h"
#include "dancegame/director_game.h"
#include "dancegame/game_controls.h"
#include "dancegame/trigger_animator.h"
#include "engine/audio/audio_clip.h"
#include "engine/audio/audio_mixer.h"
#include "engine/audio/audio_source.h"
#include "engine/engine.h"
#include "engine/input.h"
#include "engine/log.h"
#include "engine/random.h"
#include "engine/scene.h"
#include "engine/test_world.h"
#include "support/app_world.h"
#include "support/ui_driver.h"
#include "engine/ui/button.h"
#include "engine/ui/label.h"
#include "engine/ui/rect_transform.h"
#include "online/analytics_manager.h"
#include "playerdata/persistent_game_data.h"

namespace {

using namespace DoruvEDed;
using Tessaro::Analytics::AnalyticsManager;

// Watch walks this table to poll the glow counters, and Press looks names up with at(), which
// throws for a move that has no entry. A new MoveType therefore needs a row here and in kPadKeys.
const std::map<MoveType, std::string> kPadNames = {{MoveType::BLUE, "Pad Blue"},
                                                   {MoveType::YELLOW, "Pad Yellow"},
                                                   {MoveType::PINK, "Pad Pink"},
                                                   {MoveType::GREEN, "Pad Green"},
                                                   {MoveType::RED, "Pad Red"}};
const std::map<MoveType, engine::KeyCode> kPadKeys = {{MoveType::BLUE, engine::KeyCode::Left},
                                                      {MoveType::YELLOW, engine::KeyCode::Up},
                                                      {MoveType::PINK, engine::KeyCode::Space},
                                                      {MoveType::GREEN, engine::KeyCode::Down},
                                                      {MoveType::RED, engine::KeyCode::Right}};

// Reads the music's sample position where the game reads it: after Update, before this frame's mix.
struct MusicProbe : engine::Component {
  engine::Ref<engine::AudioSource> music;
  // Holds its last value while the source or its clip is absent, since LateUpdate then writes
  // nothing.
  double seconds = 0;
  void LateUpdate() override {
    // The cast comes first so that the division keeps its fraction: sample 22050 of a 44100 Hz
    // clip reads as 0.5 seconds.
    if (auto* m = music.get(); m && m->clip()) seconds = static_cast<double>(m->TimeSamples()) / m->clip()->frequency();
  }
};

// Hidden objects of the same name are passed over, and the first active one wins. Null means
// either that the object is hidden or that no object has the name.
engine::GameObject* Shown(const std::string& aName) {
  for (auto* o : engine::AllObjects())
    if (o->name == aName && o->ActiveInHierarchy()) return o;
  return nullptr;
}

// 30 frames a second: half the drawing of 60 for the same music time; the game follows the music.
engine::TestWorld::Options SceneWorld() {
  engine::TestWorld::Options options;
  // Frame counts in DanceSceneTest are in thirtieths of a second, so Frames(30) is one second and
  // a limit of 30 * 60 is a minute. BeatClockTest does not use these options and counts 60 frames
  // to the second.
  options.fps = 30;
  return options;
}

// Runs the real scene from loading to game over. A test calls Open first, then StartMatch, and
// then goes round by round through Watch, Repeat and Jam; the helpers between them read the
// director and probe pointers that Open fills in.
struct DanceSceneTest : ::testing::Test {
  // Declared before ui, because members are built in declaration order and ui is constructed from
  // *world.
  std::unique_ptr<AppWorld> world = std::make_unique<AppWorld>(SceneWorld());
  UiDriver ui{*world};
  MusicProbe* probe = nullptr;
  // Null until Open has run. A test that restarts the world must call Open again before using this
  // pointer or probe.
  DirectorGame* director = nullptr;
  // Event names in the order they were logged. A test may clear the list to look at a later
  // stretch alone.
  std::vector<std::string> events;
  int eventListener = 0;

  void SetUp() override {
    AnalyticsManager::ResetForTests();
    // Listening comes after the reset, so the reset cannot undo it, and before Open, so that
    // events logged while the scene loads are recorded too.
    Listen();
  }
  void TearDown() override { AnalyticsManager::ResetForTests(); }
  void Listen() {
    AnalyticsManager::OnEventLogged().AddListener([this](const Tessaro::Analytics::AnalyticsEvent& aEvent) {
      events.push_back(aEvent.eventName);
    });
  }

  // The assertions in this helper return from the helper alone, so a failure here is recorded but
  // does not by itself stop the calling test.
  void Open() {
    world->LoadScene(SceneNames::kDanceAndJam);
    director = engine::FindObjectOfType<DirectorGame>();
    ASSERT_NE(director, nullptr);
    // Up to 20 seconds for the idle phase, then up to 10 more for the loading controller. Both
    // have to be over before taps on the menu mean anything.
    ASSERT_TRUE(world->FramesUntil([&] { return director->currentGamePhase == GamePhase::IDLE; }, 600));
    ASSERT_TRUE(world->FramesUntil([] { return !LoadingController::Instance()->IsLoading; }, 300));
    world->Frames(30);  // the loading veil fades
    // Created last, once the director and its music source are known. MusicSeconds is meaningful
    // after the next frame has run LateUpdate.
    probe = engine::GameObject::Create("MusicProbe")->AddComponent<MusicProbe>();
    probe->music = director->mBGMAudioSource;
  }
  PersistentGameData& Data() { return *PersistentGameData::Instance(); }
  engine::AudioSource& Music() { return *director->mBGMAudioSource.get(); }
  // The music position the game saw this frame.
  float MusicSeconds() { return static_cast<float>(probe->seconds); }

  // Taps the middle of a shown widget, as a finger would.
  void Tap(const std::string& aName) { EXPECT_TRUE(ui.Tap(aName, 0)); }
  void TapAt(engine::Vector2 aAt) { ui.TapAt(aAt); }
  void Press(MoveType aMove, bool aWithKey) {
    if (aWithKey) {
      engine::Input::InjectKeyPress(kPadKeys.at(aMove));
      // The injected key needs a frame in which the game can read it. The finger path has no such
      // line because the game's reaction is already checked right after Tap returns.
      world->Frames(1);
    } else {
      Tap(kPadNames.at(aMove));
    }
  }
  // LookOf turns the move into an index into moveButtonArr, and that button's animator is taken as
  // a PadGlow without a runtime check. Returns null when the button has no animator; the callers
  // here dereference the result directly.
  PadGlow* Glow(MoveType aMove) {
    return director->moveButtonArr[static_cast<size_t>(LookOf(aMove).buttonIndex)].get()->animCtrl.get()
               ? static_cast<PadGlow*>(director->moveButtonArr[static_cast<size_t>(LookOf(aMove).buttonIndex)].get()->animCtrl.get())
               : nullptr;
  }

  // Plays from the press of Play until the pattern has been shown, and returns what the pads showed.
  std::vector<MoveType> Watch() {
    std::map<MoveType, int> glows;
    // Trigger counts keep growing over the match, so the starting counts are taken first. A pad
    // that has glowed twice before is reported when its count becomes 3.
    for (auto& [move, name] : kPadNames) glows[move] = Glow(move)->TriggerCount("glow");
    std::vector<MoveType> seen;
    EXPECT_TRUE(world->FramesUntil([&] {
      for (auto& [move, name] : kPadNames) {
        const int now = Glow(move)->TriggerCount("glow");
        // A changed count adds one entry and becomes the new baseline, so the same pad glowing
        // again in a later frame is added again. A repeated move is thus kept in the pattern.
        if (now != glows[move]) seen.push_back(move), glows[move] = now;
      }
      // The phase is tested after the pads have been polled, so a glow in the very frame that
      // hands over the turn still counts.
      return director->currentGamePhase == GamePhase::TAP_MOVES;
    }, 30 * 60));
    // If the minute runs out, the expectation has failed but the moves seen so far are still
    // returned, possibly none. Callers that index the pattern depend on it holding enough moves.
    return seen;
  }
  void Repeat(const std::vector<MoveType>& aPattern, bool aWithKeys) {
    for (MoveType move : aPattern) Press(move, aWithKeys);
  }
  // Taps the stage aTaps times during the jam session (three frames apart at 30 fps), then waits for
  // the next pattern.
  void Jam(int aTaps) {
    ASSERT_EQ(director->currentGamePhase, GamePhase::PLAY_JAM_SESSION);
    // The phase is checked before each tap, because the session can end by itself before aTaps are
    // done. With aTaps of 0 the loop is skipped and the session simply runs out.
    for (int i = 0; i < aTaps && director->currentGamePhase == GamePhase::PLAY_JAM_SESSION; ++i) {
      TapAt({640, 300});
      world->Frames(1);
    }
    ASSERT_TRUE(world->FramesUntil([&] { return director->currentGamePhase == GamePhase::WATCH_DANCE_PATTERN; }, 30 * 60));
  }
  // Ends the match with a wrong pad at the player's next turn.
  void Lose() {
    // Needs a match that is running and has yet to show its pattern. Watch must finish first, as
    // pads are ignored until the phase is TAP_MOVES.
    std::vector<MoveType> pattern = Watch();
    ASSERT_FALSE(pattern.empty());
    // Red is the wrong pad unless the pattern begins with red, in which case blue is. One of the
    // two always differs from the first move.
    Press(pattern[0] == MoveType::RED ? MoveType::BLUE : MoveType::RED, false);
    ASSERT_EQ(director->currentGamePhase, GamePhase::LOSE);
  }
  void StartMatch() {
    Tap("Play");
    // Play does not start the match at once: it waits for a beat, so up to 4 seconds are allowed.
    // Returning as soon as the pattern phase begins leaves Watch time to take its counts before
    // the first glow.
    ASSERT_TRUE(world->FramesUntil([&] { return director->currentGamePhase == GamePhase::WATCH_DANCE_PATTERN; }, 120));
  }
};

TEST_F(DanceSceneTest, OpensIdleWithAShippedTrackWhoseTempoDrivesTheBeat) {
  Open();
  EXPECT_FALSE(director->playingTrack().empty());
  EXPECT_TRUE(Music().IsPlaying());
  EXPECT_TRUE(Music().loop);
  EXPECT_TRUE(director->BPM == 120 || director->BPM == 130) << director->BPM;
  // 120 beats a minute gives 0.5 seconds a beat, and 130 gives about 0.4615.
  EXPECT_NEAR(director->secondsPerBeat, 60 / director->BPM, 1e-6);
  // Every shipped track lasts exactly its beats at its tempo, so the loop keeps the beat.
  auto* bundles = AssetBundleManager::Instance();
  auto table = bundles->LoadTextAsset(kDanceMusicBundle, kDanceTracksAsset);
  ASSERT_TRUE(table);
  auto tracks = ParseDanceTracks(table->text);
  ASSERT_TRUE(tracks.has_value());
  ASSERT_GE(tracks->size(), 2u);
  for (const DanceTrack& track : *tracks) {
    auto clip = bundles->LoadAsset<engine::AudioClip>(kDanceMusicBundle, track.name);
    ASSERT_TRUE(clip) << track.name;
    // For example, 32 beats at 120 BPM last 16 seconds, which is 705600 samples at 44100 Hz. A
    // clip that is longer or shorter would shift the beat at each pass of the loop.
    EXPECT_EQ(clip->samples(), std::lround(track.beats * 60.0 / track.bpm * clip->frequency())) << track.name;
    if (track.name == director->playingTrack()) EXPECT_EQ(track.bpm, director->BPM);
  }
  EXPECT_NE(Shown("StartMenu"), nullptr);
  EXPECT_NE(Shown("HighScorePanel"), nullptr);
  EXPECT_EQ(Shown("DanceMoves"), nullptr);
  EXPECT_EQ(Shown("GameOver"), nullptr);
  EXPECT_EQ(Shown("Tutorial"), nullptr);
  // The comparison covers the whole list, so an extra event or a different order fails as well.
  // The second name belongs to the first visit and is missing on later ones.
  EXPECT_EQ(events, (std::vector<std::string>{"doruveded_startgame", "doruveded_startgame_firsttime"}));
  EXPECT_TRUE(Data().doruvEDedSaveData.hasFirstLoggedIn);
}

// Round 1 at the track's tempo: the first move four beats after the match starts, then one every
// two beats, each on the beat that is heard.
TEST_F(DanceSceneTest, ThePatternIsShownOnTheBeatsOfTheMusic) {
  Open();
  Tap("Play");
  ASSERT_TRUE(world->FramesUntil([&] { return director->currentGamePhase == GamePhase::WATCH_DANCE_PATTERN; }, 120));
  const float spb = director->secondsPerBeat;
  // The match starts on a beat: the music is at most a frame past it.
  const float startBeat = MusicSeconds() / spb;
  // The allowance is one frame converted to beats, plus a little for rounding. At 120 BPM that is
  // (1/30) / 0.5, about 0.067 of a beat.
  EXPECT_LT(startBeat - std::floor(startBeat), 1.0f / 30 / spb + 1e-3f);
  std::vector<float> shownAt;
  int lastIndex = 0;
  ASSERT_TRUE(world->FramesUntil([&] {
    // The index moves on when a move is shown, so the music position is noted in that same frame.
    // Lastly the phase is read, which lets a move shown in the final frame be recorded.
    if (director->currentWatchIndex != lastIndex) lastIndex = director->currentWatchIndex, shownAt.push_back(MusicSeconds());
    return director->currentGamePhase == GamePhase::TAP_MOVES;
  }, 600));
  ASSERT_EQ(shownAt.size(), 3u);
  // Rounding down removes the part of a frame by which the start was noticed late, so the expected
  // times are counted from the beat itself.
  const float begin = std::floor(startBeat) * spb;
  for (int i = 0; i < 3; ++i) {
    // At 120 BPM the three moves fall 2, 3 and 4 seconds after the starting beat.
    float expected = begin + (4 + 2 * i) * spb;
    float got = shownAt[static_cast<size_t>(i)];
    // The position falls back to zero when the track loops. With a 16 second clip, a move expected
    // at 17 seconds may read 1.01, which becomes 17.01 here.
    if (got < expected - 1) got += Music().clip()->length();  // across the loop
    // A move may not come before its beat and may come at most one frame after it. The extra
    // millisecond absorbs float rounding.
    EXPECT_GE(got, expected - 1e-3f) << "move " << i;
    EXPECT_LT(got, expected + 1.0f / 30 + 1e-3f) << "move " << i;
  }
  EXPECT_NE(Shown("DanceMoves"), nullptr);
}

// What each way through a round scores and pays, with the pool the scene sets.
TEST_F(DanceSceneTest, ScoringTable) {
  struct Case {
    const char* what;
    bool wrongFirst;   // a wrong pad at once
    int lateSeconds;   // waiting before the first press
    int taps;          // jam taps
    bool keys;         // the keyboard instead of fingers
    int score;
    GamePhase phase;
  };
  // The cases share one scene and run in this order, each as a new match. The losing case stands
  // last and takes the early way out of the loop.
  const Case cases[] = {
      {"right pads, no jam", false, 0, 0, false, 450, GamePhase::WATCH_DANCE_PATTERN},
      {"right pads by the keys", false, 0, 4, true, 450 + 4 * 50, GamePhase::WATCH_DANCE_PATTERN},
      {"late presses score the same", false, 8, 2, false, 450 + 2 * 50, GamePhase::WATCH_DANCE_PATTERN},
      {"a wrong pad ends the match", true, 0, 0, false, 0, GamePhase::LOSE},
  };
  Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // After a lost match the game-over screen offers PlayAgain; before the first match there is
    // only Play.
    Tap(ui.IsShown("PlayAgain") ? "PlayAgain" : "Play");
    ASSERT_TRUE(world->FramesUntil([&] { return director->currentGamePhase == GamePhase::WATCH_DANCE_PATTERN; }, 120));
    // Read before the round is paid. The saved coins carry over from case to case, so the
    // difference is what gets compared.
    const int coinsBefore = DirectorGame::PlayerCoins();
    std::vector<MoveType> pattern = Watch();
    ASSERT_EQ(pattern.size(), 3u);
    world->Frames(30 * c.lateSeconds);
    if (c.wrongFirst) {
      MoveType wrong = pattern[0] == MoveType::RED ? MoveType::BLUE : MoveType::RED;
      Press(wrong, c.keys);
      EXPECT_EQ(director->currentGamePhase, c.phase);
      // The match score starts again from zero: the points of the cases before it are not carried
      // into this match.
      EXPECT_EQ(director->matchScore, c.score);
      EXPECT_EQ(DirectorGame::PlayerCoins(), coinsBefore);
      EXPECT_NE(Shown("GameOver"), nullptr);
      continue;
    }
    Repeat(pattern, c.keys);
    EXPECT_EQ(director->currentGamePhase, GamePhase::PLAY_JAM_SESSION);
    Jam(c.taps);
    EXPECT_EQ(director->currentGamePhase, c.phase);
    EXPECT_EQ(director->matchScore, c.score);
    EXPECT_EQ(director->roundCount, 2);
    // The limit has grown from three moves to four for the round that is about to be shown.
    EXPECT_EQ(director->currentLimitIndex, 4);
    // The arguments are the round's prize, the taps, the taps that fill the meter and the pool.
    // With no taps the round pays just its prize of 1.
    EXPECT_EQ(DirectorGame::PlayerCoins() - coinsBefore, JamCoins(1, c.taps, 65, director->coinsPool));
    // Ends the match in round 2 so that the next case can start a new one. The half second that
    // follows gives the game-over screen time before PlayAgain is looked for.
    Lose();
    world->Frames(15);
  }
}

// Two rounds paid, the third lost: the coins of the lost round are not paid; the bracket event
// counts what was paid.
TEST_F(DanceSceneTest, ACompletedRoundPaysItsCoinsAndALostOneDoesNot) {
  Open();
  const int coinsBefore = DirectorGame::PlayerCoins();
  StartMatch();
  Repeat(Watch(), false);
  Jam(10);
  const int afterRound1 = DirectorGame::PlayerCoins();
  // The share of the pool is cut down to whole coins. A pool of 100 would give 15.38, so 15, and
  // 16 with the round's prize.
  EXPECT_EQ(afterRound1 - coinsBefore, 1 + static_cast<int>(10.0f / 65 * director->coinsPool));

  std::vector<MoveType> pattern = Watch();
  ASSERT_EQ(pattern.size(), 4u) << "round 2 shows one move more";
  Repeat(pattern, true);
  Jam(0);
  EXPECT_EQ(DirectorGame::PlayerCoins() - afterRound1, 2) << "no taps: the round number";
  // coinsPerGame adds up the paid rounds, so after two rounds it must equal the whole change in
  // the player's coins.
  EXPECT_EQ(director->coinsPerGame, DirectorGame::PlayerCoins() - coinsBefore);

  pattern = Watch();
  ASSERT_EQ(pattern.size(), 5u);
  Press(pattern[0], false);
  // The first press is right and the second wrong, so the round is lost partway through the
  // pattern. Green is the wrong pad unless green is due, and then pink is.
  Press(pattern[1] == MoveType::GREEN ? MoveType::PINK : MoveType::GREEN, false);
  EXPECT_EQ(director->currentGamePhase, GamePhase::LOSE);
  EXPECT_EQ(DirectorGame::PlayerCoins() - coinsBefore, director->coinsPerGame);
  EXPECT_EQ(events.back(), CoinBracketEvent(director->coinsPerGame));
  EXPECT_EQ(Shown("CoinsEarned")->transform.Find("Value")->gameObject().GetComponent<engine::ui::Label>()->text,
            "+ " + std::to_string(director->coinsPerGame));
  // The round being played counts even though it is lost, hence 3 after two completed rounds.
  EXPECT_EQ(Data().doruvEDedSaveData.highestRound, 3);
}

// A full meter pays the whole pool and no more; taps past it score nothing, and taps faster than a
// finger count once.
TEST_F(DanceSceneTest, TheJamMeterFillsToItsCapAndTheDialFollows) {
  Open();
  StartMatch();
  Repeat(Watch(), false);
  ASSERT_EQ(director->currentGamePhase, GamePhase::PLAY_JAM_SESSION);
  auto* meter = engine::FindObjectOfType<JamMeterControl>();
  ASSERT_NE(meter, nullptr);
  // Beyond what a round-1 session lasts, so the director is asked directly, four frames apart.
  const int scoreBefore = director->matchScore;
  // Puts the timer far below zero so that the session outlasts the 280 frames of the loop, a
  // little over 9 seconds.
  director->jamTimer = -1000;
  for (int i = 0; i < 70; ++i) {
    director->ReportJamButtonPressed();
    world->Frames(4);
  }
  // Five of the 70 reports come after the meter is full and change neither the count nor the
  // score, which stops at 65 * 50 = 3250.
  EXPECT_EQ(director->jamCountPerRound, 65);
  EXPECT_EQ(director->matchScore - scoreBefore, 65 * 50);
  EXPECT_EQ(director->coinsPerRound, 1 + director->coinsPool);
  EXPECT_NEAR(meter->meterRectTrans.get()->transform.localEulerAngles.z, meter->meterFillAngleMax, 1e-4);
  // The needle swings half a turn, from 90 degrees when empty to -90 when full.
  EXPECT_NEAR(meter->needleRectTrans.get()->transform.localEulerAngles.z, -90, 1e-4);
  // Two taps in one frame: one counts.
  director->jamCountPerRound = 10;
  director->ReportJamButtonPressed();
  director->ReportJamButtonPressed();
  EXPECT_EQ(director->jamCountPerRound, 11);
  // The meter needs a frame to follow the count. With 11 of 65 the needle stands at 90 - 30.46,
  // about 59.54 degrees.
  world->Frames(1);
  EXPECT_NEAR(meter->needleRectTrans.get()->transform.localEulerAngles.z, 90 - 180 * 11.0f / 65, 1e-3);
}

TEST_F(DanceSceneTest, PadsAreDeadOutsideTheirTurnAndAWrongPadDoesNotGlow) {
  Open();
  StartMatch();
  // Blue sits at index 0 and answers to the Left key, so the presses below reach the same pad by
  // both routes.
  auto* blue = director->moveButtonArr[0].get();
  world->Frames(2);
  EXPECT_FALSE(blue->thisButton.get()->interactable) << "disabled while the pattern is shown";
  const int tapIndex = director->tapIndex;
  engine::Input::InjectKeyPress(engine::KeyCode::Left);
  world->Frames(1);
  // The direct call goes past the disabled button, which shows that the phase is checked behind it
  // too.
  blue->ReportButtonPressed();
  EXPECT_EQ(director->tapIndex, tapIndex);
  EXPECT_EQ(director->currentGamePhase, GamePhase::WATCH_DANCE_PATTERN);

  std::vector<MoveType> pattern = Watch();
  EXPECT_TRUE(blue->thisButton.get()->interactable);
  MoveType wrong = pattern[0] == MoveType::YELLOW ? MoveType::PINK : MoveType::YELLOW;
  // Counted after the pattern has been shown, so glows from the show are already in the number and
  // a new one could only come from the press.
  const int glows = Glow(wrong)->TriggerCount("glow");
  Press(wrong, false);
  EXPECT_EQ(director->currentGamePhase, GamePhase::LOSE);
  EXPECT_EQ(Glow(wrong)->TriggerCount("glow"), glows);
}

TEST_F(DanceSceneTest, TheHighScoreIsKeptAcrossARestartAndOnlyABetterScoreReplacesIt) {
  Open();
  StartMatch();
  Repeat(Watch(), false);
  Jam(3);
  std::vector<MoveType> pattern = Watch();
  Press(pattern[0] == MoveType::RED ? MoveType::BLUE : MoveType::RED, false);
  const int best = director->matchScore;
  // Round 1 gives 450 and three jam taps add 3 * 50. The wrong pad in round 2 takes nothing away.
  ASSERT_EQ(best, 450 + 150);
  EXPECT_EQ(Data().doruvEDedSaveData.highScore, best);
  EXPECT_EQ(Shown("HighScore")->GetComponent<engine::ui::Label>()->text, std::to_string(best));
  const int coins = DirectorGame::PlayerCoins();
  // Without these frames the restart would come before the save, and the score and coins would not
  // be there afterwards.
  world->Frames(2);  // saved at the end of the frame

  world->Restart();
  // The app is set up again before the scene is opened. The event list is then cleared so that it
  // holds the second visit alone.
  InitApp();
  events.clear();
  Open();
  EXPECT_EQ(DirectorGame::PlayerCoins(), coins) << "the coins paid are saved too";
  EXPECT_EQ(Data().doruvEDedSaveData.highScore, best);
  EXPECT_EQ(Data().doruvEDedSaveData.highestRound, 2);
  EXPECT_EQ(Shown("HighScore")->GetComponent<engine::ui::Label>()->text, std::to_string(best));
  EXPECT_EQ(events, std::vector<std::string>{"doruveded_startgame"}) << "the first visit is counted once";

  // A weaker match does not replace it, and an equal one neither.
  StartMatch();
  Lose();
  EXPECT_EQ(director->matchScore, 0);
  EXPECT_EQ(Data().doruvEDedSaveData.highScore, best);
  Tap("PlayAgain");
  ASSERT_TRUE(world->FramesUntil([&] { return director->currentGamePhase == GamePhase::WATCH_DANCE_PATTERN; }, 120));
  Repeat(Watch(), false);
  // The same three taps as in the first match bring the score to 600 again, which makes the tie.
  Jam(3);
  std::vector<MoveType> four = Watch();
  Press(four[0] == MoveType::RED ? MoveType::BLUE : MoveType::RED, false);
  ASSERT_EQ(director->matchScore, best);
  EXPECT_EQ(Data().doruvEDedSaveData.highScore, best);
  EXPECT_EQ(Data().doruvEDedSaveData.highestRound, 2);
}

TEST_F(DanceSceneTest, TheTutorialStepsThroughItsSlidesAndTheBackKeyClosesItBeforeLeaving) {
  Open();
  Tap("TutorialButton");
  auto* tutorial = director->tutorial.get();
  ASSERT_TRUE(tutorial->IsShown());
  EXPECT_NE(Shown("Slide1"), nullptr);
  Tap("Play");  // under the veil
  EXPECT_EQ(director->currentGamePhase, GamePhase::IDLE);
  // The tap above is stopped by the veil, so the method is called directly to show that the
  // director itself refuses while the tutorial is open.
  director->ReportPlayButtonPressed();
  EXPECT_EQ(director->currentGamePhase, GamePhase::IDLE) << "ignored while the tutorial is shown";
  Tap("TutorialLeft");
  EXPECT_EQ(tutorial->currentSlideIndex, 0);
  // Five taps for three steps: the index stops at 3 on the last slide, just as the left button
  // leaves it at 0 on the first. Slide names count from 1, so index 3 is Slide4.
  for (int i = 0; i < 5; ++i) Tap("TutorialRight");
  EXPECT_EQ(tutorial->currentSlideIndex, 3);
  EXPECT_NE(Shown("Slide4"), nullptr);
  EXPECT_EQ(Shown("Slide1"), nullptr);
  EXPECT_EQ(tutorial->tutorialSlideAnimCtrl.get()->lastTrigger(), "Slide4");

  // The back key acts on the topmost thing first. This press closes the tutorial and stays in the
  // scene; the second one leaves it.
  engine::Input::InjectKeyPress(engine::KeyCode::Escape);
  world->Frames(3);
  EXPECT_FALSE(tutorial->IsShown());
  EXPECT_EQ(engine::SceneManager::ActiveSceneName(), SceneNames::kDanceAndJam);
  engine::Input::InjectKeyPress(engine::KeyCode::Escape);
  EXPECT_TRUE(world->FramesUntil([] { return engine::SceneManager::ActiveSceneName() == SceneNames::kTitleScreen; }, 300));
  EXPECT_NE(std::find(events.begin(), events.end(), "arcade_returnfrom_doruveded"), events.end());
}

TEST_F(DanceSceneTest, TheHomeButtonLeavesForTheHub) {
  Open();
  Tap("Home");
  EXPECT_TRUE(world->FramesUntil([] { return engine::SceneManager::ActiveSceneName() == SceneNames::kTitleScreen; }, 300));
  EXPECT_NE(std::find(events.begin(), events.end(), "arcade_returnfrom_doruveded"), events.end());
}

#ifndef POMZEE_DEBUG_CHEATS
// Compiled only when POMZEE_DEBUG_CHEATS is undefined. Beyond the missing cheat objects, it
// presses two number keys to see that neither coins nor the merged-accounts flag changes.
TEST_F(DanceSceneTest, ABuildForUsersHasNoCheats) {
  Open();
  EXPECT_EQ(engine::GameObject::Find("DebugCheats"), nullptr);
  EXPECT_EQ(engine::GameObject::Find("DebugGamePhaseLabel"), nullptr);
  const int coins = DirectorGame::PlayerCoins();
  for (auto key : {engine::KeyCode::Alpha1, engine::KeyCode::Alpha2}) {
    engine::Input::InjectKeyPress(key);
    world->Frames(2);
  }
  EXPECT_EQ(DirectorGame::PlayerCoins(), coins);
  EXPECT_FALSE(Data().MergedAccounts());
}
#endif

// --- the beat clock on its own, against the source's sample position ----------------------------

struct BeatClockTest : ::testing::Test {
  // Built with the default options, at 60 frames a second. No scene is loaded: Make puts together
  // just a source, a director and a probe.
  AppWorld world;
  DirectorGame* director = nullptr;
  engine::AudioSource* music = nullptr;
  int beats = 0;
  std::vector<int> announced;

  // The source, tempo and listener are all in place before the first frames run, so the director
  // starts on them and the first beats are counted. A length of 0 leaves the source without a
  // clip.
  void Make(float aBpm, float aClipSeconds) {
    auto* object = engine::GameObject::Create("DirectorGame");
    music = object->AddComponent<engine::AudioSource>();
    if (aClipSeconds > 0)
      music->SetClip(engine::AudioClip::Create("track", static_cast<int>(std::lround(aClipSeconds * 44100)), 2, 44100));
    director = object->AddComponent<DirectorGame>();
    director->mBGMAudioSource.Reset(music);
    director->BPM = aBpm;
    director->OnBeatTrigger.AddListener([this](float aBeat) { ++beats, announced.push_back(static_cast<int>(aBeat)); });
    probe = engine::GameObject::Create("MusicProbe")->AddComponent<MusicProbe>();
    probe->music.Reset(music);
    world.Frames(2);
  }
  // The sample position the game saw this frame.
  double SampleSeconds() const { return probe->seconds; }
  MusicProbe* probe = nullptr;
};

TEST_F(BeatClockTest, FollowsTheMusicWithinTenMillisecondsOverThreeMinutesWithAPause) {
  Make(130, 180);
  ASSERT_TRUE(music->IsPlaying());
  const double spb = 60.0 / 130;
  double worst = 0;
  int missed = 0;
  auto check = [&] {
    // beatTime is in beats, so multiplying by the seconds per beat puts it on the same scale as
    // the sample position.
    const double clock = static_cast<double>(director->beatTime) * director->secondsPerBeat;
    worst = std::max(worst, std::fabs(clock - SampleSeconds()));
    // The beat last announced is the beat the music is in.
    if (director->prevBeat != static_cast<int>(std::floor(SampleSeconds() / spb))) ++missed;
  };
  for (int i = 0; i < 60 * 60; ++i) world.Frames(1), check();
  // An advert pauses the mixer: the music stands still and so does the beat.
  engine::AudioMixer::SetPaused(true);
  // The mixer pause and the source pause are both compared with this one count. Pauses are left
  // out of check, which runs only while the music plays.
  const int beatsBeforePause = beats;
  world.Frames(120);
  EXPECT_EQ(beats, beatsBeforePause);
  engine::AudioMixer::SetPaused(false);
  music->Pause();
  world.Frames(60);
  EXPECT_EQ(beats, beatsBeforePause);
  music->UnPause();
  engine::Engine::SimulatePause(true);
  world.Frames(30);
  engine::Engine::SimulatePause(false);
  while (SampleSeconds() < 179.5) world.Frames(1), check();
  // Ten milliseconds is less than one frame at 60 fps. The loop above stops at 179.5 seconds,
  // before the track wraps, so the clock and the position can be compared directly.
  EXPECT_LT(worst, 0.010);
  EXPECT_EQ(missed, 0);
  EXPECT_EQ(director->prevBeat, static_cast<int>(std::floor(SampleSeconds() / spb)));
  // Every beat announced once, in order.
  for (size_t i = 1; i < announced.size(); ++i) ASSERT_EQ(announced[i], announced[i - 1] + 1) << i;
}

TEST_F(BeatClockTest, ATrackShorterThanSixBeatsStillAnnouncesEveryBeat) {
  Make(120, 1.5f);  // three beats, then it loops
  const int before = beats;
  world.Frames(60 * 6);  // four loops
  // Six seconds at 0.5 seconds a beat make 12 beats. One more or less is allowed because the
  // stretch need not begin on a beat.
  EXPECT_NEAR(beats - before, 12, 1);
}

TEST_F(BeatClockTest, AnImpossibleTempoPlaysAtTheDefaultAndMatchesStillStart) {
  engine::Log::SetStderrEnabled(false);
  Make(0, 10);
  engine::Log::SetStderrEnabled(true);
  EXPECT_TRUE(std::isfinite(director->secondsPerBeat));
  // A tempo of 0 would make 60 / BPM infinite, so the beat length is taken from 130 BPM instead.
  // The log is silenced around Make because the bad tempo is reported there.
  EXPECT_NEAR(director->secondsPerBeat, 60.0f / 130, 1e-6);
  director->ReportPlayButtonPressed();
  EXPECT_TRUE(world.FramesUntil([&] { return director->currentGamePhase == GamePhase::WATCH_DANCE_PATTERN; }, 60));
}

TEST_F(BeatClockTest, WithoutMusicTheGamesOwnClockKeepsTheBeat) {
  engine::Log::SetStderrEnabled(false);
  Make(120, 0);
  engine::Log::SetStderrEnabled(true);
  const int before = beats;
  world.Frames(60 * 4);
  // Four seconds at 120 BPM are 8 beats, counted without any clip to read a position from.
  EXPECT_NEAR(beats - before, 8, 1);
  director->ReportPlayButtonPressed();
  EXPECT_TRUE(world.FramesUntil([&] { return director->currentGamePhase == GamePhase::WATCH_DANCE_PATTERN; }, 60));
}

// The game waits with the music: a paused source holds the pattern show where it is.
TEST_F(BeatClockTest, APausedTrackHoldsThePatternShow) {
  Make(120, 20);
  director->ReportPlayButtonPressed();
  ASSERT_TRUE(world.FramesUntil([&] { return director->currentGamePhase == GamePhase::WATCH_DANCE_PATTERN; }, 60));
  // Half a second is one beat at 120 BPM, well before the first move, so the index must still be 0
  // after the pause.
  world.Frames(30);
  music->Pause();
  world.Frames(1);  // the part mixed before the pause still counts
  const float timer = director->watchTimer;
  // Ten seconds, long enough for the whole three-move pattern if the timer were still running.
  world.Frames(600);
  EXPECT_FLOAT_EQ(director->watchTimer, timer);
  EXPECT_EQ(director->currentWatchIndex, 0);
  music->UnPause();
  EXPECT_TRUE(world.FramesUntil([&] { return director->currentGamePhase == GamePhase::TAP_MOVES; }, 600));
}

// --- pieces --------------------------------------------------------------------------------------

TEST(DanceRules, JamCoinsAndCoinBrackets) {
  // No taps: the prize; a full meter: the whole pool on top, never more.
  EXPECT_EQ(JamCoins(3, 0, 65, 10), 3);
  // One tap of 65 with a pool of 65 earns exactly one coin on top of the prize of 3.
  EXPECT_EQ(JamCoins(3, 1, 65, 65), 4);
  EXPECT_EQ(JamCoins(3, 65, 65, 10), 13);
  EXPECT_EQ(JamCoins(3, 66, 65, 10), 13);
  // With a meter size of 0 there is nothing to divide by, and with a negative pool nothing to
  // share; both pay the plain prize.
  EXPECT_EQ(JamCoins(3, 10, 0, 10), 3);
  EXPECT_EQ(JamCoins(3, 10, 65, -5), 3);
  // A bracket's upper bound belongs to it: 30 is still in 0-30, and 31 is the first of 30-60.
  // Anything above 270 shares the last name.
  const std::pair<int, const char*> brackets[] = {
      {0, "doruveded_coin_0-30"},      {30, "doruveded_coin_0-30"},     {31, "doruveded_coin_30-60"},
      {60, "doruveded_coin_30-60"},    {61, "doruveded_coin_60-90"},    {120, "doruveded_coin_90-120"},
      {121, "doruveded_coin_120-150"}, {180, "doruveded_coin_150-180"}, {210, "doruveded_coin_180-210"},
      {240, "doruveded_coin_210-240"}, {270, "doruveded_coin_240-270"}, {271, "doruveded_coin_270+"},
      {100000, "doruveded_coin_270+"}};
  for (auto [coins, name] : brackets) EXPECT_STREQ(CoinBracketEvent(coins), name) << coins;
}

TEST(DanceRules, SoundsPlayRoundRobinAndTheNextCutsTheOldest) {
  AppWorld world;
  auto* object = engine::GameObject::Create("Sfx");
  // The sources are added before the controller, which gathers them into audioSrcArray; their
  // number sets how many sounds can overlap.
  for (int i = 0; i < 3; ++i) object->AddComponent<engine::AudioSource>();
  auto* sfx = object->AddComponent<GameAudioController>();
  world.Frames(1);
  ASSERT_EQ(GameAudioController::Instance(), sfx);
  ASSERT_EQ(sfx->audioSrcArray.size(), 3u);
  sfx->PlaySfxID(GameSfxID::CHEER);
  sfx->PlaySfxID(GameSfxID::PASS);
  sfx->PlaySfxID(GameSfxID::CLAP);
  world.Frames(1);
  auto* first = sfx->audioSrcArray[0].get();
  EXPECT_EQ(first->clip(), sfx->cheer);
  EXPECT_TRUE(first->IsPlaying());
  sfx->PlaySfxID(GameSfxID::MISS);
  // Three sounds have used sources 0, 1 and 2, so the fourth wraps round to 0 and replaces the
  // cheer that is still playing.
  EXPECT_EQ(first->clip(), sfx->miss) << "the fourth sound takes the first source";
  EXPECT_FLOAT_EQ(first->volume, sfx->sfxVolume);
  EXPECT_FALSE(first->loop);
  EXPECT_EQ(sfx->GetSfxClip(GameSfxID::NONE), nullptr);
  // An id outside the enum gives null like NONE does, so a lookup with a bad number has a defined
  // answer.
  EXPECT_EQ(sfx->GetSfxClip(static_cast<GameSfxID>(99)), nullptr);
  for (int id = 1; id <= 13; ++id) EXPECT_NE(sfx->GetSfxClip(static_cast<GameSfxID>(id)), nullptr) << id;
}

TEST(DanceRules, TheTrackTableKeepsOnlyPlayableTracks) {
  engine::Log::SetStderrEnabled(false);
  // One bad entry does not spoil the table: a name with a path in it, a zero tempo, zero beats and
  // an entry that is no object are each dropped, and the good track stays.
  auto tracks = ParseDanceTracks(R"({"tracks": [
      {"name": "Good", "bpm": 120, "beats": 32, "names": {"en": "Good"}},
      {"name": "../escape", "bpm": 120, "beats": 32},
      {"name": "Still", "bpm": 0, "beats": 32},
      {"name": "Empty", "bpm": 120, "beats": 0},
      "not a track"]})");
  // Text that does not parse, or whose root is not an object, gives no table at all, which differs
  // from a table with entries left out.
  EXPECT_FALSE(ParseDanceTracks("{").has_value());
  EXPECT_FALSE(ParseDanceTracks("[]").has_value());
  engine::Log::SetStderrEnabled(true);
  ASSERT_TRUE(tracks.has_value());
  ASSERT_EQ(tracks->size(), 1u);
  EXPECT_EQ((*tracks)[0].name, "Good");
  EXPECT_EQ((*tracks)[0].names.at("en"), "Good");
  // 32 beats at 120 BPM: 32 * 60 / 120 = 16 seconds.
  EXPECT_FLOAT_EQ((*tracks)[0].LengthSeconds(), 16);
}

}  // namespace
