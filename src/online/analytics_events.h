// Every analytics event name and parameter name the app sends, exactly as sent.
#pragma once

#include <string>

namespace Tessaro::Analytics::Events {

inline constexpr const char* MovieRecorded = "movie_recorded";            // "background", "music"
inline constexpr const char* MovieUsedCharacter = "movie_used_character";  // "character"
inline constexpr const char* MovieUsedProps = "movie_used_props";          // "props"
inline constexpr const char* MovieSaved = "movie_saved";                   // "title"
inline constexpr const char* VisitedSceneStore = "visited_scene_store";
inline constexpr const char* BallEarned = "ball_earned";                      // "balls" (integer)
inline constexpr const char* BallRewardDuplicate = "ball_reward_duplicate";  // "reward", "reward_value" (integer)
inline constexpr const char* VisitedSceneGallery = "visited_scene_gallery";
inline constexpr const char* BoutiqueOpened = "boutique_opened";
inline constexpr const char* BoutiqueDollCreated = "boutique_doll_created";
inline constexpr const char* BoutiqueDollSelected = "boutique_doll_selected";
inline constexpr const char* BoutiqueDollSaved = "boutique_doll_saved";  // "hairstyle_id", "outfit_id"
inline constexpr const char* BoutiqueDollNotSaved = "boutique_doll_not_saved";
inline constexpr const char* ArcadeOpenFirstTime = "arcade_open_firsttime";
inline constexpr const char* ArcadeOpen = "arcade_open";
inline constexpr const char* ArcadeEnterGameDoruvEDed = "arcade_entergame_doruveded";
inline constexpr const char* DoruvEDedStartGame = "doruveded_startgame";
inline constexpr const char* DoruvEDedStartGameFirstTime = "doruveded_startgame_firsttime";
inline constexpr const char* ArcadeReturnFromDoruvEDed = "arcade_returnfrom_doruveded";
inline constexpr const char* PromptedRatings = "prompted_ratings";  // "answer": "yes" or "no"
inline constexpr const char* RewardedAdWatched = "rewarded_ad_watched";
inline constexpr const char* InterstitialWatched = "interstitial_watched";
inline constexpr const char* TestEvent = "test_event";

namespace Params {
inline constexpr const char* Background = "background";
inline constexpr const char* Music = "music";
inline constexpr const char* Character = "character";
inline constexpr const char* Props = "props";
inline constexpr const char* Title = "title";
inline constexpr const char* Balls = "balls";
inline constexpr const char* Reward = "reward";
inline constexpr const char* RewardValue = "reward_value";
inline constexpr const char* HairstyleId = "hairstyle_id";
inline constexpr const char* OutfitId = "outfit_id";
inline constexpr const char* Answer = "answer";
}  // namespace Params

// The dance game's end-of-game event by coins earned: "doruveded_coin_0-30" up to 30,
// "doruveded_coin_30-60" for 31 to 60, ... "doruveded_coin_240-270" for 241 to 270,
// "doruveded_coin_270+" above. Negative counts go in the first bracket.
std::string DoruvEDedCoinEvent(long long aCoins);

}  // namespace Tessaro::Analytics::Events
