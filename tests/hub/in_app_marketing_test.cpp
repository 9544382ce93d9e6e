// News on the hub from a real pomzee-backend process: the operators publish messages and pictures
// with the server's administration commands, and a child's app shows them on the hub in the child's
// language, with the hint only while something new waits; what the server gets wrong (a missing
// picture, a value that is not the format, a link to an address the app does not open) is refused
// with a log line while the hub goes on.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "core/age_gate.h"
#include "core/loading_controller.h"
#include "core/scene_names.h"
#include "engine/application.h"
#include "engine/files.h"
#include "engine/input.h"
#include "engine/log.h"
#include "engine/scene.h"
#include "engine/ui/label.h"
#include "hub/camera_hub_controller.h"
#include "hub/in_app_marketing_control.h"
#include "hub/title_controller.h"
#include "localization/localization_manager.h"
#include "online/playfab_manager.h"
#include "playerdata/persistent_game_data.h"
#include "services/backend/embedded_backend.h"
#include "support/app_world.h"
#include "support/backend_process.h"
#include "support/ui_driver.h"

namespace fs = std::filesystem;
using Tessaro::PlayFab::PlayFabManager;

namespace {

std::string PublishedFolder() { return std::string(POMZEE_BINARY_DIR) + "/data/content_server"; }
std::string SampleMessages() { return std::string(POMZEE_SOURCE_DIR) + "/assets/marketing/messages.json"; }

// Gives a test its own content folder, server database and device folder under one temporary root.
// The usual order is Publish, StartServer, OpenHub, OpenNews: OpenHub reads the address of the
// running server, and OpenNews taps a button that is there only when there is news. The helpers
// use ASSERT, which leaves only the helper itself, so tests wrap the calls in
// ASSERT_NO_FATAL_FAILURE to stop as well.
class InAppMarketingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The pictures come from the build's published content, so without it there is nothing to
    // test. The skip returns here with root still empty, which is why TearDown checks root before
    // deleting.
    if (!engine::Files::Exists(PublishedFolder() + "/Marketing/ocean_series.png")) GTEST_SKIP() << "no published content";
    root = engine::MakeTempDirectory("marketing");
    content = root + "/content";
    database = root + "/server.sqlite";
    device = root + "/device";
    fs::create_directories(device);
    // Works on a copy, because the administration commands add pictures to the content folder and
    // the build's own folder is shared by the tests.
    fs::copy(PublishedFolder(), content, fs::copy_options::recursive);
  }
  void TearDown() override {
    // The app goes before the server it talks to, and the folder goes last, once the server
    // process that uses the database in it has been let go.
    world.reset();
    server.reset();
    PlayFabManager::ResetForTests();
    if (!root.empty()) fs::remove_all(root);
  }

  // What an operator runs: the content folder and the messages from a file, through pomzee-backend.
  void Publish(const std::string& aMessagesFile, const std::vector<std::string>& aMore = {}) {
    // The content folder is named with each publication, and aMore goes before the messages, so
    // pictures given there stand ahead of the messages that use them. The @ in the value marks a
    // file to read rather than the text itself.
    std::vector<std::string> args{"--db", database, "--content-dir", content};
    args.insert(args.end(), aMore.begin(), aMore.end());
    args.push_back("--set-title-data");
    args.push_back("marketingMessages=@" + aMessagesFile);
    auto run = test_backend::RunBackendAdministration(args);
    ASSERT_EQ(run.exitCode, 0) << run.output;
  }
  std::string WriteFile(const std::string& aName, const std::string& aText) {
    std::string path = root + "/" + aName;
    // The stream is a temporary that closes at the end of this statement, so the text is fully
    // written before another process is given the path.
    std::ofstream(path) << aText;
    return path;
  }
  void StartServer() {
    server = std::make_unique<test_backend::BackendProcess>(database);
    ASSERT_FALSE(server->url.empty()) << "pomzee-backend did not start";
  }

  // The child opens the app on the hub (the same device each time) in aLanguage; the hub logs in and
  // the news has loaded.
  void OpenHub(SystemLanguage aLanguage) {
    // The old app must be gone before the new one is built. The assignment below would construct
    // the new AppWorld first and destroy the old one after, leaving two alive on the same device
    // folder for a moment.
    world.reset();
    PlayFabManager::ResetForTests();
    engine::TestWorld::Options options;
    // The same folder on each call, so what an earlier visit saved, such as the news already seen,
    // is found again by the next one.
    options.dataPath = device;
    world = std::make_unique<AppWorld>(options);
    GrantConsentForTests();
    PlayFabManager::Settings settings;
    settings.serverUrl = server->url;
    settings.timeoutSeconds = 5;
    PlayFabManager::Configure(settings);
    world->LoadScene(SceneNames::kTitleScreen);
    if (auto* localization = LocalizationManager::Instance()) localization->SetCurrentLanguage(aLanguage);
    ASSERT_TRUE(world->FramesUntil([] { return !LoadingController::Instance()->IsLoading; }, 300));
    control = engine::FindObjectOfType<UIInAppMarketingControl>(true);
    ASSERT_NE(control, nullptr);
    ASSERT_TRUE(world->FramesUntilWallClock([] { return PlayFabManager::IsLoggedIn(); }, 20));
    // Waits for both conditions, so that a control which reports itself finished before the
    // server's answer has arrived does not end the wait early. The limit is in real seconds
    // because the answers come from another process, whose speed has nothing to do with the number
    // of frames.
    ASSERT_TRUE(world->FramesUntilWallClock([&] { return control->LoadingFinished() && PlayFabManager::titleDataCache.count("marketingMessages"); }, 20))
        << "the news never finished loading";
    world->Frames(2);
    // The gift would otherwise lie over the hub and get in the way of the taps that follow.
    ASSERT_TRUE(UiDriver(*world).TakeDailyGiftIfShown());
  }
  void OpenNews() {
    ASSERT_TRUE(UiDriver(*world).Tap("Messages"));
    ASSERT_TRUE(world->FramesUntil([&] { return control->IsMenuShown(); }, 30));
    // Some further frames let the panel settle after the menu first reports itself shown.
    world->Frames(20);
  }
  // The text a card shows, by card and label name.
  static std::string CardText(const std::string& aMessageId, const char* aLabel) {
    // A missing card or label comes back as a marker text instead of a null pointer, so a failed
    // comparison prints which of the two was not found. The label may be a path below the card, as
    // in "Message Button/Label".
    auto* card = engine::GameObject::Find("Marketing Card " + aMessageId);
    if (!card) return "<no card>";
    auto* label = card->transform.Find(aLabel);
    auto* text = label ? label->gameObject().GetComponent<engine::ui::Label>() : nullptr;
    return text ? text->text : "<no label>";
  }
  static MarketingMessage* Card(const std::string& aMessageId) {
    auto* card = engine::GameObject::Find("Marketing Card " + aMessageId);
    return card ? card->GetComponent<MarketingMessage>() : nullptr;
  }
  // Returns a copy, so a list taken earlier does not change with the game data; tests call this
  // again after a step that may add to it.
  std::vector<std::string> Viewed() const { return PersistentGameData::Instance()->viewedMarketingMessages; }

  std::string root, content, database, device;
  std::unique_ptr<test_backend::BackendProcess> server;
  std::unique_ptr<AppWorld> world;
  UIInAppMarketingControl* control = nullptr;
};

