// AnimationLengths: a table of animation lengths (seconds by animation name) set on an animated
// object, by which scenes time themselves; the playback scene reads "Intro", "FadeToBlack" and
// "Outro". The table is scene content (a stored SerializableDictionary). Main thread only.
#pragma once

#include <string>

#include "core/serializable_dictionary.h"
#include "engine/anim/animator.h"
#include "engine/object.h"

class AnimationLengths : public engine::Component {
 public:
  class TimeTable : public SerializableDictionary<std::string, float> {
   public:
    using SerializableDictionary::SerializableDictionary;
  };

  TimeTable& MyTimeTable() { return myTimeTable; }
  const TimeTable& MyTimeTable() const { return myTimeTable; }

  engine::Ref<engine::Animator> myAnimator;
  TimeTable myTimeTable;
};
