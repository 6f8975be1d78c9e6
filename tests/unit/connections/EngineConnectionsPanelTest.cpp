// The connections panel's rules over a fake window in virtual time: the list and its
// heights, the default star, editing and saving, the operation with its confirmation,
// cancellation and closing, and language changes.
#include "connections/EngineConnectionsPanel.h"

#include <gtest/gtest.h>

#include <set>

#include "base/Uuid.h"
#include "base/VirtualEventLoop.h"
#include "connections/ConnectionError.h"
#include "fakes/FakeConnectionWindow.h"
#include "fakes/FakeUserDefaults.h"
#include "platform/UrlLoadingError.h"
#include "texts/LocalizedText.h"

using namespace pellora;
using namespace std::chrono_literals;

namespace {

std::string connectionText(std::size_t index) { return localizedText(TextTable::connection, index); }
std::string panelText(std::size_t index) { return localizedText(TextTable::connectionPanel, index); }
std::string editorText(std::size_t index) { return localizedText(TextTable::connectionEditor, index); }

class EngineConnectionsPanelTest : public ::testing::Test {
protected:
    EngineConnectionsPanelTest() {
        EngineConnectionsPanel::Callbacks callbacks;
        callbacks.verify = [this](std::string origin) -> Task<DesktopHandshake> {
            verified.push_back(origin);
            co_await sleepFor(verifyTakes);
            if (verifyFails) throw ConnectionError::incompatible();
            if (transportFailure) throw UrlLoadingError(*transportFailure);
            co_return DesktopHandshake{"pellora", "1", 1, {"browser.v1"}};
        };
        callbacks.connectAction = [this](std::optional<EngineConnection> connection,
                                         std::optional<DesktopHandshake> handshake) -> Task<bool> {
            connects.emplace_back(connection, handshake);
            co_await sleepFor(connectTakes);
            co_return connectAnswer;
        };
        callbacks.shouldConfirm = [this] { return confirm; };
        callbacks.currentConnection = [this] { return current; };
        callbacks.isInUse = [this](const std::string& id) { return inUse.count(id) > 0; };
        callbacks.didRename = [this](const EngineConnection& connection) { renamed.push_back(connection); };
        panel = EngineConnectionsPanel::create(store, true, callbacks, window);
    }

    EngineConnection save(const std::string& name, const std::string& origin) {
        return store.upsert(EngineConnection{makeUuidString(), name, origin, std::nullopt});
    }
    const ConnectionRowContent& row(int tag) const {
        for (const auto& shown : window->content.rows)
            if (shown.tag == tag) return shown;
        throw std::out_of_range("no row " + std::to_string(tag));
    }
    void run(Duration time = 0s) {
        loop.runUntilIdle();
        loop.advance(time);
        loop.runUntilIdle();
    }
    void submitEditor(const std::string& name, const std::string& address) {
        window->name = name;
        window->typeAddress(address);
        window->delegate().submitEditor();
        run();
    }

    VirtualEventLoop loop;
    MainLoopScope loopScope{loop};
    FakeUserDefaults defaults;
    StandardUserDefaultsScope standard{defaults};
    EngineConnectionStore store{defaults};
    std::shared_ptr<FakeConnectionWindow> window = std::make_shared<FakeConnectionWindow>();
    std::shared_ptr<EngineConnectionsPanel> panel;