TEST_F(InAppMarketingTest, TheSeriesNewsShowsInTheChildsLanguageAndIsHintedOnlyUntilSeen) {
  ASSERT_NO_FATAL_FAILURE(Publish(SampleMessages()));
  ASSERT_NO_FATAL_FAILURE(StartServer());

  ASSERT_NO_FATAL_FAILURE(OpenHub(SystemLanguage::Spanish));
  EXPECT_TRUE(UiDriver::IsShown("Messages"));
  EXPECT_TRUE(control->HintShown()) << "new news waits: the button hints";
  EXPECT_TRUE(UiDriver::IsShown("Messages Hint"));
  ASSERT_NO_FATAL_FAILURE(OpenNews());
  // Opening the panel is enough to clear the hint; no card has to be tapped.
  EXPECT_FALSE(control->HintShown());
  EXPECT_TRUE(UiDriver::IsShown("Marketing Panel"));
  EXPECT_FALSE(UiDriver::IsShown("Marketing Error"));
  EXPECT_FALSE(UiDriver::IsShown("Marketing Loading"));
  EXPECT_EQ(CardText("series_ocean_2026", "Message Title"), "¡Llegó Bajo el Mar!");
  EXPECT_EQ(CardText("series_space_2026", "Message Title"), "¡Despega al Espacio!");
  for (const char* id : {"series_ocean_2026", "series_space_2026"}) {
    auto* card = Card(id);
    ASSERT_NE(card, nullptr) << id;
    EXPECT_TRUE(card->PictureShown()) << id << ": its picture came from the content storage";
  }
  // The ocean news links to its page, the space news has no button.
  EXPECT_TRUE(Card("series_ocean_2026")->HasButton());
  EXPECT_FALSE(Card("series_space_2026")->HasButton());
  EXPECT_EQ(CardText("series_ocean_2026", "Message Button/Label"), "Saber más");
  // Changing the language changes the news with the rest of the screen.
  LocalizationManager::Instance()->SetCurrentLanguage(SystemLanguage::English);
  // The panel stays open and nothing is reloaded in between: the card looked up again under the
  // same id must already show the English title.
  EXPECT_EQ(CardText("series_ocean_2026", "Message Title"), "Under the Sea is here!");
  auto viewed = Viewed();
  EXPECT_NE(std::find(viewed.begin(), viewed.end(), "series_ocean_2026"), viewed.end());
  EXPECT_NE(std::find(viewed.begin(), viewed.end(), "series_space_2026"), viewed.end());

  // The link goes through the age gate: a child's answer opens nothing, a grown-up's opens the page.
  const auto openedBefore = engine::Application::OpenedUrls().size();
  UiDriver ui(*world);
  {
    // The capture lasts for this block only, so both lines are known to come from the refused
    // attempt and not from the successful one after it.
    engine::ScopedLogCapture capture;
    ASSERT_TRUE(ui.Tap("Message Button"));
    EXPECT_TRUE(capture.Contains("[Marketing Message] - Attempting to open URL: https://pomzee.example.com/series/under-the-sea"));
    ASSERT_TRUE(ui.AnswerAgeGate(false));
    world->Frames(5);
    EXPECT_TRUE(capture.Contains("[Marketing Message] - Aported attempt to open URL."));
  }
  EXPECT_EQ(engine::Application::OpenedUrls().size(), openedBefore);
  ASSERT_TRUE(ui.Tap("Message Button"));
  ASSERT_TRUE(ui.AnswerAgeGate(true));
  world->Frames(5);
  // An ASSERT, because the next line reads the last element of the list, which must not be empty.
  // Comparing with the count from before also shows that the page was opened once and not twice.
  ASSERT_EQ(engine::Application::OpenedUrls().size(), openedBefore + 1);
  EXPECT_EQ(engine::Application::OpenedUrls().back(), "https://pomzee.example.com/series/under-the-sea");

  // The panel stops the town scrolling while open, and closing lets it scroll again.
  auto* camera = engine::FindObjectOfType<CameraHubController>();
  ASSERT_NE(camera, nullptr);
  EXPECT_FALSE(camera->isScrollEnabled);
  ASSERT_TRUE(ui.Tap("Close Marketing"));
  world->Frames(20);
  EXPECT_FALSE(control->IsMenuShown());
  EXPECT_FALSE(UiDriver::IsShown("Marketing Panel"));
  EXPECT_TRUE(camera->isScrollEnabled);
  // Saves at once, since OpenHub destroys this app and the next one reads what was seen from the
  // device folder. Without it the news could be hinted again.
  PersistentGameData::Instance()->Save();

  // The next visit: the same news, already seen, is not hinted again; it can still be read.
  ASSERT_NO_FATAL_FAILURE(OpenHub(SystemLanguage::Portuguese));
  EXPECT_TRUE(UiDriver::IsShown("Messages"));
  EXPECT_FALSE(control->HintShown());
  EXPECT_FALSE(UiDriver::IsShown("Messages Hint"));
  ASSERT_NO_FATAL_FAILURE(OpenNews());
  EXPECT_EQ(CardText("series_space_2026", "Message Title"), "Decole para o Espaço!");

  // A new message published later is hinted on the next visit; one without Portuguese shows in
  // English, with the line the operators look for.
  std::string later = R"({"messages":[
    {"id":"series_ocean_2026","imageId":"ocean_series","text":[{"languageCode":"en","title":"Under the Sea is here!","body":"b","button":"More"}]},
    {"id":"party_2027","imageId":"space_series","text":[
      {"languageCode":"en","title":"Party time!","body":"A new year party in the town.","button":""},
      {"languageCode":"es","title":"¡Fiesta!","body":"Una fiesta en el pueblo.","button":""}]}]})";
  // Published while the server is still running, so the new list must reach the app without a
  // restart. The ocean message was seen before and the space message is gone, which leaves
  // party_2027 as the only possible reason for the hint.
  ASSERT_NO_FATAL_FAILURE(Publish(WriteFile("later.json", later)));
  // Starts before the hub opens, because the cards may be prepared, and the missing language
  // logged, before the panel is opened.
  engine::ScopedLogCapture capture;
  ASSERT_NO_FATAL_FAILURE(OpenHub(SystemLanguage::Portuguese));
  EXPECT_TRUE(control->HintShown());
  ASSERT_NO_FATAL_FAILURE(OpenNews());
  EXPECT_EQ(CardText("party_2027", "Message Title"), "Party time!");
  EXPECT_TRUE(capture.Contains(engine::LogType::Error,
                               "[Marketing Message] - No localization available for message 'party_2027'. Provide "
                               "localization for the language 'pt'. Defaulting to English."));
}

