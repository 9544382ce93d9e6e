// The content subsystem's registration: the bundle store service and the download screen (AssetBundleDownloader).
// Called once by InitApp (app/init_app.h), in the order of the subsystems; main thread.
#pragma once

void RegisterContent();
