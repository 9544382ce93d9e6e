// The age gate: what stands in front of everything meant for a grown-up (settings, every link out of
// the app, account controls). AgeGate is the long-lived check, one per run (a Singleton service);
// AgeGateController is the date-of-birth menu, built in code over every screen when first asked.
//
// An asker primes the gate with its three outcomes and opens the menu; only the newest asker's
// actions are kept (PrimeAgeGate drops the others). GuardGrownUpAction does both in one call.
// "Now" comes from the clock service, so tests step across birthdays. Main thread only.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "core/singleton.h"
#include "engine/events.h"

namespace engine::ui {
class Button;
class Canvas;
class Dropdown;
class Image;
}  // namespace engine::ui

class AgeGate : public Singleton<AgeGate> {
 public:
  static constexpr double daysPerYear = 365.2425;
  // Age in years that must be exceeded.
  float ageThreshold = 13;
  std::chrono::system_clock::time_point queryDateTime{};
  std::chrono::system_clock::duration queryTimeSpan{};
  engine::Event<> OnQuerySuccess, OnQueryFailure, OnQueryAbort;

  // Replaces every listener of the three events with the given actions (any may be empty).
  void PrimeAgeGate(std::function<void()> aOnSuccess, std::function<void()> aOnFailure, std::function<void()> aOnAbort);
  // Decides from a date of birth: success only above the threshold (exactly at it fails).
  void QueryAgeGate(std::chrono::system_clock::time_point aBirthDate);
  void AbortQuery();
  // The age in years for a birth date, from whole days of the span to now.
  static double AgeInYears(std::chrono::system_clock::time_point aBirthDate);
};

class AgeGateController : public engine::Component {
 public:
  engine::Ref<engine::ui::Dropdown> monthDropdown, dayDropdown, yearDropdown;
  engine::Ref<engine::ui::Canvas> thisCanvas;
  engine::Ref<engine::ui::Button> confirmButton;
  engine::Ref<engine::ui::Image> buttonImage;
  bool selectedDateIsValid = true;
  std::chrono::system_clock::time_point selectedDateTime{};
  bool hasSubmittedQuery = false;

  // The menu over every screen, built on first use (and again after its scene went).
  static AgeGateController* Menu();

  void OpenMenu();
  void ExitMenuPressed();
  void CloseMenu();
  void ReportConfirmPressed();
  void AssembleDateTime(int aValue);
  // Year entries run from this year down to this year − kYearCount + 1.
  int GetYearValue() const;
  int GetMonthValue() const;
  int GetDayValue() const;
  bool IsOpen() const;

  static constexpr int kYearCount = 100;
  // The year list's labels: the current year first, then earlier ones.
  static std::vector<std::string> YearLabels();

 private:
  int firstYear = 0;
};

// Primes the gate with aAction as its success and opens the menu: the one way to a grown-up action.
// Failure and abort do nothing but log.
void GuardGrownUpAction(const std::string& aWhat, std::function<void()> aAction);