// Follows seven messages through the stages at which one can drop out. Two are left out when the
// list is read, which leaves five; two more fail on their pictures, which leaves three cards; and
// two of those three show without a button because their link is refused. The counts checked below
// follow from this, so a message added to the list changes them too.
TEST_F(InAppMarketingTest, WhatTheServerGetsWrongIsRefusedWithALineAndTheHubGoesOn) {
  // A published picture of its own, put into the content storage with the administration command.
  std::string picture = root + "/party.png";
  // A real picture under a new name, so it decodes, while the name exists only in this test's
  // content folder.
  fs::copy_file(PublishedFolder() + "/Marketing/space_series.png", picture);
  std::string messages = R"json({"messages":[
    {"id":"good","imageId":"party","text":[{"languageCode":"en","title":"Good news","body":"b","button":"Go"}],
     "messageButtonCommand":"url https://pomzee.example.com/party"},
    {"id":"no_picture","imageId":"never_published","text":[{"languageCode":"en","title":"Lost","body":"b","button":""}]},
    {"id":"not_a_picture","imageId":"not_a_picture","text":[{"languageCode":"en","title":"Page","body":"b","button":""}]},
    {"id":"elsewhere","imageId":"ocean_series","text":[{"languageCode":"en","title":"Away","body":"b","button":"Go"}],
     "messageButtonCommand":"url https://evil.example.net/prize"},
    {"id":"script","imageId":"ocean_series","text":[{"languageCode":"en","title":"Script","body":"b","button":"Go"}],
     "messageButtonCommand":"url javascript:alert(1)"},
    {"id":"escape","imageId":"../../title_data","text":[{"languageCode":"en","title":"Escape","body":"b","button":""}]},
    {"id":"","imageId":"ocean_series","text":[{"languageCode":"en","title":"Nameless","body":"b","button":""}]}]})json";
  // The name ends in .png but the content is a web page: the file can be fetched, and the failure
  // comes only when it is decoded.
  std::string notAPicture = WriteFile("not_a_picture.png", "<html>Not found</html>");
  ASSERT_NO_FATAL_FAILURE(Publish(WriteFile("messages.json", messages),
                                  {"--put-content", "Marketing/party.png=" + picture, "--put-content",
                                   "Marketing/not_a_picture.png=" + notAPicture}));
  ASSERT_NO_FATAL_FAILURE(StartServer());

  engine::ScopedLogCapture capture;
  ASSERT_NO_FATAL_FAILURE(OpenHub(SystemLanguage::English));
  ASSERT_TRUE(control->data);
  EXPECT_EQ(control->data->messages.size(), 5u) << "the message without an id and the one escaping the folder are left out";
  // The index counts from 0, so the seventh and last message of the list is number 6.
  EXPECT_TRUE(capture.Contains("Message 6 has no id"));
  EXPECT_TRUE(capture.Contains("names the picture '../../title_data', which is not a plain picture name"));
  EXPECT_TRUE(capture.Contains("[In App Marketing Controller] - Message 'no_picture' failed to initialize."));
  EXPECT_TRUE(capture.Contains("Failed to decode texture 'not_a_picture'"));
  EXPECT_TRUE(capture.Contains("[In App Marketing Controller] - Message 'not_a_picture' failed to initialize."));
  EXPECT_TRUE(capture.Contains("Message 'elsewhere' links to an address the app does not open (the host is not on the allow-list)"));
  EXPECT_TRUE(capture.Contains("Message 'script' links to an address the app does not open (only https addresses are opened)"));

  ASSERT_NO_FATAL_FAILURE(OpenNews());
  // The error sign and the good cards are shown together: one failed picture does not hide the
  // rest of the news.
  EXPECT_TRUE(UiDriver::IsShown("Marketing Error")) << "some news could not be loaded";
  EXPECT_EQ(Card("no_picture"), nullptr);
  EXPECT_EQ(Card("not_a_picture"), nullptr);
  ASSERT_NE(Card("good"), nullptr);
  EXPECT_TRUE(Card("good")->HasButton());
  for (const char* id : {"elsewhere", "script"}) {
    ASSERT_NE(Card(id), nullptr) << id;
    EXPECT_FALSE(Card(id)->HasButton()) << id << ": an address the app does not open has no button";
  }
  auto viewed = Viewed();
  // An id counts as seen only after its card was shown, so a message whose picture is missing now
  // can still be hinted once the picture is there.
  EXPECT_EQ(std::count(viewed.begin(), viewed.end(), "no_picture"), 0) << "a message that never showed is not seen";
  EXPECT_EQ(std::count(viewed.begin(), viewed.end(), "good"), 1);

  // Opening the news again retries; a retry started while the first is still loading drops the
  // first run's answers, so nothing counts twice.
  ASSERT_TRUE(UiDriver(*world).Tap("Close Marketing"));
  world->Frames(20);
  const int runBefore = control->CurrentRun();
  ASSERT_NO_FATAL_FAILURE(OpenNews());
  control->Initialize();
  // Opening the panel starts one run and the direct call to Initialize a second: from run 1, for
  // example, the count goes to 3. This confirms that two runs really followed each other before
  // the totals below are checked.
  EXPECT_EQ(control->CurrentRun(), runBefore + 2);
  ASSERT_TRUE(world->FramesUntilWallClock([&] { return control->LoadingFinished(); }, 20));
  world->Frames(10);
  // Five attempts, one for each message that was kept. Had the answers of the dropped run been
  // counted too, there could be up to ten.
  EXPECT_EQ(control->messageInitializationAttempts, 5);
  EXPECT_EQ(control->messages.size(), 3u);
  // Counts the cards in the scene itself, since the control's own list would not reveal cards left
  // behind by an earlier run. Objects already marked as destroyed are passed over.
  int cards = 0;
  for (auto* object : engine::AllObjects())
    if (object->GetComponent<MarketingMessage>() && !object->IsDestroyed()) ++cards;
  EXPECT_EQ(cards, 3);
  viewed = Viewed();
  // Showing the same message again must not enter its id a second time.
  EXPECT_EQ(std::count(viewed.begin(), viewed.end(), "good"), 1);

  // The hub goes on: the news closes with the back key and a building still opens.
  engine::Input::InjectKeyPress(engine::KeyCode::Escape);
  world->Frames(20);
  EXPECT_FALSE(control->IsMenuShown());
  ASSERT_TRUE(UiDriver(*world).Tap("MyMovies"));
  // Waiting until loading begins is enough to show that the tap reached the building; the scene
  // behind it is not needed here.
  EXPECT_TRUE(world->FramesUntil([] { return LoadingController::Instance()->IsLoading; }, 60));
}

