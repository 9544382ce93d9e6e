/*
 * Takes a picture on request by switching a camera on for a single drawing. Awake gives the camera
 * its own texture and leaves it disabled; SaveIcon prepares the path, enables it and sets
 * saveIcon; the camera's post-render event then reaches OnPostRender, which reads, encodes and
 * writes the picture, disables the camera again and reports the end. fullIconPath stays set
 * afterwards, so DeleteIcon can remove the file.
 */
#include "core/icon_capture.h"

#include <cerrno>
#include <cstring>

#include "engine/files.h"
#include "engine/log.h"
#include "engine/render/camera.h"
#include "engine/render/render_texture.h"
#include "engine/render/texture.h"

void IconCapture::Awake() {
  if (!iconCamera) iconCamera = GetComponent<engine::Camera>();
  iconRenderTexture = engine::RenderTexture::Create(kIconSize, kIconSize, "IconRenderTexture");
  engine::RenderTexture::SetActive(iconRenderTexture.get());
  if (auto* camera = iconCamera.get()) {
    camera->targetTexture = iconRenderTexture;
    camera->SetEnabled(false);
    engine::Ref<IconCapture> self(this);
    postRenderListener = camera->onPostRender.AddListener(engine::OwnerToken(this), [self](engine::Camera&) {
      if (auto* capture = self.get()) capture->OnPostRender();
    });
  } else {
    engine::Log::Warning("IconCapture: no icon camera on \"" + name() + "\"; icons cannot be taken.");
  }
}

void IconCapture::OnDestroy() {
  if (auto* camera = iconCamera.get()) camera->onPostRender.RemoveListener(postRenderListener);
  if (iconRenderTexture) iconRenderTexture->Release();
  // Compared before the reset below, which drops the pointer; a texture that someone else has made
  // active since is left alone.
  if (engine::RenderTexture::active() == iconRenderTexture.get()) engine::RenderTexture::SetActive(nullptr);
  iconRenderTexture.reset();
}

void IconCapture::SaveIcon(const std::string& aIconPath, const std::string& aIconName,
                           std::function<void()> aOnFinishedSaving) {
  engine::Files::CreateDirectories(aIconPath);
  std::string fileName = aIconName;
  if (fileName.find(".png") == std::string::npos) fileName += ".png";
  fullIconPath = engine::Files::Join(aIconPath, fileName);
  // The old picture goes before the capture, so that a failed one does not leave an outdated icon
  // at the path.
  if (engine::Files::Exists(fullIconPath)) engine::Files::DeleteFile(fullIconPath);
  if (auto* camera = iconCamera.get()) camera->SetEnabled(true);
  saveIcon = true;
  if (aOnFinishedSaving) onFinishedSaving.AddListener(std::move(aOnFinishedSaving));
  if (!iconCamera) {
    // Without a camera nothing will render; finish at once rather than leave the caller waiting.
    OnPostRender();
  }
}

void IconCapture::OnPostRender() {
  if (!saveIcon) return;
  std::vector<uint8_t> pixels;
  bool written = false;
  std::string error;
  if (iconRenderTexture && iconRenderTexture->ReadPixels(pixels, 0, 0, kIconSize, kIconSize)) {
    std::vector<uint8_t> png;
    if (engine::EncodePng(pixels.data(), kIconSize, kIconSize, png)) {
      // Cleared so that a value left by an earlier call is not reported as the cause.
      errno = 0;
      written = engine::Files::WriteAtomic(fullIconPath, png.data(), png.size());
      if (!written) error = errno ? std::strerror(errno) : "the file could not be written";
    } else {
      error = "the picture could not be encoded";
    }
  } else {
    error = "the icon camera's picture could not be read";
  }
  if (!written) {
    engine::Log::Error("IconCapture.OnPostRender: " + error);
    onOutOfMemory.Invoke();
  }
  if (auto* camera = iconCamera.get()) camera->SetEnabled(false);
  saveIcon = false;
  // Runs after a failure too, following onOutOfMemory, so callers are not left waiting; the
  // listeners are then dropped, including any added to the event directly.
  onFinishedSaving.Invoke();
  onFinishedSaving.RemoveAllListeners();
}

void IconCapture::DeleteIcon() {
  if (!fullIconPath.empty() && engine::Files::Exists(fullIconPath)) engine::Files::DeleteFile(fullIconPath);
  fullIconPath.clear();
}

// Forgets the path but keeps the file, so a later DeleteIcon leaves it in place.
void IconCapture::ClearIconPath() { fullIconPath.clear(); }
