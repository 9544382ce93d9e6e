// The dance game's vocabulary: the five moves with their colour, dancer pose and sound, the phases of
// a match, and the game's own sound ids.
#pragma once

#include "engine/math.h"

namespace DoruvEDed {

enum class MoveType { NONE = 0, BLUE = 1, YELLOW = 2, PINK = 3, GREEN = 4, RED = 5 };

// LOADING, IDLE, WATCH_DANCE_PATTERN, TAP_MOVES, PLAY_JAM_SESSION and LOSE are entered; the others
// are kept for the save format of the phase labels and never reached.
enum class GamePhase {
  LOADING = 0,
  IDLE = 1,
  INTRO = 2,
  WATCH_DANCE_PATTERN = 3,
  TAP_MOVES = 4,
  PLAY_JAM_SESSION = 5,
  CELEBRATE = 6,
  LOSE = 7,
  WIN = 8
};

enum class GameSfxID {
  NONE = 0,
  DANCEMOVE_1 = 1,
  DANCEMOVE_2 = 2,
  DANCEMOVE_3 = 3,
  DANCEMOVE_4 = 4,
  DANCEMOVE_5 = 5,
  PASS = 6,
  MISS = 7,
  GAMEOVER = 8,
  CHEER = 9,
  COINS = 10,
  CLAP = 11,
  BEGIN = 12,
  BUTTON_PRESS = 13
};

inline constexpr int kMoveCount = 5;

// What a move looks and sounds like; NONE and values out of range are white, "Idle" and silent.
struct MoveLook {
  engine::Color color;
  const char* dancerTrigger;
  GameSfxID sound;
  // Index in the director's moveButtonArr, -1 for none.
  int buttonIndex;
};
MoveLook LookOf(MoveType aMove);

const char* PhaseName(GamePhase aPhase);

}  // namespace DoruvEDed
