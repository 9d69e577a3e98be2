/*
 * Builds a settings dialog from an option table, with one row of controls per option, and runs it
 * in the toolkit's modal loop. show_settings_dialog calls build, which lays out rows with add_row,
 * then the footer, then sizes the window and sets focus. Events go to SettingsDialog::on_event. OK
 * calls apply, which checks the entries and stores an OptionMap in result before ending the loop.
 * Cancel or Close ends the loop and leaves result empty. Positions are in 96-dpi units, scaled by
 * DialogLayout.
 */
#include "config_dialog.h"

#include <fmt/format.h>

#include "base/overloaded.h"

namespace quorvella {
namespace {

using dialog::Control;

// Client width in 96-dpi units. scaled() turns it into pixels.
constexpr int kClientWidth = 380;
// y of the first row, in 96-dpi units.
constexpr int kFirstRowY = 24;

const ComboItem kTimeFormatItems[] = {
    {"As in the system", TimeFormat::Auto},
    {"12-hour", TimeFormat::Hours12},
    {"24-hour", TimeFormat::Hours24},
};

// A Win32 COLORREF holds red in the low byte, then green, then blue. For example, 0x00302010 gives
// red 0x10, green 0x20 and blue 0x30.
Rgb from_color_ref(dialog::ColorRef color) {
  return {static_cast<std::uint8_t>(color & 0xff), static_cast<std::uint8_t>((color >> 8) & 0xff),
          static_cast<std::uint8_t>((color >> 16) & 0xff)};
}

// One row's controls for its option, at `y`; gives the y of the next row.
Result<int> add_row(SettingsDialog& dialog, const DialogLayout& layout, const OptionDef& option,
                    const OptionMap& current, int y) {
  dialog::Toolkit& toolkit = layout.toolkit;
  const Control window = layout.window;
  const std::string name(option.name);
  // Each option kind adds its controls at y and returns the next row's y. A check box row takes 24
  // units. The other rows take 49: a 15-unit label, a 4-unit gap, a 23-unit field and 7 units of
  // spacing.
  return std::visit(
      Overloaded{
          [&](const BooleanKind& kind) -> Result<int> {
            TRY_ASSIGN(Control box, toolkit.create_check_box(window, option.label, layout.rect(24, y, 332, 17)));
            // The stored value if there is one, otherwise the option's default.
            toolkit.set_checked(box, get_bool(current, option.name).value_or(kind.default_value));
            dialog.check_rows.push_back({box, name});
            return y + 24;
          },
          [&](const ColorKind& kind) -> Result<int> {
            // The four control handles start at 0 and are filled below. The default is kept for
            // the Default button and for the comparison in apply.
            ColorRow row{0, 0, 0, 0, name, kind.default_value};
            TRY_ASSIGN(row.label, toolkit.create_label(window, fmt::format("{}:", option.label),
                                                       layout.rect(24, y, 332, 15)));
            const Rgb shown = get_color(current, option.name).value_or(kind.default_value);
            TRY_ASSIGN(row.text_box,
                       toolkit.create_text_box(window, format_color(shown), layout.rect(24, y + 19, 100, 23)));
            TRY_ASSIGN(row.choose, toolkit.create_button(window, "Choose...", layout.rect(131, y + 19, 75, 23)));
            TRY_ASSIGN(row.reset, toolkit.create_button(window, "Default", layout.rect(213, y + 19, 75, 23)));
            dialog.color_rows.push_back(std::move(row));
            return y + 49;
          },
          [&](const TimeFormatKind& kind) -> Result<int> {
            const OptionValue shown = get_time_format(current, option.name).value_or(kind.default_value);
            TRY_ASSIGN(ComboRow row, add_combo_row(layout, option, kTimeFormatItems, shown, y));
            dialog.combo_rows.push_back(std::move(row));
            return y + 49;
          },
          [&](const ChoiceKind& kind) -> Result<int> {
            // Turned into std::string so it compares equal to the values collect_choice_items puts
            // in the combo row.
            const OptionValue shown =
                std::string(get_choice(current, option.name).value_or(kind.default_value));
            TRY_ASSIGN(ComboRow row, add_combo_row(layout, option, collect_choice_items(kind.choices), shown, y));
            dialog.combo_rows.push_back(std::move(row));
            return y + 49;
          },
          [&](const NumberKind& kind) -> Result<int> {
            // min and max are kept so apply can check the entered number.
            NumberRow row{0, 0, name, kind.min, kind.max};
            TRY_ASSIGN(row.label,
                       toolkit.create_label(window, fmt::format("{} ({} to {}):", option.label, kind.min, kind.max),
                                            layout.rect(24, y, 332, 15)));
            const std::int32_t shown = get_int(current, option.name).value_or(kind.default_value);
            TRY_ASSIGN(row.text_box,
                       toolkit.create_text_box(window, std::to_string(shown), layout.rect(24, y + 19, 100, 23)));
            dialog.number_rows.push_back(std::move(row));
            return y + 49;
          },
      },
      option.kind);
}

Status build(SettingsDialog& dialog, std::string_view face_name, std::string_view version,
             std::string_view copyright, std::span<const OptionDef> table, const OptionMap& current) {
  dialog::Toolkit& toolkit = dialog.toolkit;
  // Initialized before the DPI and the font are read.
  TRY(toolkit.initialize());
  const int dpi = toolkit.screen_dpi();
  // The window handle is 0 until the window is made below.
  DialogLayout layout{toolkit, 0, dpi};
  TRY(toolkit.set_font("Segoe UI", layout.scaled(12)));
  TRY_ASSIGN(Control window,
             toolkit.create_window(fmt::format("{} Settings", face_name),
                                   {layout.scaled(kClientWidth), layout.scaled(300)}));
  dialog.window = dialog::OwnedWindow(toolkit, window);
  layout.window = window;

  int y = kFirstRowY;
  for (const OptionDef& option : table) {
    // For example, two boolean options move y from 24 to 48 to 72.
    TRY_ASSIGN(y, add_row(dialog, layout, option, current, y));
  }
  // An empty table puts a single label where the rows would go.
  if (table.empty()) {
    TRY_ASSIGN(dialog.no_settings_label,
               toolkit.create_label(window, "This clock has no settings.", layout.rect(24, 24, 332, 15)));
    y = 46;
  }

  TRY_ASSIGN(dialog.version_label,
             toolkit.create_label(window, fmt::format("Version {}", version), layout.rect(24, y + 24, 168, 15)));
  TRY_ASSIGN(dialog.copyright_label, toolkit.create_label(window, copyright, layout.rect(24, y + 39, 168, 15)));
  TRY_ASSIGN(dialog.ok, toolkit.create_button(window, "OK", layout.rect(199, y + 24, 75, 23)));
  TRY_ASSIGN(dialog.cancel, toolkit.create_button(window, "Cancel", layout.rect(281, y + 24, 75, 23)));
  toolkit.set_client_size(window, {layout.scaled(kClientWidth), layout.scaled(y + 78)});

  // Focus goes to the first check box, else the first Choose button, else the first list, else the
  // first number box, else OK.
  Control focus = dialog.ok;
  if (!dialog.check_rows.empty()) {
    focus = dialog.check_rows.front().box;
  } else if (!dialog.color_rows.empty()) {
    focus = dialog.color_rows.front().choose;
  } else if (!dialog.combo_rows.empty()) {
    focus = dialog.combo_rows.front().list;
  } else if (!dialog.number_rows.empty()) {
    focus = dialog.number_rows.front().text_box;
  }
  toolkit.set_focus(focus);
  return {};
}

}  // namespace

// Computes value * dpi / 96, rounded half away from zero, in long long so the product cannot
// overflow int. For example, 15 at 120 dpi is 18.75: (1800 + 48) / 96 = 19, and -15 gives -19.
int DialogLayout::scaled(int value) const {
  const long long product = static_cast<long long>(value) * dpi;
  const long long magnitude = ((product < 0 ? -product : product) + 48) / 96;
  return static_cast<int>(product < 0 ? -magnitude : magnitude);
}

dialog::Rect DialogLayout::rect(int x, int y, int width, int height) const {
  return {scaled(x), scaled(y), scaled(width), scaled(height)};
}

// Gives nothing when no item is selected (index below 0) or the index is past the values, so apply
// leaves that option out.
std::optional<std::pair<std::string, OptionValue>> ComboRow::selected_value(dialog::Toolkit& toolkit) const {
  const int index = toolkit.selection(list);
  if (index < 0 || static_cast<std::size_t>(index) >= values.size()) return std::nullopt;
  return std::pair{name, values[static_cast<std::size_t>(index)]};
}

// Every check box gives its state, even when it equals the default. Colours work differently.
std::vector<std::pair<std::string, OptionValue>> collect_check_values(dialog::Toolkit& toolkit,
                                                                      std::span<const CheckRow> rows) {
  std::vector<std::pair<std::string, OptionValue>> values;
  for (const CheckRow& row : rows) values.emplace_back(row.name, toolkit.checked(row.box));
  return values;
}

std::vector<ComboItem> collect_choice_items(std::span<const OptionChoice> choices) {
  std::vector<ComboItem> items;
  for (const OptionChoice& choice : choices) items.push_back({std::string(choice.label), std::string(choice.value)});
  return items;
}

// texts and values are filled in the same order, so the list's selection index also indexes
// row.values.
Result<ComboRow> add_combo_row(const DialogLayout& layout, const OptionDef& option, std::span<const ComboItem> items,
                               const OptionValue& current, int y) {
  ComboRow row;
  row.name = option.name;
  std::vector<std::string> texts;
  for (const ComboItem& item : items) {
    texts.push_back(item.text);
    row.values.push_back(item.value);
  }
  TRY_ASSIGN(row.label, layout.toolkit.create_label(layout.window, fmt::format("{}:", option.label),
                                                    layout.rect(24, y, 332, 15)));
  TRY_ASSIGN(row.list, layout.toolkit.create_drop_down(layout.window, texts, layout.rect(24, y + 19, 160, 23)));
  // Selects the first value equal to current. If none matches, nothing is selected and
  // selected_value gives nothing.
  for (std::size_t i = 0; i < row.values.size(); ++i) {
    if (row.values[i] == current) {
      layout.toolkit.select(row.list, static_cast<int>(i));
      break;
    }
  }
  return row;
}

void SettingsDialog::on_event(const dialog::Event& event) {
  using dialog::EventKind;
  // The Ok, Cancel and Close event kinds act at once. Clicked goes on to be matched by its
  // control.
  switch (event.kind) {
    case EventKind::Ok: apply(); return;
    case EventKind::Cancel:
    case EventKind::Close: toolkit.end_loop(); return;
    case EventKind::Clicked: break;
  }
  // A click with no control is ignored.
  if (event.control == 0) return;
  if (event.control == ok) {
    apply();
    return;
  }
  if (event.control == cancel) {
    toolkit.end_loop();
    return;
  }
  for (const ColorRow& row : color_rows) {
    if (event.control == row.choose) {
      // The toolkit's chooser state is kept in `chooser` between calls. The text box changes only
      // when the colour dialog was confirmed.
      if (toolkit.choose_color(window.get(), chooser)) {
        toolkit.set_text(row.text_box, format_color(from_color_ref(chooser.result)));
      }
      return;
    }
    if (event.control == row.reset) {
      toolkit.set_text(row.text_box, format_color(row.default_color));
      return;
    }
  }
}

// Any invalid entry shows an error, focuses its box and returns without ending the loop, so the
// dialog stays open and result stays unset.
void SettingsDialog::apply() {
  std::vector<std::pair<std::string, OptionValue>> values = collect_check_values(toolkit, check_rows);
  struct Problem {
    std::string text;
    Control label;
    Control text_box;
  };
  auto report = [&](const Problem& problem) {
    toolkit.show_error(window.get(), problem.text, toolkit.text(problem.label));
    toolkit.set_focus(problem.text_box);
  };

  for (const ColorRow& row : color_rows) {
    const std::string entered = toolkit.text(row.text_box);
    // A blank colour box leaves the option out of the map.
    if (trim_white_space(entered).empty()) continue;
    std::optional<Rgb> color = parse_color(entered);
    if (!color) {
      report({"Enter the color as #rrggbb, for example #202020.", row.label, row.text_box});
      return;
    }
    // A colour equal to the default is left out too. Only colours that differ are stored.
    if (*color != row.default_color) values.emplace_back(row.name, *color);
  }
  for (const ComboRow& row : combo_rows) {
    if (auto selected = row.selected_value(toolkit)) values.push_back(std::move(*selected));
  }
  for (const NumberRow& row : number_rows) {
    std::optional<std::int32_t> number = parse_int(toolkit.text(row.text_box));
    // The range is inclusive at both ends. Text that does not parse is also rejected.
    if (!number || *number < row.min || *number > row.max) {
      report({fmt::format("Enter a whole number from {} to {}.", row.min, row.max), row.label, row.text_box});
      return;
    }
    values.emplace_back(row.name, *number);
  }

  OptionMap map;
  // If two entries share a name, the later one wins.
  for (auto& [name, value] : values) map.insert_or_assign(std::move(name), std::move(value));
  // result is set only here, so Cancel, Close or a failed build give no map.
  result = std::move(map);
  toolkit.end_loop();
}

// Returns an OptionMap when OK passed validation, and nothing when the dialog was cancelled or
// closed. Errors come from building the dialog or from the toolkit's loop.
Result<std::optional<OptionMap>> show_settings_dialog(dialog::Toolkit& toolkit, std::string_view face_name,
                                                      std::string_view version, std::string_view copyright,
                                                      std::span<const OptionDef> table, const OptionMap& current) {
  // Shared, so the event callback keeps the dialog alive for as long as the toolkit holds it.
  auto state = std::make_shared<SettingsDialog>(toolkit);
  TRY(build(*state, face_name, version, copyright, table, current));
  TRY(toolkit.run(state->window.get(), [state](const dialog::Event& event) { state->on_event(event); }));
  return std::move(state->result);
}

}  // namespace quorvella
