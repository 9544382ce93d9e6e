/*
 * Calls the subsystems' register functions one after another in a fixed order, ending with the
 * hub. It keeps no state of its own, and RunPomzee relies on it having run before asking whether a
 * scene exists.
 */
#include "app/init_app.h"

#include "audio/audio_module.h"
#include "collection/collection_module.h"
#include "content/content_module.h"
#include "core/core_module.h"
#include "dancegame/dancegame_module.h"
#include "hub/hub_module.h"
#include "localization/localization_module.h"
#include "moviemaker/moviemaker_module.h"
#include "online/online_module.h"
#include "playerdata/playerdata_module.h"
#include "recording/recording_module.h"

void InitApp() {
  // Core first: its splash is the build's first scene.
  RegisterCore();
  RegisterOnline();
  RegisterLocalization();
  RegisterPlayerData();
  RegisterContent();
  RegisterAudio();
  RegisterCollection();
  RegisterRecording();
  RegisterDanceGame();
  RegisterMovieMaker();
  RegisterHub();
}
