// The dialog toolkit on GTK 3: a GtkWindow holding a GtkFixed, so controls
// sit at the positions given; a CSS provider for the window's widgets gives
// the one font and controls compact enough for those sizes.
#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include <fmt/format.h>

#include "platform/dialog/dialog.h"

namespace quorvella::dialog {
namespace {

// The name given to every dialog window. The CSS rules in set_font select this window and its
// descendants by it, so they reach no other window.
constexpr const char* kWindowName = "quorvella-dialog";

// A Control is the GtkWidget pointer itself, and 0 maps to a null widget.
GtkWidget* widget_of(Control control) { return reinterpret_cast<GtkWidget*>(control); }
Control control_of(GtkWidget* widget) { return reinterpret_cast<Control>(widget); }

// Quotes a font family for CSS, with a backslash before each quote or backslash; Foo"Bar becomes
// "Foo\"Bar".
std::string css_string(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

// Tracks one window at a time: window_ and fixed_ are those of the last created window, and every
// control goes into fixed_ whatever window argument is passed.
class GtkToolkit final : public Toolkit {
 public:
  Status initialize() override {
    // Once started, a later call succeeds without touching GTK again.
    if (started_) return {};
    // The colour chooser keeps its custom colours in GSettings: here they
    // live as long as the process, as the Win32 chooser's do.
    ::setenv("GSETTINGS_BACKEND", "memory", 0);
    // gtk_init_check returns false when no display opens; started_ then stays false, so a later
    // call tries again. The 0 given to setenv keeps a backend already set in the environment.
    if (!gtk_init_check(nullptr, nullptr)) return fail("Cannot open the display");
    started_ = true;
    return {};
  }

  int screen_dpi() override {
    const double resolution = gdk_screen_get_resolution(gdk_screen_get_default());
    // A resolution of 0 or below means GDK does not know it, and 96, the 100 % value, is used.
    return resolution > 0 ? static_cast<int>(std::lround(resolution)) : 96;
  }

  Status set_font(std::string_view family, int pixel_height) override {
    // Zero minimum sizes and small padding let entries and buttons fit the caller's rects. With
    // family Sans and height 13, the first rule reads font-family: "Sans"; font-size: 13px.
    const std::string css = fmt::format(
        "#{0}, #{0} * {{ font-family: {1}; font-size: {2}px; }}\n"
        "#{0} entry, #{0} button {{ min-height: 0; min-width: 0; padding-top: 0; padding-bottom: 0; }}\n"
        "#{0} button {{ padding-left: 2px; padding-right: 2px; }}\n"
        "#{0} entry {{ padding-left: 4px; padding-right: 4px; }}\n",
        kWindowName, css_string(family), pixel_height);
    GtkCssProvider* provider = gtk_css_provider_new();
    GError* error = nullptr;
    // On CSS that fails to load, the new provider is freed and the one already installed stays in
    // force.
    if (!gtk_css_provider_load_from_data(provider, css.c_str(), static_cast<gssize>(css.size()), &error)) {
      if (error) g_error_free(error);
      g_object_unref(provider);
      return fail("Failed to create font");
    }
    // The old provider comes off the screen before the new one goes on, so only one set of these
    // rules is active.
    if (provider_ != nullptr) {
      gtk_style_context_remove_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(provider_));
      g_object_unref(provider_);
    }
    provider_ = provider;
    // Installed for the whole default screen at application priority, so it reaches existing
    // windows too and takes precedence over the theme's rules.
    gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(provider_),
                                              GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    return {};
  }

  // Replaces window_, fixed_ and the focus chain, so controls made after this go into the new
  // window. The signals carry this toolkit as user data for the static handlers.
  Result<Control> create_window(std::string_view title, Size client) override {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    if (window == nullptr) return fail("Cannot create the window");
    gtk_widget_set_name(window, kWindowName);
    gtk_window_set_title(GTK_WINDOW(window), std::string(title).c_str());
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    gtk_window_set_type_hint(GTK_WINDOW(window), GDK_WINDOW_TYPE_HINT_DIALOG);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    // The GtkFixed's size request sets the client size; the non-resizable window fits around it.
    fixed_ = gtk_fixed_new();
    gtk_widget_set_size_request(fixed_, client.width, client.height);
    gtk_container_add(GTK_CONTAINER(window), fixed_);
    g_signal_connect(window, "key-press-event", G_CALLBACK(on_key), this);
    g_signal_connect(window, "delete-event", G_CALLBACK(on_delete), this);
    gtk_widget_show_all(window);
    window_ = window;
    // The tab order starts afresh for each window.
    focus_chain_.clear();
    return control_of(window);
  }

  Result<Control> create_label(Control, std::string_view text, Rect rect) override {
    GtkWidget* label = gtk_label_new(std::string(text).c_str());
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    gtk_label_set_yalign(GTK_LABEL(label), 0);
    // Text too long for the rect ends in an ellipsis instead of widening the label.
    gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
    // Labels stay out of the tab order.
    return place(label, rect, false);
  }

  Result<Control> create_check_box(Control, std::string_view text, Rect rect) override {
    return place(gtk_check_button_new_with_label(std::string(text).c_str()), rect, true);
  }

  Result<Control> create_text_box(Control, std::string_view text, Rect rect) override {
    GtkWidget* entry = gtk_entry_new();
    gtk_entry_set_text(GTK_ENTRY(entry), std::string(text).c_str());
    // A one-character natural width lets the size request in place() set the width instead of the
    // entry's default character count.
    gtk_entry_set_width_chars(GTK_ENTRY(entry), 1);
    return place(entry, rect, true);
  }

  Result<Control> create_drop_down(Control, std::span<const std::string> items, Rect rect) override {
    GtkWidget* combo = gtk_combo_box_text_new();
    for (const std::string& item : items) gtk_combo_box_text_append_text(GTK_COMBO_BOX_TEXT(combo), item.c_str());
    // -1 leaves nothing selected.
    gtk_combo_box_set_active(GTK_COMBO_BOX(combo), -1);
    return place(combo, rect, true);
  }

  Result<Control> create_button(Control, std::string_view text, Rect rect) override {
    GtkWidget* button = gtk_button_new_with_label(std::string(text).c_str());
    g_signal_connect(button, "clicked", G_CALLBACK(on_clicked), this);
    return place(button, rect, true);
  }

  // Resizes only the current window's GtkFixed; the window argument is unused.
  void set_client_size(Control, Size client) override { gtk_widget_set_size_request(fixed_, client.width, client.height); }

  // Destroying the current window forgets it, its GtkFixed and its focus chain. Pending events are
  // then drained so the window leaves the screen before this returns.
  void destroy_window(Control window) override {
    gtk_widget_destroy(widget_of(window));
    if (widget_of(window) == window_) {
      window_ = nullptr;
      fixed_ = nullptr;
      focus_chain_.clear();
    }
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
  }

  std::string text(Control control) override {
    GtkWidget* widget = widget_of(control);
    const char* text = nullptr;
    if (GTK_IS_ENTRY(widget)) {
      text = gtk_entry_get_text(GTK_ENTRY(widget));
    } else if (GTK_IS_LABEL(widget)) {
      text = gtk_label_get_text(GTK_LABEL(widget));
    } else if (GTK_IS_BUTTON(widget)) {
      text = gtk_button_get_label(GTK_BUTTON(widget));
    }
    // Check boxes are GtkButtons, so they answer their label. Any other widget, such as a
    // drop-down, answers an empty string, as does a null text.
    return text ? text : "";
  }

  void set_text(Control control, std::string_view text) override {
    GtkWidget* widget = widget_of(control);
    const std::string value(text);
    if (GTK_IS_ENTRY(widget)) {
      gtk_entry_set_text(GTK_ENTRY(widget), value.c_str());
    } else if (GTK_IS_LABEL(widget)) {
      gtk_label_set_text(GTK_LABEL(widget), value.c_str());
    } else if (GTK_IS_BUTTON(widget)) {
      gtk_button_set_label(GTK_BUTTON(widget), value.c_str());
    }
  }

  bool checked(Control check_box) override {
    return gtk_toggle_button_get_active(GTK_TOGGLE_BUTTON(widget_of(check_box)));
  }
  void set_checked(Control check_box, bool on) override {
    gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(widget_of(check_box)), on);
  }
  // GTK's active index is -1 when nothing is selected, as selection() promises.
  int selection(Control drop_down) override { return gtk_combo_box_get_active(GTK_COMBO_BOX(widget_of(drop_down))); }
  void select(Control drop_down, int index) override {
    gtk_combo_box_set_active(GTK_COMBO_BOX(widget_of(drop_down)), index);
  }
  void set_focus(Control control) override { gtk_widget_grab_focus(widget_of(control)); }

