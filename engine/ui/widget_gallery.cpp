/*
 * Builds a demonstration scene that puts the UI's widgets side by side: a decorated background, a
 * header with a status line, and three panels of buttons, settings and lists. The scene manager is
 * given BuildGallery as the builder, and all objects are made in that one pass under a single
 * canvas. Most listeners report through one shared closure that writes to the status label. The
 * closures hold Ref handles to labels and widgets instead of raw pointers and check them before
 * use, so an event that arrives after its target is gone does nothing.
 */
#include "engine/ui/widget_gallery.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>
#include <cstdio>

#include "engine/render/texture.h"
#include "engine/scene.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas.h"
#include "engine/ui/dropdown.h"
#include "engine/ui/graphic.h"
#include "engine/ui/input_field.h"
#include "engine/ui/label.h"
#include "engine/ui/layout_group.h"
#include "engine/ui/progress_bar.h"
#include "engine/ui/scroll_rect.h"
#include "engine/ui/slider.h"
#include "engine/ui/theme.h"
#include "engine/ui/toggle.h"

namespace {
using namespace engine;
using namespace engine::ui;

constexpr float kColumnSpacing = 10;

// A smiling sun drawn into a texture (the gallery ships no pictures of its own), with soft edges.
std::shared_ptr<Sprite> SmileSprite() {
  constexpr int kSize = 128;
  // Four bytes per pixel, 128 * 128 * 4 = 65536 in all.
  std::vector<uint8_t> rgba(kSize * kSize * 4, 0);
  // Turns a signed distance to an edge, negative inside the shape, into a coverage from 0 to 1. At
  // -0.5 or less it is 1, on the edge 0.5, at 0.5 or more 0, which gives a soft edge one pixel
  // wide.
  auto coverage = [](float aDistance) { return std::clamp(0.5f - aDistance, 0.0f, 1.0f); };
  for (int y = 0; y < kSize; ++y) {
    for (int x = 0; x < kSize; ++x) {
      // Measured from the middle of the texture to the middle of the pixel, so x = 0 gives -63.5
      // and x = 127 gives 63.5, and the picture is symmetric. Positive py is below the centre.
      float px = x + 0.5f - kSize / 2.0f, py = y + 0.5f - kSize / 2.0f;
      float r = std::sqrt(px * px + py * py);
      // A disc of radius 58 inside a half-width of 64 leaves a transparent margin of 6 pixels.
      float face = coverage(r - 58);
      // The eyes are discs of radius 9 centred 20 to each side and 14 above the centre.
      float eyeL = coverage(std::hypot(px + 20, py + 14) - 9);
      float eyeR = coverage(std::hypot(px - 20, py + 14) - 9);
      // The smile: a band of the circle of radius 34 below the centre.
      float smile = py > 6 ? coverage(std::fabs(std::hypot(px, py + 4) - 34) - 5) : 0;
      // The largest coverage rather than the sum keeps ink between 0 and 1, which the byte
      // conversions below rely on.
      float ink = std::max({eyeL, eyeR, smile});
      uint8_t* p = &rgba[(y * kSize + x) * 4];
      // Each channel is blended from the face colour (255, 200, 61) to the ink colour (61, 44,
      // 79). Red and green fall while blue rises, hence the different signs. With ink at 0.5, red
      // is 255 - 97 = 158.
      p[0] = static_cast<uint8_t>(255 - ink * (255 - 0x3D));
      p[1] = static_cast<uint8_t>(0xC8 - ink * (0xC8 - 0x2C));
      p[2] = static_cast<uint8_t>(0x3D + ink * (0x4F - 0x3D));
      // Only the disc decides the alpha. Pixels outside it still carry the face colour, so
      // smoothing at the rim does not pull in black.
      p[3] = static_cast<uint8_t>(face * 255);
    }
  }
  return Sprite::FromTexture(Texture::FromPixels(std::move(rgba), kSize, kSize, "gallery_smile"));
}

// Makes a titled panel with a vertical layout and returns the panel's object. Callers add their
// widgets directly to it, after the title, and the layout stacks them.
GameObject* MakeColumn(GameObject* aParent, const std::string& aName, const std::string& aTitle) {
  auto* panel = CreatePanel(aParent, aName, {300, 400});
  auto* column = AddColumn(&panel->gameObject(), kColumnSpacing);
  column->padding = {24, 20, 24, 20};
  column->expandChildren = true;
  auto* title = CreateLabel(&panel->gameObject(), "Title", aTitle, 34);
  title->bold = true;
  title->bestFit = true;
  title->minFontSize = 20;
  title->color = CurrentTheme().accent;
  RectOf(&title->gameObject())->SetHeight(44);
  return &panel->gameObject();
}

// Needs a component whose object has a rectangle, since the result of RectOf is used unchecked.
void SetHeight(Component* aComponent, float aHeight) { RectOf(&aComponent->gameObject())->SetHeight(aHeight); }

// Formats a fraction as a whole percentage: ("Música:", 0.7) gives "Música: 70 %". Rounding makes
// 0.996 show as 100, where a plain cast would show 99. A prefix too long for the buffer is cut
// off.
std::string Percent(const char* aPrefix, float aValue) {
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "%s %d %%", aPrefix, static_cast<int>(std::lround(aValue * 100)));
  return buffer;
}

