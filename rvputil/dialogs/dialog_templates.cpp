// The dialog templates. The English ones keep the layout of the product's
// Windows dialogs; the Japanese ones are larger, for a font whose full-width
// characters take two average character widths (8 dialog units), and give
// each label room for its text.
#include "dialog_templates.h"

#include <vector>

namespace rvputil {
namespace {

using winenv::control_kind;
using winenv::control_template;
using winenv::dialog_template;

// Describes each dialog as data, once per language, and hands the pair out by dialog id. Small
// builders put a template together from an identity block or nothing, the dialog's own controls
// and, for Japanese, another font. The templates are namespace constants built at program start,
// so the lookup must not be used from another file's static initialisers. Positions are absolute
// dialog units: four per average character width, eight per character height. This id is shared by
// labels and group boxes that no code addresses, so it cannot be used to find a control.
constexpr int static_control = -1;
// Combines multi-line text with a vertical scroll bar, for edits whose text may be longer than the
// control.
constexpr std::uint32_t read_only_text = winenv::style_multi_line | winenv::style_vertical_scroll;

const char* const english_caption = "Modification patch restoration utility";
const char* const japanese_caption = "修正パッチ復元ユーティリティ";
const char* const japanese_font = "MS UI Gothic";
constexpr int japanese_points = 9;

// Joins two control lists, with the first one's controls in front. This lets the identity block be
// written once per language and still lead each dialog that uses it.
dialog_template with_controls(int id, const char* caption, int width, int height, std::vector<control_template> first,
                              std::vector<control_template> rest) {
  dialog_template dialog;
  dialog.id = id;
  dialog.caption = caption;
  dialog.width = width;
  dialog.height = height;
  dialog.controls = std::move(first);
  dialog.controls.insert(dialog.controls.end(), rest.begin(), rest.end());
  return dialog;
}

// Takes a finished template by value and replaces only the font; English templates keep the font
// that dialog_template starts with. The font decides how large a dialog unit is, so the same
// numbers give other pixel sizes than in English.
dialog_template japanese(dialog_template dialog) {
  dialog.font = japanese_font;
  dialog.font_points = japanese_points;
  return dialog;
}

// Product ID, current version and product name at the top of dialogs 129-132.
std::vector<control_template> english_identity() {
  // Both rows of fields end at unit 214 (174 + 40 and 58 + 156), which leaves 6 units in a dialog
  // 220 wide. Four dialogs share this block, so a change here moves it in all of them, and their
  // own controls must start below unit 37.
  return {
      {static_control, control_kind::label, "Product ID:", 7, 8, 48, 11},
      {control_product_id, control_kind::edit, "", 58, 6, 69, 12},
      {static_control, control_kind::label, "Version:", 135, 7, 34, 8},
      {control_current_version, control_kind::edit, "", 174, 6, 40, 12},
      {static_control, control_kind::label, "Product Name:", 8, 27, 48, 8},
      {control_product_name, control_kind::edit, "", 58, 25, 156, 12},
  };
}

// The right edge is 234 here (188 + 46 and 52 + 182), matching dialogs 241 units wide. The version
// label needs 40 units for its five full-width characters, plus the colon, and gets 48.
std::vector<control_template> japanese_identity() {
  return {
      {static_control, control_kind::label, "製品ID:", 7, 8, 42, 11},
      {control_product_id, control_kind::edit, "", 52, 6, 80, 12},
      {static_control, control_kind::label, "バージョン:", 138, 8, 48, 8},
      {control_current_version, control_kind::edit, "", 188, 6, 46, 12},
      {static_control, control_kind::label, "製品名:", 7, 27, 42, 8},
      {control_product_name, control_kind::edit, "", 52, 25, 182, 12},
  };
}

// The height is fixed at 14 units, so a button placed at 149 ends at 163, inside the English
// height of 167. This button carries the default style and the cancel button does not, so Enter
// chooses OK.
control_template ok_button(const char* text, int x, int y, int width) {
  return {winenv::id_ok, control_kind::push_button, text, x, y, width, 14, winenv::style_default_button};
}
control_template cancel_button(const char* text, int x, int y, int width) {
  return {winenv::id_cancel, control_kind::push_button, text, x, y, width, 14};
}

// The explanation edit has to lie inside its group box by its coordinates alone, as positions
// count from the dialog and not from the box: it covers 104 to 138 within 94 to 145. It has no
// border, so the box serves as its frame.
const dialog_template english_initial_screen = with_controls(
    dialog_initial_screen, english_caption, 220, 167, english_identity(),
    {
        {static_control, control_kind::label, "Select the operation", 7, 44, 77, 9},
        {control_show_history, control_kind::radio_button,
         "Display the application &history of modification patch (&H)", 8, 57, 201, 8},
        {control_uninstall, control_kind::radio_button, "&Uninstallation of modification patch (&U)", 8, 68, 153, 8},
        {control_delete_backup, control_kind::radio_button, "&Delete back-up file (&D)", 8, 80, 93, 9},
        {static_control, control_kind::group_box, "Explanation", 7, 94, 207, 51},
        {control_explanation, control_kind::edit, "", 14, 104, 191, 34,
         winenv::style_multi_line | winenv::style_no_border},
        ok_button("OK", 61, 149, 43),
        cancel_button("Cancel", 115, 149, 43),
    });

// Each radio button is 10 units high and the next starts 13 further down (58, 71, 84), so the last
// ends at 94, before the group box at 99. The two buttons leave 67 units free on either side.
const dialog_template japanese_initial_screen = japanese(with_controls(
    dialog_initial_screen, japanese_caption, 241, 179, japanese_identity(),
    {
        {static_control, control_kind::label, "操作を選択してください", 7, 44, 120, 9},
        {control_show_history, control_kind::radio_button, "修正パッチの適用履歴の表示(&H)", 8, 58, 220, 10},
        {control_uninstall, control_kind::radio_button, "修正パッチのアンインストール(&U)", 8, 71, 220, 10},
        {control_delete_backup, control_kind::radio_button, "バックアップファイルの削除(&D)", 8, 84, 220, 10},
        {static_control, control_kind::group_box, "説明", 7, 99, 227, 53},
        {control_explanation, control_kind::edit, "", 14, 111, 213, 36,
         winenv::style_multi_line | winenv::style_no_border},
        ok_button("OK", 67, 158, 50),
        cancel_button("キャンセル", 124, 158, 50),
    }));

// The history text ends at 142 and the button starts at 149. With a single button, 88 units stay
// free on its left and 89 on its right.
const dialog_template english_history =
    with_controls(dialog_history, english_caption, 220, 167, english_identity(),
                  {
                      {static_control, control_kind::label, "Patch history:", 7, 42, 43, 8},
                      {control_history_text, control_kind::edit, "", 7, 55, 207, 87, read_only_text},
                      ok_button("OK", 88, 149, 43),
                  });

// The heading has ten full-width characters, which take 80 of its 100 units before the colon.
const dialog_template japanese_history =
    japanese(with_controls(dialog_history, japanese_caption, 241, 179, japanese_identity(),
                           {
                               {static_control, control_kind::label, "修正パッチの適用履歴:", 7, 44, 100, 8},
                               {control_history_text, control_kind::edit, "", 7, 56, 227, 96, read_only_text},
                               ok_button("OK", 95, 158, 50),
                           }));

// The version list and the history stand side by side, at 7 to 103 and 115 to 217, and both end at
// 145, above the buttons.
const dialog_template english_restore = with_controls(
    dialog_restore, english_caption, 220, 167, english_identity(),
    {
        {static_control, control_kind::label, "Select the version to be restored and click OK button", 7, 45, 197, 8},
        {static_control, control_kind::label, "&Version to be uninstalled : (&V)", 7, 58, 97, 9},
        {control_version_list, control_kind::list_box, "", 7, 70, 96, 75,
         winenv::style_notify | winenv::style_vertical_scroll},
        {static_control, control_kind::label, "Patch history:", 118, 58, 48, 8},
        {control_restore_history, control_kind::edit, "", 115, 70, 102, 75, read_only_text | winenv::style_static_edge},
        ok_button("OK", 61, 149, 43),
        cancel_button("Cancel", 115, 149, 43),
    });

// The instruction is split over two labels because it does not fit one line: its first half has 21
// full-width characters, or 168 units, and the second needs about 136 more, while the dialog
// offers 227.
const dialog_template japanese_restore = japanese(with_controls(
    dialog_restore, japanese_caption, 241, 179, japanese_identity(),
    {
        {static_control, control_kind::label, "アンインストールするバージョンを選択して、", 7, 42, 227, 8},
        {static_control, control_kind::label, "[OK]ボタンをクリックしてください。", 7, 52, 227, 8},
        {static_control, control_kind::label, "対象バージョン(&V):", 7, 65, 104, 8},
        {control_version_list, control_kind::list_box, "", 7, 76, 104, 76,
         winenv::style_notify | winenv::style_vertical_scroll},
        {static_control, control_kind::label, "修正パッチの適用履歴:", 118, 65, 116, 8},
        {control_restore_history, control_kind::edit, "", 118, 76, 116, 76, read_only_text | winenv::style_static_edge},
        ok_button("OK", 67, 158, 50),
        cancel_button("キャンセル", 124, 158, 50),
    }));

// The version list uses the same control id as in the restore dialog but is a list view here, as
// it needs columns. The note below it is 18 units high, enough for two lines of 8.
const dialog_template english_backup_delete = with_controls(
    dialog_backup_delete, english_caption, 220, 167, english_identity(),
    {
        {static_control, control_kind::label, "Select the back-up to be deleted", 23, 41, 139, 8},
        {static_control, control_kind::label, "It is deleted upto the selected latest version", 23, 51, 134, 8},
        {static_control, control_kind::label, "&Version updater to be deleted (&V)", 7, 61, 111, 8},
        {static_control, control_kind::label,
         "Note :  The version for which the back-up is deleted, cannot be restored ", 7, 130, 207, 18},
        {control_version_list, control_kind::list_view, "", 7, 73, 207, 53, winenv::style_full_row_select},
        ok_button("OK", 61, 149, 43),
        cancel_button("Cancel", 115, 149, 43),
    });

// The note has 37 full-width characters, about 296 units, so it wraps once in its width of 227. It
// starts at 134, just below the list that ends at 130, and ends at 152, before the buttons at 158.
const dialog_template japanese_backup_delete = japanese(with_controls(
    dialog_backup_delete, japanese_caption, 241, 179, japanese_identity(),
    {
        {static_control, control_kind::label, "削除するバックアップを選択してください。", 7, 41, 227, 8},
        {static_control, control_kind::label, "選択したバージョン以前のものまで削除されます。", 7, 51, 227, 8},
        {static_control, control_kind::label, "削除するバージョン(&V):", 7, 63, 120, 8},
        {static_control, control_kind::label,
         "注意: バックアップを削除したバージョンは、アンインストールできなくなります。", 7, 134, 227, 18},
        {control_version_list, control_kind::list_view, "", 7, 74, 227, 56, winenv::style_full_row_select},
        ok_button("OK", 67, 158, 50),
        cancel_button("キャンセル", 124, 158, 50),
    }));

// Progress dialogs have no identity block and no buttons, hence the empty second list. With the
// system menu off as well, the template gives the user nothing to dismiss the dialog with.
dialog_template progress(const char* caption, int width, int height, std::vector<control_template> controls) {
  dialog_template dialog = with_controls(dialog_progress, caption, width, height, std::move(controls), {});
  dialog.system_menu = false;
  return dialog;
}

// The three labels start empty and are filled while the work runs. The file label is 16 units
// high, so a long path can wrap to a second line before the bar at 56.
const dialog_template english_progress =
    progress("Uninstall", 268, 74,
             {
                 {control_progress_version, control_kind::label, "", 11, 8, 156, 8},
                 {control_progress_phase, control_kind::label, "", 11, 22, 130, 8},
                 {control_progress_file, control_kind::label, "", 11, 36, 240, 16},
                 {control_progress_bar, control_kind::progress_bar, "", 8, 56, 244, 8},
             });

// The version label is 245 units wide against 156 in English, since the sentence put into it at
// run time holds full-width characters as well as the version name.
const dialog_template japanese_progress =
    japanese(progress("アンインストール", 267, 75,
                      {
                          {control_progress_version, control_kind::label, "", 11, 8, 245, 8},
                          {control_progress_phase, control_kind::label, "", 11, 22, 160, 8},
                          {control_progress_file, control_kind::label, "", 11, 36, 245, 16},
                          {control_progress_bar, control_kind::progress_bar, "", 8, 56, 251, 8},
                      }));

}  // namespace

// Returns a reference that stays valid for the whole run, because each pair is a static object
// pointing at the constants above. A new dialog needs a pair and a case here; without the case its
// id silently gives the main dialog.
const winenv::dialog_resource& dialog_resource_of(int id) {
  static const winenv::dialog_resource initial_screen{&english_initial_screen, &japanese_initial_screen};
  static const winenv::dialog_resource history{&english_history, &japanese_history};
  static const winenv::dialog_resource restore{&english_restore, &japanese_restore};
  static const winenv::dialog_resource backup_delete{&english_backup_delete, &japanese_backup_delete};
  static const winenv::dialog_resource progress_resource{&english_progress, &japanese_progress};
  switch (id) {
    case dialog_history:
      return history;
    case dialog_restore:
      return restore;
    case dialog_backup_delete:
      return backup_delete;
    case dialog_progress:
      return progress_resource;
    default:
      return initial_screen;
  }
}

}  // namespace rvputil
