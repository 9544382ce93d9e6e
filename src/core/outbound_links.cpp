/*
 * Maps each link to a name and an address and opens it behind the age gate. OpenOutboundLink
 * builds the address first, then hands the gate a callback that logs the name and opens the URL. A
 * new link needs an entry in the list and a case in both switches.
 */
#include "core/outbound_links.h"

#include <cctype>
#include <cstdio>

#include "core/age_gate.h"
#include "core/app_settings.h"
#include "engine/application.h"
#include "engine/log.h"

const std::vector<OutboundLink>& AllOutboundLinks() {
  static const std::vector<OutboundLink> links{OutboundLink::TermsOfUse, OutboundLink::PrivacyPolicy,
                                               OutboundLink::StorePage, OutboundLink::SisterAppStorePage,
                                               OutboundLink::FeedbackMail};
  return links;
}

const char* OutboundLinkName(OutboundLink aLink) {
  switch (aLink) {
    case OutboundLink::TermsOfUse: return "Terms of Use";
    case OutboundLink::PrivacyPolicy: return "Privacy Policy";
    case OutboundLink::StorePage: return "Store page";
    case OutboundLink::SisterAppStorePage: return "Sister app";
    case OutboundLink::FeedbackMail: return "Feedback mail";
  }
  return "?";
}

std::string EscapeForMail(const std::string& aText) {
  // Form encoding writes a space as "+", which mail clients show as a plus: it becomes "%20".
  std::string out;
  for (unsigned char c : aText) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~' || c == '*') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += "%20";
    } else {
      char hex[4];
      // Four bytes hold "%", two digits and the terminating zero; c being unsigned keeps it to two
      // digits. Each byte of a UTF-8 character is written on its own: "é" becomes "%C3%A9".
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

std::string OutboundLinkUrl(OutboundLink aLink, const std::string& aMailBody) {
  const AppSettings& s = AppSettings::Get();
  switch (aLink) {
    case OutboundLink::TermsOfUse: return s.TermsOfUseUrl();
    case OutboundLink::PrivacyPolicy: return s.PrivacyPolicyUrl();
    case OutboundLink::StorePage: return s.StorePageUrl();
    case OutboundLink::SisterAppStorePage: return s.AppDetailsUrl(s.sisterAppPackageId);
    case OutboundLink::FeedbackMail:
      return "mailto:" + s.supportEmail + "?subject=" + EscapeForMail("Pomzee_Feedback") + "&body=" + EscapeForMail(aMailBody);
  }
  return {};
}

void OpenOutboundLink(OutboundLink aLink, const std::string& aMailBody) {
  const std::string url = OutboundLinkUrl(aLink, aMailBody);
  // Both values are captured by copy, so the callback does not depend on aMailBody or on this
  // call's locals still existing when the gate answers.
  GuardGrownUpAction(OutboundLinkName(aLink), [aLink, url] {
    engine::Log::Info(std::string(OutboundLinkName(aLink)));
    engine::Application::OpenURL(url);
  });
}
