/*
 * Turns the command line into an AppOptions value, reading the arguments once from left to right.
 * An option with a value consumes the next argument, and a repeated option overwrites the earlier
 * one. The first bad argument ends the parse with a message and no options, so a caller gets
 * either a full set or none. Separately, one process-wide copy is kept here, which reads as the
 * defaults until SetCurrent replaces it.
 */
#include "core/app_options.h"

#include <charconv>

namespace {
// Accepts the text only when the whole of it is one decimal int: "12" passes, while "12a", an
// empty text and an out-of-range number fail. A leading plus sign or space fails too.
bool ParseInt(const std::string& aText, int& aOut) {
  auto [p, ec] = std::from_chars(aText.data(), aText.data() + aText.size(), aOut);
  return ec == std::errc() && p == aText.data() + aText.size();
}
AppOptions& CurrentOptions() {
  static AppOptions options;
  return options;
}
}  // namespace

const AppOptions& AppOptions::Current() { return CurrentOptions(); }
void AppOptions::SetCurrent(const AppOptions& aOptions) { CurrentOptions() = aOptions; }

std::string AppOptions::HelpText() {
  return "Usage: pomzee [options]\n"
         "\n"
         "Options:\n"
         "  --help               show this help and exit\n"
         "  --headless           no window and no sound device (chosen by itself without a display)\n"
         "  --frames N           quit after N frames\n"
         "  --fps N              fixed frame time of 1/N seconds, for reproducible runs\n"
         "  --data-dir DIR       the persistent data folder (default: $XDG_DATA_HOME/pomzee or\n"
         "                       ~/.local/share/pomzee)\n"
         "  --scene NAME         start in that scene (TitleScreen, Recording, SavedMovieViewer, ...)\n"
         "  --screenshot FILE    write the last rendered frame as PNG when the app quits\n"
         "  --size WxH           window (or headless frame) size in pixels, default 1280x720\n"
         "  --backend-url URL    use the back-end server at URL (default: the embedded one)\n"
         "  --demo               make a short movie by itself, play it back and exit\n";
}

std::optional<AppOptions> AppOptions::Parse(const std::vector<std::string>& aArgs, std::string& aError) {
  AppOptions o;
  for (size_t i = 0; i < aArgs.size(); ++i) {
    const std::string& a = aArgs[i];
    // Fetches the option's value and steps i past it, so the loop doesn't read the value as an
    // option; with no argument left it fails and sets aError.
    auto value = [&](std::string& aOut) {
      if (i + 1 >= aArgs.size()) {
        aError = a + " needs a value";
        return false;
      }
      aOut = aArgs[++i];
      return true;
    };
    std::string v;
    if (a == "--help" || a == "-h") {
      o.help = true;
    } else if (a == "--headless") {
      o.headless = true;
    } else if (a == "--demo") {
      o.demo = true;
    } else if (a == "--frames") {
      if (!value(v) || !ParseInt(v, o.frames) || o.frames < 1) {
        // A missing value has already set its own message, which is kept; this relies on aError
        // being empty on entry.
        if (aError.empty()) aError = "--frames needs a positive number";
        return std::nullopt;
      }
    } else if (a == "--fps") {
      int fps = 0;
      if (!value(v) || !ParseInt(v, fps) || fps < 1 || fps > 1000) {
        if (aError.empty()) aError = "--fps needs a number from 1 to 1000";
        return std::nullopt;
      }
      o.fps = static_cast<float>(fps);
    } else if (a == "--data-dir") {
      if (!value(o.dataDir)) return std::nullopt;
    } else if (a == "--scene") {
      if (!value(o.scene)) return std::nullopt;
    } else if (a == "--screenshot") {
      if (!value(o.screenshot)) return std::nullopt;
    } else if (a == "--backend-url") {
      if (!value(o.backendUrl)) return std::nullopt;
    } else if (a == "--size") {
      if (!value(v)) return std::nullopt;
      auto x = v.find('x');
      // "1280x720" splits at the first x into 1280 and 720; "640x480x2" fails because "480x2"
      // isn't a whole number. Both sides may run from 64 to 8192 inclusive.
      if (x == std::string::npos || !ParseInt(v.substr(0, x), o.width) || !ParseInt(v.substr(x + 1), o.height) ||
          o.width < 64 || o.height < 64 || o.width > 8192 || o.height > 8192) {
        aError = "--size needs WIDTHxHEIGHT, for example 1280x720";
        return std::nullopt;
      }
    } else {
      aError = "unknown option " + a;
      return std::nullopt;
    }
  }
  return o;
}
