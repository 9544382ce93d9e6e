// Every place outside the app that the app can open: the one table of them. Each is opened only
// through the age gate (OpenOutboundLink primes it and opens the menu); a wrong answer or leaving the
// menu opens nothing. Links open with the desktop's handler (engine::Application::OpenURL; recorded,
// not opened, when headless). Addresses come from the deployment's settings (AppSettings).
#pragma once

#include <string>
#include <vector>

enum class OutboundLink { TermsOfUse, PrivacyPolicy, StorePage, SisterAppStorePage, FeedbackMail };

// Every link of the table, in order.
const std::vector<OutboundLink>& AllOutboundLinks();
// A name for logs and tests.
const char* OutboundLinkName(OutboundLink aLink);
// The address; for the feedback mail, aMailBody is its text (escaped here).
std::string OutboundLinkUrl(OutboundLink aLink, const std::string& aMailBody = {});
// Asks the age gate, then opens the link on success.
void OpenOutboundLink(OutboundLink aLink, const std::string& aMailBody = {});
// URL form encoding with "+" then written as "%20" (mail subjects and bodies).
std::string EscapeForMail(const std::string& aText);
