// IconCapture: the component on a dedicated icon camera that renders a square picture of the stage
// (or of the boutique's doll) into a 512 x 512 texture and writes it as PNG. SaveIcon asks for one
// capture; the camera draws only during the next rendered frame, and the picture is written right
// after that frame's drawing.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/events.h"
#include "engine/object.h"

namespace engine {
class Camera;
class RenderTexture;
}  // namespace engine

class IconCapture : public engine::Component {
 public:
  static constexpr int kIconSize = 512;

  engine::Ref<engine::Camera> iconCamera;
  std::shared_ptr<engine::RenderTexture> iconRenderTexture;
  bool saveIcon = false;
  std::string fullIconPath;
  engine::Event<> onFinishedSaving;
  engine::Event<> onOutOfMemory;

  // Requests a capture into aIconPath/aIconName (".png" appended when missing); an existing file
  // there is replaced. aOnFinishedSaving is called once, after this capture.
  void SaveIcon(const std::string& aIconPath, const std::string& aIconName, std::function<void()> aOnFinishedSaving = {});
  void DeleteIcon();
  void ClearIconPath();

  void Awake() override;
  void OnDestroy() override;

 private:
  void OnPostRender();
  int postRenderListener = 0;
};
