// The logged-in player as the app knows them: back-end player id, display name, e-mail.
#pragma once

#include <optional>
#include <string>

namespace Tessaro::PlayFab {

class PlayFabUser {
 public:
  PlayFabUser(std::string aID, std::optional<std::string> aUsername, std::optional<std::string> aEmail)
      : id(std::move(aID)), username(std::move(aUsername)), email(std::move(aEmail)) {}

  const std::string& ID() const { return id; }
  const std::optional<std::string>& Username() const { return username; }
  const std::optional<std::string>& Email() const { return email; }

 private:
  std::string id;
  std::optional<std::string> username;
  std::optional<std::string> email;
};

}  // namespace Tessaro::PlayFab
