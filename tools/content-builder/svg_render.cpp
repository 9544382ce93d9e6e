/*
 * Turns SVG files into PNG images held in memory. Open loads a document and fixes its size, and
 * the render methods then draw it or one of its groups into a new cairo surface with librsvg. Each
 * drawn surface goes through Finish, which encodes it and frees it. RenderLayer first calls
 * LayerBounds, which draws the layer once just to find its ink, then draws it again at the wanted
 * scale. Document units are SVG pixels at 96 dpi, and the scales are image pixels per such unit.
 */
#include "svg_render.h"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace builder {
namespace {

// Transparent pixels kept on each side of a cropped layer. They are image pixels, so their size in
// document units shrinks as the scale grows.
constexpr int kMargin = 3;

// Cairo hands over the PNG in pieces, so each call appends to the vector behind aClosure.
cairo_status_t AppendPng(void* aClosure, const unsigned char* aData, unsigned int aLength) {
  auto* out = static_cast<std::vector<uint8_t>*>(aClosure);
  out->insert(out->end(), aData, aData + aLength);
  return CAIRO_STATUS_SUCCESS;
}

// Takes over aSurface and destroys it whether or not the encoding works, so a caller must not
// touch it afterwards.
std::optional<RenderedImage> Finish(cairo_surface_t* aSurface) {
  RenderedImage image;
  image.width = cairo_image_surface_get_width(aSurface);
  image.height = cairo_image_surface_get_height(aSurface);
  cairo_surface_flush(aSurface);
  bool ok = cairo_surface_write_to_png_stream(aSurface, AppendPng, &image.png) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(aSurface);
  if (!ok) return std::nullopt;
  return image;
}

// Gives channels from 0 to 1: "#ff8000" becomes 1, 0.502 and 0. A string of another length or
// without the leading # gives the light grey 0xdddddd.
void ParseColor(const std::string& aHex, double& r, double& g, double& b) {
  unsigned v = 0xdddddd;
  if (aHex.size() == 7 && aHex[0] == '#') std::sscanf(aHex.c_str() + 1, "%x", &v);
  r = ((v >> 16) & 255) / 255.0;
  g = ((v >> 8) & 255) / 255.0;
  b = (v & 255) / 255.0;
}

// Only the corners are drawn: cairo joins each arc to the end of the one before with a straight
// line. Angles grow clockwise because y points down, so -M_PI / 2 is the top.
void RoundedRect(cairo_t* cr, double x, double y, double w, double h, double radius) {
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - radius, y + radius, radius, -M_PI / 2, 0);
  cairo_arc(cr, x + w - radius, y + h - radius, radius, 0, M_PI / 2);
  cairo_arc(cr, x + radius, y + h - radius, radius, M_PI / 2, M_PI);
  cairo_arc(cr, x + radius, y + radius, radius, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

}  // namespace

std::optional<SvgDocument> SvgDocument::Open(const std::string& aPath) {
  GError* error = nullptr;
  RsvgHandle* h = rsvg_handle_new_from_file(aPath.c_str(), &error);
  if (!h) {
    std::fprintf(stderr, "content-builder: cannot read %s: %s\n", aPath.c_str(), error ? error->message : "?");
    if (error) g_error_free(error);
    return std::nullopt;
  }
  // Must come before the size is asked for, since lengths in physical units such as mm are
  // converted with this dpi.
  rsvg_handle_set_dpi(h, 96);
  SvgDocument doc;
  // From here doc owns the handle, so the early return below releases it through the destructor.
  doc.handle = h;
  doc.path = aPath;
  gdouble w = 0, hgt = 0;
  if (!rsvg_handle_get_intrinsic_size_in_pixels(h, &w, &hgt)) {
    std::fprintf(stderr, "content-builder: %s has no width and height\n", aPath.c_str());
    return std::nullopt;
  }
  doc.docWidth = w;
  doc.docHeight = hgt;
  return doc;
}

SvgDocument::SvgDocument(SvgDocument&& aOther) noexcept
    : handle(aOther.handle), docWidth(aOther.docWidth), docHeight(aOther.docHeight), path(std::move(aOther.path)) {
  // Leaves the source without a handle, so that its destructor does not release the one now owned
  // here.
  aOther.handle = nullptr;
}

SvgDocument::~SvgDocument() {
  if (handle) g_object_unref(static_cast<RsvgHandle*>(handle));
}

bool SvgDocument::HasLayer(const std::string& aId) const {
  return rsvg_handle_has_sub(static_cast<RsvgHandle*>(handle), ("#" + aId).c_str());
}

// Draws at one pixel per document unit, so pixel positions are document units and the bounds are
// whole numbers. Returns false and leaves aBounds alone when the layer fails to draw or has no ink
// on the page.
bool SvgDocument::LayerBounds(const std::string& aId, double aBounds[4]) const {
  // Measured from the pixels: librsvg's ink extents of stroked straight lines are wrong (they reach
  // back to the origin), which would make sprites mostly empty.
  int w = static_cast<int>(std::ceil(docWidth)), h = static_cast<int>(std::ceil(docHeight));
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(surface);
  RsvgRectangle viewport{0, 0, docWidth, docHeight};
  bool ok = rsvg_handle_render_layer(static_cast<RsvgHandle*>(handle), cr, ("#" + aId).c_str(), &viewport, nullptr);
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  // The range starts inside out, so the first inked pixel sets all four ends, and maxX still at -1
  // means that none was found.
  int minX = w, minY = h, maxX = -1, maxY = -1;
  const unsigned char* data = cairo_image_surface_get_data(surface);
  int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; ok && y < h; ++y) {
    const uint32_t* row = reinterpret_cast<const uint32_t*>(data + y * stride);
    for (int x = 0; x < w; ++x) {
      // ARGB32 pixels are native-endian words with alpha in the top byte; even the faintest
      // antialiased edge counts as ink.
      if ((row[x] >> 24) == 0) continue;
      minX = std::min(minX, x), maxX = std::max(maxX, x);
      minY = std::min(minY, y), maxY = std::max(maxY, y);
    }
  }
  cairo_surface_destroy(surface);
  if (!ok || maxX < 0) return false;
  aBounds[0] = minX;
  aBounds[1] = minY;
  // maxX is the last inked column, hence the 1: ink in columns 10 to 19 is 10 wide.
  aBounds[2] = maxX + 1 - minX;
  aBounds[3] = maxY + 1 - minY;
  return true;
}

