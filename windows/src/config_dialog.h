// The settings dialog: one row of controls per option of a table, chosen by
// the option's kind, and OK and Cancel. OK (or Enter) checks what was entered
// and gives the new option map; Cancel, Esc and the close button give none.
// Written once over the dialog toolkit (platform/dialog). Main thread.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "platform/dialog/dialog.h"
#include "settings.h"

namespace quorvella {

// One entry of a drop-down list: the text shown and the value it stands for.
struct ComboItem {
  std::string text;
  OptionValue value;
};

// Positions in 96-dpi units, scaled to the screen as controls are made.
struct DialogLayout {
  dialog::Toolkit& toolkit;
  dialog::Control window = 0;
  int dpi = 96;

  // value × dpi / 96, rounded half away from zero.
  int scaled(int value) const;
  dialog::Rect rect(int x, int y, int width, int height) const;
};

struct CheckRow {
  dialog::Control box = 0;
  std::string name;
};

struct ColorRow {
  dialog::Control label = 0;
  dialog::Control text_box = 0;
  dialog::Control choose = 0;
  dialog::Control reset = 0;  // "Default"
  std::string name;
  Rgb default_color;
};

struct ComboRow {
  dialog::Control label = 0;
  dialog::Control list = 0;
  std::vector<OptionValue> values;  // in item order
  std::string name;

  // The option's name and the selected item's value; none without a selection.
  std::optional<std::pair<std::string, OptionValue>> selected_value(dialog::Toolkit& toolkit) const;
};

struct NumberRow {
  dialog::Control label = 0;
  dialog::Control text_box = 0;
  std::string name;
  std::int32_t min = 0;
  std::int32_t max = 0;
};

// The dialog's state while it is open.
class SettingsDialog {
 public:
  explicit SettingsDialog(dialog::Toolkit& toolkit) : toolkit(toolkit) {}

  // The events of the window and its controls.
  void on_event(const dialog::Event& event);
  // Collects and checks the rows; shows the first error in a message box, or
  // keeps the new map in `result` and ends the dialog.
  void apply();

  dialog::Toolkit& toolkit;
  dialog::OwnedWindow window;
  std::vector<CheckRow> check_rows;
  std::vector<ColorRow> color_rows;
  std::vector<ComboRow> combo_rows;
  std::vector<NumberRow> number_rows;
  dialog::Control no_settings_label = 0;
  dialog::Control version_label = 0;
  dialog::Control copyright_label = 0;
  dialog::Control ok = 0;
  dialog::Control cancel = 0;
  dialog::ColorChooser chooser;
  std::optional<OptionMap> result;
};

// Shows the dialog for the table with the current values (those stored, not
// completed by defaults) until the user ends it: the new map after OK, none
// after Cancel. Errors: the toolkit's, while the window is made.
Result<std::optional<OptionMap>> show_settings_dialog(dialog::Toolkit& toolkit, std::string_view face_name,
                                                      std::string_view version, std::string_view copyright,
                                                      std::span<const OptionDef> table, const OptionMap& current);

// The label and the drop-down list of a row at `y`, with the item selected
// whose value equals `current` (none when no item does).
Result<ComboRow> add_combo_row(const DialogLayout& layout, const OptionDef& option, std::span<const ComboItem> items,
                               const OptionValue& current, int y);

// Each check box's option name and whether it is checked.
std::vector<std::pair<std::string, OptionValue>> collect_check_values(dialog::Toolkit& toolkit,
                                                                      std::span<const CheckRow> rows);

// A Choice option's items: each choice's label, standing for its value.
std::vector<ComboItem> collect_choice_items(std::span<const OptionChoice> choices);

}  // namespace quorvella
