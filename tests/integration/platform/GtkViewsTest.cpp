/*
 * Exercises the GTK views made by GtkViewFactory against real widgets, reaching each view's
 * GtkWidget through GtkView::of and checking it with GTK and ATK queries instead of the views' own
 * getters. Each test builds widgets through the fixture's factory after SetUp has run the display
 * check. The tests cover how containers own their children, hidden state surviving a window being
 * shown, button actions and accessible names, and symbol images falling back when no icon is
 * found.
 */
#include <gtest/gtest.h>

#include "integration/platform/GtkTestEnvironment.h"
#include "platform/linux/gtk/GtkApplicationPort.h"
#include "platform/linux/gtk/GtkContainerView.h"
#include "platform/linux/gtk/GtkViewFactory.h"

namespace pellora {
namespace {

// Reads the name from the widget's ATK object, so a test sees whether a title, label or text
// change actually reached the accessibility layer.
std::string accessibleName(const View& view) {
    return atk_object_get_name(gtk_widget_get_accessible(GtkView::of(view).widget()));
}

class GtkViewsTest : public ::testing::Test {
protected:
    // Every test here creates GTK widgets, so the display check runs before any test body.
    void SetUp() override { PELLORA_REQUIRE_DISPLAY(); }
    // gtest builds a new fixture for each test, so each test gets its own factory.
    GtkViewFactory factory_;
};

TEST_F(GtkViewsTest, ParentsKeepChildrenAliveUntilTheyAreRemoved) {
    auto container = factory_.makeContainer(Color::white(0.98));
    // Watches the label's lifetime without owning it, so the test can tell when the view tree lets
    // go.
    std::weak_ptr<View> weakLabel;
    {
        // The label and stack are owned locally only inside this block; once it closes, only the
        // container's tree can keep them alive.
        auto label = factory_.makeLabel("Pellora", LabelStyle{});
        weakLabel = label;
        auto stack = factory_.makeVerticalStack(StackLayout{});
        stack->addArrangedSubview(label);
        container->addSubview(stack);
        // A stack stays centred in the container it fills.
        EXPECT_EQ(gtk_widget_get_valign(GtkView::of(*stack).widget()), GTK_ALIGN_CENTER);
        EXPECT_EQ(gtk_widget_get_halign(GtkView::of(*stack).widget()), GTK_ALIGN_CENTER);
    }
    // The label survives the block only through the stack that the container holds.
    ASSERT_FALSE(weakLabel.expired());
    auto spinner = factory_.makeSpinner(24);
    container->addSubview(spinner);
    // The container's own widget must be the spinner's direct GTK parent.
    GtkWidget* overlay = GtkView::of(*container).widget();
    EXPECT_EQ(gtk_widget_get_parent(GtkView::of(*spinner).widget()), overlay);

    spinner->removeFromSuperview();
    EXPECT_EQ(gtk_widget_get_parent(GtkView::of(*spinner).widget()), nullptr);
    spinner->removeFromSuperview();  // without a parent: ignored

    // Dropping the stack drops its only owner, and with it the label's last owner, so the weak
    // pointer expires.
    container->removeAllSubviews();
    EXPECT_TRUE(weakLabel.expired());
}

TEST_F(GtkViewsTest, HiddenViewsStayHiddenWhenTheirWindowIsShown) {
    GtkApplicationPort application("com.pellora.test.views");
    auto window = application.createWindow(WindowOptions{});
    auto button = factory_.makeButton("Retry", ButtonStyle{});
    // Hidden is set before the button joins a window, so presenting the window must not reveal it.
    button->setHidden(true);
    window->contentView().addSubview(button);
    window->makeKeyAndOrderFrontRegardless();
    EXPECT_TRUE(button->isHidden());
    EXPECT_FALSE(gtk_widget_get_visible(GtkView::of(*button).widget()));
    button->setHidden(false);
    EXPECT_TRUE(gtk_widget_get_visible(GtkView::of(*button).widget()));
    window->close();
}

TEST_F(GtkViewsTest, ButtonsRunTheirCurrentActionAndCarryAccessibleNames) {
    // With no accessibility label set, the accessible name follows the title.
    auto button = factory_.makeButton("This Computer \u25be", ButtonStyle{{12}, ButtonBezel::roundRectOnHover, 0, {210, 24}});
    EXPECT_EQ(accessibleName(*button), "This Computer \u25be");
    // The explicit label is set before the title changes, so the later title change must leave the
    // accessible name alone.
    button->setAccessibilityLabel("Engine connections");
    button->setTitle("Work \u25be");
    EXPECT_EQ(button->title(), "Work \u25be");
    EXPECT_EQ(button->accessibilityLabel(), "Engine connections");
    EXPECT_EQ(accessibleName(*button), "Engine connections");
    // This style's bezel is expected to give a button without relief.
    EXPECT_EQ(gtk_button_get_relief(GTK_BUTTON(GtkView::of(*button).widget())), GTK_RELIEF_NONE);

    std::vector<std::string> clicks;
    // The action replaces itself while it runs, so the second click must run the replacement: the
    // button looks up its current action on each click.
    button->setAction([&] {
        clicks.push_back("first");
        button->setAction([&] { clicks.push_back("second"); });  // replaced while running
    });
    // Emits the clicked signal as a user's click would.
    gtk_button_clicked(GTK_BUTTON(GtkView::of(*button).widget()));
    gtk_button_clicked(GTK_BUTTON(GtkView::of(*button).widget()));
    EXPECT_EQ(clicks, (std::vector<std::string>{"first", "second"}));
    button->setEnabled(false);
    EXPECT_FALSE(button->isEnabled());

    // For a label, the accessible name is expected to follow the text.
    auto label = factory_.makeLabel("Reconnecting", LabelStyle{{24, FontWeight::semibold}, true, true, true});
    label->setText("Temporarily unable to connect to Pellora");
    EXPECT_EQ(label->text(), "Temporarily unable to connect to Pellora");
    EXPECT_EQ(accessibleName(*label), "Temporarily unable to connect to Pellora");
}

TEST_F(GtkViewsTest, SymbolImagesFallBackToAnEmptyImage) {
    // An unknown symbol gives an empty image rather than failing.
    auto unknown = factory_.makeSymbolImage("no.such.symbol", 24);
    EXPECT_EQ(gtk_image_get_storage_type(GTK_IMAGE(GtkView::of(*unknown).widget())), GTK_IMAGE_EMPTY);
    auto known = factory_.makeSymbolImage("wifi.slash", 24);
    // Whether the known symbol resolves depends on the installed icon theme, so the expected
    // storage type is taken from the theme itself.
    const bool themed = gtk_icon_theme_has_icon(gtk_icon_theme_get_default(), "network-offline-symbolic");
    EXPECT_EQ(gtk_image_get_storage_type(GTK_IMAGE(GtkView::of(*known).widget())),
              themed ? GTK_IMAGE_ICON_NAME : GTK_IMAGE_EMPTY);
}

}  // namespace
}  // namespace pellora
