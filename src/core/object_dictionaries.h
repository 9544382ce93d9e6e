// The fixed-type dictionary kinds whose values are scene objects, widgets, pictures or texts by
// language, and the pair of a picture and a scene object. Scene objects are held as engine::Ref
// (none once destroyed); pictures as shared sprites. The audio kinds (StringAudioDatabaseEntry,
// StringChannel) live beside their record types in audio/.
#pragma once

#include <memory>
#include <string>

#include "core/serializable_dictionary.h"
#include "core/serializable_pair.h"
#include "core/system_language.h"
#include "engine/object.h"
#include "engine/render/texture.h"
#include "engine/ui/canvas.h"
#include "engine/ui/toggle.h"

class IntToggleDictionary : public SerializableDictionary<int, engine::Ref<engine::ui::Toggle>> {
 public:
  using SerializableDictionary::SerializableDictionary;
};

class IntCanvasDictionary : public SerializableDictionary<int, engine::Ref<engine::ui::Canvas>> {
 public:
  using SerializableDictionary::SerializableDictionary;
};

class StringObjectDictionary : public SerializableDictionary<std::string, engine::Ref<engine::GameObject>> {
 public:
  using SerializableDictionary::SerializableDictionary;
};

class StringCanvasDictionary : public SerializableDictionary<std::string, engine::Ref<engine::ui::Canvas>> {
 public:
  using SerializableDictionary::SerializableDictionary;
};

class IntGameObjectDictionary : public SerializableDictionary<int, engine::Ref<engine::GameObject>> {
 public:
  using SerializableDictionary::SerializableDictionary;
};

class StringGameObjectDictionary : public SerializableDictionary<std::string, engine::Ref<engine::GameObject>> {
 public:
  using SerializableDictionary::SerializableDictionary;
};

class LanguageStringDictionary : public SerializableDictionary<SystemLanguage, std::string> {
 public:
  using SerializableDictionary::SerializableDictionary;
};

class LanguageSpriteDictionary : public SerializableDictionary<SystemLanguage, std::shared_ptr<engine::Sprite>> {
 public:
  using SerializableDictionary::SerializableDictionary;
};

class SpriteGameObjectPair : public SerializablePair<std::shared_ptr<engine::Sprite>, engine::Ref<engine::GameObject>> {
 public:
  using SerializablePair::SerializablePair;
};
