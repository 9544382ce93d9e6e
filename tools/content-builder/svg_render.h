// SVG to PNG with librsvg and cairo: whole documents, single layers (a group by id, cropped to its
// ink with its joint point as pivot) and icon tiles.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace builder {

struct RenderedImage {
  std::vector<uint8_t> png;
  int width = 0;
  int height = 0;
  // Where the image's top-left corner lies in document units (for layers cropped to their ink).
  double left = 0, top = 0;
  // Size of one image pixel in document units.
  double unitsPerPixel = 1;
};

class SvgDocument {
 public:
  static std::optional<SvgDocument> Open(const std::string& aPath);
  SvgDocument(SvgDocument&& aOther) noexcept;
  SvgDocument& operator=(SvgDocument&&) = delete;
  ~SvgDocument();
  double width() const { return docWidth; }
  double height() const { return docHeight; }
  bool HasLayer(const std::string& aId) const;
  // The whole document at aScale pixels per document unit.
  std::optional<RenderedImage> Render(double aScale) const;
  // One layer ("#id"), cropped to its ink plus a transparent margin.
  std::optional<RenderedImage> RenderLayer(const std::string& aId, double aScale) const;
  // The document fitted into a square tile of aSize pixels over a rounded background of aColor
  // ("#rrggbb"), with a soft border.
  // With aCropTo (x, y, w, h in document units) only that part of the document is fitted.
  std::optional<RenderedImage> RenderIcon(int aSize, const std::string& aColor, const double* aCropTo = nullptr) const;
  // Ink bounds of a layer in document units (x, y, w, h).
  bool LayerBounds(const std::string& aId, double aBounds[4]) const;

 private:
  SvgDocument() = default;
  void* handle = nullptr;  // RsvgHandle*
  double docWidth = 0, docHeight = 0;
  std::string path;
};

}  // namespace builder