    Duration verifyTakes = 0s;
    bool verifyFails = false;
    std::optional<HttpTransportError> transportFailure;
    Duration connectTakes = 0s;
    bool connectAnswer = true;
    bool confirm = false;
    std::optional<EngineConnection> current;
    std::set<std::string> inUse;
    std::vector<std::string> verified;
    std::vector<std::pair<std::optional<EngineConnection>, std::optional<DesktopHandshake>>> connects;
    std::vector<EngineConnection> renamed;
};

TEST_F(EngineConnectionsPanelTest, ListAndWindowHeightsStopGrowingAtFourRows) {
    struct Case {
        int saved;
        double list;
        double content;
    };
    for (const Case c : {Case{0, 52, 148}, Case{2, 2 * 58 + 52, 2 * 58 + 148}, Case{6, 4 * 58 + 52, 4 * 58 + 148}}) {
        while (static_cast<int>(store.state().connections.size()) < c.saved)
            save("e" + std::to_string(store.state().connections.size()), "https://e" + std::to_string(store.state().connections.size()) + ".example");
        panel->show(true);
        EXPECT_EQ(window->content.listHeight, c.list) << c.saved;
        EXPECT_EQ(window->content.contentSize, (Size{460, c.content})) << c.saved;
        ASSERT_EQ(window->content.rows.size(), static_cast<std::size_t>(c.saved) + 1);
        EXPECT_TRUE(window->content.rows[0].local);
        EXPECT_EQ(window->content.rows.back().tag, c.saved);
    }
    panel->addConnection();
    EXPECT_EQ(window->content.contentSize, (Size{460, 430}));
    EXPECT_EQ(window->content.title, connectionText(2));
}

TEST_F(EngineConnectionsPanelTest, RowsShowCurrentDefaultAndInsecureBadges) {
    auto office = save("Office", "http://10.0.0.5:8080");
    auto lab = save("Lab", "https://lab.example");
    store.state().defaultID = lab.id;
    store.remove(lab.id);  // the default was removed: the local Engine is the default again
    current = office;
    inUse = {office.id};
    panel->show(false);

    EXPECT_TRUE(row(0).isDefault);
    EXPECT_EQ(row(0).name, connectionText(1));
    EXPECT_EQ(row(0).subtitle, connectionText(20));
    EXPECT_FALSE(row(0).hasActions);
    EXPECT_FALSE(row(1).isDefault);
    EXPECT_EQ(row(1).defaultToolTip, panelText(4));
    EXPECT_EQ(row(1).insecureBadge, localizedText(TextTable::connectionSecurity, 1));
    EXPECT_EQ(row(1).currentBadge, editorText(0));
    EXPECT_EQ(row(1).accessibilityLabel, "Office " + editorText(0) + ", http://10.0.0.5:8080");
    EXPECT_FALSE(row(1).removeEnabled);

    // Nothing happens to a connection in use, and the star follows makeDefault.
    panel->removeConnection(0);
    EXPECT_EQ(store.state().connections.size(), 1u);
    panel->makeDefault(1);
    EXPECT_EQ(store.state().defaultID, office.id);
    EXPECT_TRUE(row(1).isDefault);
    EXPECT_EQ(row(1).defaultToolTip, panelText(3));
    panel->makeDefault(7);  // out of range: ignored
    EXPECT_EQ(store.state().defaultID, office.id);
}

TEST_F(EngineConnectionsPanelTest, EditingAConnectionInUseRenamesItButNeverChangesItsAddress) {
    auto office = save("Office", "https://office.example");
    inUse = {office.id};
    panel->editConnection(0);
    ASSERT_TRUE(window->content.editor);
    EXPECT_FALSE(window->content.editor->addressEnabled);
    EXPECT_FALSE(window->isControlEnabled("connection-address"));
    EXPECT_EQ(window->content.editor->help, panelText(1));

    submitEditor("Office 2", "https://elsewhere.example");
    EXPECT_EQ(window->feedback, panelText(1));
    EXPECT_EQ(window->feedbackStyle, FeedbackStyle::error);
    EXPECT_TRUE(verified.empty());

    submitEditor("Office 2", "https://office.example/");
    ASSERT_EQ(renamed.size(), 1u);
    EXPECT_EQ(renamed[0].id, office.id);
    EXPECT_EQ(renamed[0].name, "Office 2");
    EXPECT_EQ(store.state().connections.at(0).name, "Office 2");
    EXPECT_FALSE(window->content.editor);  // back to the list
    EXPECT_TRUE(connects.empty());         // saving never switches
}

TEST_F(EngineConnectionsPanelTest, ChangingTheAddressGivesANewIdAndTheDefaultFollows) {
    auto office = save("Office", "https://office.example");
    auto lab = save("Lab", "https://lab.example");
    store.state().defaultID = office.id;
    store.save();
    panel->editConnection(0);
    submitEditor("Office", "https://new-office.example");

    ASSERT_EQ(store.state().connections.size(), 2u);
    EXPECT_EQ(store.state().connections[0].id, lab.id);
    const auto& moved = store.state().connections[1];
    EXPECT_NE(moved.id, office.id);
    EXPECT_EQ(moved.origin, "https://new-office.example");
    EXPECT_EQ(store.state().defaultID, moved.id);
    EXPECT_EQ(verified, std::vector<std::string>{"https://new-office.example"});
    ASSERT_EQ(renamed.size(), 1u);
    EXPECT_EQ(renamed[0].id, moved.id);
}

TEST_F(EngineConnectionsPanelTest, SubmittedAddressesAndNamesAreCheckedBeforeVerifying) {
    save("Office", "https://office.example");
    struct Case {
        const char* name;
        const char* address;
        std::string feedback;
    };
    const Case refused[] = {
        {"", "ftp://office.example", connectionText(9)},
        {"", "https://user@office.example", connectionText(9)},
        {"", "https://office.example/path", connectionText(9)},
        {"x", " HTTPS://Office.Example:443/ ", editorText(3)},
    };
    for (const auto& c : refused) {
        panel->addConnection();
        submitEditor(c.name, c.address);
        EXPECT_EQ(window->feedback, c.feedback) << c.address;
        EXPECT_EQ(window->feedbackStyle, FeedbackStyle::error);
    }
    EXPECT_TRUE(verified.empty());

    const std::string longName(150, 'n');
    panel->addConnection();
    submitEditor("  " + longName + "\n", "https://lab.example");
    ASSERT_EQ(connects.size(), 1u);
    EXPECT_EQ(connects[0].first->name, std::string(100, 'n'));
    EXPECT_EQ(connects[0].second->capabilities, std::vector<std::string>{"browser.v1"});

    panel->addConnection();
    submitEditor(" ", "http://[::1]:8080");
    ASSERT_EQ(connects.size(), 2u);
    EXPECT_EQ(connects[1].first->name, "::1");

    // The cut falls between characters: 99 letters and a family of three joined by ZWJs.
    const std::string family = "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";
    panel->addConnection();
    submitEditor(std::string(99, 'n') + family + family, "https://family.example");
    ASSERT_EQ(connects.size(), 3u);
    EXPECT_EQ(connects[2].first->name, std::string(99, 'n') + family);
}

TEST_F(EngineConnectionsPanelTest, TheInsecureWarningFollowsEveryEditOfTheAddress) {
    panel->addConnection();
    for (auto [address, warned] : {std::pair{"https://a.example", false}, {"  HTTP://a.example", true},
                                   {"http:/", false}, {"http://", true}, {"", false}}) {
        window->typeAddress(address);
        EXPECT_EQ(window->insecureWarningVisible, warned) << address;
    }
}

TEST_F(EngineConnectionsPanelTest, CancelDuringVerificationStopsItAndRestoresTheControls) {
    save("Office", "https://office.example");
    panel->addConnection();
    inUse = {};
    verifyTakes = 5s;
    window->name = "Lab";
    window->typeAddress("https://lab.example");
    window->delegate().submitEditor();
    run(1s);
    EXPECT_FALSE(panel->isIdle());
    EXPECT_FALSE(window->isControlEnabled("connection-submit"));
    EXPECT_FALSE(window->isControlEnabled("connection-name"));
    EXPECT_TRUE(window->isControlEnabled("connection-cancel"));
    EXPECT_EQ(window->feedback, "Lab: " + connectionText(8));

    window->delegate().cancel();
    run(10s);
    EXPECT_TRUE(panel->isIdle());
    EXPECT_TRUE(connects.empty());
    EXPECT_FALSE(window->content.editor);  // cancelling the editor returns to the list
    EXPECT_TRUE(window->isControlEnabled("connection-add"));
    EXPECT_EQ(store.state().connections.size(), 1u);
}

TEST_F(EngineConnectionsPanelTest, CancelAndCloseAreRefusedWhileTheSwitchRuns) {
    auto office = save("Office", "https://office.example");
    panel->show(true);
    connectTakes = 5s;
    panel->selectConnection(1);
    run(1s);
    ASSERT_EQ(connects.size(), 1u);
    EXPECT_FALSE(window->isControlEnabled("connection-cancel"));
    window->delegate().cancel();
    EXPECT_FALSE(window->clickClose());
    EXPECT_TRUE(window->visible);

    run(5s);
    EXPECT_FALSE(window->visible);  // switched: the panel goes away
    EXPECT_TRUE(panel->isIdle());
    EXPECT_EQ(connects[0].first->id, office.id);
}

TEST_F(EngineConnectionsPanelTest, SwitchingAsksFirstWhenTheWindowHasAnEnginePage) {
    auto office = save("Office", "https://office.example");
    confirm = true;
    panel->show(true);
    panel->selectConnection(1);
    run();
    ASSERT_TRUE(window->sheet);
    EXPECT_EQ(window->sheet->messageText, connectionText(12));
    EXPECT_EQ(window->sheet->informativeText, panelText(0));
    EXPECT_EQ(window->sheet->buttons, (std::vector<std::string>{connectionText(7), connectionText(14)}));
    window->endSheet(0);
    run();
    EXPECT_TRUE(connects.empty());
    EXPECT_TRUE(panel->isIdle());
    EXPECT_TRUE(window->feedback.empty());

    // Closing the window while it asks answers the sheet as Cancel.
    panel->selectConnection(1);
    run();
    ASSERT_TRUE(window->sheet);
    EXPECT_TRUE(window->clickClose());
    run();
    EXPECT_TRUE(connects.empty());

    current = office;
    panel->show(true);
    panel->selectConnection(0);  // the local Engine: nothing to verify
    run();
    window->endSheet(1);
    run();
    ASSERT_EQ(connects.size(), 1u);
    EXPECT_FALSE(connects[0].first);
    EXPECT_FALSE(connects[0].second);
}

TEST_F(EngineConnectionsPanelTest, FailuresShowInRedAndLeaveThePanelUsable) {
    save("Office", "https://office.example");
    panel->show(true);
    verifyFails = true;
    panel->selectConnection(1);
    run();
    EXPECT_EQ(window->feedback, connectionText(11));
    EXPECT_EQ(window->feedbackStyle, FeedbackStyle::error);
    EXPECT_TRUE(connects.empty());

    verifyFails = false;
    connectAnswer = false;
    panel->selectConnection(1);
    run();
    EXPECT_EQ(window->feedback, connectionText(15));
    EXPECT_TRUE(window->visible);
    EXPECT_TRUE(panel->isIdle());
    EXPECT_TRUE(window->isControlEnabled("connection-add"));
}

// The loader's own descriptions are English; the panel says each failure in the desktop
// language and names the host the address points at.
TEST_F(EngineConnectionsPanelTest, TransportFailuresReadInTheDesktopLanguage) {
    save("Office", "https://office.example:8443");
    panel->show(true);
    defaults.setString("pellora.desktop.locale", "de");
    auto de = [](std::size_t index) { return localizedText(TextTable::connection, index, "de"); };
    auto naming = [](std::string text) { return text.replace(text.find("%host%"), 6, "office.example"); };
    struct Case {
        int code;
        std::string expected;
    };
    const Case cases[] = {
        {HttpTransportError::cannotConnectToHost, de(23)},
        {HttpTransportError::timedOut, de(21)},
        {HttpTransportError::serverCertificateHasUnknownRoot, de(28) + " " + naming(de(30))},
        {HttpTransportError::clientCertificateRequired, naming(de(32))},
        {-1, de(24)},  // a code without its own text
    };
    for (const auto& c : cases) {
        transportFailure = HttpTransportError{c.code, "Could not connect to the server."};
        panel->selectConnection(1);
        run();
        EXPECT_EQ(window->feedback, c.expected) << c.code;
        EXPECT_EQ(window->feedbackStyle, FeedbackStyle::error);
        EXPECT_TRUE(panel->isIdle());
    }
    EXPECT_TRUE(connects.empty());
}

// Disabling the controls takes the keyboard focus away; it goes back where it was when
// they are enabled again, so Return in the address field submits the corrected address.
TEST_F(EngineConnectionsPanelTest, FocusReturnsWhereItWasWhenTheControlsComeBack) {
    panel->addConnection();
    window->focusControl("connection-address");
    verifyTakes = 2s;
    verifyFails = true;
    window->typeAddress("https://lab.example");
    window->delegate().submitEditor();
    run(1s);
    EXPECT_EQ(window->focused, std::nullopt);  // its field is disabled
    run(2s);
    EXPECT_FALSE(panel->operationID);
    EXPECT_TRUE(window->isControlEnabled("connection-address"));
    EXPECT_EQ(window->focused, "connection-address");
}

TEST_F(EngineConnectionsPanelTest, ChoosingTheCurrentEngineOnlyClosesThePanel) {
    panel->show(true);
    panel->selectConnection(0);  // no current connection: the local Engine is current
    run();
    EXPECT_FALSE(window->visible);
    EXPECT_TRUE(connects.empty());
}

TEST_F(EngineConnectionsPanelTest, ALanguageChangeRebuildsTheIdleListAndUpdatesTheEditorInPlace) {
    save("Office", "https://office.example");
    panel->show(true);
    const int rebuilds = window->rebuilds;
    defaults.setString("pellora.desktop.locale", "de");
    NotificationCenter::defaultCenter().post("PelloraConnectionLanguageDidChange");
    EXPECT_EQ(window->rebuilds, rebuilds + 1);
    EXPECT_EQ(row(0).name, localizedText(TextTable::connection, 1, "de"));

    panel->addConnection();
    window->name = "typed";
    NotificationCenter::defaultCenter().post("PelloraConnectionLanguageDidChange");
    EXPECT_EQ(window->rebuilds, rebuilds + 2);  // only the editor's own build
    EXPECT_EQ(window->relocalizations, 1);
    EXPECT_EQ(window->name, "typed");
}

}  // namespace