std::optional<RenderedImage> SvgDocument::Render(double aScale) const {
  int w = static_cast<int>(std::lround(docWidth * aScale));
  int h = static_cast<int>(std::lround(docHeight * aScale));
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(surface);
  RsvgRectangle viewport{0, 0, static_cast<double>(w), static_cast<double>(h)};
  GError* error = nullptr;
  bool ok = rsvg_handle_render_document(static_cast<RsvgHandle*>(handle), cr, &viewport, &error);
  cairo_destroy(cr);
  if (!ok) {
    std::fprintf(stderr, "content-builder: cannot render %s: %s\n", path.c_str(), error ? error->message : "?");
    if (error) g_error_free(error);
    cairo_surface_destroy(surface);
    return std::nullopt;
  }
  auto image = Finish(surface);
  if (image) image->unitsPerPixel = 1.0 / aScale;
  return image;
}

std::optional<RenderedImage> SvgDocument::RenderLayer(const std::string& aId, double aScale) const {
  double b[4];
  if (!LayerBounds(aId, b)) {
    std::fprintf(stderr, "content-builder: %s has no visible layer #%s\n", path.c_str(), aId.c_str());
    return std::nullopt;
  }
  // The crop's corner in scaled pixels, rounded outwards; it can be negative near the page's edge.
  // Ink from 10 to 15 units at scale 1.5 covers 15 to 22.5 pixels, so left is 12 and w is 23 - 12
  // + 3 = 14.
  double left = std::floor(b[0] * aScale) - kMargin;
  double top = std::floor(b[1] * aScale) - kMargin;
  int w = static_cast<int>(std::ceil((b[0] + b[2]) * aScale) - left) + kMargin;
  int h = static_cast<int>(std::ceil((b[1] + b[3]) * aScale) - top) + kMargin;
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(surface);
  // The viewport below still spans the whole document, so the layer keeps its place on the page
  // and this shift brings the crop's corner to pixel 0, 0.
  cairo_translate(cr, -left, -top);
  RsvgRectangle viewport{0, 0, docWidth * aScale, docHeight * aScale};
  GError* error = nullptr;
  bool ok = rsvg_handle_render_layer(static_cast<RsvgHandle*>(handle), cr, ("#" + aId).c_str(), &viewport, &error);
  cairo_destroy(cr);
  if (!ok) {
    std::fprintf(stderr, "content-builder: cannot render #%s of %s\n", aId.c_str(), path.c_str());
    if (error) g_error_free(error);
    cairo_surface_destroy(surface);
    return std::nullopt;
  }
  auto image = Finish(surface);
  if (!image) return std::nullopt;
  // Back to document units: 12 pixels at scale 1.5 is 8 units, so ink at unit 10 sits 3 pixels in,
  // just past the margin.
  image->left = left / aScale;
  image->top = top / aScale;
  image->unitsPerPixel = 1.0 / aScale;
  return image;
}

std::optional<RenderedImage> SvgDocument::RenderIcon(int aSize, const std::string& aColor, const double* aCropTo) const {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, aSize, aSize);
  cairo_t* cr = cairo_create(surface);
  double r, g, b;
  ParseColor(aColor, r, g, b);
  // The border is centred on the tile's edge. At 100 pixels the edge lies 3 in and the line is 4
  // wide, so it covers 1 to 5 and is not cut off by the image.
  double inset = aSize * 0.03, radius = aSize * 0.2;
  RoundedRect(cr, inset, inset, aSize - 2 * inset, aSize - 2 * inset, radius);
  cairo_set_source_rgb(cr, r, g, b);
  // Keeps the path, which the stroke below needs for the border.
  cairo_fill_preserve(cr);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_set_line_width(cr, aSize * 0.04);
  cairo_stroke(cr);
  // The art keeps its proportions inside the tile's inner square.
  double inner = aSize * 0.78;
  double crop[4] = {0, 0, docWidth, docHeight};
  if (aCropTo) std::copy(aCropTo, aCropTo + 4, crop);
  // The tighter side decides: a 200 by 100 crop in a 100 pixel tile gets 78 / 200 = 0.39 and is
  // drawn 78 by 39.
  double fit = std::min(inner / crop[2], inner / crop[3]);
  // Centres the crop, then moves back by its own offset, because the viewport places the
  // document's origin and not the crop's. With that crop starting at x = 50, x0 is 11 - 19.5 =
  // -8.5.
  double x0 = (aSize - crop[2] * fit) / 2 - crop[0] * fit;
  double y0 = (aSize - crop[3] * fit) / 2 - crop[1] * fit;
  RsvgRectangle viewport{x0, y0, docWidth * fit, docHeight * fit};
  GError* error = nullptr;
  bool ok = rsvg_handle_render_document(static_cast<RsvgHandle*>(handle), cr, &viewport, &error);
  cairo_destroy(cr);
  if (!ok) {
    if (error) g_error_free(error);
    cairo_surface_destroy(surface);
    return std::nullopt;
  }
  return Finish(surface);
}

}  // namespace builder
