/*
 * Checks the two language templates of each of the program's five dialogs against each other and
 * against fixed sizes. Both tests fetch a dialog through dialog_resource_of and compare its
 * English and Japanese forms. Neither opens a window, so they cover the template data alone and
 * not the dialog procedures.
 */
#include "dialog_templates.h"

#include <gtest/gtest.h>

#include <string>

namespace rvputil {
namespace {

constexpr int all_dialogs[] = {dialog_initial_screen, dialog_history, dialog_restore, dialog_backup_delete,
                               dialog_progress};

// The procedures address controls by id in either language, so both must
// hold the same addressed controls; a control outside its dialog would be
// cut off on screen.
TEST(DialogTemplatesTest, BothLanguagesHoldTheSameControlsInsideTheDialog) {
  for (const int id : all_dialogs) {
    SCOPED_TRACE("dialog " + std::to_string(id));
    const winenv::dialog_resource& resource = dialog_resource_of(id);
    // ASSERT rather than EXPECT, since the loop and the comparison below dereference both
    // pointers.
    ASSERT_NE(resource.english, nullptr);
    ASSERT_NE(resource.japanese, nullptr);
    for (const winenv::dialog_template* dialog : {resource.english, resource.japanese}) {
      EXPECT_EQ(dialog->id, id);
      for (const auto& control : dialog->controls) {
        SCOPED_TRACE(control.text);
        EXPECT_GE(control.x, 0);
        EXPECT_GE(control.y, 0);
        EXPECT_LE(control.x + control.width, dialog->width);
        EXPECT_LE(control.y + control.height, dialog->height);
      }
    }
    // Builds one "id:kind:style " entry per control in template order, so the comparison also
    // fails when the same controls stand in a different order. Controls with a negative id are
    // left out: they may differ in number between the languages.
    const auto addressed = [](const winenv::dialog_template& dialog) {
      std::string ids;
      for (const auto& control : dialog.controls)
        if (control.id >= 0)
          ids += std::to_string(control.id) + ":" + std::to_string(static_cast<int>(control.kind)) + ":" +
                 std::to_string(control.style) + " ";
      return ids;
    };
    EXPECT_EQ(addressed(*resource.english), addressed(*resource.japanese));
  }
}

TEST(DialogTemplatesTest, SizesAndFontsPerLanguage) {
  struct expected_size {
    int id, english_width, english_height, japanese_width, japanese_height;
  };
  // Each dialog has its own size per language; the progress dialog is the one that is narrower in
  // Japanese, 267 against 268.
  const expected_size sizes[] = {{dialog_initial_screen, 220, 167, 241, 179},
                                 {dialog_history, 220, 167, 241, 179},
                                 {dialog_restore, 220, 167, 241, 179},
                                 {dialog_backup_delete, 220, 167, 241, 179},
                                 {dialog_progress, 268, 74, 267, 75}};
  for (const auto& size : sizes) {
    const winenv::dialog_resource& resource = dialog_resource_of(size.id);
    EXPECT_EQ(resource.english->width, size.english_width) << size.id;
    EXPECT_EQ(resource.english->height, size.english_height) << size.id;
    EXPECT_EQ(resource.japanese->width, size.japanese_width) << size.id;
    EXPECT_EQ(resource.japanese->height, size.japanese_height) << size.id;
    EXPECT_EQ(resource.english->font, "MS Sans Serif");
    EXPECT_EQ(resource.english->font_points, 8);
    EXPECT_NE(resource.japanese->font, "MS Sans Serif");
    // The progress dialog alone must have no system menu, so it offers no close command while an
    // uninstall runs.
    EXPECT_EQ(resource.english->system_menu, size.id != dialog_progress);
  }
}

}  // namespace
}  // namespace rvputil