// The server starts with nothing published and keeps running while the stored value is replaced
// for each case, so each new visit of the app must fetch the value afresh.
TEST_F(InAppMarketingTest, AValueThatIsNotTheFormatOrAnEmptyListShowsNoButton) {
  ASSERT_NO_FATAL_FAILURE(StartServer());
  struct Case {
    const char* value;
    const char* line;
  };
  // The first two values are broken in different ways and must log their own line. The empty list
  // is a proper value that simply holds no news, so its line is null and no error is looked for.
  const Case cases[] = {
      {"{\"messages\": \"soon\"}", "\"messages\" that is not an array"},
      {"this is not json", "is not a JSON object"},
      {"{\"messages\": []}", nullptr},
  };
  for (const auto& c : cases) {
    // The administration command refuses such values, so these are put into the database directly.
    {
      // Opened in a block of its own, so this second connection to the database is closed again
      // before the app asks the server for the value.
      auto backend = services::backend::EmbeddedBackend::Open(database);
      ASSERT_TRUE(backend);
      ASSERT_TRUE(backend->store().SetTitleData("marketingMessages", c.value));
    }
    engine::ScopedLogCapture capture;
    ASSERT_NO_FATAL_FAILURE(OpenHub(SystemLanguage::English));
    EXPECT_FALSE(UiDriver::IsShown("Messages")) << c.value;
    EXPECT_FALSE(control->HintShown()) << c.value;
    if (c.line) {
      EXPECT_TRUE(capture.Contains(engine::LogType::Error, c.line)) << c.value;
      EXPECT_TRUE(capture.Contains("the hub goes on without them")) << c.value;
    }
    // The gallery button stands for the rest of the hub, which must be there whatever became of
    // the news.
    EXPECT_TRUE(UiDriver::IsShown("Gallery")) << "the hub is there";
  }
  // The same broken text as in the second case, this time through the command, which must refuse
  // it with exit code 1 and say why.
  auto refused = test_backend::RunBackendAdministration(
      {"--db", database, "--set-title-data", "marketingMessages=@" + WriteFile("bad.json", "this is not json")});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.output.find("The marketingMessages value is refused"), std::string::npos) << refused.output;
}

