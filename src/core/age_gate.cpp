/*
 * Asks for a date of birth and runs one of three callbacks: old enough, too young or cancelled.
 * GuardGrownUpAction first primes the AgeGate service with the callbacks, then opens the menu,
 * which is built on first use and kept hidden between uses. Each change of a list reassembles the
 * date and switches the confirm button; confirming closes the menu and sends the date to the
 * service, which compares the age with its threshold and fires the matching event.
 */
#include "core/age_gate.h"

#include <ctime>

#include "core/android_back_button_controller.h"
#include "core/screen_kit.h"
#include "core/ui_text.h"
#include "engine/clock.h"
#include "engine/log.h"
#include "engine/ui/button.h"
#include "engine/ui/canvas.h"
#include "engine/ui/dropdown.h"
#include "engine/ui/graphic.h"
#include "engine/ui/label.h"
#include "engine/ui/rect_transform.h"
#include "engine/ui/theme.h"

namespace {
using namespace std::chrono;

// The months' text ids are their English names.
const char* const kMonthNames[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};

// The local calendar year of the clock's now (the year list follows the date, not a fixed year).
int CurrentLocalYear() {
  std::time_t now = system_clock::to_time_t(engine::Now());
  std::tm local{};
  localtime_r(&now, &local);
  // tm_year counts from 1900, so 124 stands for 2024.
  return local.tm_year + 1900;
}

// Holds the one menu for reuse by Menu(), which builds another when this reference no longer
// yields an object.
engine::Ref<AgeGateController>& MenuRef() {
  static engine::Ref<AgeGateController> menu;
  return menu;
}
}  // namespace

void AgeGate::PrimeAgeGate(std::function<void()> aOnSuccess, std::function<void()> aOnFailure,
                           std::function<void()> aOnAbort) {
  // The events are shared by all requests, so listeners of the previous one are cleared first.
  // Otherwise an earlier guarded action would run again when a later request succeeds.
  OnQuerySuccess.RemoveAllListeners();
  OnQueryFailure.RemoveAllListeners();
  OnQueryAbort.RemoveAllListeners();
  if (aOnSuccess) OnQuerySuccess.AddListener(std::move(aOnSuccess));
  if (aOnFailure) OnQueryFailure.AddListener(std::move(aOnFailure));
  if (aOnAbort) OnQueryAbort.AddListener(std::move(aOnAbort));
}

double AgeGate::AgeInYears(system_clock::time_point aBirthDate) {
  const auto span = engine::Now() - aBirthDate;
  // The cast drops the part of a day: 36 hours count as 1 day. The division then keeps the
  // fraction of a year.
  const auto wholeDays = duration_cast<days>(span).count();
  return static_cast<double>(wholeDays) / daysPerYear;
}

void AgeGate::QueryAgeGate(system_clock::time_point aBirthDate) {
  queryDateTime = aBirthDate;
  queryTimeSpan = engine::Now() - aBirthDate;
  // The comparison is strict, so an age exactly equal to the threshold fails. One of the two
  // events fires for each query.
  if (AgeInYears(aBirthDate) > ageThreshold)
    OnQuerySuccess.Invoke();
  else
    OnQueryFailure.Invoke();
}

void AgeGate::AbortQuery() { OnQueryAbort.Invoke(); }

std::vector<std::string> AgeGateController::YearLabels() {
  std::vector<std::string> labels;
  const int year = CurrentLocalYear();
  // Newest year first: index 0 is the current year and index 3 is three years earlier, the mapping
  // that GetYearValue reverses.
  for (int i = 0; i < kYearCount; ++i) labels.push_back(std::to_string(year - i));
  return labels;
}

AgeGateController* AgeGateController::Menu() {
  if (auto* menu = MenuRef().get()) return menu;
  using namespace engine::ui;
  const Theme& theme = CurrentTheme();
  Canvas* canvas = ScreenKit::CreateScreen("Age Gate Canvas", ScreenKit::kDialogOrder + 10);
  engine::GameObject* root = &canvas->gameObject();
  auto* menu = root->AddComponent<AgeGateController>();
  menu->thisCanvas.Reset(canvas);
  MenuRef() = engine::Ref<AgeGateController>(menu);
  // The handlers below capture this reference instead of the raw pointer and test it on each call,
  // so a press does nothing once it no longer resolves.
  engine::Ref<AgeGateController> self(menu);

  Image* veil = CreateImage(root, "Age Gate Veil", engine::Color{0, 0, 0, 0.5f});
  RectOf(&veil->gameObject())->Stretch();
  Image* panel = ScreenKit::CreatePanel(root, "Age Gate Panel", {900, 520});
  Label* question = CreateLabel(&panel->gameObject(), "Age Gate Question", "Please enter your date of birth", 40);
  RectOf(&question->gameObject())->Place(Anchor::Top, {0, 80}, {800, 110});
  question->color = theme.text;
  question->raycastTarget = false;
  BindText(question, "AgeGate_Prompt");

  std::vector<std::string> months;
  for (const char* m : kMonthNames) months.push_back(LookUpText(m, m));
  std::vector<std::string> days;
  // All 31 days are offered whatever the month; AssembleDateTime rejects combinations that do not
  // exist.
  for (int d = 1; d <= 31; ++d) days.push_back(std::to_string(d));
  struct List {
    const char* name;
    std::vector<std::string> options;
    float x, width;
    engine::Ref<Dropdown>* slot;
  } lists[] = {{"Age Gate Month", months, -230, 300, &menu->monthDropdown},
               {"Age Gate Day", days, 30, 160, &menu->dayDropdown},
               {"Age Gate Year", YearLabels(), 250, 220, &menu->yearDropdown}};
  // Kept with the menu because the year labels are made once, here. Reading the clock again later
  // could give a year that no longer matches the label at that index.
  menu->firstYear = CurrentLocalYear();
  for (auto& l : lists) {
    Dropdown* list = CreateDropdown(&panel->gameObject(), l.name, l.options, l.width);
    RectOf(&list->gameObject())->Place(Anchor::Center, {l.x, 10}, {l.width, theme.fieldHeight});
    list->onValueChanged.AddListener([self](int aValue) {
      if (auto* m = self.get()) m->AssembleDateTime(aValue);
    });
    l.slot->Reset(list);
  }
  Button* confirm = ScreenKit::CreateIconButton(&panel->gameObject(), {"Age Gate Confirm", "✔", "AgeGate_Confirm", "Confirm",
                                                                      ButtonStyle::Success, {300, 100}});
  RectOf(&confirm->gameObject())->Place(Anchor::Bottom, {100, -50}, {300, 100});
  confirm->onClick.AddListener([self] {
    if (auto* m = self.get()) m->ReportConfirmPressed();
  });
  menu->confirmButton.Reset(confirm);
  menu->buttonImage.Reset(confirm->gameObject().GetComponent<Image>());
  Button* close = CreateRoundButton(&panel->gameObject(), "Age Gate Close", "✖", ButtonStyle::Danger, 100);
  RectOf(&close->gameObject())->Place(Anchor::Bottom, {-200, -50}, {100, 100});
  close->onClick.AddListener([self] {
    if (auto* m = self.get()) m->ExitMenuPressed();
  });
  // Built hidden; OpenMenu is what shows it and registers the back action.
  root->SetActive(false);
  return menu;
}

