// The "DanceAndJam" scene's builder, registered by RegisterDanceGame.
#pragma once

// Builds the stage, the dancer and the game's screen around a DirectorGame.
void BuildDanceAndJamScene();