  void show_error(Control owner, std::string_view text, std::string_view caption) override {
    // The text goes through a "%s" format, so any % in it shows as written. gtk_dialog_run blocks
    // in a nested loop until the box is closed.
    GtkWidget* box = gtk_message_dialog_new(GTK_WINDOW(widget_of(owner)),
                                            static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                            GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s", std::string(text).c_str());
    gtk_window_set_title(GTK_WINDOW(box), std::string(caption).c_str());
    gtk_dialog_run(GTK_DIALOG(box));
    gtk_widget_destroy(box);
  }

  bool choose_color(Control owner, ColorChooser& chooser) override {
    GtkWidget* dialog = gtk_color_chooser_dialog_new("Color", GTK_WINDOW(widget_of(owner)));
    gtk_color_chooser_set_use_alpha(GTK_COLOR_CHOOSER(dialog), FALSE);
    // Unpacks the COLORREF into channels from 0 to 1; 0x0000FF opens at pure red.
    const GdkRGBA start{(chooser.result & 0xff) / 255.0, ((chooser.result >> 8) & 0xff) / 255.0,
                        ((chooser.result >> 16) & 0xff) / 255.0, 1.0};
    gtk_color_chooser_set_rgba(GTK_COLOR_CHOOSER(dialog), &start);
    // Any response but OK, closing the chooser included, leaves chooser.result as it was.
    const bool accepted = gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_OK;
    if (accepted) {
      GdkRGBA chosen{};
      gtk_color_chooser_get_rgba(GTK_COLOR_CHOOSER(dialog), &chosen);
      // Clamps and rounds each channel back to 0 to 255. Red 1.0, green 0.5 and blue 0 give 255 |
      // 128 << 8, that is 0x0080FF.
      auto channel = [](double value) {
        return static_cast<ColorRef>(std::lround(std::clamp(value, 0.0, 1.0) * 255));
      };
      chooser.result = channel(chosen.red) | channel(chosen.green) << 8 | channel(chosen.blue) << 16;
    }
    gtk_widget_destroy(dialog);
    return accepted;
  }

  // Events already queued are handled first. If the handler ended the loop during them, gtk_main
  // is never entered.
  Status run(Control, const EventHandler& handler) override {
    handler_ = &handler;
    ended_ = false;
    while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    if (!ended_) gtk_main();
    handler_ = nullptr;
    return {};
  }

  // ended_ covers a call made before gtk_main runs; once it runs, gtk_main_quit makes run() return
  // after the current event.
  void end_loop() override {
    ended_ = true;
    if (gtk_main_level() > 0) gtk_main_quit();
  }

 private:
  Result<Control> place(GtkWidget* widget, Rect rect, bool takes_focus) {
    // Fails without placing anything when the widget is null or no window has been made yet.
    if (widget == nullptr || fixed_ == nullptr) return fail("Cannot create the control");
    gtk_widget_set_size_request(widget, rect.width, rect.height);
    gtk_fixed_put(GTK_FIXED(fixed_), widget, rect.x, rect.y);
    gtk_widget_show(widget);
    if (takes_focus) {
      // Tab goes in the order the controls were made.
      focus_chain_.push_back(widget);
      // The chain is rebuilt from focus_chain_ on every focusable control, since GTK takes the
      // whole list at once.
      GList* chain = nullptr;
      for (GtkWidget* w : focus_chain_) chain = g_list_append(chain, w);
      G_GNUC_BEGIN_IGNORE_DEPRECATIONS
      gtk_container_set_focus_chain(GTK_CONTAINER(fixed_), chain);
      G_GNUC_END_IGNORE_DEPRECATIONS
      g_list_free(chain);
    }
    return control_of(widget);
  }

  // Events arriving outside run() have no handler and are dropped.
  void send(const Event& event) {
    if (handler_ != nullptr) (*handler_)(event);
  }

  static gboolean on_key(GtkWidget* window, GdkEventKey* key, gpointer self) {
    auto* toolkit = static_cast<GtkToolkit*>(self);
    // Lock modifiers such as Caps Lock are masked off, so they do not stop Esc or Enter.
    const guint modifiers = key->state & gtk_accelerator_get_default_mod_mask();
    if (key->keyval == GDK_KEY_Escape && modifiers == 0) {
      toolkit->send({EventKind::Cancel, 0});
      return TRUE;
    }
    // Alt+F4 is reported as Close, the same as the title bar button.
    if (key->keyval == GDK_KEY_F4 && modifiers == GDK_MOD1_MASK) {
      toolkit->send({EventKind::Close, 0});
      return TRUE;
    }
    if ((key->keyval == GDK_KEY_Return || key->keyval == GDK_KEY_KP_Enter || key->keyval == GDK_KEY_ISO_Enter) &&
        modifiers == 0) {
      // On a push button Enter presses that button; anywhere else it is OK.
      GtkWidget* focus = gtk_window_get_focus(GTK_WINDOW(window));
      // Returning FALSE lets GTK activate the focused push button, which then sends Clicked. Check
      // boxes are toggle buttons, so Enter on them still means OK.
      if (focus != nullptr && GTK_IS_BUTTON(focus) && !GTK_IS_TOGGLE_BUTTON(focus)) return FALSE;
      toolkit->send({EventKind::Ok, 0});
      return TRUE;
    }
    return FALSE;
  }

  // Returning TRUE blocks GTK's default destruction, so the handler may ignore Close.
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self) {
    static_cast<GtkToolkit*>(self)->send({EventKind::Close, 0});
    return TRUE;  // the window goes when its owner destroys it
  }

  static void on_clicked(GtkButton* button, gpointer self) {
    static_cast<GtkToolkit*>(self)->send({EventKind::Clicked, control_of(GTK_WIDGET(button))});
  }

  // started_ is set once gtk_init_check succeeds; ended_ records end_loop for the current run().
  bool started_ = false;
  bool ended_ = false;
  GtkCssProvider* provider_ = nullptr;
  GtkWidget* window_ = nullptr;
  GtkWidget* fixed_ = nullptr;
  // The current window's focusable controls, in the order they were made.
  std::vector<GtkWidget*> focus_chain_;
  // Points at run()'s handler only while run() is active.
  const EventHandler* handler_ = nullptr;
};

}  // namespace

// Made on first call and never freed, so it stays valid until the process ends.
Toolkit& system_toolkit() {
  static GtkToolkit* toolkit = new GtkToolkit();
  return *toolkit;
}

}  // namespace quorvella::dialog