// No server runs here: the commands work on the database and the content folder directly. The
// refusals come first and a command that succeeds comes last, so the stored value checked at the
// end can only come from that one.
TEST_F(InAppMarketingTest, TheAdministrationCommandsRefuseWhatTheAppCouldNotUse) {
  // Not a real picture, and the successful command below still accepts it: the command stores the
  // bytes under their key without decoding them.
  std::string picture = WriteFile("picture.png", "bytes");
  // No content folder yet: nowhere to put a picture.
  auto early = test_backend::RunBackendAdministration({"--db", database, "--put-content", "Marketing/a.png=" + picture});
  EXPECT_EQ(early.exitCode, 1);
  EXPECT_NE(early.output.find("there is no content folder"), std::string::npos) << early.output;
  struct Case {
    std::vector<std::string> arguments;
    const char* output;
  };
  // Keys that climb out of the folder or start at the root are refused, as are files that cannot
  // be read. The last file holds 2 << 20 = 2,097,152 spaces, and the expected text shows that it
  // is turned away for its size and not for its content.
  const Case cases[] = {
      {{"--put-content", "../outside.png=" + picture}, "is not a content key"},
      {{"--put-content", "/etc/outside.png=" + picture}, "is not a content key"},
      {{"--put-content", "Marketing/a.png=" + root + "/missing.png"}, "cannot read"},
      {{"--set-title-data", "marketingMessages=@" + root + "/missing.json"}, "Cannot read the title-data file"},
      {{"--set-title-data", "marketingMessages=@" + WriteFile("huge.json", std::string(2 << 20, ' '))}, "is bigger than"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"--db", database, "--content-dir", content};
    args.insert(args.end(), c.arguments.begin(), c.arguments.end());
    auto run = test_backend::RunBackendAdministration(args);
    EXPECT_EQ(run.exitCode, 1) << c.arguments.back();
    EXPECT_NE(run.output.find(c.output), std::string::npos) << run.output;
  }
  // The content folder lies directly in root, so "../outside.png" would have landed beside it. An
  // exit code of 1 alone would not prove that nothing was written.
  EXPECT_FALSE(fs::exists(fs::path(content).parent_path() / "outside.png"));
  // A sound command publishes the picture and names the messages' problems without refusing them.
  std::string messages = WriteFile("m.json", R"({"messages":[
    {"id":"a","imageId":"a","text":[{"languageCode":"es","title":"Hola"}]},
    {"id":"b","imageId":"unpublished","text":[{"languageCode":"en","title":"Hi"}]},
    {"id":"c","imageId":"../c","text":[{"languageCode":"en","title":"Hi"}]}]})");
  // One command publishes the picture of message a and sets three messages, each with a different
  // problem. Message a lacks English and b lacks its picture, but both still count; c names a path
  // instead of a plain picture name and is left out, hence the 2 messages to show.
  auto run = test_backend::RunBackendAdministration({"--db", database, "--content-dir", content, "--put-content",
                                                     "Marketing/a.png=" + picture, "--set-title-data",
                                                     "marketingMessages=@" + messages});
  ASSERT_EQ(run.exitCode, 0) << run.output;
  EXPECT_TRUE(fs::exists(content + "/Marketing/a.png"));
  EXPECT_NE(run.output.find("message 'a' has no English text"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("the picture Marketing/unpublished.png of message 'b' is not in the content storage"),
            std::string::npos) << run.output;
  EXPECT_NE(run.output.find("Message 'c' names the picture '../c'"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("2 marketing message(s) to show."), std::string::npos) << run.output;
  auto backend = services::backend::EmbeddedBackend::Open(database);
  ASSERT_TRUE(backend);
  // Reads the database back, because the output only tells what the command reported, not that the
  // value was stored.
  EXPECT_EQ(backend->store().GetTitleData({"marketingMessages"}).count("marketingMessages"), 1u);
}

}  // namespace
