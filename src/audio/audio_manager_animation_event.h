// AudioManagerAnimationEvent: plays the clip an animation event names. The animator calls
// PlayAudioAnimationEvent on the animated object with the event's argument: the object parameter
// names the clip, the string the channel, the float the volume, and the int whether later sounds may
// cut it off (0) or not (anything else).
#pragma once

#include <memory>

#include "engine/anim/animation_clip.h"
#include "engine/object.h"

namespace engine {
class AssetResolver;
}

class AudioManagerAnimationEvent : public engine::Component {
 public:
  // Where clip names are looked up first (a bundle's assets); the built-in resources otherwise.
  std::shared_ptr<const engine::AssetResolver> assets;

  void PlayAudioAnimationEvent(const engine::MethodArgument& aEvent);
};
