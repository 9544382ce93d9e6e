// Rendering internals shared by the files of engine/render (and the animation, particle and physics
// folders, which draw through the same helpers). Not part of the public interface.
#pragma once

#include <SDL.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/math.h"
#include "engine/render/renderer.h"

namespace engine {

class Texture;

namespace render_internal {

// Camera projection onto a target of aWidth x aHeight pixels (origin top-left, y down); z is the depth
// in front of the camera.
Vector3 Project(const Camera& aCamera, Vector3 aWorld, float aWidth, float aHeight);
Vector3 Unproject(const Camera& aCamera, Vector3 aScreen, float aWidth, float aHeight);

inline SDL_Color ToSdl(Color aColor) {
  return {Color::ToByte(aColor.r), Color::ToByte(aColor.g), Color::ToByte(aColor.b), Color::ToByte(aColor.a)};
}

// Draws a textured quad given its four projected corners (bottom-left, bottom-right, top-right,
// top-left) and the texture rectangle in 0..1 (u0, v0 top-left .. u1, v1 bottom-right). aOpaque says
// the texture has no transparent pixel, so an upright quad of full alpha is copied rather than blended.
// With aKeepOwner (the drawing object) and the texture's upload serial, a picture the owner draws at
// the same size frame after frame is scaled once on renderers that scale on the CPU.
void DrawQuad(SDL_Renderer* aRenderer, SDL_Texture* aTexture, const Vector3 (&aCorners)[4], float aU0, float aV0,
              float aU1, float aV1, SDL_Color aColor, bool aOpaque = false, const void* aKeepOwner = nullptr,
              uint64_t aSourceSerial = 0);

// Pictures kept at their drawn size per owner for the software renderer (sized_frames.cpp).
// SizedPicture gives aSource of aTexture scaled to aDest's whole-pixel size and tinted by aTint's
// colour (its alpha is ignored), to be drawn one to one (or turned) in its place without a colour
// modulation, or null (other renderers, already as drawn, a size not yet steady, no room): the caller
// then draws aTexture itself.
SDL_Texture* SizedPicture(const void* aOwner, uint64_t aSourceSerial, SDL_Renderer* aRenderer, SDL_Texture* aTexture,
                          const SDL_Rect& aSource, const SDL_FRect& aDest, SDL_Color aTint);
void ForgetSizedPicture(const void* aOwner);
// Drops every kept picture (before the renderer goes away).
void ReleaseSizedPictures();
// Memory the kept pictures hold, and how many pictures were made since start.
size_t SizedPictureBytes();
size_t SizedPicturesMade();

// A soft round dot for particles without a sprite.
Texture& DefaultParticleTexture();

// Steps animators, particles and trails; draws the cameras (the render module's frame systems).
void StepAnimation();
void RenderWorld();

}  // namespace render_internal
}  // namespace engine
