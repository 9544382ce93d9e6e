#include "playerdata/playerdata_module.h"

#include "core/app_scenes.h"
#include "engine/application.h"
#include "engine/files.h"
#include "engine/service_locator.h"
#include "localization/localization_manager.h"
#include "online/analytics_services.h"
#include "online/playfab_login.h"
#include "playerdata/ads_controller.h"
#include "playerdata/notification_controller.h"
#include "playerdata/persistent_game_data.h"
#include "services/notifications/notification_service.h"

void RegisterPlayerData() {
  RegisterAdvertServices();
  RegisterServiceFactory("PersistentGameData", [] { PersistentGameData::CreateServiceObject(); },
                         ServiceOrder::kSaveData);
  // The save data pushes its language into the language service when it reads the save file; this
  // covers a language service that starts after the save data already holds one.
  SetSavedLanguageSource([] {
    auto* data = PersistentGameData::Instance();
    return data ? data->selectedLanguage : SystemLanguage::Unknown;
  });
  SetConsentSource([] {
    auto* data = PersistentGameData::Instance();
    return data && data->userConsented;
  });
  RegisterServiceFactory("NotificationController", [] { NotificationController::CreateServiceObject(); });
  // The login hands the cloud copy to the save data, which sits above it (the services' reset clears
  // these hooks; every start of the app, InitApp, sets them again).
  auto& hooks = Tessaro::PlayFab::GetLoginHooks();
  hooks.setCloudSave = [](const std::string& aJson) {
    if (auto* data = PersistentGameData::Instance()) data->SetCloudSave(aJson);
  };
  hooks.setLocalSave = [] {
    if (auto* data = PersistentGameData::Instance()) data->SetLocalSave();
  };
  hooks.afterLogin = [] {
    if (auto* data = PersistentGameData::Instance()) data->MarkDirty();
  };
}

void ProvidePlayerDataServices() {
  namespace n = services::notifications;
  const std::string& data = engine::Application::PersistentDataPath();
  n::NotificationService::Provide(std::make_unique<n::NotificationScheduler>(
      engine::Files::Join(data, "notifications.json"),
      [](const n::ScheduledNotification& aNotification) {
        auto* controller = NotificationController::Instance();
        return controller && controller->ShowToast(aNotification.title, aNotification.text);
      },
      !engine::Application::IsHeadless()));
  n::PushTokenService::Provide(std::make_unique<n::LocalPushTokenService>(engine::Files::Join(data, "push_token.txt")));
}