// Creates the decoration first so that it lies behind the widgets, then the header, then the three
// columns from left to right.
void BuildGallery() {
  const Theme& t = CurrentTheme();
  Canvas* canvas = CreateCanvas("Gallery Canvas", 0);
  GameObject* root = &canvas->gameObject();

  auto* background = CreateImage(root, "Background", t.background);
  RectOf(&background->gameObject())->Stretch();
  background->raycastTarget = false;
  struct Bubble {
    Anchor anchor;
    Vector2 position;
    float size;
    Color color;
  };
  // Soft tints mixed into the background colour, so they draw as opaque shapes.
  const Bubble bubbles[] = {{Anchor::TopLeft, {-60, -70}, 220, Color::Lerp(t.background, t.secondary, 0.18f)},
                            {Anchor::BottomLeft, {-40, 60}, 160, Color::Lerp(t.background, t.accent, 0.16f)},
                            {Anchor::TopRight, {70, -40}, 200, Color::Lerp(t.background, t.primary, 0.18f)},
                            {Anchor::BottomRight, {40, 50}, 240, Color::Lerp(t.background, t.success, 0.16f)}};
  // Half the side as corner radius makes a circle: the bubble of 220 gets a radius of 110. The
  // offsets push each one partly over its corner of the screen.
  for (auto& b : bubbles) {
    auto* bubble = CreateImage(root, "Bubble", b.color, b.size / 2);
    RectOf(&bubble->gameObject())->Place(b.anchor, b.position, {b.size, b.size});
    bubble->raycastTarget = false;
  }

  // White as the tint leaves the sprite's own colours unchanged.
  auto* smile = CreateImage(root, "Smile", Color::White());
  smile->sprite = SmileSprite();
  smile->keepAspect = true;
  smile->raycastTarget = false;
  RectOf(&smile->gameObject())->Place(Anchor::TopLeft, {26, 20}, {76, 76});

  auto* title = CreateTitle(root, "Header", "¡Hola! Galería de widgets · Olá!");
  RectOf(&title->gameObject())->Place(Anchor::StretchTop, {0, 14}, {-240, 62});
  title->color = t.text;
  auto* status = CreateLabel(root, "Status", "Toca cualquier cosa · Toque em qualquer coisa", 24);
  RectOf(&status->gameObject())->Place(Anchor::StretchTop, {0, 74}, {-240, 32});
  status->color = t.textMuted;
  status->bestFit = true;
  status->minFontSize = 14;
  // The closure below is copied into the listeners, and each copy carries this handle to the
  // label.
  Ref<Label> statusRef(status);
  auto report = [statusRef](const std::string& aWhat) {
    if (auto* s = statusRef.get()) s->text = aWhat;
  };

  auto* close = CreateRoundButton(root, "Close", "✕", ButtonStyle::Danger, 64);
  RectOf(&close->gameObject())->Place(Anchor::TopRight, {-22, 22}, {64, 64});
  close->onClick.AddListener([report] { report("Cerrar · Fechar"); });

  auto* columns = GameObject::Create("Columns", root);
  // The status line ends at 74 + 32 = 106, so a top margin of 116 keeps the panels 10 below it.
  RectOf(columns)->Stretch(24, 116, 24, 28);
  auto* row = AddRow(columns, 20);
  row->expandChildren = true;
  row->spreadChildren = true;

  // Buttons, toggle and a grid.
  GameObject* left = MakeColumn(columns, "Buttons Panel", "Botones y opciones");
  // Drops the {300, 400} the panel was made with and leaves its size to the row. The other two
  // columns do the same.
  RectOf(left)->sizeDelta = {0, 0};
  auto* start = CreateButton(left, "Start", "¡Empezar!", ButtonStyle::Primary);
  SetHeight(start, 72);
  start->onClick.AddListener([report] { report("Tocaste: ¡Empezar!"); });
  auto* settings = CreateButton(left, "Settings", "Configuração", ButtonStyle::Secondary);
  SetHeight(settings, 72);
  settings->onClick.AddListener([report] { report("Você tocou: Configuração"); });
  auto* disabled = CreateButton(left, "Disabled", "No disponible", ButtonStyle::Success);
  SetHeight(disabled, 72);
  disabled->interactable = false;
  auto* dontAsk = CreateToggle(left, "DontAsk", "Não perguntar de novo", true);
  dontAsk->onValueChanged.AddListener([report](bool aOn) { report(aOn ? "Não perguntar: sim" : "Não perguntar: não"); });
  auto* grid = GameObject::Create("Colour Grid", left);
  // Eight swatches in four columns make two rows: 2 * 50 + 10 = 110 high.
  RectOf(grid)->sizeDelta = {0, 110};
  auto* gridLayout = grid->AddComponent<GridLayoutGroup>();
  gridLayout->cellSize = {50, 50};
  gridLayout->spacing = {10, 10};
  gridLayout->columnCount = 4;
  gridLayout->childAlignment = TextAlign::Top;
  gridLayout->fitContent = true;
  const Color swatches[] = {t.primary, t.secondary, t.accent, t.success, t.danger, Color::FromBytes(0xFF, 0xC8, 0x3D),
                            Color::FromBytes(0x5E, 0xD6, 0xC8), Color::FromBytes(0xFF, 0x9E, 0xC7)};
  const char* swatchNames[] = {"naranja", "azul", "morado", "verde", "rojo", "amarillo", "turquesa", "rosa"};
  // The colours and names are parallel arrays, and the 8 is written out here, so a new swatch
  // needs a change in all three places.
  for (int i = 0; i < 8; ++i) {
    auto* swatch = CreateRoundButton(grid, std::string("Swatch ") + swatchNames[i], "", ButtonStyle::Plain, 50);
    auto* image = swatch->GetComponent<Image>();
    image->color = swatches[i];
    image->outlineWidth = 0;
    image->shadowOffset = {0, 4};
    image->shadowColor = Color::Lerp(swatches[i], Color::Black(), 0.25f);
    std::string name = swatchNames[i];
    swatch->onClick.AddListener([report, name] { report("Color: " + name); });
  }

  // Slider, progress, dropdown and text field.
  GameObject* middle = MakeColumn(columns, "Settings Panel", "Ajustes");
  RectOf(middle)->sizeDelta = {0, 0};
  // The label text is made with the slider's starting value, because it is otherwise updated only
  // when the slider changes. Both 0.7 values must stay equal.
  auto* volumeLabel = CreateLabel(middle, "Volume Label", Percent("Música:", 0.7f), 26);
  volumeLabel->alignment = TextAlign::Left;
  volumeLabel->bestFit = true;
  SetHeight(volumeLabel, 36);
  auto* volume = CreateSlider(middle, "Music Slider", 0.7f);
  Ref<Label> volumeRef(volumeLabel);
  volume->onValueChanged.AddListener([volumeRef](float aValue) {
    if (auto* l = volumeRef.get()) l->text = Percent("Música:", aValue);
  });
  auto* progressLabel = CreateLabel(middle, "Progress Label", "Descargando… <b>65 %</b>", 26);
  progressLabel->alignment = TextAlign::Left;
  progressLabel->bestFit = true;
  SetHeight(progressLabel, 36);
  auto* progress = CreateProgressBar(middle, "Download Progress");
  // The 65 % in the label above is plain text, not bound to the bar, so the two have to be changed
  // together.
  progress->SetValue(0.65f);
  auto* month = CreateDropdown(middle, "Month Dropdown",
                               {"Enero", "Febrero", "Marzo", "Abril", "Mayo", "Junio", "Julio", "Agosto", "Septiembre",
                                "Octubre", "Noviembre", "Diciembre"});
  // Indices count from 0, so 5 selects "Junio".
  month->SetValueWithoutNotify(5);
  month->onValueChanged.AddListener([report, month = Ref<Dropdown>(month)](int aIndex) {
    if (auto* m = month.get()) report("Mes elegido: " + m->options()[aIndex]);
  });
  auto* title2 = CreateInputField(middle, "Title Field", "Escribe el título…");
  title2->SetTextWithoutNotify("La canción de Íñigo");
  title2->characterLimit = 40;
  auto* message = CreateTextArea(middle, "Message Box", "Escreva uma mensagem…", {300, 104});
  message->SetTextWithoutNotify("Olá, vovó! Fiz um filme sobre o nosso cachorro.");

  // Rich text and scrolling lists.
  GameObject* right = MakeColumn(columns, "Lists Panel", "Textos y listas");
  RectOf(right)->sizeDelta = {0, 0};
  auto* rich = CreateLabel(right, "Rich Text",
                           "<b>Negrita</b>, <i>cursiva</i>, <color=#FF5A6E>colores</color> y <size=34>tamaños</size>. "
                           "¿Qué tal? Ação, coração, pingüino.",
                           26);
  rich->alignment = TextAlign::TopLeft;
  rich->bestFit = true;
  rich->minFontSize = 16;
  SetHeight(rich, 104);
  auto* movies = CreateScrollView(right, "Movie List", {300, 196});
  const char* titles[] = {"¡Aventura en el océano!", "O dragão e a canção", "Misión: rescate del gatito", "A festa da vovó",
                          "El pingüino músico", "Viagem às estrelas", "¡Qué día tan mágico!"};
  int n = 1;
  for (const char* movie : titles) {
    // Cards go under the view's content object, which is what scrolls, not under the view itself.
    // Seven cards of 60 come to 420, more than the 196 of the view, so there is something to
    // scroll.
    auto* card = CreateButton(&movies->content->gameObject(), "Movie", std::string("nº ") + std::to_string(n++) + " · " + movie,
                              ButtonStyle::Plain, {260, 60});
    if (auto* label = card->gameObject().GetComponentInChildren<Label>()) {
      label->fontSize = 24;
      label->bold = false;
      label->alignment = TextAlign::Left;
    }
    std::string name = movie;
    card->onClick.AddListener([report, name] { report("Película: " + name); });
  }
  auto* genres = CreateScrollView(right, "Genre Strip", {300, 92}, false);
  const char* genreNames[] = {"Acción", "Comedia", "Música", "Animação", "Família", "Magia", "Ciência"};
  ButtonStyle styles[] = {ButtonStyle::Primary, ButtonStyle::Secondary, ButtonStyle::Accent, ButtonStyle::Success, ButtonStyle::Danger};
  int k = 0;
  for (const char* genre : genreNames) {
    // Seven genres share five styles, so the choice wraps round: "Magia" (k = 5) gets Primary
    // again and "Ciência" (k = 6) Secondary.
    auto* chip = CreateButton(&genres->content->gameObject(), "Genre", genre, styles[k % 5], {150, 60});
    if (auto* label = chip->gameObject().GetComponentInChildren<Label>()) label->fontSize = 26;
    std::string name = genre;
    chip->onClick.AddListener([report, name] { report("Género: " + name); });
    ++k;
  }
}

}  // namespace

// Hands over the function without calling it, so nothing is built here; the name has to be
// registered before the scene can be loaded by it.
void RegisterWidgetGalleryScene() { engine::SceneManager::RegisterScene(engine::ui::kWidgetGallerySceneName, BuildGallery); }
