#include "playerdata/playerdata_module.h"

#include "core/app_scenes.h"
#include "engine/application.h"
#include "engine/files.h"
#include "playerdata/notification_controller.h"
#include "services/notifications/notification_service.h"

void RegisterPlayerData() {
  RegisterServiceFactory("NotificationController", [] { NotificationController::CreateServiceObject(); });
}

void ProvidePlayerDataServices() {
  namespace n = services::notifications;
  const std::string& data = engine::Application::persistentDataPath();
  n::NotificationService::Provide(std::make_unique<n::NotificationScheduler>(
      engine::Files::Join(data, "notifications.json"),
      [](const n::ScheduledNotification& aNotification) {
        auto* controller = NotificationController::Instance();
        return controller && controller->ShowToast(aNotification.title, aNotification.text);
      },
      !engine::Application::isHeadless()));
  n::PushTokenService::Provide(std::make_unique<n::LocalPushTokenService>(engine::Files::Join(data, "push_token.txt")));
}