bool AgeGateController::IsOpen() const { return gameObject().ActiveSelf(); }

void AgeGateController::OpenMenu() {
  gameObject().SetActive(true);
  hasSubmittedQuery = false;
  // The month names in the language of the moment.
  if (auto* months = monthDropdown.get()) {
    std::vector<std::string> names;
    for (const char* m : kMonthNames) names.push_back(LookUpText(m, m));
    months->SetOptions(names);
  }
  for (auto* list : {monthDropdown.get(), dayDropdown.get(), yearDropdown.get()})
    if (list) list->SetValueWithoutNotify(0);
  AssembleDateTime(0);
  engine::Ref<AgeGateController> self(this);
  ScreenKit::PushBackAction(this, [self] {
    if (auto* m = self.get()) m->ExitMenuPressed();
  });
}

// With a first year of 2024, index 3 gives 2021. The month and day getters add 1 instead, since
// their lists start at index 0 for January and for day 1.
int AgeGateController::GetYearValue() const { return firstYear - (yearDropdown ? yearDropdown->value() : 0); }
int AgeGateController::GetMonthValue() const { return (monthDropdown ? monthDropdown->value() : 0) + 1; }
int AgeGateController::GetDayValue() const { return (dayDropdown ? dayDropdown->value() : 0) + 1; }

// The changed list's value is ignored, since the date depends on all three lists and each is read
// afresh.
void AgeGateController::AssembleDateTime(int) {
  const year_month_day date{year{GetYearValue()}, month{static_cast<unsigned>(GetMonthValue())},
                            day{static_cast<unsigned>(GetDayValue())}};
  // ok() knows month lengths and leap years: 29 February passes for 2024 but not for 2023. On an
  // invalid date selectedDateTime keeps its former value, so selectedDateIsValid must be checked
  // before using it.
  selectedDateIsValid = date.ok();
  if (selectedDateIsValid) {
    selectedDateTime = sys_days{date};
  } else {
    engine::Log::Info("This is an invalid date");
  }
  if (auto* button = confirmButton.get()) button->interactable = selectedDateIsValid;
  if (auto* image = buttonImage.get())
    image->color = selectedDateIsValid ? engine::ui::CurrentTheme().success : engine::Color{0.6f, 0.6f, 0.6f, 1};
}

void AgeGateController::ReportConfirmPressed() {
  // Accepts one submission per opening; OpenMenu clears the flag again.
  if (hasSubmittedQuery || !selectedDateIsValid) return;
  hasSubmittedQuery = true;
  const auto birth = selectedDateTime;
  // The menu closes before the query because a success listener may open another screen. Its back
  // action would otherwise be on top when CloseMenu pops one.
  CloseMenu();
  if (auto* gate = AgeGate::Instance()) gate->QueryAgeGate(birth);
}

void AgeGateController::ExitMenuPressed() {
  if (auto* gate = AgeGate::Instance()) gate->AbortQuery();
  CloseMenu();
}

void AgeGateController::CloseMenu() {
  // A menu that is already closed must not pop again, or it would take a back action belonging to
  // another screen.
  if (!IsOpen()) return;
  gameObject().SetActive(false);
  ScreenKit::PopBackAction();
}

void GuardGrownUpAction(const std::string& aWhat, std::function<void()> aAction) {
  auto* gate = AgeGate::Instance();
  if (!gate) {
    engine::Log::Warning("Age gate: no gate service, \"" + aWhat + "\" not opened.");
    return;
  }
  // Priming comes before opening, so the callbacks are in place before the player can confirm or
  // cancel. The action is moved into the success listener and runs only from there.
  gate->PrimeAgeGate(
      [aWhat, action = std::move(aAction)] {
        engine::Log::Info("Success");
        if (action) action();
      },
      [aWhat] { engine::Log::Info("Failed"); }, [aWhat] { engine::Log::Info("Aborted"); });
  AgeGateController::Menu()->OpenMenu();
}
